// A camera for whole runs of any length: the libusb calls the program makes,
// answered from a stream that is generated as it is read, so that neither the
// camera nor its script takes memory while the program runs. Of `count`
// frames, 1400 good type-0 ones are spread evenly with the last one last; the
// others cycle through type-1 frames and every kind the reader turns away.
#pragma once

#include <cstdint>

namespace generated {

// Thrown when the program reads on after the last frame.
struct streamend {};

struct tally {
    int64_t frames;     // slots of the stream given out, of every kind
    int32_t type1;      // good type-1 frames among them
    int64_t readerrors; // header reads failed with nothing delivered
};

// Starts a fresh camera of `count` frames; the clock is at 0.
void reset(int64_t count);

const tally &sent();

} // namespace generated
