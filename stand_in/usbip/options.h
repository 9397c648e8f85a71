// vcam's command line: the camera's options and vcam's own, --listen and
// --self-attach.
#pragma once

#include <cstdint>
#include <string>

#include "camera_lib.h"

struct vcam_options {
    camera_options camera;
    bool listen = false;            // --listen was given
    std::string host = "127.0.0.1"; // --listen's, without brackets
    uint16_t port = 3240;
    bool self_attach = false;
};

// vcam as a transport (transport.cpp): its rows write into a vcam_options.
extern const stand_in_transport TRANSPORT_USBIP;

// 0 and the options; OPTIONS_HELP for --help or -h; otherwise -1 with a
// message in *error.
int vcam_options_parse(int argc, char **argv, vcam_options *opts, std::string *error);

// The usage text, from the options' rows.
std::string vcam_usage();
