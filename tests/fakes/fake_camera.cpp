// The scripting side of the fake camera: scripts, running, read-back.
#include "fake_state.h"

#include "driver.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fake {

state g_fake;

void reset() {
    g_fake = state();
    setdevices({device{}});
}

void setdevices(const std::vector<device> &devices) {
    g_fake.devices = devices;
    g_fake.attached.clear();
    for (size_t i = 0; i < devices.size(); i++)
        g_fake.attached.push_back(libusb_device{static_cast<int>(i), 0});
}

void failinit(int rc) {
    g_fake.initrc = rc;
}

void failenumeration(int rc) {
    g_fake.enumerationrc = rc;
}

void failconfig(int rc) {
    g_fake.configrc = rc;
}

void failclaim(int rc) {
    g_fake.claimrc = rc;
}

void failhalt(int rc) {
    g_fake.haltrc = rc;
}

transfer ending(int rc, int size, uint32_t ms) {
    transfer t;
    t.rc = rc;
    t.size = size;
    t.ms = ms;
    return t;
}

void queuewrite(const transfer &t) {
    push(&g_fake.writes, t);
}

void queuereply(const transfer &t) {
    push(&g_fake.replies, t);
}

void stream(const transfer &t) {
    push(&g_fake.stream, t);
}

std::vector<uint8_t> header(uint32_t id, uint8_t type, int size, uint32_t magic) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
    vobrel_put_header_cut(bytes.data(), bytes.size(), magic, id, type);
    return bytes;
}

transfer headerpacket(uint32_t id, uint8_t type, int size) {
    transfer t;
    t.data = header(id, type, size);
    return t;
}

transfer payloadpacket(int size, int rc, uint32_t ms) {
    return ending(rc, size, ms);
}

void frame(uint32_t id, uint8_t type, uint32_t ms) {
    stream(headerpacket(id, type));
    stream(payloadpacket(VOBREL_PAYLOAD_SIZE, 0, ms));
}

void frames(uint32_t firstid, int count, uint8_t type, uint32_t ms) {
    for (int i = 0; i < count; i++)
        frame(firstid + static_cast<uint32_t>(i), type, ms);
}

void timeouts(int count) {
    transfer t;
    t.rc = LIBUSB_ERROR_TIMEOUT;
    t.ms = TAKES_TIMEOUT;
    for (int i = 0; i < count; i++)
        stream(t);
}

void unplug(int reads) {
    transfer t;
    t.rc = LIBUSB_ERROR_NO_DEVICE;
    t.unplugs = true;
    for (int i = 0; i < reads; i++)
        stream(t);
}

// Standard output is captured where the program writes it, at its file
// descriptor: the program's stream, its buffering and its mode stay as they
// are. The descriptor points at a file while the program runs, and the fake
// reads the file through a descriptor of its own.
namespace {

#ifdef _WIN32
// The name is the process's own (its id and a count): _tempnam's names come
// from the clock, and two tests started together drew the same one. A file
// left by an earlier process of the same id is passed over.
int capturefile(std::string &path) {
    static unsigned count = 0;
    char dir[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof dir, dir);
    if (length == 0 || length > MAX_PATH)
        return -1;
    for (int tries = 0; tries < 100; tries++) {
        path = std::string(dir) + "vobrel-out-" + std::to_string(_getpid()) + "-" +
               std::to_string(count++) + ".txt";
        // Text mode, as standard output is on Windows: each \n is written as \r\n.
        int fd =
            _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEXT, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
int capturereader(const std::string &path) {
    return _open(path.c_str(), _O_RDONLY | _O_BINARY);
}
void capturedone(const std::string &path) {
    remove(path.c_str());
}
int stdoutfd() {
    return _fileno(stdout);
}
int copyfd(int fd) {
    return _dup(fd);
}
int movefd(int from, int to) {
    return _dup2(from, to);
}
int readfd(int fd, char *buffer, unsigned size) {
    // The C runtime remembers an end of file once it has met one; seeking
    // forgets it, so that lines printed since can be read.
    _lseek(fd, 0, SEEK_CUR);
    return _read(fd, buffer, size);
}
int closefd(int fd) {
    return _close(fd);
}
#else
int capturefile(std::string &path) {
    const char *dir = getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vobrel-out-XXXXXX";
    int fd = mkstemp(&name[0]);
    path = name;
    return fd;
}
int capturereader(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY);
    unlink(path.c_str()); // gone once both descriptors are closed
    return fd;
}
void capturedone(const std::string &) {}
int stdoutfd() {
    return fileno(stdout);
}
int copyfd(int fd) {
    return dup(fd);
}
int movefd(int from, int to) {
    return dup2(from, to);
}
int readfd(int fd, char *buffer, unsigned size) {
    return static_cast<int>(read(fd, buffer, size));
}
int closefd(int fd) {
    return close(fd);
}
#endif

[[noreturn]] void capturefailed(const char *step) {
    fprintf(stderr, "fake camera: capturing standard output failed at %s\n", step);
    abort();
}

// Windows' text mode writes each line end as \r\n; the tests compare lines,
// so the capture reads \r\n back as \n there.
std::string aslines(const std::string &written) {
#ifdef _WIN32
    std::string text;
    for (size_t i = 0; i < written.size(); i++)
        if (!(written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n'))
            text += written[i];
    return text;
#else
    return written;
#endif
}

} // namespace

void takeprinted() {
    if (!g_fake.capturing)
        return;
    fflush(stdout);
    char chunk[4096];
    int got;
    while ((got = readfd(g_fake.capturereader, chunk, sizeof chunk)) > 0)
        g_fake.printed.append(chunk, static_cast<size_t>(got));
    // Whole lines only; a partial one waits for its end.
    while (g_fake.printedseen < g_fake.printed.size()) {
        size_t end = g_fake.printed.find('\n', g_fake.printedseen);
        if (end == std::string::npos)
            break;
        std::string line =
            aslines(g_fake.printed.substr(g_fake.printedseen, end + 1 - g_fake.printedseen));
        line.pop_back();
        g_fake.events.push_back(event{g_fake.now, "> " + line, false});
        g_fake.printedseen = end + 1;
    }
}

void note(const std::string &text, bool streamcall) {
    if (!g_fake.transcript)
        return;
    takeprinted();
    g_fake.events.push_back(event{g_fake.now, text, streamcall});
}

void capturebegin() {
    fflush(stdout); // what was printed before belongs where it was going
    int file = capturefile(g_fake.capturepath);
    if (file < 0)
        capturefailed("creating the capture file");
    g_fake.capturereader = capturereader(g_fake.capturepath);
    if (g_fake.capturereader < 0)
        capturefailed("opening the capture file for reading");
    g_fake.savedstdout = copyfd(stdoutfd());
    if (g_fake.savedstdout < 0 || movefd(file, stdoutfd()) < 0)
        capturefailed("pointing standard output at the capture file");
    closefd(file);
    g_fake.printed.clear();
    g_fake.printedseen = 0;
    g_fake.capturing = true;
}

void captureend() {
    takeprinted();
    if (movefd(g_fake.savedstdout, stdoutfd()) < 0)
        capturefailed("restoring standard output");
    closefd(g_fake.savedstdout);
    closefd(g_fake.capturereader);
    capturedone(g_fake.capturepath);
    g_fake.savedstdout = -1;
    g_fake.capturereader = -1;
    g_fake.capturing = false;
    g_fake.out = aslines(g_fake.printed);
    if (g_fake.printedseen < g_fake.printed.size())
        g_fake.events.push_back(event{
            g_fake.now,
            "> " + aslines(g_fake.printed.substr(g_fake.printedseen)) + " (no line end)", false});
    g_fake.printed.clear();
}

int run() {
    capturebegin();
    int status;
    try {
        status = runtest();
    } catch (const scriptend &) {
        status = STILL_RUNNING;
    }
    captureend();
    return status;
}

size_t streamleft() {
    return left(g_fake.stream);
}

size_t commandsleft() {
    return left(g_fake.writes) + left(g_fake.replies);
}

const std::string &out() {
    return g_fake.out;
}

std::string wire(bool withstream, bool stamped) {
    std::string text;
    for (const event &e : g_fake.events) {
        if (e.stream && !withstream)
            continue;
        if (stamped)
            text += "@" + std::to_string(e.at) + " ";
        text += e.text + "\n";
    }
    return text;
}

const std::vector<std::string> &sent() {
    return g_fake.packets;
}

std::vector<std::string> wirelines(bool withstream) {
    std::vector<std::string> lines;
    for (const event &e : g_fake.events)
        if (withstream || !e.stream)
            lines.push_back(e.text);
    return lines;
}

void keeptranscript(bool on) {
    g_fake.transcript = on;
}

void forget() {
    takeprinted();
    g_fake.events.clear();
}

std::string commands() {
    std::string text;
    for (const event &e : g_fake.events)
        if (e.text.compare(0, 6, "out 03") == 0)
            text += "@" + std::to_string(e.at) + " " + e.text + "\n";
    return text;
}

std::string leftopen() {
    std::string text;
    for (const auto &ctx : g_fake.contexts)
        if (ctx->alive)
            text += "context\n";
    for (const auto &h : g_fake.handles)
        if (h->open)
            text += "handle of device " + std::to_string(h->device) + "\n";
    if (g_fake.liststaken != g_fake.listsfreed)
        text += "device list\n";
    for (const libusb_device &d : g_fake.attached) {
        int held = 0;
        for (const auto &h : g_fake.handles)
            held += h->open && h->device == d.index;
        if (d.refs != held)
            text += "references to device " + std::to_string(d.index) + "\n";
    }
    return text;
}

std::string hex(const unsigned char *data, int length) {
    const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < length; i++) {
        if (i > 0)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string rcname(int rc) {
    switch (rc) {
    case LIBUSB_ERROR_IO:
        return "ERROR_IO";
    case LIBUSB_ERROR_ACCESS:
        return "ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE:
        return "ERROR_NO_DEVICE";
    case LIBUSB_ERROR_BUSY:
        return "ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT:
        return "ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW:
        return "ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE:
        return "ERROR_PIPE";
    case LIBUSB_ERROR_NO_MEM:
        return "ERROR_NO_MEM";
    case LIBUSB_ERROR_OTHER:
        return "ERROR_OTHER";
    default:
        return "rc " + std::to_string(rc);
    }
}

} // namespace fake
