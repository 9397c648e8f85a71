// gadget_camera's command line: the camera's options, and the gadgetfs
// mount point and the packet faults of its own.
#pragma once

#include <string>

#include "bus_plan.h"
#include "camera_lib.h"

struct gadget_options {
    camera_options camera;
    packet_faults packet = {};
    std::string dir = "/dev/gadget"; // where gadgetfs is mounted
};

// gadget_camera as a transport (transport.cpp): its rows write into a
// gadget_options.
extern const stand_in_transport TRANSPORT_GADGETFS;

// 0 and the options; OPTIONS_HELP for --help or -h; otherwise -1 with a
// message in *error.
int gadget_options_parse(int argc, char **argv, gadget_options *opts, std::string *error);

// The usage text, from the options' rows.
std::string gadget_usage();
