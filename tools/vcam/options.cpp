// Parsing of vcam's options.
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

const char *const VCAM_USAGE =
    "usage: vcam [--listen HOST:PORT] [--self-attach] [--rate FPS] [--log FILE] [--ready FILE]\n"
    "            [--silent-at K --silent-ms N] [--repeat-header-at K] [--bad-magic-at K]\n"
    "            [--short-payload-at K] [--cut-payload-at K] [--stall-cmd K] [--no-reply-cmd K]\n"
    "            [--no-interface] [--disconnect-at K]\n";

enum {
    OPT_LISTEN = 1,
    OPT_SELF_ATTACH,
    OPT_RATE,
    OPT_LOG,
    OPT_READY,
    OPT_SILENT_AT,
    OPT_SILENT_MS,
    OPT_REPEAT_HEADER_AT,
    OPT_BAD_MAGIC_AT,
    OPT_SHORT_PAYLOAD_AT,
    OPT_CUT_PAYLOAD_AT,
    OPT_STALL_CMD,
    OPT_NO_REPLY_CMD,
    OPT_NO_INTERFACE,
    OPT_DISCONNECT_AT,
};

static const option VCAM_OPTIONS[] = {
    {"listen", required_argument, nullptr, OPT_LISTEN},
    {"self-attach", no_argument, nullptr, OPT_SELF_ATTACH},
    {"rate", required_argument, nullptr, OPT_RATE},
    {"log", required_argument, nullptr, OPT_LOG},
    {"ready", required_argument, nullptr, OPT_READY},
    {"silent-at", required_argument, nullptr, OPT_SILENT_AT},
    {"silent-ms", required_argument, nullptr, OPT_SILENT_MS},
    {"repeat-header-at", required_argument, nullptr, OPT_REPEAT_HEADER_AT},
    {"bad-magic-at", required_argument, nullptr, OPT_BAD_MAGIC_AT},
    {"short-payload-at", required_argument, nullptr, OPT_SHORT_PAYLOAD_AT},
    {"cut-payload-at", required_argument, nullptr, OPT_CUT_PAYLOAD_AT},
    {"stall-cmd", required_argument, nullptr, OPT_STALL_CMD},
    {"no-reply-cmd", required_argument, nullptr, OPT_NO_REPLY_CMD},
    {"no-interface", no_argument, nullptr, OPT_NO_INTERFACE},
    {"disconnect-at", required_argument, nullptr, OPT_DISCONNECT_AT},
    {nullptr, 0, nullptr, 0},
};

// A decimal number from min to max, nothing else.
static bool number(const char *text, uint32_t min, uint32_t max, uint32_t *value) {
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long v = strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

static bool hostport(const char *text, vcamoptions *opts) {
    const char *colon = strrchr(text, ':');
    uint32_t port = 0;
    if (!colon || colon == text || !number(colon + 1, 1, 65535, &port))
        return false;
    opts->host.assign(text, colon);
    opts->port = static_cast<uint16_t>(port);
    return true;
}

int parseoptions(int argc, char **argv, vcamoptions *opts, std::string *error) {
    *opts = vcamoptions{};
    opts->host = "127.0.0.1";
    opts->port = 3240;
    opts->rate = 25;
    bool silentms = false;
    optind = 1;
    opterr = 0;
    int c;
    int index = 0;
    while ((c = getopt_long(argc, argv, "", VCAM_OPTIONS, &index)) != -1) {
        uint32_t *target = nullptr;
        uint32_t min = 1;
        uint32_t max = UINT32_MAX;
        switch (c) {
        case OPT_LISTEN:
            if (!hostport(optarg, opts)) {
                *error = std::string("vcam: --listen wants HOST:PORT, not ") + optarg;
                return -1;
            }
            continue;
        case OPT_SELF_ATTACH:
            opts->selfattach = true;
            continue;
        case OPT_LOG:
            opts->logpath = optarg;
            continue;
        case OPT_READY:
            opts->readypath = optarg;
            continue;
        case OPT_NO_INTERFACE:
            opts->nointerface = true;
            continue;
        case OPT_RATE:
            target = &opts->rate;
            min = 0;
            max = 1000000;
            break;
        case OPT_SILENT_AT:
            target = &opts->faults.silentat;
            break;
        case OPT_SILENT_MS:
            target = &opts->faults.silentms;
            min = 0;
            max = 86400000;
            silentms = true;
            break;
        case OPT_REPEAT_HEADER_AT:
            target = &opts->faults.repeatheaderat;
            break;
        case OPT_BAD_MAGIC_AT:
            target = &opts->faults.badmagicat;
            break;
        case OPT_SHORT_PAYLOAD_AT:
            target = &opts->faults.shortpayloadat;
            break;
        case OPT_CUT_PAYLOAD_AT:
            target = &opts->faults.cutpayloadat;
            break;
        case OPT_STALL_CMD:
            target = &opts->faults.stallcmd;
            break;
        case OPT_NO_REPLY_CMD:
            target = &opts->faults.noreplycmd;
            break;
        case OPT_DISCONNECT_AT:
            target = &opts->faults.disconnectat;
            break;
        default:
            *error = std::string("vcam: unknown or incomplete option ") + argv[optind - 1];
            return -1;
        }
        if (!number(optarg, min, max, target)) {
            *error =
                std::string("vcam: bad number for --") + VCAM_OPTIONS[index].name + ": " + optarg;
            return -1;
        }
    }
    if (optind < argc) {
        *error = std::string("vcam: unexpected argument ") + argv[optind];
        return -1;
    }
    if ((opts->faults.silentat != 0) != silentms) {
        *error = "vcam: --silent-at and --silent-ms go together";
        return -1;
    }
    return 0;
}
