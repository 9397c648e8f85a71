// usbredir_camera's command line.
#include "usbredir_options.h"

#include "transports.h"

int usbredir_options_parse(int argc, char **argv, usbredir_options *opts, std::string *error) {
    *opts = usbredir_options{};
    return transport_options_parse(TRANSPORT_USBREDIR, stand_in_transports(), opts, argc, argv,
                                   error);
}

std::string usbredir_usage() {
    return transport_usage(TRANSPORT_USBREDIR);
}
