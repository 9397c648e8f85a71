// gadget_camera's command line.
#include "gadget_options.h"

#include "transports.h"

int gadget_options_parse(int argc, char **argv, gadget_options *opts, std::string *error) {
    *opts = gadget_options{};
    return transport_options_parse(TRANSPORT_GADGETFS, stand_in_transports(), opts, argc, argv,
                                   error);
}

std::string gadget_usage() {
    return transport_usage(TRANSPORT_GADGETFS);
}
