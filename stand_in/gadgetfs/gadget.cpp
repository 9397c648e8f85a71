// The gadget transport: gadgetfs's control endpoint and the three bulk
// endpoint files, between the controller and the camera library's camera.
// Its threads, and what each may touch under which lock: gadget_shared.h.
#include "gadget.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/usb/gadgetfs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "gadget_descriptors.h"
#include "gadget_ep0.h"
#include "gadget_files.h"
#include "gadget_stream.h"

constexpr uint32_t GADGET_REPLY_MAX = 4096;  // what the program asks a reply for
constexpr size_t GADGET_COMMAND_MAX = 65536; // longest command taken in
constexpr int GADGET_EP0_POLL_MS = 100;      // how often the control loop looks at stop
constexpr uint64_t GADGET_WAIT_MAX_US = 100000;
constexpr long GADGET_DATA_RETRY_NS = 1000L * 1000; // how often a data stage is looked for

static void gadget_on_wake(int) {}

// SIGUSR1 only wakes a worker blocked in gadgetfs (no SA_RESTART: the call
// returns EINTR).
static void gadget_catch_wake() {
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = gadget_on_wake;
    sigaction(SIGUSR1, &sa, nullptr);
}

static void gadget_reply_loop(gadget_camera_run *run) {
    std::vector<uint8_t> reply;
    while (!run->stop) {
        {
            std::unique_lock<std::mutex> hold(run->lock);
            if (run->recall || !camera_reply(&run->cam, GADGET_REPLY_MAX, &reply)) {
                run->wake.wait_for(hold, std::chrono::microseconds(GADGET_WAIT_MAX_US));
                continue;
            }
        }
        run->wake.notify_all(); // room for another command
        // A reply is shorter than a packet: it ends the host's read.
        while (write(run->ep_reply, reply.data(), reply.size()) < 0) {
            if (gadget_transfer_failed(run, "reply write"))
                break;
        }
    }
    run->finished[GADGET_WORKER_REPLY] = true;
}

static void gadget_command_loop(gadget_camera_run *run) {
    std::vector<uint8_t> command(GADGET_COMMAND_MAX);
    while (!run->stop) {
        {
            // While its replies are not read the camera takes no command:
            // the controller NAKs the host's.
            std::unique_lock<std::mutex> hold(run->lock);
            if (!camera_takes_command(&run->cam)) {
                run->wake.wait_for(hold, std::chrono::microseconds(GADGET_WAIT_MAX_US));
                continue;
            }
        }
        // A command ends with its short packet.
        ssize_t n = read(run->ep_command, command.data(), command.size());
        if (n < 0) {
            if (gadget_transfer_failed(run, "command read"))
                break;
            continue;
        }
        {
            std::unique_lock<std::mutex> hold(run->lock);
            int type = camera_type(&run->cam);
            (void)camera_command(&run->cam, command.data(), static_cast<size_t>(n), tool_now_us());
            gadget_flush_log(run);
            if (camera_type(&run->cam) != type)
                gadget_stream_recall(run, &hold);
        }
        run->wake.notify_all();
    }
    run->finished[GADGET_WORKER_COMMAND] = true;
}

// Enables the bulk endpoints and starts their workers, the stop signals
// left to the control loop.
static bool gadget_start_workers(gadget_camera_run *run) {
    run->ep_stream = gadget_open_endpoint(run, GADGET_EP_STREAM_FILE, VOBREL_EP_STREAM);
    run->ep_reply = gadget_open_endpoint(run, GADGET_EP_REPLY_FILE, VOBREL_EP_REPLY);
    run->ep_command = gadget_open_endpoint(run, GADGET_EP_COMMAND_FILE, VOBREL_EP_COMMAND);
    if (run->ep_stream < 0 || run->ep_reply < 0 || run->ep_command < 0)
        return false;

    sigset_t block;
    sigset_t old;
    tool_stop_signals(&block);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    run->workers[GADGET_WORKER_STREAM] = std::thread(gadget_stream_loop, run);
    run->workers[GADGET_WORKER_REPLY] = std::thread(gadget_reply_loop, run);
    run->workers[GADGET_WORKER_COMMAND] = std::thread(gadget_command_loop, run);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    run->started = true;
    return true;
}

static bool gadget_worker_finished(const gadget_camera_run *run, int worker) {
    return run->finished[worker];
}

static void gadget_stop_workers(gadget_camera_run *run) {
    run->stop = true;
    if (!run->started)
        return;
    for (int i = 0; i < GADGET_WORKERS; i++) {
        gadget_wake_until(run, i, nullptr, gadget_worker_finished);
        run->workers[i].join();
    }
}

// The control file gadgetfs names after the controller: the one entry that
// is not an endpoint.
static std::string gadget_control_file(int dir) {
    int copy = dup(dir);
    DIR *d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0)
            close(copy);
        return "";
    }
    std::string found;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] != '.' && strncmp(e->d_name, "ep", 2) != 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// Opens the gadgetfs mount and its control file; GADGET_REFUSED after a
// message when either is not what it must be.
static int gadget_open_control(gadget_camera_run *run) {
    const std::string &dir = run->opts.dir;
    run->dir = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (run->dir < 0) {
        tool_error("%s: %s", tool_quoted(dir).c_str(), strerror(errno));
        return GADGET_REFUSED;
    }
    struct statfs fs = {};
    if (fstatfs(run->dir, &fs) != 0 || static_cast<uint32_t>(fs.f_type) != GADGET_FS_MAGIC) {
        tool_error("%s is not a mounted gadgetfs (its file system is 0x%lx): nothing there is "
                   "touched",
                   tool_quoted(dir).c_str(), static_cast<unsigned long>(fs.f_type));
        return GADGET_REFUSED;
    }
    std::string control = gadget_control_file(run->dir);
    if (control.empty()) {
        tool_error("no controller in %s", tool_quoted(dir).c_str());
        return GADGET_REFUSED;
    }
    run->ep0 = gadget_open_file(run, control.c_str());
    if (run->ep0 < 0) {
        tool_error("cannot open the controller's control file %s: %s",
                   tool_quoted(dir + "/" + control).c_str(), strerror(errno));
        return GADGET_REFUSED;
    }
    // Non-blocking, for the read of a data stage (gadget_read_data).
    int flags = fcntl(run->ep0, F_GETFL);
    if (flags < 0 || fcntl(run->ep0, F_SETFL, flags | O_NONBLOCK) != 0) {
        tool_error("cannot set up the control file %s: %s",
                   tool_quoted(dir + "/" + control).c_str(), strerror(errno));
        close(run->ep0);
        run->ep0 = -1;
        return GADGET_REFUSED;
    }
    return GADGET_CLOSED;
}

// An answer on the control endpoint ended with EIDRM: the host sent its next
// setup before the camera answered this one (the data stage of a request
// with data completes before the camera reads it). gadgetfs then holds the
// control endpoint in that next request's data stage and hands out its event
// only once that stage is answered, so the camera answers it unseen with a
// zero-length read, which stalls an IN request and completes an OUT one,
// and then handles its event as any other. A read that ends with EIDRM
// again means yet another setup came: that one is answered so, until the
// camera is stopped (a host may send setups without end).
static void gadget_answer_unseen(gadget_camera_run *run, const usb_setup &s) {
    tool_error("control request %02x.%02x: the host sent the next before it was answered; that "
               "one is answered unseen",
               s.type, s.request);
    uint8_t none = 0;
    while (gadget_ep0_read(run->ep0, &none, 0) < 0 && errno == EIDRM && !run->stop &&
           !tool_stopped()) {
    }
}

// Completes a control request's status stage (zero-length read) or stalls
// it: an IN request is stalled by a read, an OUT one by a write.
static void gadget_answer_control(gadget_camera_run *run, const usb_setup &s,
                                  const usb_control_result &r) {
    bool in = (s.type & USB_DIR_IN) != 0;
    uint8_t none = 0;
    ssize_t rc;
    if (in)
        rc = r.status == 0 ? gadget_ep0_write(run->ep0, r.data.data(), r.data.size())
                           : gadget_ep0_read(run->ep0, &none, 0);
    else
        rc = r.status == 0 ? gadget_ep0_read(run->ep0, &none, 0)
                           : gadget_ep0_write(run->ep0, &none, 0);
    if (rc < 0 && errno == EIDRM)
        gadget_answer_unseen(run, s);
    else if (rc < 0 && errno != EL2HLT) // EL2HLT: stalled as asked
        tool_error("control answer: %s", strerror(errno));
}

// Reads the data stage of an OUT request, which gadgetfs completes with the
// host on its own. The file is non-blocking: a read that waits for the data
// sleeps through it for ever when the host's next setup comes between the
// data and the reader's waking (gadgetfs then waits for that setup's data).
// No wake-up comes for data (poll shows nothing there), so the read is
// tried again each millisecond until the data is there, or a new setup
// (EIDRM) or the end of the run comes.
static ssize_t gadget_read_data(gadget_camera_run *run, std::vector<uint8_t> *data) {
    for (;;) {
        ssize_t n = gadget_ep0_read(run->ep0, data->data(), data->size());
        if (n >= 0 || errno != EAGAIN || run->stop || tool_stopped())
            return n;
        timespec ts = {0, GADGET_DATA_RETRY_NS};
        nanosleep(&ts, nullptr);
    }
}

static void gadget_control_setup(gadget_camera_run *run, const usb_ctrlrequest &c) {
    usb_setup s;
    usb_device_decode_setup(reinterpret_cast<const uint8_t *>(&c), &s);
    bool in = (s.type & USB_DIR_IN) != 0;
    if (!in && s.length != 0) {
        // gadgetfs has already taken the data stage: it cannot be stalled.
        std::vector<uint8_t> data(s.length);
        tool_error("control request %02x.%02x with %u bytes of data, ignored", s.type, s.request,
                   s.length);
        // A stop while it waits for the data is no error.
        if (gadget_read_data(run, &data) >= 0 || run->stop || tool_stopped())
            return;
        if (errno == EIDRM)
            gadget_answer_unseen(run, s);
        else
            tool_error("control data: %s", strerror(errno));
        return;
    }
    usb_control_result r;
    {
        std::lock_guard<std::mutex> hold(run->lock);
        r = camera_usb_control(&run->cam, &run->dev, s);
    }
    // The endpoints work before the host's SET_CONFIGURATION completes.
    if (r.event == USBEVENT_CONFIGURED && !run->started && !gadget_start_workers(run)) {
        run->failed = true;
        run->stop = true;
    }
    gadget_answer_control(run, s, r);
    std::lock_guard<std::mutex> hold(run->lock);
    gadget_flush_log(run);
}

// One control event; false when it ends the run.
static bool gadget_control_event(gadget_camera_run *run, const usb_gadgetfs_event &e) {
    switch (e.type) {
    case GADGETFS_SETUP:
        gadget_control_setup(run, e.u.setup);
        return !run->stop;
    case GADGETFS_DISCONNECT:
        // A bus reset also reads as a disconnect: only once configured does
        // it mean the host has let the camera go.
        return run->dev.config == 0;
    default: // connect, suspend, nothing
        return true;
    }
}

int gadget_control_loop(gadget_camera_run *run) {
    usb_gadgetfs_event events[5];
    while (!run->stop) {
        if (tool_stopped())
            return GADGET_SIGNAL;
        pollfd p = {run->ep0, POLLIN, 0};
        int ready = gadget_ep0_poll(&p, GADGET_EP0_POLL_MS);
        if (ready < 0 && errno != EINTR) {
            tool_error("poll on the control endpoint: %s", strerror(errno));
            return GADGET_ERROR;
        }
        if (ready <= 0)
            continue;
        ssize_t n = gadget_ep0_read(run->ep0, events, sizeof events);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // The controller went away: the camera is off the bus.
            tool_error("control endpoint: %s", strerror(errno));
            return GADGET_CLOSED;
        }
        for (size_t i = 0; i < static_cast<size_t>(n) / sizeof events[0]; i++)
            if (!gadget_control_event(run, events[i]))
                return run->failed ? GADGET_ERROR : GADGET_CLOSED;
    }
    if (tool_stopped())
        return GADGET_SIGNAL;
    return run->failed ? GADGET_ERROR : GADGET_CLOSED;
}

int gadget_open(gadget_camera_run *run) {
    run->dir = run->ep0 = run->ep_stream = run->ep_reply = run->ep_command = -1;
    if (gadget_open_control(run) == GADGET_REFUSED) {
        if (run->dir >= 0)
            close(run->dir);
        run->dir = -1;
        return GADGET_REFUSED;
    }
    return GADGET_CLOSED;
}

int gadget_run(gadget_camera_run *run) {
    gadget_catch_wake();
    camera_init(&run->cam, run->opts.camera.faults, run->opts.camera.rate);
    run->dev = usb_device{run->opts.camera.no_interface, 0};
    // Binds the camera to the controller, which connects it to the bus.
    std::vector<uint8_t> descriptors = gadget_device_setup(run->opts.camera.no_interface);
    int rc = GADGET_ERROR;
    if (gadget_ep0_write(run->ep0, descriptors.data(), descriptors.size()) ==
        static_cast<ssize_t>(descriptors.size()))
        rc = gadget_control_loop(run);
    else
        tool_error("the controller refused the camera: %s: %s", tool_quoted(run->opts.dir).c_str(),
                   strerror(errno));

    gadget_stop_workers(run);
    for (int fd : {run->ep_stream, run->ep_reply, run->ep_command})
        if (fd >= 0)
            close(fd);
    // Closing the control file unbinds the camera: it leaves the bus.
    close(run->ep0);
    close(run->dir);
    std::lock_guard<std::mutex> hold(run->lock);
    camera_end(&run->cam);
    gadget_flush_log(run);
    return rc;
}
