// The scripting side of the fake camera: scripts, running, read-back.
#include "fake_state.h"

#include "driver.h"

#include <cstdlib>
#include <cstring>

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
    for (int i = 0; i < 4 && i < size; i++)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(magic >> (8 * i));
    for (int i = 0; i < 4 && 4 + i < size; i++)
        bytes[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(id >> (8 * i));
    if (size > 12)
        bytes[12] = type;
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
    stream(payloadpacket(38400, 0, ms));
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

void takeprinted() {
    if (g_fake.capture == nullptr)
        return;
    fflush(g_fake.capture);
    // Whole lines only; a partial one waits for its end.
    while (g_fake.printedseen < g_fake.printedlen) {
        const char *start = g_fake.printed + g_fake.printedseen;
        size_t left = g_fake.printedlen - g_fake.printedseen;
        const char *end = static_cast<const char *>(memchr(start, '\n', left));
        if (end == nullptr)
            break;
        g_fake.events.push_back(event{g_fake.now, "> " + std::string(start, end), false});
        g_fake.printedseen += static_cast<size_t>(end - start) + 1;
    }
}

void note(const std::string &text, bool streamcall) {
    if (!g_fake.transcript)
        return;
    takeprinted();
    g_fake.events.push_back(event{g_fake.now, text, streamcall});
}

void capturebegin() {
    g_fake.capture = open_memstream(&g_fake.printed, &g_fake.printedlen);
    g_fake.printedseen = 0;
    g_fake.savedstdout = stdout;
    stdout = g_fake.capture;
}

void captureend() {
    takeprinted();
    stdout = g_fake.savedstdout;
    fclose(g_fake.capture);
    g_fake.capture = nullptr;
    g_fake.out.assign(g_fake.printed, g_fake.printedlen);
    if (g_fake.printedseen < g_fake.printedlen)
        g_fake.events.push_back(event{
            g_fake.now, "> " + g_fake.out.substr(g_fake.printedseen) + " (no line end)", false});
    free(g_fake.printed);
    g_fake.printed = nullptr;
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
