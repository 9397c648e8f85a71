// State shared by the fake libusb, the virtual clock and the scripting side.
#pragma once

#include "fake_camera.h"

#include <libusb.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct libusb_context {
    bool alive;
};

struct libusb_device {
    int index;
    int refs;
};

struct libusb_device_handle {
    int device;
    bool open;
};

namespace fake {

struct event {
    uint32_t at;
    std::string text;
    bool stream;
};

// Transfers in the order they are to be taken. A slot that has been taken
// keeps its object, and the bytes it held, for a later transfer: a script
// that is read as fast as it is written (the fuzz target's) takes no heap
// memory per transfer.
struct script {
    std::vector<transfer> slots;
    size_t at = 0;  // the next to take
    size_t end = 0; // one past the last queued
};

inline size_t left(const script &s) {
    return s.end - s.at;
}

inline void push(script *s, const transfer &t) {
    if (s->end < s->slots.size())
        s->slots[s->end] = t;
    else
        s->slots.push_back(t);
    s->end++;
}

// Takes the next transfer (there must be one); the reference holds until the
// next push().
inline const transfer &pop(script *s) {
    const transfer &t = s->slots[s->at++];
    if (s->at == s->end)
        s->at = s->end = 0;
    return t;
}

struct state {
    std::vector<device> devices;
    int initrc = 0;
    int enumerationrc = 0;
    int configrc = 0;
    int claimrc = 0;
    int haltrc = 0;
    script writes;
    script replies;
    script stream;
    bool gone = false;
    bool asanpoison = false;
    uint32_t now = 0;

    // Objects handed to the program; kept after release to catch later use.
    std::vector<std::unique_ptr<libusb_context>> contexts;
    std::vector<libusb_device> attached;
    std::vector<std::unique_ptr<libusb_device_handle>> handles;
    int liststaken = 0;
    int listsfreed = 0;

    bool transcript = true; // false: calls are not recorded as events
    std::vector<event> events;
    std::vector<std::string> packets; // every write to 0x03, as hex

    // Capture of standard output while the program runs: its descriptor
    // points at a file, read back through a descriptor of the fake's own.
    bool capturing = false;
    int savedstdout = -1;
    int capturereader = -1;
    std::string capturepath;
    std::string printed; // as written, line ends and all
    size_t printedseen = 0;
    std::string out;
};

extern state g_fake;

// Records one call, after the lines printed since the previous one; nothing
// while the transcript is off.
void note(const std::string &text, bool streamcall = false);
// Moves lines printed so far into the transcript.
void takeprinted();
std::string hex(const unsigned char *data, int length);
std::string rcname(int rc);

} // namespace fake
