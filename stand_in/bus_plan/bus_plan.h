// How one piece of the camera's stream (a header or a payload) goes out on
// the bus as packets, and the faults only a packet-level camera can show.
//
// The host controller ends an IN transfer on the first packet shorter than
// the endpoint's 512 bytes, a zero-length packet included, or when the
// transfer's buffer is full. A 64-byte header is one short packet and ends
// the program's 64-byte read. A 38400-byte payload is 75 full packets: the
// program reads it into 40000 bytes, so the transfer ends there only on the
// zero-length packet that follows; without it the read takes the next
// header's bytes too, or runs into its timeout. A packet longer than the
// space left in the transfer is babble: the transfer fails with an overflow.
//
// Shared by every packet-level transport (gadget_camera, usbredir_camera):
// the plans, their option rows, and the camera's pieces taken and counted
// as the plans put them on the bus. A transport only moves the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera.h"
#include "camera_options.h"

constexpr size_t BUS_PACKET = 512;             // high-speed bulk packets
constexpr size_t BUS_BABBLE_EXTRA = 32;        // bytes past the 64 the host asked for
constexpr uint32_t BUS_NO_ZLP_PAUSE_MS = 1000; // the program's 200 ms read ends well inside it
constexpr uint32_t BUS_CUT_HALT_MS = 200;      // a transfer error: the endpoint halts this long

// 0 leaves a fault off; frames are numbered from 1, as the camera's.
struct packet_faults {
    uint32_t babble_header_at; // the header goes out as one packet longer than 64 bytes
    uint32_t no_zlp_at;        // the payload ends on a packet boundary, no zero-length packet
    uint32_t split_payload_at; // the payload goes out as two transfers
    uint32_t halt_stream_at;   // 0x81 is halted for halt_ms before this frame's header
    uint32_t halt_ms;
};

// What the transport does for one step.
constexpr int BUS_WRITE = 0; // bytes from..from+length as one request; past the piece: zeros
constexpr int BUS_ZLP = 1;   // a zero-length packet
constexpr int BUS_HALT = 2;  // halt the endpoint, hold it ms, clear it
constexpr int BUS_PAUSE = 3; // send nothing for ms

struct bus_step {
    int kind;
    size_t from;
    size_t length;
    uint32_t ms;
};

constexpr int BUS_MAX_STEPS = 4;

struct bus_plan {
    bus_step steps[BUS_MAX_STEPS];
    int count;
    bool spoils; // the bus keeps the host from taking this frame whole
};

// The packet faults' option rows (--babble-header-at ... --halt-ms), into
// faults: for every packet-level transport.
option_table bus_plan_option_table(packet_faults *faults);

// The steps for a piece of size bytes of frame `frame`; status is the
// camera's transfer status for it (non-zero: a transfer error, shown as a
// halt once the bytes are out).
bus_plan bus_plan_piece(const packet_faults &faults, uint32_t frame, bool header, size_t size,
                        int32_t status);

// A piece of the camera's stream on its way to the bus: its bytes, the
// steps that put them there, and whether the camera still holds it. Kept
// from piece to piece, so that its bytes take no memory per frame.
struct bus_piece {
    std::vector<uint8_t> bytes;
    bus_plan plan; // a transport that spoils the piece itself sets plan.spoils
    bool held;     // a payload still in the camera's queue
};

// The camera's next piece at time now, with its plan: a header is taken
// from the camera at once; the payload behind it stays in the camera's
// queue until its last write is out. False while the camera has nothing
// to send.
bool bus_piece_next(bus_piece *piece, camera *cam, const packet_faults &faults, uint64_t now);

// Step `step` of the piece's plan is done: its bytes are out, or its halt,
// pause or zero-length packet is over. Once a payload's last write is out,
// the camera gives it up and true is returned: its frame counts then, and
// not at all when the plan spoils it (the bus kept the host from taking it
// whole). False for every other step.
bool bus_piece_out(bus_piece *piece, camera *cam, int step, uint64_t now);
