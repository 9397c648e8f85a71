// What every tool around the camera does the same, whatever its transport:
// its name on every message, the clock, the stop signals, and the camera's
// log and ready file.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "camera.h"
#include "camera_options.h"

// ---- the tool's name, on every message it prints

// The first call of a tool: names it ("vcam") for every message after.
void tool_init(const char *name);
const char *tool_name();

// "NAME: " and the text.
std::string tool_message(const char *text);
// "NAME: " and the text formatted as printf formats it.
template <typename... Args>
std::string tool_message(const char *fmt, Args... args) {
    int n = snprintf(nullptr, 0, fmt, args...);
    std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0)
        (void)snprintf(&text[0], text.size(), fmt, args...);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return tool_message(text.c_str());
}

// That message and a newline on standard error.
template <typename... Args>
void tool_error(const char *fmt, Args... args) {
    (void)fprintf(stderr, "%s\n", tool_message(fmt, args...).c_str());
}

// ---- the clock

// Microseconds of the monotonic clock: the time the camera is given.
uint64_t tool_now_us();
// The wait from now until next for ppoll, in *wait; null (no limit) when
// next is UINT64_MAX, and no wait when next has passed.
timespec *tool_wait_until(uint64_t next, uint64_t now, timespec *wait);

// ---- stop signals

// SIGTERM, SIGINT and SIGHUP stop the tool: tool_stopped() turns true, and a
// call blocked when one comes returns EINTR. SIGPIPE is ignored: a closed
// peer is an error result, not a signal.
void tool_catch_signals();
// The stop signals, for a thread that leaves them to another.
void tool_stop_signals(sigset_t *set);
// For a tool that waits in ppoll: the stop signals are blocked outside the
// wait, so that none is lost between a look at tool_stopped() and the wait;
// *wait_mask is the mask to wait with.
void tool_block_signals(sigset_t *wait_mask);
// Whether a stop signal has come, delivered or still pending: a ppoll that
// finds a descriptor ready returns without running the handler of a signal
// that came meanwhile, so a peer that keeps one ready would keep the signal
// from ever landing. A loop looks at this on each turn, which bounds the
// time to stop by one turn, however busy the peer keeps it.
bool tool_stopped();

// ---- how a tool ends

// Every tool's exit status: a wrong invocation (a bad command line, a file
// or folder it can never use) is refused at start, before anything is
// created, truncated or written; a failure while running is 1.
constexpr int TOOL_EXIT_OK = 0;
constexpr int TOOL_EXIT_FAILED = 1; // a failure while running: a line says what
constexpr int TOOL_EXIT_USAGE = 2;  // a wrong invocation: a line says what

// ---- paths in messages

// The text in double quotes, '"', '\\' and every byte that is not printable
// ASCII escaped (\n, \t, \xHH), so that no name printed can end a line or
// forge one.
std::string tool_quoted(const std::string &text);
// A command line's argument as a message shows it, without quotes: '\\'
// and every byte that is not printable ASCII escaped.
std::string tool_printable(const char *text);

// Why no new file can be made in folder, or "" when one can: the reason
// (strerror's, or a kernel file system such as /proc or /sys, which holds no
// files of a tool's).
std::string tool_folder_refusal(const std::string &folder);

// Whether a and b name one file: the same device and inode where either is
// there, the same name in the same folder where neither is yet.
bool tool_same_file(const std::string &a, const std::string &b);

// ---- the camera's log and ready file

struct tool_log {
    FILE *file = nullptr; // null: no log
    // A FIFO log, opened by the check and kept for the open: opening it
    // again after a close would end its reader's input.
    int fifo = -1;
    bool failed = false; // a write has failed and been reported
    std::string ready_path;
    bool ready = false;        // the ready file has been made, or tried
    bool ready_failed = false; // and could not be: reported
};

// Whether the log and the ready file the options name can be made, without
// making, truncating or writing either: 0, or -1 after a message (the tool
// then exits with TOOL_EXIT_USAGE). A tool calls it first after its
// options, then checks its own arguments, then opens the log, so that a
// refused start writes nothing. Refused: a log that is a link, or anything
// but a regular file of one name, a terminal or a FIFO someone reads (a
// FIFO is opened here, without blocking, and kept in *log for
// tool_log_open); a ready file whose name holds anything but a regular
// file; either in a folder that takes no new file (missing, read-only,
// /proc, /sys), or a name too long; the two naming one file.
int tool_log_check(tool_log *log, const camera_options &opts);
// Refuses a log or ready file that names path, a file the tool makes
// itself (what: "the socket"): 0, or -1 after a message.
int tool_log_apart(const camera_options &opts, const std::string &path, const char *what);
// Opens the log the options name, if any, without following a link and
// without blocking, and removes an earlier run's ready file: 0, or -1 after
// a message (the tool then exits with TOOL_EXIT_USAGE).
int tool_log_open(tool_log *log, const camera_options &opts);
// Writes text at once.
void tool_log_write(tool_log *log, const char *text);
// Writes the camera's new log lines and, once the host has configured the
// device, makes the ready file: afresh under a name of its own in the same
// folder, renamed into place.
void tool_log_flush(tool_log *log, camera *cam, bool configured);
// Closes the log: 0, or -1 when it or the ready file has failed, after a
// message (the tool then exits with TOOL_EXIT_FAILED).
int tool_log_close(tool_log *log);
