// The two things the program needs from the operating system besides USB.
#pragma once

#include <cstdint>

// Milliseconds from an arbitrary zero, wrapping at 2^32: only differences
// of two readings mean anything.
uint32_t tickms();

// Blocks for at least ms milliseconds.
void pausems(uint32_t ms);
