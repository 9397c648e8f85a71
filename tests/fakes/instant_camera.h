// The libusb calls the program makes, answered at once by one camera that
// always opens, configures and claims, on a clock that moves only when the
// camera says so. Commands go out whole and their replies bring 4 bytes; what
// the stream brings is up to the one who links this in, through
// instantstream. For stand-in cameras that must cost next to nothing and
// take no memory while the program runs (benchmarks, heap counts).
#pragma once

#include <cstdint>

namespace instantcamera {

// Milliseconds; what tickms reads and pausems advances.
extern uint32_t now;

} // namespace instantcamera

// A bulk read on the stream endpoint 0x81 of up to `length` bytes into
// `data`: the libusb result, with the bytes delivered in *actual.
int instantstream(unsigned char *data, int length, int *actual);
