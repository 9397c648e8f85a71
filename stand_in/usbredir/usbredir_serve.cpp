// The poll loop between the socket and the session.
#include "usbredir_serve.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "usbredir_socket.h"

constexpr size_t USBREDIR_READ_SIZE = 65536;
constexpr size_t USBREDIR_OUT_HIGH = 1 << 20; // stop reading while this much waits to be sent
constexpr int USBREDIR_CLOSE_WAIT_MS = 2000;  // for the camera's last bytes to go out

static void usbredir_serve_events(usbredir_run *run, usbredir_session *s) {
    tool_log_flush(&run->log, &s->cam, s->configured);
    for (const std::string &w : s->warnings)
        (void)fprintf(stderr, "%s\n", w.c_str());
    s->warnings.clear();
}

// Waits for QEMU; -1 on a signal or an error.
static int usbredir_serve_accept(usbredir_run *run, int listen_fd) {
    for (;;) {
        if (tool_stopped())
            return -1;
        pollfd p = {listen_fd, POLLIN, 0};
        int ready = ppoll(&p, 1, nullptr, &run->wait_mask);
        if (ready < 0 && errno != EINTR) {
            tool_error("poll: %s", strerror(errno));
            return -1;
        }
        if (ready <= 0)
            continue;
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0)
            return fd;
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
            tool_error("accept: %s", strerror(errno));
            return -1;
        }
    }
}

// The session's output from *sent on; false when the socket failed.
static bool usbredir_serve_send(int fd, usbredir_session *s, size_t *sent) {
    while (*sent < s->out.size()) {
        ssize_t n =
            send(fd, s->out.data() + *sent, s->out.size() - *sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        *sent += static_cast<size_t>(n);
    }
    s->out.clear();
    *sent = 0;
    return true;
}

// The camera's last answers before closing, e.g. the frame before it leaves
// the bus.
static void usbredir_serve_drain(int fd, usbredir_session *s, size_t *sent) {
    uint64_t until = tool_now_us() + uint64_t{USBREDIR_CLOSE_WAIT_MS} * 1000;
    while (*sent < s->out.size() && tool_now_us() < until && !tool_stopped()) {
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 100) < 0 && errno != EINTR)
            return;
        if (!usbredir_serve_send(fd, s, sent))
            return;
    }
}

// One turn's input: a usbredir_session result; *closed when QEMU has gone,
// which is an error when it went inside a packet.
static int usbredir_serve_receive(int fd, usbredir_session *s, short revents, uint64_t now,
                                  std::vector<uint8_t> *buf, bool *closed) {
    if (!(revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)))
        return usbredir_session_tick(s, now);
    ssize_t n = recv(fd, buf->data(), buf->size(), MSG_DONTWAIT);
    if (n > 0)
        return usbredir_session_feed(s, buf->data(), static_cast<size_t>(n), now);
    if (n == 0 || errno == ECONNRESET) {
        *closed = true;
        std::string cut = usbredir_session_cut(s, n != 0);
        if (cut.empty())
            return USBREDIR_OK;
        s->failed = true;
        s->error = cut;
        return USBREDIR_ERROR;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        s->failed = true;
        s->error = tool_message("receive: %s", strerror(errno));
        return USBREDIR_ERROR;
    }
    return usbredir_session_tick(s, now);
}

// QEMU's end has gone while the camera sent: what it sent before it went is
// still taken (as far as the socket holds it), and a packet it cut off is a
// failure, as it is when its end goes while the camera reads. A peer that
// only stopped reading gets no more than the reads below.
constexpr int USBREDIR_GONE_READS = 64;

static int usbredir_serve_gone(usbredir_run *run, int fd, usbredir_session *s,
                               std::vector<uint8_t> *buf) {
    std::string cut;
    for (int i = 0; i < USBREDIR_GONE_READS && !tool_stopped(); i++) {
        ssize_t n = recv(fd, buf->data(), buf->size(), MSG_DONTWAIT);
        if (n <= 0) {
            if (n == 0 || errno == ECONNRESET)
                cut = usbredir_session_cut(s, n != 0);
            break;
        }
        if (usbredir_session_feed(s, buf->data(), static_cast<size_t>(n), tool_now_us()) ==
            USBREDIR_ERROR) {
            cut = s->error;
            break;
        }
    }
    usbredir_serve_events(run, s);
    if (cut.empty())
        return USBREDIR_SERVE_CLOSED;
    (void)fprintf(stderr, "%s\n", cut.c_str());
    return USBREDIR_SERVE_ERROR;
}

static int usbredir_serve_loop(usbredir_run *run, int fd, usbredir_session *s) {
    std::vector<uint8_t> buf(USBREDIR_READ_SIZE);
    size_t sent = 0;
    for (;;) {
        usbredir_serve_events(run, s);
        if (!usbredir_serve_send(fd, s, &sent)) {
            if (errno == EPIPE || errno == ECONNRESET)
                return usbredir_serve_gone(run, fd, s, &buf);
            tool_error("send: %s", strerror(errno));
            return USBREDIR_SERVE_ERROR;
        }
        if (tool_stopped())
            return USBREDIR_SERVE_SIGNAL;
        uint64_t now = tool_now_us();
        timespec wait = {};
        timespec *timeout = tool_wait_until(usbredir_session_next_event(s, now), now, &wait);
        short events = POLLRDHUP;
        if (s->out.size() - sent < USBREDIR_OUT_HIGH)
            events |= POLLIN;
        if (sent < s->out.size())
            events |= POLLOUT;
        pollfd p = {fd, events, 0};
        int ready = ppoll(&p, 1, timeout, &run->wait_mask);
        if (ready < 0 && errno != EINTR) {
            tool_error("poll: %s", strerror(errno));
            return USBREDIR_SERVE_ERROR;
        }
        if (ready < 0)
            continue;
        bool closed = false;
        int rc = usbredir_serve_receive(fd, s, p.revents, tool_now_us(), &buf, &closed);
        usbredir_serve_events(run, s);
        if (closed && rc == USBREDIR_ERROR) {
            (void)fprintf(stderr, "%s\n", s->error.c_str());
            return USBREDIR_SERVE_ERROR;
        }
        if (closed)
            return USBREDIR_SERVE_CLOSED;
        if (rc == USBREDIR_ERROR) {
            usbredir_serve_drain(fd, s, &sent); // the answers to every packet before the bad one
            (void)fprintf(stderr, "%s\n", s->error.c_str());
            return USBREDIR_SERVE_ERROR;
        }
        if (rc == USBREDIR_CLOSE) {
            usbredir_serve_drain(fd, s, &sent);
            return USBREDIR_SERVE_CLOSED;
        }
    }
}

// The camera serves one peer: once it has QEMU its socket stops listening.
// Shut for reading, the listening socket refuses every connect at once
// (ECONNREFUSED), where one left listening would queue them unanswered;
// it stays bound, so that the path is still this camera's for another
// camera's check and for the removal at the end. A connect that came before
// the shutdown is closed with one line.
static void usbredir_serve_stop_listening(int listen_fd) {
    (void)shutdown(listen_fd, SHUT_RD);
    int fd;
    while ((fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
        close(fd);
        tool_error("closed a second connection: the camera serves one");
    }
}

int usbredir_serve(usbredir_run *run, int listen_fd, usbredir_session *s) {
    int fd = usbredir_serve_accept(run, listen_fd);
    if (fd < 0)
        return tool_stopped() ? USBREDIR_SERVE_SIGNAL : USBREDIR_SERVE_ERROR;
    usbredir_serve_stop_listening(listen_fd);
    int rc = usbredir_serve_loop(run, fd, s);
    close(fd);
    return rc;
}

int usbredir_serve_run(usbredir_run *run) {
    tool_block_signals(&run->wait_mask);
    static usbredir_session s;
    const usbredir_options &o = run->opts;
    usbredir_session_init(&s, o.camera.faults, o.packet, o.own, o.camera.rate,
                          o.camera.no_interface);
    // However it ends, listening or not, the log gets the camera's end.
    usbredir_socket sock;
    int rc;
    if (usbredir_socket_listen(o.socket, &sock) == 0)
        rc = usbredir_serve(run, sock.fd, &s);
    else // a failure, or stopped while waiting for the socket's lock
        rc = tool_stopped() ? USBREDIR_SERVE_SIGNAL : USBREDIR_SERVE_ERROR;
    usbredir_socket_close(o.socket, &sock);
    camera_end(&s.cam);
    tool_log_flush(&run->log, &s.cam, s.configured);
    usbredir_session_end(&s);
    return rc;
}
