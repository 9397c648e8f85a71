// vcam's connections: the poll loop that feeds each socket's bytes to its
// session and writes its answers, over TCP or on a socket attached to the
// local vhci_hcd. One connection has the camera; the others ("guests") may
// only list it or ask to import it. One thread; signals are taken only
// inside the waits.
#include "server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <iterator>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "attach.h"

constexpr size_t SERVE_READ_SIZE = 65536;
constexpr size_t SERVE_GUEST_READ_SIZE = 4096;      // list and import requests are 8 and 40 bytes
constexpr size_t SERVE_OUT_HIGH = 1 << 20;          // stop reading while this much waits to be sent
constexpr int SERVE_CLOSE_WAIT_MS = 2000;           // for the camera's last bytes to go out
constexpr int SERVE_GOING = -1;                     // a turn that did not end the connection
constexpr uint64_t SERVE_ACK_POLL_US = 10000;       // how often a closing socket is looked at
constexpr uint64_t SERVE_ACCEPT_RETRY_US = 1000000; // an accept that failed, tried again
constexpr size_t SERVE_DEVLIST_REPLY_SIZE = 328;
static_assert(SESSION_MAX_OPS * SERVE_DEVLIST_REPLY_SIZE < SERVE_OUT_HIGH,
              "a guest's answers never stop vcam reading it");

// Sends what it can without blocking; false when the socket failed.
static bool usbip_server_send_some(int fd, usbip_session *s) {
    while (!s->out.empty()) {
        ssize_t n = send(fd, s->out.data(), s->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        s->out.erase(s->out.begin(), s->out.begin() + n);
    }
    return true;
}

// Bytes sent on fd that its peer has not yet acknowledged.
static int usbip_server_unacked(int fd) {
    int n = 0;
    if (ioctl(fd, SIOCOUTQ, &n) != 0)
        return 0;
    return n;
}

// Reads and drops what the peer sends after its connection is being closed;
// false once it has closed its end (or its socket failed).
static bool usbip_server_discard(int fd) {
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

// Whether a connection whose answers have all been handed to the kernel can
// be closed without losing any: the kernel answers a close with unread input
// by a reset, which throws away whatever the peer has not yet acknowledged.
static bool usbip_server_closable(int fd, bool peer_done) {
    return peer_done || usbip_server_unacked(fd) == 0;
}

// The camera's last answers before closing, e.g. the frame before a
// disconnect, or those before bad input: written, ended with a FIN and
// acknowledged by the host, or until SERVE_CLOSE_WAIT_MS has passed.
static void usbip_server_drain(int fd, usbip_session *s) {
    uint64_t until = tool_now_us() + uint64_t{SERVE_CLOSE_WAIT_MS} * 1000;
    bool shut = false;
    bool peer_done = false;
    while (tool_now_us() < until && !tool_stopped()) {
        if (!usbip_server_send_some(fd, s))
            return;
        if (s->out.empty() && !shut) {
            shut = true;
            (void)shutdown(fd, SHUT_WR);
        }
        if (shut && usbip_server_closable(fd, peer_done))
            return;
        pollfd p = {fd, static_cast<short>(s->out.empty() ? (peer_done ? 0 : POLLIN) : POLLOUT), 0};
        if (poll(&p, 1, static_cast<int>(SERVE_ACK_POLL_US / 1000)) < 0 && errno != EINTR)
            return;
        if (!peer_done && (p.revents & (POLLIN | POLLHUP | POLLERR)))
            peer_done = !usbip_server_discard(fd);
    }
}

// What to wait for on a session's socket.
static short usbip_server_poll_events(const usbip_session *s) {
    short events = 0;
    if (s->out.size() < SERVE_OUT_HIGH)
        events |= POLLIN;
    if (!s->out.empty())
        events |= POLLOUT;
    return events;
}

// Feeds what the socket has to the session: a session result. *got_input
// tells whether bytes came.
static int usbip_server_receive(int fd, usbip_session *s, short revents, size_t read_size,
                                uint64_t now, std::vector<uint8_t> *buf, bool *got_input) {
    *got_input = false;
    if (!(revents & (POLLIN | POLLHUP | POLLERR)))
        return SESSION_OK;
    ssize_t n = recv(fd, buf->data(), read_size, MSG_DONTWAIT);
    if (n > 0) {
        *got_input = true;
        return usbip_session_feed(s, buf->data(), static_cast<size_t>(n), now);
    }
    if (n == 0 || errno == ECONNRESET)
        return usbip_session_eof(s);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return SESSION_OK;
    s->error = tool_message("receive: %s", strerror(errno));
    return SESSION_ERROR;
}

// The rest of the camera connection's turn after its input, given the
// session's result: SERVE_GOING, or how serving ended.
static int usbip_server_camera_result(vcam_run *run, int fd, usbip_session *s, int rc,
                                      uint64_t now) {
    if (rc == SESSION_OK)
        rc = usbip_session_tick(s, now);
    tool_log_flush(&run->log, &s->cam, s->configured);
    if (rc == SESSION_ERROR) {
        usbip_server_drain(fd, s); // the answers to every request before the bad one
        (void)fprintf(stderr, "%s\n", s->error.c_str());
        return SERVE_ERROR;
    }
    if (!usbip_server_send_some(fd, s)) {
        if (errno == EPIPE || errno == ECONNRESET)
            return SERVE_CLOSED;
        tool_error("send: %s", strerror(errno));
        return SERVE_ERROR;
    }
    if (rc == SESSION_CLOSE) {
        usbip_server_drain(fd, s);
        return SERVE_CLOSED;
    }
    return SERVE_GOING;
}

// A connection that has not imported the camera.
struct usbip_guest {
    int fd;
    usbip_session s;
    uint64_t deadline; // SERVE_GUEST_US after its accept
    std::string peer;  // its address, for messages
    bool heard;        // a byte has come from it
    bool ending;       // its last answers go out, then it is closed
    bool shut;         // and its FIN has gone after them
    bool peer_done;    // its peer has closed its end
};

// The connections of a listening vcam, and the camera's, if any.
struct usbip_conns {
    int listen_fd;
    std::deque<usbip_guest> guests;
    int camera_fd; // -1 until a guest has imported the camera
    usbip_session *camera;
    // An accept failed for want of something a closing connection frees
    // (descriptors, memory): the listening socket is not polled, which
    // would wake at once for ever, until a connection closes or this time;
    // UINT64_MAX while it is polled.
    uint64_t accept_again;
    bool accept_failed; // and that has been said
};

// The time to wait until the next timer: the camera's next event, a guest's
// deadline, or the next look at a closing guest's unacknowledged bytes.
// Null for no limit.
static timespec *usbip_server_timeout(const usbip_conns *c, uint64_t now, timespec *wait) {
    uint64_t next = c->camera_fd >= 0 ? usbip_session_next_event(c->camera, now) : UINT64_MAX;
    next = std::min(next, c->accept_again);
    for (const usbip_guest &g : c->guests) {
        next = std::min(next, g.deadline);
        if (g.shut)
            next = std::min(next, now + SERVE_ACK_POLL_US);
    }
    return tool_wait_until(next, now, wait);
}

// The listening socket first, then the camera's connection, then the guests.
static void usbip_server_poll_set(const usbip_conns *c, std::vector<pollfd> *fds) {
    fds->clear();
    bool accepting = c->guests.size() < SERVE_MAX_GUESTS && c->accept_again == UINT64_MAX;
    short listen = accepting ? POLLIN : 0;
    fds->push_back(pollfd{c->listen_fd, listen, 0});
    fds->push_back(pollfd{c->camera_fd,
                          c->camera_fd >= 0 ? usbip_server_poll_events(c->camera) : short{0}, 0});
    std::transform(c->guests.begin(), c->guests.end(), std::back_inserter(*fds),
                   [](const usbip_guest &g) {
                       short events = usbip_server_poll_events(&g.s);
                       if (g.peer_done)
                           events &= ~POLLIN;
                       return pollfd{g.fd, events, 0};
                   });
}

// "ADDRESS:PORT" of a connection's peer, "[ADDRESS]:PORT" for IPv6.
static std::string usbip_server_peer_name(int fd) {
    sockaddr_storage a = {};
    socklen_t len = sizeof a;
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        (void)getnameinfo(reinterpret_cast<sockaddr *>(&a), len, host, sizeof host, port,
                          sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    if (a.ss_family == AF_INET6)
        return std::string("[") + host + "]:" + port;
    return std::string(host) + ":" + port;
}

static void usbip_server_accept(vcam_run *run, usbip_conns *c, uint64_t now) {
    int fd = accept4(c->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                   errno == ECONNABORTED || errno == EPROTO))
        return; // that connection only
    if (fd < 0) {
        // Out of descriptors (EMFILE, ENFILE) or memory: the connection
        // waits in the kernel's queue while those open are served.
        if (!c->accept_failed)
            tool_error("accept: %s: new connections wait until a connection closes, tried again "
                       "each second (said once)",
                       strerror(errno));
        c->accept_failed = true;
        c->accept_again = now + SERVE_ACCEPT_RETRY_US;
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    c->guests.push_back(usbip_guest{fd, usbip_session{}, now + SERVE_GUEST_US,
                                    usbip_server_peer_name(fd), false, false, false, false});
    usbip_session *s = &c->guests.back().s;
    const camera_options &camera = run->opts.camera;
    usbip_session_init(s, camera.faults, camera.rate, camera.no_interface, false);
    s->device_busy = c->camera_fd >= 0;
}

// What a guest's turn did.
constexpr int GUEST_STAYS = 0;
constexpr int GUEST_CLOSED = 1;   // and its socket closed
constexpr int GUEST_IMPORTED = 2; // the camera is its; *rc is its input's session result

// What a guest had not done when its time ran out.
static const char *usbip_server_guest_late(const usbip_guest &g) {
    if (!g.heard)
        return "nothing from it for";
    if (!g.s.in.empty())
        return "its request still incomplete after";
    if (!g.s.out.empty() || usbip_server_unacked(g.fd) > 0)
        return "its answers still not read after";
    return "no import of the camera in";
}

static int usbip_server_guest_turn(usbip_guest *g, short revents, uint64_t now,
                                   std::vector<uint8_t> *buf, int *rc) {
    *rc = SESSION_OK;
    if (!g->ending) {
        bool got_input = false;
        *rc = usbip_server_receive(g->fd, &g->s, revents, SERVE_GUEST_READ_SIZE, now, buf,
                                   &got_input);
        g->heard = g->heard || got_input;
        if (g->s.phase == PHASE_IMPORTED)
            return GUEST_IMPORTED;
        if (*rc == SESSION_ERROR)
            (void)fprintf(stderr, "%s\n", g->s.error.c_str());
        if (*rc != SESSION_OK) {
            g->ending = true;
            g->peer_done = *rc == SESSION_CLOSE;
        }
    } else if (!g->peer_done && (revents & (POLLIN | POLLHUP | POLLERR))) {
        g->peer_done = !usbip_server_discard(g->fd);
    }
    // Its answers go out before the connection closes, however it ends.
    bool sent = usbip_server_send_some(g->fd, &g->s);
    if (sent && g->ending && g->s.out.empty() && !g->shut) {
        g->shut = true;
        (void)shutdown(g->fd, SHUT_WR);
    }
    bool done = !sent || (g->shut && usbip_server_closable(g->fd, g->peer_done));
    if (!done && now >= g->deadline) {
        if (!g->ending)
            tool_error("closed the connection from %s: %s %u s", g->peer.c_str(),
                       usbip_server_guest_late(*g),
                       static_cast<unsigned>(SERVE_GUEST_US / 1000000));
        done = true;
    }
    if (!done)
        return GUEST_STAYS;
    close(g->fd);
    return GUEST_CLOSED;
}

// The guest at i takes the camera; the others are told it is taken.
static void usbip_server_imported(usbip_conns *c, size_t i) {
    usbip_guest &g = c->guests[i];
    *c->camera = std::move(g.s);
    c->camera_fd = g.fd;
    c->guests.erase(c->guests.begin() + static_cast<long>(i));
    for (usbip_guest &other : c->guests)
        other.s.device_busy = true;
}

// The guests' turns; SERVE_GOING, or how serving ended when one imported
// the camera and its first input ended it.
static int usbip_server_guests(vcam_run *run, usbip_conns *c, const std::vector<pollfd> &fds,
                               uint64_t now, std::vector<uint8_t> *buf) {
    // fds holds the guests as they were before this turn, from index 2.
    size_t i = 0;
    for (size_t f = 2; f < fds.size(); f++) {
        int rc = SESSION_OK;
        int turn = usbip_server_guest_turn(&c->guests[i], fds[f].revents, now, buf, &rc);
        if (turn == GUEST_STAYS) {
            i++;
        } else if (turn == GUEST_CLOSED) {
            c->guests.erase(c->guests.begin() + static_cast<long>(i));
            c->accept_again = UINT64_MAX; // a descriptor is free
        } else {
            usbip_server_imported(c, i);
            int end = usbip_server_camera_result(run, c->camera_fd, c->camera, rc, now);
            if (end != SERVE_GOING)
                return end;
        }
    }
    return SERVE_GOING;
}

static void usbip_server_close_all(usbip_conns *c) {
    for (usbip_guest &g : c->guests)
        close(g.fd);
    c->guests.clear();
    if (c->camera_fd >= 0)
        close(c->camera_fd);
    c->camera_fd = -1;
    if (c->listen_fd >= 0)
        close(c->listen_fd);
    c->listen_fd = -1;
}

// Serves until the camera's connection ends, or a signal.
static int usbip_server_loop(vcam_run *run, usbip_conns *c) {
    std::vector<uint8_t> buf(SERVE_READ_SIZE);
    std::vector<pollfd> fds;
    for (;;) {
        if (tool_stopped())
            return SERVE_SIGNAL;
        uint64_t now = tool_now_us();
        timespec wait = {};
        timespec *timeout = usbip_server_timeout(c, now, &wait);
        usbip_server_poll_set(c, &fds);
        int ready = ppoll(fds.data(), fds.size(), timeout, &run->wait_mask);
        if (ready < 0 && errno != EINTR) {
            tool_error("poll: %s", strerror(errno));
            return SERVE_ERROR;
        }
        if (ready < 0)
            continue;

        now = tool_now_us();
        if (c->camera_fd >= 0) {
            bool got_input = false;
            int rc = usbip_server_receive(c->camera_fd, c->camera, fds[1].revents, SERVE_READ_SIZE,
                                          now, &buf, &got_input);
            int end = usbip_server_camera_result(run, c->camera_fd, c->camera, rc, now);
            if (end != SERVE_GOING)
                return end;
        }
        int end = usbip_server_guests(run, c, fds, now, &buf);
        if (end != SERVE_GOING)
            return end;
        if (now >= c->accept_again)
            c->accept_again = UINT64_MAX;
        if (fds[0].revents & POLLIN)
            usbip_server_accept(run, c, now);
    }
}

// Loopback addresses reach only this machine.
static bool usbip_server_loopback(const sockaddr *a) {
    if (a->sa_family == AF_INET) {
        const sockaddr_in *v4 = reinterpret_cast<const sockaddr_in *>(a);
        return ntohl(v4->sin_addr.s_addr) >> 24 == 127;
    }
    if (a->sa_family == AF_INET6) {
        const in6_addr &v6 = reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

static int usbip_server_socket(const vcam_options &opts) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    std::string port = std::to_string(opts.port);
    int rc = getaddrinfo(opts.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        tool_error("%s: %s", tool_printable(opts.host.c_str()).c_str(), gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
            tool_error("cannot listen on %s:%u: %s", opts.host.c_str(), opts.port, strerror(errno));
            close(fd);
            fd = -1;
        } else if (!usbip_server_loopback(a->ai_addr)) {
            tool_error("warning: listening on %s port %u: the camera is exposed to every host "
                       "that can reach that address",
                       opts.host.c_str(), opts.port);
        }
    }
    freeaddrinfo(found);
    return fd;
}

int usbip_server_bind(vcam_run *run) {
    run->listen_fd = -1;
    if (run->opts.self_attach)
        return 0;
    run->listen_fd = usbip_server_socket(run->opts);
    return run->listen_fd < 0 ? -1 : 0;
}

int usbip_server_listen(vcam_run *run, usbip_session *s) {
    usbip_conns c = {run->listen_fd, {}, -1, s, UINT64_MAX, false};
    run->listen_fd = -1; // closed with the connections
    int rc = usbip_server_loop(run, &c);
    usbip_server_close_all(&c);
    return rc;
}

int usbip_server_attach(vcam_run *run, usbip_session *s) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        tool_error("socketpair: %s", strerror(errno));
        return SERVE_ERROR;
    }
    std::string error;
    if (vhci_attach(pair[1], SESSION_DEVID, SESSION_SPEED_HIGH, &error) != 0) {
        (void)fprintf(stderr, "%s\n", error.c_str());
        close(pair[0]);
        close(pair[1]);
        return SERVE_ERROR;
    }
    // The kernel holds its own reference to its end.
    close(pair[1]);
    tool_log_write(&run->log, "attached\n");
    usbip_conns c = {-1, {}, pair[0], s, UINT64_MAX, false};
    int rc = usbip_server_loop(run, &c);
    usbip_server_close_all(&c);
    return rc;
}

int usbip_server_run(vcam_run *run) {
    tool_block_signals(&run->wait_mask);
    usbip_session s;
    const camera_options &camera = run->opts.camera;
    bool self_attach = run->opts.self_attach;
    usbip_session_init(&s, camera.faults, camera.rate, camera.no_interface, self_attach);
    int rc = self_attach ? usbip_server_attach(run, &s) : usbip_server_listen(run, &s);
    camera_end(&s.cam);
    tool_log_flush(&run->log, &s.cam, s.configured);
    return rc;
}
