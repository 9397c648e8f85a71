// usbredir_camera's command line: the socket QEMU connects to, the camera's
// options, the packet faults (as the gadget camera names them) and its own
// transfer-error fault.
#pragma once

#include <string>

#include "bus_plan.h"
#include "camera_lib.h"
#include "usbredir_stream.h"

struct usbredir_options {
    std::string socket; // the unix socket path QEMU's chardev connects to
    camera_options camera;
    packet_faults packet = {};
    usbredir_faults own = {};
};

// usbredir_camera as a transport (transport.cpp): its rows write into a
// usbredir_options.
extern const stand_in_transport TRANSPORT_USBREDIR;

// 0 and the options; OPTIONS_HELP for --help or -h; otherwise -1 with a
// message in *error.
int usbredir_options_parse(int argc, char **argv, usbredir_options *opts, std::string *error);

// The usage text, from the options' rows.
std::string usbredir_usage();
