// The USB link to the VOBREL camera: opening it, its command channel, the
// closing sequence and the frame stream.
#pragma once

#include <cstdint>

// The camera is any device with this vendor id; nothing else is examined.
constexpr uint16_t USB_VENDOR_ID = 0x833C;
constexpr int USB_CONFIG_FIRST = 2; // selected first ...
constexpr int USB_CONFIG_FINAL = 1; // ... then this one, which stays
constexpr int USB_INTERFACE = 0;

constexpr unsigned char EP_COMMAND_OUT = 0x03;
constexpr unsigned char EP_REPLY_IN = 0x82;
constexpr unsigned char EP_STREAM_IN = 0x81;

// Command words: sent little-endian, so the low byte goes first on the wire.
constexpr uint32_t CMD_66B = 0x6BB6B66B;
constexpr uint32_t CMD_66C = 0x6BB6B66C;
constexpr uint32_t CMD_66F = 0x6BB6B66F;
constexpr uint32_t CMD_FFC = 0x6BB6B672; // takes an argument byte: FFC(0), FFC(1)
constexpr uint32_t CMD_START = 0x6BB6B673;
constexpr uint32_t CMD_STOP = 0x6BB6B674;

constexpr int32_t CMD_LEN_WORD = 4; // the word alone
constexpr int32_t CMD_LEN_ARG = 8;  // word, argument byte, three zero bytes
constexpr int CMD_REPLY_SIZE = 4096;
constexpr unsigned int CMD_TIMEOUT_MS = 2000; // each of write and reply

constexpr uint32_t FRAME_MAGIC = 0x1BB1B11B;
constexpr int FRAME_HEADER_SIZE = 64; // asked for
constexpr int FRAME_HEADER_MIN = 28;  // needed for a header to count
constexpr int FRAME_ID_OFFSET = 4;
constexpr int FRAME_TYPE_OFFSET = 12;
constexpr int FRAME_PAYLOAD_SIZE = 40000; // asked for
constexpr int FRAME_PAYLOAD_MIN = 38400;  // needed for a payload to count
constexpr unsigned int FRAME_TIMEOUT_MS = 200;
constexpr uint32_t FRAME_ID_NONE = 0xFFFFFFFF; // previous id before the first header

// Outcomes of one read attempt.
constexpr int READ_ACCEPTED = 0; // a whole frame; its type is given back
constexpr int READ_NOTHING = 1;  // no usable header, a rejected one, or a failed payload
// The header read failed before 28 bytes arrived: a read error, either ...
constexpr int READ_TIMEOUT = 2; // ... the stream stayed quiet for its timeout, or
constexpr int READ_FAILED = 3;  // ... any other error (unplugged, halted), which comes back at once

// The reader's buffers and memory of the last header it acted on. One lives
// for the whole run in the caller's frame; it is reused for every attempt.
struct framereader {
    unsigned char header[FRAME_HEADER_SIZE];
    unsigned char payload[FRAME_PAYLOAD_SIZE];
    uint32_t previd;
};

// Finds, opens, configures and claims the camera. 0 on success; otherwise the
// failure line has been printed and nothing is left open.
int opendev();

// Sends one command of len bytes (CMD_LEN_WORD or CMD_LEN_ARG) and reads its
// reply. 0 when both transfers succeed, -1 otherwise. Prints nothing.
int sendcmd(uint32_t cmd, uint8_t arg, int32_t len);

// Closing sequence after a completed run: clear halts, CMD_STOP, close, release.
void closedev();

// Closes the handle and releases the context without talking to the camera,
// for a run that ends during start-up.
void releasedev();

// Starts a run of reads: forgets any previous header.
void initreader(framereader *reader);

// One read attempt on the stream. On READ_ACCEPTED, *type is 0 or 1.
int readframe(framereader *reader, int *type);
