// The camera as a USB gadget on gadgetfs: the camera library's camera behind
// the three bulk endpoints of a device controller, here dummy_hcd's. The
// control endpoint's events are handled on the calling thread; each bulk endpoint
// has a thread of its own, since gadgetfs's endpoint files block until the
// host has taken or given a transfer.
#pragma once

#include "gadget_shared.h"

// How a run ended.
constexpr int GADGET_CLOSED = 0;  // the host let the camera go, or it left the bus itself
constexpr int GADGET_ERROR = 1;   // gadgetfs refused the camera, or bad input
constexpr int GADGET_SIGNAL = 2;  // SIGTERM, SIGINT or SIGHUP
constexpr int GADGET_REFUSED = 3; // the folder is not a gadgetfs with a controller: untouched

// Opens the gadgetfs mount under opts.dir and its controller's control
// file, writing nothing: GADGET_CLOSED, or GADGET_REFUSED after a message
// when either is not what it must be (any other folder, or a control file
// that is not a controller's), with nothing left open. Called before the
// log is opened, so that a refused folder leaves every file as it was.
int gadget_open(gadget_camera_run *run);

// After gadget_open: binds the camera to the controller, serves it until
// the host lets it go, an error, or a stop signal (tool_catch_signals), and
// unbinds it; the camera's last lines go to the log. GADGET_CLOSED,
// GADGET_ERROR or GADGET_SIGNAL.
int gadget_run(gadget_camera_run *run);

// Serves the control endpoint's events of a bound camera until the host
// lets it go, an error, or a stop signal: GADGET_CLOSED, GADGET_ERROR or
// GADGET_SIGNAL. Part of gadget_run.
int gadget_control_loop(gadget_camera_run *run);
