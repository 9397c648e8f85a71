#include "generated_camera.h"

#include "platform.h"

#include <libusb.h>

#include <cstring>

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

constexpr int32_t TYPE0_FRAMES = 1400;
constexpr int QUIET_READS = 20; // 4000 ms of failed header reads: a stall

// What a slot of the stream that is not a good type-0 frame holds, in turn.
enum slotkind {
    SLOT_TYPE1,
    SLOT_REPEAT, // the id of the last header acted on
    SLOT_WRONG_MAGIC,
    SLOT_SHORT_HEADER,  // 27 bytes, no error
    SLOT_QUIET,         // header reads that time out with nothing
    SLOT_SHORT_PAYLOAD, // 38399 bytes
    SLOT_PAYLOAD_ERROR, // 38400 bytes, then an error
    SLOT_LATE_HEADER,   // 64 header bytes, then a timeout; a good type-1 frame
    SLOT_KINDS
};

libusb_context context;
libusb_device camera;
libusb_device *devices[] = {&camera, nullptr};
libusb_device_handle handle;

uint32_t now;
int64_t total;
generated::tally counts;
int64_t others; // slots given out that were not type-0 frames
uint32_t nextid;
uint32_t lastacted;
int quietleft;
int payloadrc; // the payload that follows a header, when one does
int payloadsize;
bool payloadnext;

bool type0slot(int64_t slot) {
    return (slot + 1) * TYPE0_FRAMES / total != slot * TYPE0_FRAMES / total;
}

int header(unsigned char *data, int *got, uint32_t id, uint32_t magic, uint8_t type, int size) {
    memset(data, 0, 64);
    for (int i = 0; i < 4; i++) {
        data[i] = static_cast<unsigned char>(magic >> (8 * i));
        data[4 + i] = static_cast<unsigned char>(id >> (8 * i));
    }
    data[12] = type;
    *got = size;
    return 0;
}

// Header of a frame whose payload is read next.
int framehead(unsigned char *data, int *got, uint8_t type, int rc, int size) {
    lastacted = nextid++;
    payloadnext = true;
    payloadrc = rc;
    payloadsize = size;
    return header(data, got, lastacted, 0x1BB1B11B, type, 64);
}

int streamread(unsigned char *data, int *got) {
    if (payloadnext) {
        payloadnext = false;
        now += 30; // the payload's bytes are never looked at
        *got = payloadsize;
        return payloadrc;
    }
    if (quietleft > 0) {
        quietleft--;
        now += 200;
        counts.readerrors++;
        return LIBUSB_ERROR_TIMEOUT;
    }
    if (counts.frames == total)
        throw generated::streamend{};
    int64_t slot = counts.frames++;
    if (type0slot(slot))
        return framehead(data, got, 0, 0, 38400);
    switch (others++ % SLOT_KINDS) {
    case SLOT_TYPE1:
        counts.type1++;
        return framehead(data, got, 1, 0, 40000);
    case SLOT_REPEAT:
        return header(data, got, lastacted, 0x1BB1B11B, 0, 64);
    case SLOT_WRONG_MAGIC:
        return header(data, got, nextid++, 0x1BB1B11C, 0, 64);
    case SLOT_SHORT_HEADER:
        return header(data, got, nextid++, 0x1BB1B11B, 0, 27);
    case SLOT_QUIET:
        quietleft = QUIET_READS;
        return streamread(data, got);
    case SLOT_SHORT_PAYLOAD:
        return framehead(data, got, 0, 0, 38399);
    case SLOT_PAYLOAD_ERROR:
        return framehead(data, got, 0, LIBUSB_ERROR_TIMEOUT, 38400);
    default: {
        counts.type1++;
        framehead(data, got, 2, 0, 38400);
        return LIBUSB_ERROR_TIMEOUT;
    }
    }
}

} // namespace

namespace generated {

void reset(int64_t count) {
    now = 0;
    total = count;
    counts = tally{};
    others = 0;
    nextid = 1;
    lastacted = 0xFFFFFFFF;
    quietleft = 0;
    payloadnext = false;
}

const tally &sent() {
    return counts;
}

} // namespace generated

uint32_t tickms() {
    return now;
}

void pausems(uint32_t ms) {
    now += ms;
}

int LIBUSB_CALL libusb_init(libusb_context **ctx) {
    *ctx = &context;
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context *) {}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *, libusb_device ***list) {
    *list = devices;
    return 1;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device **, int) {}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *, libusb_device_descriptor *desc) {
    memset(desc, 0, sizeof *desc);
    desc->idVendor = 0x833C;
    return 0;
}

int LIBUSB_CALL libusb_open(libusb_device *, libusb_device_handle **dev_handle) {
    *dev_handle = &handle;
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
                                     unsigned char *data, int length, int *actual_length,
                                     unsigned int) {
    if (endpoint == 0x81)
        return streamread(data, actual_length);
    // Commands go out whole and their replies bring 4 bytes.
    *actual_length = endpoint & LIBUSB_ENDPOINT_IN ? 4 : length;
    return 0;
}
