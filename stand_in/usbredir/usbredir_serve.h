// usbredir_camera's socket: listening on a unix socket path for QEMU's
// usb-redir chardev, then serving the one connection until QEMU goes away,
// the camera leaves the bus, bad input, or a stop signal. One thread;
// signals are taken only inside the waits.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

#include "usbredir_options.h"
#include "usbredir_session.h"

// How serving ended.
constexpr int USBREDIR_SERVE_CLOSED = 0; // QEMU closed the connection, or the camera left
constexpr int USBREDIR_SERVE_ERROR = 1;  // bad input or a socket failure
constexpr int USBREDIR_SERVE_SIGNAL = 2; // SIGTERM, SIGINT or SIGHUP

struct usbredir_run {
    usbredir_options opts;
    tool_log log;
    sigset_t wait_mask; // the signal mask inside the waits
};

// Listens on the options' socket (usbredir_socket.h), serves QEMU's
// connection until it ends, an error, or a stop signal
// (tool_catch_signals), and removes the socket while it is its own; the
// camera's last lines go to the log. USBREDIR_SERVE_*.
int usbredir_serve_run(usbredir_run *run);

// Accepts QEMU's connection on listen_fd and serves the camera's session s.
int usbredir_serve(usbredir_run *run, int listen_fd, usbredir_session *s);
