// A camera that costs next to nothing and takes no memory while the program
// runs, for benchmarks and heap counts: the libusb calls the program makes,
// answered at once by one camera that always opens, configures and claims,
// on a clock that moves only when the camera says so. Commands go out whole
// and their replies bring 4 bytes. The stream is made as it is read, in one
// of two kinds:
// - endless: good type-0 frames 30 ms apart, without end;
// - `count` frames, of which 1400 good type-0 ones are spread evenly with the
//   last one last, while the others cycle through type-1 frames and every
//   kind the reader turns away (stalls included).
#pragma once

#include <cstdint>

namespace instantcamera {

constexpr int64_t ENDLESS = -1;

// Thrown when the program reads on after the last of `count` frames.
struct streamend {};

struct tally {
    int64_t frames;     // slots of the stream given out, of every kind
    int32_t type1;      // good type-1 frames among them
    int64_t readerrors; // header reads failed with nothing delivered
};

// Starts a fresh stream of `count` frames, or ENDLESS; the clock is at 0.
void reset(int64_t count);

const tally &sent();

// Milliseconds; what tickms reads and pausems advances.
extern uint32_t now;

} // namespace instantcamera

// The stream's side: a bulk read on 0x81 of up to `length` bytes into
// `data`, the libusb result, with the bytes delivered in *actual.
int instantstream(unsigned char *data, int length, int *actual);
