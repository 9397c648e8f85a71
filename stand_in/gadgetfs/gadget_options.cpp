// gadget_camera's option rows: the gadgetfs mount point before the camera's
// rows, the packet faults after them, and the other tools' options refused.
#include "gadget_options.h"

static gadget_options *gadget(void *opts) {
    return static_cast<gadget_options *>(opts);
}

static constexpr option_row GADGET_DIR_ROWS[] = {
    option_text("gadget-dir", "DIR", [](void *o) { return &gadget(o)->dir; })
        .wanting("a directory"),
};

constexpr size_t GADGET_TABLES = 4;

static void gadget_options_tables(gadget_options *opts, option_table tables[GADGET_TABLES]) {
    tables[0] = {GADGET_DIR_ROWS, sizeof GADGET_DIR_ROWS / sizeof GADGET_DIR_ROWS[0], opts};
    tables[1] = camera_option_table(&opts->camera);
    tables[2] = bus_plan_option_table(&opts->packet);
    tables[3] = tool_only_option_table(TOOL_GADGET);
}

int gadget_options_parse(int argc, char **argv, gadget_options *opts, std::string *error) {
    *opts = gadget_options{};
    option_table tables[GADGET_TABLES];
    gadget_options_tables(opts, tables);
    return options_parse(tables, GADGET_TABLES, argc, argv, error);
}

std::string gadget_usage() {
    gadget_options opts;
    option_table tables[GADGET_TABLES];
    gadget_options_tables(&opts, tables);
    return options_usage(tables, GADGET_TABLES);
}
