// packet_probe: reads the camera's stream the way the program's reader does
// (a 64-byte header, then a 40000-byte payload after a header with the
// magic) and prints what libusb reports for every transfer, so that a
// scenario can pin what the kernel's host controller makes of each packet
// fault. A line that repeats the one before is left out (a halted endpoint
// fails each read at once, a number of times that varies).
// First it sends two control requests the camera does not know.
// Usage: packet_probe LAST_FRAME
// Ends after the payload read of the frame with id LAST_FRAME; exits 1 when
// the camera cannot be opened or started, 2 on bad arguments.
#include "vobrel_wire.h"

#include <libusb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Long enough to wait out the camera's pauses, which the program's 200 ms
// would turn into a varying number of timeouts.
constexpr unsigned int PROBE_HEADER_MS = 2000;
// A halted endpoint fails a read about every millisecond.
constexpr int PROBE_MAX_READS = 100000;

// A command word alone, and the read of its reply, as the program makes them.
static bool command(libusb_device_handle *h, uint32_t word) {
    unsigned char packet[VOBREL_CMD_LEN_ARG];
    vobrel_put_command(packet, word, 0);
    unsigned char reply[VOBREL_REPLY_READ];
    int n = 0;
    return libusb_bulk_transfer(h, VOBREL_EP_COMMAND, packet, VOBREL_CMD_LEN_WORD, &n,
                                VOBREL_CMD_TIMEOUT_MS) == 0 &&
           libusb_bulk_transfer(h, VOBREL_EP_REPLY, reply, VOBREL_REPLY_READ, &n,
                                VOBREL_CMD_TIMEOUT_MS) == 0;
}

// libusb's name for a result, success as LIBUSB_SUCCESS alone.
static std::string rcname(int rc) {
    return rc == 0 ? "LIBUSB_SUCCESS" : libusb_error_name(rc);
}

static std::string last;

static void report(const std::string &line) {
    if (line == last)
        return;
    last = line;
    printf("%s\n", line.c_str());
}

int main(int argc, char **argv) {
    if (argc != 2 || atoi(argv[1]) <= 0) {
        fprintf(stderr, "usage: packet_probe LAST_FRAME\n");
        return 2;
    }
    uint32_t lastframe = static_cast<uint32_t>(atoi(argv[1]));
    if (libusb_init(nullptr) != 0)
        return 1;
    libusb_device_handle *h =
        libusb_open_device_with_vid_pid(nullptr, VOBREL_VENDOR_ID, VOBREL_PRODUCT_ID);
    if (!h || libusb_claim_interface(h, VOBREL_INTERFACE) != 0) {
        fprintf(stderr, "packet_probe: cannot open the camera\n");
        return 1;
    }
    // Requests the camera does not know: one with data for it, one asking
    // for data.
    unsigned char data[4] = {1, 2, 3, 4};
    int crc = libusb_control_transfer(h, 0x40, 0x01, 0, 0, data, sizeof data, 1000);
    report("control out 40 01 4 -> " + (crc < 0 ? rcname(crc) : std::to_string(crc)));
    crc = libusb_control_transfer(h, 0xC0, 0x01, 0, 0, data, sizeof data, 1000);
    report("control in c0 01 4 -> " + (crc < 0 ? rcname(crc) : std::to_string(crc)));
    if (!command(h, VOBREL_CMD_START)) {
        fprintf(stderr, "packet_probe: cannot start the camera\n");
        return 1;
    }
    static unsigned char header[VOBREL_HEADER_SIZE];
    static unsigned char payload[VOBREL_PAYLOAD_READ];
    for (int reads = 0; reads < PROBE_MAX_READS; reads++) {
        int got = 0;
        int rc = libusb_bulk_transfer(h, VOBREL_EP_STREAM, header, VOBREL_HEADER_SIZE, &got,
                                      PROBE_HEADER_MS);
        std::string line = "header " + std::to_string(VOBREL_HEADER_SIZE) + " -> " + rcname(rc) +
                           " " + std::to_string(got);
        uint32_t id = vobrel_get_u32(header + VOBREL_ID_OFFSET);
        bool frame = got >= VOBREL_HEADER_MIN &&
                     vobrel_get_u32(header + VOBREL_MAGIC_OFFSET) == VOBREL_FRAME_MAGIC;
        if (got >= VOBREL_HEADER_MIN)
            line += frame ? " frame " + std::to_string(id) : " no magic";
        report(line);
        if (!frame)
            continue;
        got = 0;
        rc = libusb_bulk_transfer(h, VOBREL_EP_STREAM, payload, VOBREL_PAYLOAD_READ, &got,
                                  VOBREL_FRAME_TIMEOUT_MS);
        report("payload " + std::to_string(VOBREL_PAYLOAD_READ) + " -> " + rcname(rc) + " " +
               std::to_string(got));
        if (id == lastframe)
            break;
    }
    (void)command(h, VOBREL_CMD_STOP);
    libusb_release_interface(h, VOBREL_INTERFACE);
    libusb_close(h);
    libusb_exit(nullptr);
    return 0;
}
