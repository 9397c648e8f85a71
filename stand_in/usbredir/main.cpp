// usbredir_camera: the virtual VOBREL camera as a usbredir device for QEMU's
// usb-redir, which puts it behind the guest's emulated xHCI or EHCI
// controller.
#include <cstdio>

#include "camera_lib.h"
#include "usbredir_options.h"
#include "usbredir_serve.h"
#include "usbredir_socket.h"

int main(int argc, char **argv) {
    tool_init("usbredir_camera");
    static usbredir_run run;
    std::string error;
    int parsed = usbredir_options_parse(argc, argv, &run.opts, &error);
    if (parsed != 0)
        return options_exit(parsed, error, usbredir_usage());
    // Every argument is checked before anything is written.
    if (tool_log_check(&run.log, run.opts.camera) != 0 ||
        usbredir_socket_check(run.opts.socket) != 0 ||
        usbredir_socket_apart(run.opts.socket, run.opts.camera) != 0 ||
        tool_log_open(&run.log, run.opts.camera) != 0)
        return TOOL_EXIT_USAGE;
    tool_catch_signals();
    int rc = usbredir_serve_run(&run);
    if (tool_log_close(&run.log) != 0)
        return TOOL_EXIT_FAILED;
    return rc == USBREDIR_SERVE_ERROR ? TOOL_EXIT_FAILED : TOOL_EXIT_OK;
}
