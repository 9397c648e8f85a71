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
    if (usbredir_options_parse(argc, argv, &run.opts, &error) != 0) {
        (void)fprintf(stderr, "%s\n%s", error.c_str(), usbredir_usage().c_str());
        return 2;
    }
    // Every argument is checked before anything is written.
    if (usbredir_socket_check(run.opts.socket) != 0)
        return 2;
    if (tool_log_open(&run.log, run.opts.camera) != 0)
        return 2;
    tool_catch_signals();
    int rc = usbredir_serve_run(&run);
    if (tool_log_close(&run.log) != 0)
        return 1;
    return rc == USBREDIR_SERVE_ERROR ? 1 : 0;
}
