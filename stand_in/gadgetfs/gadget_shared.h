// What the gadget camera's control loop and its workers share: the run's
// state and the calls on it. The control loop (gadget.cpp) starts the
// workers; the stream worker (gadget_stream.cpp) uses this and the calls on
// gadgetfs's files (gadget_files.h), nothing of the control loop.
//
// The threads, and what each may touch:
// - The control loop, the program's own thread (gadget.cpp): ep0, which no
//   other thread touches, and dir; it alone writes dev (under the lock) and
//   started, opens the three endpoint files before it starts the workers,
//   and closes them once they have ended. It alone takes the stop signals
//   (the workers start with them blocked).
// - The stream worker (gadget_stream.cpp): ep_stream, which it alone uses,
//   closes and opens again in dir; header_out and in_write, written under
//   the lock; recall, cleared under the lock once the header is taken back
//   or its payload taken (the header is no longer out then).
// - The reply worker (gadget.cpp): ep_reply; waits on wake while the camera
//   has no reply or a recall is under way.
// - The command worker (gadget.cpp): ep_command; sets recall under the lock
//   and wakes the stream worker out of its write (gadget_stream_recall).
// Under the lock: the camera, dev (read freely by the control loop, which
// writes it), the log and the three flags. Atomic, looked at anywhere: stop,
// failed and finished. opts is read only. wake is notified when a command,
// a reply taken or a recall ended (a header taken back, a payload taken)
// changes what the workers wait for, and at the end. Each wait looks at
// stop: a wait on wake (at most 100 ms), a sleep (each tick), a call on
// gadgetfs that SIGUSR1 interrupts (the workers, gadget_wake_until), and
// the control loop's poll, its read of a data stage (tried each
// millisecond) and its loop of unseen answers (each turn looks at stop and
// the stop signals; a worker's stop is seen within 100 ms).
#pragma once

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include "camera_lib.h"
#include "gadget_options.h"

constexpr long GADGET_TICK_NS = 10L * 1000 * 1000; // how often a sleep looks at stop
constexpr long GADGET_RESIGNAL_NS = 1000L * 1000;  // how often a worker is woken again

constexpr int GADGET_WORKERS = 3; // stream, replies, commands
constexpr int GADGET_WORKER_STREAM = 0;
constexpr int GADGET_WORKER_REPLY = 1;
constexpr int GADGET_WORKER_COMMAND = 2;

struct gadget_camera_run {
    gadget_options opts;
    tool_log log;
    std::mutex lock;              // the camera, the device and the log
    std::condition_variable wake; // a command or the end changed what the workers wait for
    camera cam;
    usb_device dev = {};
    int dir = -1; // the gadgetfs mount, which every file is opened in
    int ep0 = -1;
    int ep_stream = -1;
    int ep_reply = -1;
    int ep_command = -1;
    bool header_out = false; // a header has gone to the controller, its payload not yet
    bool in_write = false;   // the stream worker is in a write to the controller
    bool recall = false;     // a command takes that header back; its reply waits
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false}; // a worker met an error
    std::thread workers[GADGET_WORKERS];
    std::atomic<bool> finished[GADGET_WORKERS] = {};
    bool started = false;
};

// Writes the camera's new log lines and, once configured, the ready file.
// Called with the lock held.
void gadget_flush_log(gadget_camera_run *run);
// Sleeps ms unless the run ends first.
void gadget_sleep_ms(gadget_camera_run *run, uint32_t ms);
// A worker's transfer failed (errno): true when that ends the worker, because
// the run ends or on an error, which ends the run.
bool gadget_transfer_failed(gadget_camera_run *run, const char *what);
// Wakes the worker wherever it waits (on wake, or in a call on gadgetfs,
// which SIGUSR1 ends with EINTR) until done(run, worker); a worker that was
// about to block when the signal came is woken again. hold is the caller's
// lock or null: if given, held at each look at done() and at each signal,
// let go between.
void gadget_wake_until(gadget_camera_run *run, int worker, std::unique_lock<std::mutex> *hold,
                       bool (*done)(const gadget_camera_run *run, int worker));
