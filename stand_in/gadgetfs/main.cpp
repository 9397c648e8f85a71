// gadget_camera: the virtual VOBREL camera as a USB gadget, on gadgetfs.
#include <cstdio>

#include "camera_lib.h"
#include "gadget.h"
#include "gadget_options.h"

int main(int argc, char **argv) {
    tool_init("gadget_camera");
    static gadget_camera_run run;
    std::string error;
    int parsed = gadget_options_parse(argc, argv, &run.opts, &error);
    if (parsed != 0)
        return options_exit(parsed, error, gadget_usage());
    // Every argument is checked before the log is opened.
    if (tool_log_check(&run.log, run.opts.camera) != 0 || gadget_open(&run) != GADGET_CLOSED ||
        tool_log_open(&run.log, run.opts.camera) != 0)
        return TOOL_EXIT_USAGE;
    tool_catch_signals();
    int rc = gadget_run(&run);
    if (tool_log_close(&run.log) != 0)
        return TOOL_EXIT_FAILED;
    return rc == GADGET_ERROR ? TOOL_EXIT_FAILED : TOOL_EXIT_OK;
}
