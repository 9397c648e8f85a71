// vcam as a transport: its name, its own option rows (before the camera's),
// and that USB/IP carries whole transfers, so no packet faults.
#include <cstring>

#include "options.h"

// HOST:PORT, or [ADDRESS]:PORT for an IPv6 address, whose colons would
// otherwise run into the port's.
static bool options_host_port(const char *text, vcam_options *opts) {
    const char *host_end = nullptr;
    const char *colon = nullptr;
    if (*text == '[') {
        host_end = strchr(text, ']');
        if (!host_end || host_end == text + 1 || host_end[1] != ':')
            return false;
        colon = host_end + 1;
        text++;
    } else {
        colon = strchr(text, ':');
        if (!colon || colon == text || strchr(colon + 1, ':'))
            return false;
        host_end = colon;
    }
    uint32_t port = 0;
    if (!options_number(colon + 1, 1, 65535, &port))
        return false;
    opts->host.assign(text, host_end);
    opts->port = static_cast<uint16_t>(port);
    return true;
}

static vcam_options *vcam(void *opts) {
    return static_cast<vcam_options *>(opts);
}

static bool options_listen(void *opts, const char *value, std::string *error) {
    vcam(opts)->listen = true;
    if (options_host_port(value, vcam(opts)))
        return true;
    *error = tool_message("--listen wants HOST:PORT or [IPV6]:PORT, not %s",
                          tool_printable(value).c_str());
    return false;
}

static constexpr option_row VCAM_ROWS[] = {
    option_custom("listen", "HOST:PORT", options_listen).for_what("it serves USB/IP over TCP"),
    option_flag("self-attach", [](void *o) { return &vcam(o)->self_attach; })
        .for_what("it serves this machine's vhci_hcd"),
};

static size_t vcam_tables(void *opts, option_table tables[TRANSPORT_MAX_TABLES]) {
    tables[0] = {VCAM_ROWS, sizeof VCAM_ROWS / sizeof VCAM_ROWS[0], opts};
    tables[1] = camera_option_table(opts ? &vcam(opts)->camera : nullptr);
    return 2;
}

extern const stand_in_transport TRANSPORT_USBIP = {
    "vcam", false, "USB/IP carries whole transfers", nullptr, 0, vcam_tables,
};
