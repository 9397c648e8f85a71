// usbredir_camera's option rows: the socket before the camera's rows, the
// packet faults and its own after them, and the other tools' options
// refused.
#include "usbredir_options.h"

static usbredir_options *usbredir(void *opts) {
    return static_cast<usbredir_options *>(opts);
}

static constexpr option_row USBREDIR_SOCKET_ROWS[] = {
    option_text("socket", "PATH", [](void *o) { return &usbredir(o)->socket; })
        .wanting("a path")
        .required(),
};

static constexpr option_row USBREDIR_OWN_ROWS[] = {
    option_number("error-payload-at", "K", 1, 86400000,
                  [](void *o) { return &usbredir(o)->own.error_payload_at; })
        .wanting("a number"),
};

constexpr size_t USBREDIR_TABLES = 5;

static void usbredir_options_tables(usbredir_options *opts, option_table tables[USBREDIR_TABLES]) {
    tables[0] = {USBREDIR_SOCKET_ROWS, sizeof USBREDIR_SOCKET_ROWS / sizeof USBREDIR_SOCKET_ROWS[0],
                 opts};
    tables[1] = camera_option_table(&opts->camera);
    tables[2] = bus_plan_option_table(&opts->packet);
    tables[3] = {USBREDIR_OWN_ROWS, sizeof USBREDIR_OWN_ROWS / sizeof USBREDIR_OWN_ROWS[0], opts};
    tables[4] = tool_only_option_table(TOOL_USBREDIR);
}

int usbredir_options_parse(int argc, char **argv, usbredir_options *opts, std::string *error) {
    *opts = usbredir_options{};
    option_table tables[USBREDIR_TABLES];
    usbredir_options_tables(opts, tables);
    return options_parse(tables, USBREDIR_TABLES, argc, argv, error);
}

std::string usbredir_usage() {
    usbredir_options opts;
    option_table tables[USBREDIR_TABLES];
    usbredir_options_tables(&opts, tables);
    return options_usage(tables, USBREDIR_TABLES);
}
