// gadget_camera as a transport: its name, the gadgetfs mount point before the
// camera's rows, the packet faults after them, and the camera fault its
// device controller hides.
#include "gadget_options.h"

static gadget_options *gadget(void *opts) {
    return static_cast<gadget_options *>(opts);
}

static constexpr option_row GADGET_DIR_ROWS[] = {
    option_text("gadget-dir", "DIR", [](void *o) { return &gadget(o)->dir; })
        .wanting("a directory")
        .for_what("where gadgetfs is mounted"),
};

static size_t gadget_tables(void *opts, option_table tables[TRANSPORT_MAX_TABLES]) {
    tables[0] = {GADGET_DIR_ROWS, sizeof GADGET_DIR_ROWS / sizeof GADGET_DIR_ROWS[0], opts};
    tables[1] = camera_option_table(opts ? &gadget(opts)->camera : nullptr);
    tables[2] = bus_plan_option_table(opts ? &gadget(opts)->packet : nullptr);
    return 3;
}

// The device controller completes a command's OUT transfer as the camera's
// read takes it: by the time the camera sees the command, its transfer can no
// longer be stalled.
static constexpr transport_hidden GADGET_HIDDEN[] = {
    {"stall-cmd", "the controller takes a command before the camera sees it"},
};

extern const stand_in_transport TRANSPORT_GADGETFS = {
    "gadget_camera", true, nullptr, GADGET_HIDDEN, 1, gadget_tables,
};
