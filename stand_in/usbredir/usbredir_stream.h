// The stream endpoint 0x81 at the packet level, over a transport that sees
// whole transfers. QEMU hands the camera each IN transfer the host
// controller runs for the guest (its length, no data) and takes the answer
// whole; the camera fills it with its pieces as the bus plans
// (stand_in/bus_plan/) put them on a bus: packets of 512 bytes, a transfer ending on a
// short packet, a zero-length packet or when full, a packet longer than the
// room left being babble, halts and pauses in time. So the packet faults
// come out of the same plans as on dummy_hcd, and what differs is what the
// emulated controller makes of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bus_plan.h"
#include "camera.h"

// A stream transfer the host may be giving up: the program waits 200 ms for
// each stream read, and a frame put into a transfer QEMU has just cancelled
// is lost after the camera counted it. An empty transfer of this age gets no
// new piece; the camera waits for its cancel and serves the next one. Older
// transfers (the probe's 2 s reads) are served again.
constexpr uint64_t USBREDIR_STREAM_GIVING_UP_US = 150000;
constexpr uint64_t USBREDIR_STREAM_GIVEN_UP_US = 500000;

// How a transfer ended.
constexpr int USBREDIR_XFER_OK = 0;
constexpr int USBREDIR_XFER_STALL = 1;  // the endpoint halted it
constexpr int USBREDIR_XFER_BABBLE = 2; // a packet did not fit in it
constexpr int USBREDIR_XFER_ERROR = 3;  // a transfer error (a damaged packet)

// An IN transfer on the stream endpoint and the bytes it has taken so far.
struct usbredir_transfer {
    uint64_t id;
    uint32_t length;
    uint64_t since;
    std::vector<uint8_t> data;
};

// The packet faults of this transport beyond the gadget camera's.
struct usbredir_faults {
    // The payload's bytes go out and its transfer ends with a transfer
    // error, as after a damaged packet: what the host controller does with
    // it (a retry) is what this shows.
    uint32_t error_payload_at;
};

struct usbredir_stream {
    packet_faults faults;
    usbredir_faults own;
    bool error;       // the piece under way ends its transfer with a transfer error
    bool active;      // a piece is on its way out
    bus_piece piece;  // its bytes and plan
    int step;         // the plan's step under way
    size_t done;      // bytes of a write step gone out
    bool waiting;     // in a halt or pause step
    uint64_t waitend; // when that step ends
};

void usbredir_stream_init(usbredir_stream *st, const packet_faults &faults,
                          const usbredir_faults &own);

// Moves the camera's packets into transfer t at time now: true when t has
// ended, with *result USBREDIR_XFER_*; false while it waits for more.
bool usbredir_stream_serve(usbredir_stream *st, camera *cam, usbredir_transfer *t, uint64_t now,
                           int *result);

// When serving may go on without a new transfer or command: the end of a
// halt or pause, the camera's next piece, or the end of the band in which a
// transfer of that age is left alone. UINT64_MAX: nothing until then.
uint64_t usbredir_stream_next_event(const usbredir_stream *st, const camera *cam,
                                    const usbredir_transfer *t, uint64_t now);

// Ends the halts and pauses whose time is over, with or without a transfer
// waiting (the camera may leave the bus after the last).
void usbredir_stream_settle(usbredir_stream *st, camera *cam, uint64_t now);

// True between pieces: the camera has nothing of a frame on its way out.
bool usbredir_stream_idle(const usbredir_stream *st);
