// gadgetfs's ep0 for the control loop's unit tests (fake_gadgetfs.h).
#include "fake_gadgetfs.h"

#include "gadget_ep0.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <linux/usb/gadgetfs.h>

namespace gadgetfs {
namespace {

constexpr int STATE_CONNECTED = 0;
constexpr int STATE_SETUP = 1; // in a request's data stage
constexpr int STATE_GONE = 2;  // the host let the camera go

struct ep0 {
    std::vector<request> script;
    size_t next = 0; // the next request the host sends
    int state = STATE_CONNECTED;
    bool abort = false;                    // a setup came during a data stage
    std::deque<usb_gadgetfs_event> events; // not yet read
    request current = {};                  // the request whose data stage ep0 is in
    bool waiting = false;                  // the host waits for current's answer
    bool hurry = false;      // the host's next setup comes before the gadget's next call
    bool data_ready = false; // current's OUT data stage is done
    bool storm = false;      // every call ends with EIDRM
    void (*hook)(void *) = nullptr;
    void *hook_ctx = nullptr;
    std::string seen;
};

ep0 g_ep0;

std::string name(const request &r) {
    char text[8];
    (void)snprintf(text, sizeof text, "%02x.%02x", r.type, r.request);
    return text;
}

bool in(const request &r) {
    return (r.type & USB_DIR_IN) != 0;
}

bool with_data(const request &r) {
    return !in(r) && r.length != 0;
}

void host_sees(const std::string &what) {
    g_ep0.seen += (g_ep0.waiting ? name(g_ep0.current) + " " : "stray ") + what + "\n";
    g_ep0.waiting = false;
}

// The controller takes an OUT request's data stage from the host, which
// has its answer then.
void data_done() {
    g_ep0.data_ready = true;
    host_sees(std::to_string(g_ep0.current.length) + " bytes taken");
}

// The host sends its next request: gadgetfs_setup, for a request it hands
// to the gadget.
void send_next() {
    const request &r = g_ep0.script[g_ep0.next++];
    if (g_ep0.waiting)
        host_sees("given up");
    if (g_ep0.state == STATE_SETUP)
        g_ep0.abort = true;
    for (auto e = g_ep0.events.begin(); e != g_ep0.events.end(); ++e) {
        if (e->type == GADGETFS_SETUP) { // a setup event is never queued twice
            g_ep0.events.erase(e);
            break;
        }
    }
    usb_gadgetfs_event e = {};
    e.type = GADGETFS_SETUP;
    e.u.setup.bRequestType = r.type;
    e.u.setup.bRequest = r.request;
    e.u.setup.wLength = r.length;
    g_ep0.events.push_back(e);
    g_ep0.current = r;
    g_ep0.waiting = true;
    g_ep0.data_ready = false;
    if (with_data(r) && !r.late && !r.no_data)
        data_done();
}

// The gadget has read the event of a request whose data stage the
// controller took: the host, answered then, sends its next setup, which
// reaches the controller before the gadget's next call on ep0.
void host_moves_on() {
    if (g_ep0.hurry && g_ep0.next < g_ep0.script.size())
        send_next();
    g_ep0.hurry = false;
}

// The gadget waits for events and none comes: the host gives up the request
// it waits for, then sends its next or lets the camera go.
void host_waits() {
    if (g_ep0.waiting)
        host_sees("timed out");
    if (g_ep0.next < g_ep0.script.size()) {
        send_next();
        return;
    }
    if (g_ep0.state == STATE_SETUP)
        g_ep0.abort = true;
    g_ep0.state = STATE_GONE;
    g_ep0.events.clear();
    usb_gadgetfs_event e = {};
    e.type = GADGETFS_DISCONNECT;
    g_ep0.events.push_back(e);
}

bool take_abort() {
    if (g_ep0.storm) {
        errno = EIDRM;
        return true;
    }
    if (!g_ep0.abort)
        return false;
    g_ep0.abort = false;
    errno = EIDRM;
    return true;
}

ssize_t answered(const std::string &what, ssize_t rc, int error) {
    host_sees(what);
    g_ep0.state = STATE_CONNECTED;
    errno = error;
    return rc;
}

} // namespace

void host(const std::vector<request> &requests) {
    g_ep0 = ep0{};
    g_ep0.script = requests;
}

std::string seen() {
    return g_ep0.seen;
}

void on_call(void (*hook)(void *ctx), void *ctx) {
    g_ep0.hook = hook;
    g_ep0.hook_ctx = ctx;
}

namespace {

// Each call of the gadget's: the test's hook, then the host's next step.
void called() {
    if (g_ep0.hook)
        g_ep0.hook(g_ep0.hook_ctx);
    host_moves_on();
}

} // namespace

} // namespace gadgetfs

using namespace gadgetfs;

ssize_t gadget_ep0_read(int, void *buf, size_t len) {
    called();
    if (take_abort())
        return -1;
    if (g_ep0.state == STATE_SETUP) {
        if (in(g_ep0.current))
            return answered("stalled", -1, EL2HLT);
        if (len == 0)
            return answered("done", 0, 0);
        if (!g_ep0.data_ready && g_ep0.current.no_data) {
            errno = EAGAIN;
            return -1;
        }
        if (!g_ep0.data_ready) {
            data_done(); // just after this read, and the host moves on
            g_ep0.hurry = true;
            errno = EAGAIN;
            return -1;
        }
        size_t n = len < g_ep0.current.length ? len : g_ep0.current.length;
        memset(buf, 0, n);
        g_ep0.state = STATE_CONNECTED; // the host had its answer when the data was taken
        return static_cast<ssize_t>(n);
    }
    if (g_ep0.events.empty())
        host_waits();
    if (take_abort())
        return -1;
    // Events up to and including the first setup, which begins its data stage.
    size_t n = 0;
    auto *out = static_cast<usb_gadgetfs_event *>(buf);
    while (!g_ep0.events.empty() && (n + 1) * sizeof *out <= len) {
        out[n] = g_ep0.events.front();
        g_ep0.events.pop_front();
        if (out[n++].type == GADGETFS_SETUP) {
            g_ep0.state = STATE_SETUP;
            g_ep0.hurry =
                (with_data(g_ep0.current) && !g_ep0.current.late && !g_ep0.current.no_data) ||
                g_ep0.current.impatient;
            g_ep0.storm = g_ep0.current.storm;
            break;
        }
    }
    return static_cast<ssize_t>(n * sizeof *out);
}

ssize_t gadget_ep0_write(int, const void *, size_t len) {
    called();
    if (take_abort())
        return -1;
    if (g_ep0.state != STATE_SETUP) {
        errno = ESRCH;
        return -1;
    }
    if (in(g_ep0.current)) {
        size_t n = len < g_ep0.current.length ? len : g_ep0.current.length;
        return answered(std::to_string(n) + " bytes", static_cast<ssize_t>(n), 0);
    }
    if (with_data(g_ep0.current)) {
        errno = ESRCH; // its data stage is gone: it cannot be stalled
        return -1;
    }
    return answered("stalled", -1, EL2HLT);
}

int gadget_ep0_poll(pollfd *p, int) {
    called();
    p->revents = 0;
    if (g_ep0.abort) {
        g_ep0.abort = false;
        p->revents = POLLHUP;
        return 1;
    }
    if (g_ep0.state == STATE_SETUP) {
        // Ready for writing only (POLLOUT), which the loop does not ask for.
        host_waits();
        return 0;
    }
    if (g_ep0.events.empty())
        host_waits(); // it sends a request or lets the camera go
    p->revents = POLLIN;
    return 1;
}
