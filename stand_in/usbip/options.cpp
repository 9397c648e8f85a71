// vcam's command line, and the rule between its options that no row states.
#include "options.h"

#include "transports.h"

int vcam_options_parse(int argc, char **argv, vcam_options *opts, std::string *error) {
    *opts = vcam_options{};
    int parsed =
        transport_options_parse(TRANSPORT_USBIP, stand_in_transports(), opts, argc, argv, error);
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
    return transport_usage(TRANSPORT_USBIP);
}
