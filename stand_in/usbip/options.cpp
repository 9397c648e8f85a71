// vcam's option rows, the other tools' options refused, and the rule between
// them that no row states.
#include "options.h"

#include <cstring>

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
    option_custom("listen", "HOST:PORT", options_listen),
    option_flag("self-attach", [](void *o) { return &vcam(o)->self_attach; }),
};

constexpr size_t VCAM_TABLES = 3;

static void options_tables(vcam_options *opts, option_table tables[VCAM_TABLES]) {
    tables[0] = {VCAM_ROWS, sizeof VCAM_ROWS / sizeof VCAM_ROWS[0], opts};
    tables[1] = camera_option_table(&opts->camera);
    tables[2] = tool_only_option_table(TOOL_VCAM);
}

int vcam_options_parse(int argc, char **argv, vcam_options *opts, std::string *error) {
    *opts = vcam_options{};
    option_table tables[VCAM_TABLES];
    options_tables(opts, tables);
    int parsed = options_parse(tables, VCAM_TABLES, argc, argv, error);
    if (parsed != 0)
        return parsed;
    if (opts->self_attach && opts->listen) {
        *error =
            tool_message("--self-attach serves this machine's own vhci_hcd: no --listen with it");
        return -1;
    }
    return 0;
}

std::string vcam_usage() {
    vcam_options opts;
    option_table tables[VCAM_TABLES];
    options_tables(&opts, tables);
    return options_usage(tables, VCAM_TABLES);
}
