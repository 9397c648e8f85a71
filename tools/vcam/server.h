// vcam's connections: serving the camera's session on a socket until the
// host goes away, an error, or SIGTERM/SIGINT.
#pragma once

#include <csignal>
#include <cstdio>

#include "options.h"
#include "session.h"

// How serving ended.
constexpr int SERVE_CLOSED = 0; // the host closed the connection, or the camera dropped it
constexpr int SERVE_ERROR = 1;  // bad input or a socket failure
constexpr int SERVE_SIGNAL = 2; // SIGTERM or SIGINT

struct vcamrun {
    vcamoptions opts;
    FILE *log;         // null: no log
    bool logfailed;    // a write to the log has failed and been reported
    bool ready;        // the ready file has been made
    sigset_t waitmask; // the signal mask inside the waits
};

// Blocks SIGTERM and SIGINT outside the waits, so that none is lost between
// a check and a wait, and ignores SIGPIPE.
void catchsignals(vcamrun *run);

// Writes log text at once.
void writelog(vcamrun *run, const char *text);

// Serves TCP connections one at a time until one that imported the camera
// ends; connections that only list it come and go.
int servelistening(vcamrun *run, session *s);

// Attaches a socket pair's end to vhci_hcd and serves the other.
int serveattached(vcamrun *run, session *s);
