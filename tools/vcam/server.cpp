// vcam's connections: the poll loop that feeds a socket's bytes to the
// session and writes its answers, over TCP or on a socket attached to the
// local vhci_hcd. One thread; signals are taken only inside the waits.
#include "server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "attach.h"

constexpr size_t VCAM_READ_SIZE = 65536;
constexpr size_t VCAM_OUT_HIGH = 1 << 20; // stop reading while this much waits to be sent
constexpr int VCAM_CLOSE_WAIT_MS = 2000;  // for the last bytes to go out

static volatile sig_atomic_t g_stop = 0;

static void onsignal(int) {
    g_stop = 1;
}

static uint64_t nowus() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

void writelog(vcamrun *run, const char *text) {
    if (!run->log || !*text)
        return;
    // The log is what the tests read: say so once if it cannot be written.
    if ((fputs(text, run->log) == EOF || fflush(run->log) != 0) && !run->logfailed) {
        run->logfailed = true;
        (void)fprintf(stderr, "vcam: cannot write the log: %s\n", strerror(errno));
    }
}

static void flushevents(vcamrun *run, session *s) {
    writelog(run, s->cam.log.c_str());
    s->cam.log.clear();
    if (s->configured && !run->ready && !run->opts.readypath.empty()) {
        run->ready = true;
        FILE *f = fopen(run->opts.readypath.c_str(), "w");
        if (!f || fclose(f) != 0)
            (void)fprintf(stderr, "vcam: cannot create %s: %s\n", run->opts.readypath.c_str(),
                          strerror(errno));
    }
}

// Sends what it can without blocking; false when the socket failed.
static bool sendsome(int fd, session *s) {
    while (!s->out.empty()) {
        ssize_t n = send(fd, s->out.data(), s->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        s->out.erase(s->out.begin(), s->out.begin() + n);
    }
    return true;
}

// The last answers before closing, e.g. the frame before a disconnect.
static void drain(int fd, session *s) {
    uint64_t until = nowus() + uint64_t{VCAM_CLOSE_WAIT_MS} * 1000;
    while (!s->out.empty() && nowus() < until && !g_stop) {
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 100) < 0 && errno != EINTR)
            return;
        if (!sendsome(fd, s))
            return;
    }
}

static int serve(vcamrun *run, int fd, session *s) {
    std::vector<uint8_t> buf(VCAM_READ_SIZE);
    for (;;) {
        if (g_stop)
            return SERVE_SIGNAL;
        uint64_t now = nowus();
        uint64_t next = sessionnextevent(s, now);
        timespec wait = {};
        timespec *timeout = nullptr;
        if (next != UINT64_MAX) {
            uint64_t us = next > now ? next - now : 0;
            wait.tv_sec = static_cast<time_t>(us / 1000000);
            wait.tv_nsec = static_cast<long>(us % 1000000) * 1000;
            timeout = &wait;
        }
        pollfd p = {fd, 0, 0};
        if (s->out.size() < VCAM_OUT_HIGH)
            p.events |= POLLIN;
        if (!s->out.empty())
            p.events |= POLLOUT;
        int ready = ppoll(&p, 1, timeout, &run->waitmask);
        if (ready < 0 && errno != EINTR) {
            (void)fprintf(stderr, "vcam: poll: %s\n", strerror(errno));
            return SERVE_ERROR;
        }
        if (ready < 0)
            continue;

        now = nowus();
        int rc = SESSION_OK;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n > 0)
                rc = sessionfeed(s, buf.data(), static_cast<size_t>(n), now);
            else if (n == 0 || errno == ECONNRESET)
                rc = sessioneof(s);
            else if (errno != EAGAIN && errno != EINTR) {
                (void)fprintf(stderr, "vcam: receive: %s\n", strerror(errno));
                return SERVE_ERROR;
            }
        }
        if (rc == SESSION_OK)
            rc = sessiontick(s, now);
        flushevents(run, s);
        if (rc == SESSION_ERROR) {
            (void)fprintf(stderr, "%s\n", s->error.c_str());
            return SERVE_ERROR;
        }
        if (!sendsome(fd, s)) {
            if (errno == EPIPE || errno == ECONNRESET)
                return SERVE_CLOSED;
            (void)fprintf(stderr, "vcam: send: %s\n", strerror(errno));
            return SERVE_ERROR;
        }
        if (rc == SESSION_CLOSE) {
            drain(fd, s);
            return SERVE_CLOSED;
        }
    }
}

static int listensocket(const vcamoptions &opts) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    std::string port = std::to_string(opts.port);
    int rc = getaddrinfo(opts.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        (void)fprintf(stderr, "vcam: %s: %s\n", opts.host.c_str(), gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4) != 0) {
            (void)fprintf(stderr, "vcam: cannot listen on %s:%u: %s\n", opts.host.c_str(),
                          opts.port, strerror(errno));
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// Serves connections one at a time until one has imported the camera and
// ends; list-only connections come and go.
int servelistening(vcamrun *run, session *s) {
    int lfd = listensocket(run->opts);
    if (lfd < 0)
        return SERVE_ERROR;
    for (;;) {
        pollfd p = {lfd, POLLIN, 0};
        int ready = ppoll(&p, 1, nullptr, &run->waitmask);
        if (g_stop) {
            close(lfd);
            return SERVE_SIGNAL;
        }
        if (ready <= 0)
            continue;
        int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int rc = serve(run, fd, s);
        close(fd);
        if (s->phase == PHASE_IMPORTED || rc == SERVE_SIGNAL) {
            close(lfd);
            return rc;
        }
        sessioninit(s, run->opts.faults, run->opts.rate, run->opts.nointerface, false);
    }
}

int serveattached(vcamrun *run, session *s) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        (void)fprintf(stderr, "vcam: socketpair: %s\n", strerror(errno));
        return SERVE_ERROR;
    }
    std::string error;
    if (vhciattach(pair[1], SESSION_DEVID, &error) != 0) {
        (void)fprintf(stderr, "%s\n", error.c_str());
        close(pair[0]);
        close(pair[1]);
        return SERVE_ERROR;
    }
    // The kernel holds its own reference to its end.
    close(pair[1]);
    writelog(run, "attached\n");
    int rc = serve(run, pair[0], s);
    close(pair[0]);
    return rc;
}

void catchsignals(vcamrun *run) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &run->waitmask);
    sigdelset(&run->waitmask, SIGTERM);
    sigdelset(&run->waitmask, SIGINT);
    struct sigaction sa = {};
    sa.sa_handler = onsignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    (void)signal(SIGPIPE, SIG_IGN); // a closed peer is an error result, not a signal
}
