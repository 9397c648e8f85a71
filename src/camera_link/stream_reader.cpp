// The frame stream on 0x81: a header packet, then its payload.
#include "camera_link.h"
#include "connection.h"

static uint32_t readle32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void initreader(framereader *reader) {
    reader->previd = FRAME_ID_NONE;
}

int readframe(framereader *reader, int *type) {
    // A failed transfer may leave the count alone: start it from zero.
    int got = 0;
    int rc = libusb_bulk_transfer(g_h, EP_STREAM_IN, reader->header, FRAME_HEADER_SIZE, &got,
                                  FRAME_TIMEOUT_MS);
    if (got < FRAME_HEADER_MIN) {
        if (rc == 0)
            return READ_NOTHING;
        return rc == LIBUSB_ERROR_TIMEOUT ? READ_TIMEOUT : READ_FAILED;
    }
    // Enough header bytes count even when the transfer then timed out or failed.
    if (readle32(reader->header) != FRAME_MAGIC)
        return READ_NOTHING;
    uint32_t id = readle32(reader->header + FRAME_ID_OFFSET);
    if (id == reader->previd)
        return READ_NOTHING;

    got = 0;
    rc = libusb_bulk_transfer(g_h, EP_STREAM_IN, reader->payload, FRAME_PAYLOAD_SIZE, &got,
                              FRAME_TIMEOUT_MS);
    // Whatever the payload brings, this header has been acted on.
    reader->previd = id;
    if (rc != 0 || got < FRAME_PAYLOAD_MIN)
        return READ_NOTHING;
    *type = reader->header[FRAME_TYPE_OFFSET] == 0 ? 0 : 1;
    return READ_ACCEPTED;
}
