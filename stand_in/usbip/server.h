// vcam's connections: serving the camera's session on a socket until the
// host goes away, an error, or a stop signal, and meanwhile answering the
// list and import requests of other connections.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "camera_lib.h"
#include "options.h"
#include "session.h"

// How serving ended.
constexpr int SERVE_CLOSED = 0; // the host closed the connection, or the camera dropped it
constexpr int SERVE_ERROR = 1;  // bad input or a socket failure
constexpr int SERVE_SIGNAL = 2; // SIGTERM, SIGINT or SIGHUP

// Connections that have not imported the camera ("guests") are served side
// by side, at most SERVE_MAX_GUESTS at once; more wait in the kernel's accept
// queue (SOMAXCONN long), taken in the order they came. A guest has
// SERVE_GUEST_US from its accept for everything it does as a guest: its
// requests, however slowly they come, and taking their answers; then it is
// closed, unless it imported the camera. vcam never stops reading a guest
// (SESSION_MAX_OPS answers fit below SERVE_OUT_HIGH), so that time is always
// the guest's own.
//
// The wait this bounds: a client that connects while A other connections
// are open or waiting, and sends its request with its connection, is
// answered within floor(A / SERVE_MAX_GUESTS) * SERVE_GUEST_US, however the
// others behave: at once while A < 64, within 5 s while A < 128, within 10 s
// while A < 192. Every place turns over within SERVE_GUEST_US, and those
// that connect later wait behind it. (A must stay below the length of the
// kernel's accept queue, net.core.somaxconn: beyond it the kernel drops
// connection requests and the client's own retries decide.)
constexpr size_t SERVE_MAX_GUESTS = 64;
constexpr uint64_t SERVE_GUEST_US = 5000000;

struct vcam_run {
    vcam_options opts;
    tool_log log;
    sigset_t wait_mask; // the signal mask inside the waits
    int listen_fd;      // usbip_server_bind's, for --listen
};

// For --listen, the socket listening on the options' address (nothing for
// --self-attach): 0, or -1 after a message. Made before the log is opened:
// an address vcam cannot listen on is a wrong invocation.
int usbip_server_bind(vcam_run *run);

// After usbip_server_bind: serves the camera as the options say, to this
// machine's vhci_hcd or on the address it listens on, until the connection
// that has it ends, an error, or a stop signal (tool_catch_signals); the
// camera's last lines go to the log. SERVE_*.
int usbip_server_run(vcam_run *run);

// Serves the listening socket until a connection that imported the camera
// ends; s is the camera's session.
int usbip_server_listen(vcam_run *run, usbip_session *s);

// Attaches a socket pair's end to vhci_hcd and serves the other.
int usbip_server_attach(vcam_run *run, usbip_session *s);
