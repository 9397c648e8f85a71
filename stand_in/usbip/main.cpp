// vcam: a virtual VOBREL camera served over USB/IP, either to a remote
// importer (--listen) or to this machine's own vhci_hcd (--self-attach).
#include <cstdio>

#include "camera_lib.h"
#include "options.h"
#include "server.h"

int main(int argc, char **argv) {
    tool_init("vcam");
    static vcam_run run;
    std::string error;
    int parsed = vcam_options_parse(argc, argv, &run.opts, &error);
    if (parsed != 0)
        return options_exit(parsed, error, vcam_usage());
    // Every argument is checked before the log is opened.
    if (tool_log_check(&run.log, run.opts.camera) != 0 || usbip_server_bind(&run) != 0 ||
        tool_log_open(&run.log, run.opts.camera) != 0)
        return TOOL_EXIT_USAGE;
    tool_catch_signals();
    int rc = usbip_server_run(&run);
    if (tool_log_close(&run.log) != 0)
        return TOOL_EXIT_FAILED;
    return rc == SERVE_ERROR ? TOOL_EXIT_FAILED : TOOL_EXIT_OK;
}
