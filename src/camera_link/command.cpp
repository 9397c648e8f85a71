// The command channel: a packet out on 0x03, its reply in on 0x82.
#include "camera_link.h"
#include "connection.h"

int sendcmd(uint32_t cmd, uint8_t arg, int32_t len) {
    // Any other length would send bytes from beyond the packet.
    if (len != CMD_LEN_WORD && len != CMD_LEN_ARG)
        return -1;
    unsigned char packet[CMD_LEN_ARG] = {};
    for (int i = 0; i < 4; i++)
        packet[i] = static_cast<unsigned char>(cmd >> (8 * i));
    if (len == CMD_LEN_ARG)
        packet[4] = arg;

    // Only the transfers' results count, not their byte counts.
    int sent = 0;
    if (libusb_bulk_transfer(g_h, EP_COMMAND_OUT, packet, len, &sent, CMD_TIMEOUT_MS) != 0)
        return -1;
    unsigned char reply[CMD_REPLY_SIZE];
    int got = 0;
    if (libusb_bulk_transfer(g_h, EP_REPLY_IN, reply, CMD_REPLY_SIZE, &got, CMD_TIMEOUT_MS) != 0)
        return -1;
    return 0;
}
