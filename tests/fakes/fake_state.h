// State shared by the fake libusb, the virtual clock and the scripting side.
#pragma once

#include "fake_camera.h"

#include <libusb.h>

#include <cstdio>
#include <deque>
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

struct state {
    std::vector<device> devices;
    int initrc = 0;
    int enumerationrc = 0;
    int configrc = 0;
    int claimrc = 0;
    int haltrc = 0;
    std::deque<transfer> writes;
    std::deque<transfer> replies;
    std::deque<transfer> stream;
    bool gone = false;
    bool asanpoison = false;
    uint32_t now = 0;

    // Objects handed to the program; kept after release to catch later use.
    std::vector<std::unique_ptr<libusb_context>> contexts;
    std::vector<libusb_device> attached;
    std::vector<std::unique_ptr<libusb_device_handle>> handles;
    int liststaken = 0;
    int listsfreed = 0;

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

// Records one call, after the lines printed since the previous one.
void note(const std::string &text, bool streamcall = false);
// Moves lines printed so far into the transcript.
void takeprinted();
std::string hex(const unsigned char *data, int length);
std::string rcname(int rc);

} // namespace fake
