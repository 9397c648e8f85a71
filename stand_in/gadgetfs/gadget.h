// The camera as a USB gadget on gadgetfs: the camera library's camera behind
// the three bulk endpoints of a device controller, here dummy_hcd's. The
// control endpoint's events are handled on the calling thread; each bulk endpoint
// has a thread of its own, since gadgetfs's endpoint files block until the
// host has taken or given a transfer.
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

// How a run ended.
constexpr int GADGET_CLOSED = 0;  // the host let the camera go, or it left the bus itself
constexpr int GADGET_ERROR = 1;   // gadgetfs refused the camera, or bad input
constexpr int GADGET_SIGNAL = 2;  // SIGTERM or SIGINT
constexpr int GADGET_REFUSED = 3; // the folder is not a gadgetfs with a controller: untouched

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
    usb_device dev;
    int dir; // the gadgetfs mount, which every file is opened in
    int ep0;
    int ep_stream;
    int ep_reply;
    int ep_command;
    bool header_out; // a header has gone to the controller, its payload not yet
    bool in_write;   // the stream worker is in a write to the controller
    bool recall;     // a command takes that header back; its reply waits
    std::atomic<bool> stop;
    std::atomic<bool> failed; // a worker met an error
    std::thread workers[GADGET_WORKERS];
    std::atomic<bool> finished[GADGET_WORKERS];
    bool started;
};

// Shared by the workers.
// Writes the camera's new log lines and, once configured, the ready file.
// Called with the lock held.
void gadget_flush_log(gadget_camera_run *run);
// Sleeps ms unless the run ends first.
void gadget_sleep_ms(gadget_camera_run *run, uint32_t ms);
// A worker's transfer failed (errno): true when that ends the worker, because
// the run ends or on an error, which ends the run.
bool gadget_transfer_failed(gadget_camera_run *run, const char *what);
// Opens the endpoint file name and enables it with the descriptors of
// address; -1 after a message.
int gadget_open_endpoint(gadget_camera_run *run, const char *name, uint8_t address);
// Halts the IN endpoint fd for ms, then clears the halt.
void gadget_halt(gadget_camera_run *run, int fd, uint32_t ms);

// The stream worker (gadget_stream.cpp).
void gadget_stream_loop(gadget_camera_run *run);
// After a command that changed the type the camera streams: takes back a
// header the controller holds, to be written again as the camera is now,
// before the command's reply goes out. Called with the lock held.
void gadget_stream_recall(gadget_camera_run *run, std::unique_lock<std::mutex> *hold);

// Opens the gadgetfs mount under opts.dir and its controller's control
// file, writing nothing: GADGET_CLOSED, or GADGET_REFUSED after a message
// when either is not what it must be (any other folder, or a control file
// that is not a controller's), with nothing left open. Called before the
// log is opened, so that a refused folder leaves every file as it was.
int gadget_open(gadget_camera_run *run);

// After gadget_open: binds the camera to the controller, serves it until
// the host lets it go, an error, or SIGTERM/SIGINT (tool_catch_signals), and
// unbinds it; the camera's last lines go to the log. GADGET_CLOSED,
// GADGET_ERROR or GADGET_SIGNAL.
int gadget_run(gadget_camera_run *run);
