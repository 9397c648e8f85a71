// The camera as a USB gadget on gadgetfs: vcam's camera behind the three
// bulk endpoints of a device controller, here dummy_hcd's. The control
// endpoint's events are handled on the calling thread; each bulk endpoint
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

#include "camera.h"
#include "gadget_options.h"
#include "usb_device.h"

// How a run ended.
constexpr int GADGET_CLOSED = 0; // the host let the camera go, or it left the bus itself
constexpr int GADGET_ERROR = 1;  // gadgetfs refused the camera, or bad input
constexpr int GADGET_SIGNAL = 2; // SIGTERM or SIGINT

constexpr int GADGET_WORKERS = 3; // stream, replies, commands

struct gadgetrun {
    gadgetoptions opts;
    FILE *log; // null: no log
    bool logfailed;
    bool ready;
    std::mutex lock;              // the camera, the device and the log
    std::condition_variable wake; // a command or the end changed what the workers wait for
    camera cam;
    usbdevice dev;
    int ep0;
    int epstream;
    int epreply;
    int epcommand;
    std::atomic<bool> stop;
    std::atomic<bool> failed; // a worker met an error
    std::thread workers[GADGET_WORKERS];
    std::atomic<bool> finished[GADGET_WORKERS];
    bool started;
};

// SIGTERM and SIGINT end the run; SIGUSR1 only wakes a blocked worker.
void catchgadgetsignals();

// Binds the camera to the controller under opts.dir, serves it until the end
// and unbinds it. GADGET_*.
int rungadget(gadgetrun *run);
