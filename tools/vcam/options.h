// vcam's command line.
#pragma once

#include <cstdint>
#include <string>

#include "camera.h"

struct vcamoptions {
    std::string host; // --listen
    uint16_t port;
    bool selfattach;
    uint32_t rate;
    std::string logpath;   // empty: no log
    std::string readypath; // empty: none
    camerafaults faults;
    bool nointerface;
};

// 0 and the options; otherwise -1 with a message in *error.
int parseoptions(int argc, char **argv, vcamoptions *opts, std::string *error);

extern const char *const VCAM_USAGE;
