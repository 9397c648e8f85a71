// A stand-in transport: the program that brings the camera's endpoints to a
// host over one kind of bus (USB/IP, gadgetfs, usbredir...). Each transport's
// folder defines one descriptor and registers it once (stand_in/CMakeLists.txt);
// the library knows none of them by name.
//
// From the registered descriptors each program works out the options it
// refuses as another's: an option of another transport that it has not got is
// refused with what it is for, and a camera option its bus keeps from the
// camera is refused as not supported. No table restates them.
#pragma once

#include <cstddef>
#include <string>

#include "camera_options.h"

// A camera option that a transport's bus keeps from the camera: refused as
// "not supported: WHY".
struct transport_hidden {
    const char *option; // without its "--"
    const char *why;
};

constexpr size_t TRANSPORT_MAX_TABLES = 6;

struct stand_in_transport {
    const char *program; // its executable, man page and messages
    // It puts the stream on the bus packet by packet, and so takes the packet
    // faults (bus_plan's rows); otherwise why it cannot.
    bool packet;
    const char *whole_transfers;
    const transport_hidden *hidden;
    size_t hidden_count;
    // Its command line's tables in the usage's order, into *opts (its own
    // options struct; null: the rows alone, for the other transports): their
    // number, at most TRANSPORT_MAX_TABLES. Every row of its own says what it
    // is for (option_row::about).
    size_t (*tables)(void *opts, option_table tables[TRANSPORT_MAX_TABLES]);
};

// The registered transports, in the order they are registered.
struct transport_list {
    const stand_in_transport *const *all;
    size_t count;
};

// Parses the command line of transport self into opts (options_parse), with
// every option of the other transports in list refused.
int transport_options_parse(const stand_in_transport &self, const transport_list &list, void *opts,
                            int argc, char **argv, std::string *error);

// self's usage text, made from its rows.
std::string transport_usage(const stand_in_transport &self);
