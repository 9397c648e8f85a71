// A stand-in for the libusb-1.0 shared library, for running the shipped,
// unchanged program on a machine without the camera: built as
// libusb-1.0.so.0 and found through LD_LIBRARY_PATH. Its one camera answers
// every command, streams a few frames after the start command, and then goes
// quiet in real time: each header read waits its timeout and times out, or,
// with STANDIN_QUIET=pipe, fails at once as a halted endpoint does.
//
// Environment:
//   STANDIN_FRAMES  frames sent after the start command (default 12)
//   STANDIN_QUIET   "timeout" (default) or "pipe": what a read brings after them
//   STANDIN_LOG     file that gets a line for each stall kick (an FFC(1) once
//                   the stream is quiet) and for the first stream read after it
#include <libusb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

struct libusb_context {
    int unused;
};
struct libusb_device {
    int unused;
};
struct libusb_device_handle {
    int unused;
};

namespace {

constexpr uint32_t WORD_FFC = 0x6BB6B672;
constexpr uint32_t WORD_START = 0x6BB6B673;
constexpr uint32_t FRAME_MAGIC = 0x1BB1B11B;

libusb_context g_context;
libusb_device g_camera;
libusb_device_handle g_handle;

struct stream {
    bool configured = false;
    bool started = false;
    long framesleft = 0;
    bool payloadnext = false;
    uint32_t nextid = 1;
    bool haltedwhenquiet = false;
    long quietreads = 0; // since the stream went quiet
    int kicks = 0;
    bool readsincekick = true;
};
stream g_stream;

void configure() {
    if (g_stream.configured)
        return;
    g_stream.configured = true;
    const char *frames = getenv("STANDIN_FRAMES");
    g_stream.framesleft = frames != nullptr ? atol(frames) : 12;
    const char *quiet = getenv("STANDIN_QUIET");
    g_stream.haltedwhenquiet = quiet != nullptr && strcmp(quiet, "pipe") == 0;
}

void logline(const char *line) {
    const char *path = getenv("STANDIN_LOG");
    if (path == nullptr)
        return;
    FILE *log = fopen(path, "a");
    if (log == nullptr)
        return;
    fputs(line, log);
    fclose(log);
}

void sleepms(unsigned int ms) {
    timespec want{};
    want.tv_sec = static_cast<time_t>(ms / 1000u);
    want.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
    timespec left{};
    while (nanosleep(&want, &left) != 0)
        want = left;
}

uint32_t readle32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void writele32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void command(const unsigned char *data, int length) {
    if (length < 4)
        return;
    uint32_t word = readle32(data);
    if (word == WORD_START)
        g_stream.started = true;
    bool ffc1 = word == WORD_FFC && length >= 5 && data[4] == 1;
    if (ffc1 && g_stream.quietreads > 0) {
        g_stream.kicks++;
        g_stream.readsincekick = false;
        char line[80];
        snprintf(line, sizeof line, "kick %d after %ld quiet reads\n", g_stream.kicks,
                 g_stream.quietreads);
        logline(line);
    }
}

int streamread(unsigned char *data, int length, int *transferred, unsigned int timeout) {
    if (!g_stream.readsincekick) {
        g_stream.readsincekick = true;
        char line[80];
        snprintf(line, sizeof line, "read after kick %d\n", g_stream.kicks);
        logline(line);
    }
    if (g_stream.started && g_stream.framesleft > 0) {
        if (g_stream.payloadnext) {
            int n = length < 38400 ? length : 38400;
            memset(data, 0, static_cast<size_t>(n));
            *transferred = n;
            g_stream.payloadnext = false;
            g_stream.framesleft--;
            return 0;
        }
        int n = length < 64 ? length : 64;
        unsigned char header[64] = {};
        writele32(header, FRAME_MAGIC);
        writele32(header + 4, g_stream.nextid++);
        memcpy(data, header, static_cast<size_t>(n));
        *transferred = n;
        g_stream.payloadnext = true;
        return 0;
    }
    g_stream.quietreads++;
    *transferred = 0;
    if (g_stream.haltedwhenquiet)
        return LIBUSB_ERROR_PIPE;
    sleepms(timeout);
    return LIBUSB_ERROR_TIMEOUT;
}

} // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context **ctx) {
    configure();
    if (ctx != nullptr)
        *ctx = &g_context;
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context *) {}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *, libusb_device ***list) {
    static libusb_device *devices[2] = {&g_camera, nullptr};
    *list = devices;
    return 1;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device **, int) {}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *, libusb_device_descriptor *desc) {
    memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->idVendor = 0x833C;
    desc->idProduct = 0x0100;
    desc->bNumConfigurations = 2;
    return 0;
}

int LIBUSB_CALL libusb_open(libusb_device *, libusb_device_handle **dev_handle) {
    *dev_handle = &g_handle;
    return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle *) {}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle *, int) {
    return 0;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *, int) {
    return 0;
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle *, unsigned char) {
    return 0;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *, unsigned char endpoint,
                                     unsigned char *data, int length, int *transferred,
                                     unsigned int timeout) {
    switch (endpoint) {
    case 0x03:
        command(data, length);
        *transferred = length;
        return 0;
    case 0x82: // a four-byte reply to every command
        *transferred = length < 4 ? length : 4;
        memset(data, 0, static_cast<size_t>(*transferred));
        return 0;
    case 0x81:
        return streamread(data, length, transferred, timeout);
    default:
        return LIBUSB_ERROR_PIPE;
    }
}

} // extern "C"
