// usbredir_camera as a transport: its name, the socket before the camera's
// rows, the packet faults and its own transfer-error fault after them.
#include "usbredir_options.h"

static usbredir_options *usbredir(void *opts) {
    return static_cast<usbredir_options *>(opts);
}

static constexpr option_row USBREDIR_SOCKET_ROWS[] = {
    option_text("socket", "PATH", [](void *o) { return &usbredir(o)->socket; })
        .wanting("a path")
        .required()
        .for_what("the unix socket QEMU connects to"),
};

static constexpr option_row USBREDIR_OWN_ROWS[] = {
    option_number("error-payload-at", "K", 1, 86400000,
                  [](void *o) { return &usbredir(o)->own.error_payload_at; })
        .wanting("a number")
        .for_what("a transfer error that QEMU's controller handles"),
};

static size_t usbredir_tables(void *opts, option_table tables[TRANSPORT_MAX_TABLES]) {
    tables[0] = {USBREDIR_SOCKET_ROWS, sizeof USBREDIR_SOCKET_ROWS / sizeof USBREDIR_SOCKET_ROWS[0],
                 opts};
    tables[1] = camera_option_table(opts ? &usbredir(opts)->camera : nullptr);
    tables[2] = bus_plan_option_table(opts ? &usbredir(opts)->packet : nullptr);
    tables[3] = {USBREDIR_OWN_ROWS, sizeof USBREDIR_OWN_ROWS / sizeof USBREDIR_OWN_ROWS[0], opts};
    return 4;
}

extern const stand_in_transport TRANSPORT_USBREDIR = {
    "usbredir_camera", true, nullptr, nullptr, 0, usbredir_tables,
};
