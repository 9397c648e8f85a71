// What the program needs from the operating system besides USB.
#pragma once

#include <cstdint>

// Makes every line printed on standard output reach it when its line end is
// printed, also when it is a file or a pipe, so that a run ended by an
// interrupt leaves every complete line behind. Called once, before the first
// output.
void linebufferoutput();

// Milliseconds from an arbitrary zero, wrapping at 2^32: only differences
// of two readings mean anything.
uint32_t tickms();

// Blocks for at least ms milliseconds.
void pausems(uint32_t ms);
