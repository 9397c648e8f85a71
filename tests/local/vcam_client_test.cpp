// vcam as a process, over TCP: started with options, talked to as the
// kernel would after `usbip attach`, and its log and exit status read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../fakes/busy_peer.h"
#include "fake_vhci.h"
#include "server.h"

using vhci::bytes;

constexpr int WAIT_MS = 10000; // generous bound for anything to arrive

struct vcam_process {
    pid_t pid = -1;
    int fd = -1;
    uint16_t port = 0;
    bool ipv6 = false; // reached on ::1 rather than 127.0.0.1
    std::string dir;
    bytes sent;
    bytes received;
    bool piped_log = false; // the log is a terminal, whose other end is log_reader
    int log_reader = -1;
    std::string log;
    rlim_t nofile = 0; // its limit of descriptors, if not 0
};

static uint16_t free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

static std::string read_all(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

static bool connect_to(vcam_process *p);

// Starts vcam with a log and a ready file, listening on host (as --listen
// writes it) and connects to it; on a port another process took meanwhile,
// again on another.
static bool start(vcam_process *p, const std::vector<std::string> &options,
                  const std::string &host = "127.0.0.1") {
    char tmpl[] = "/tmp/vcam-client-XXXXXX";
    p->dir = mkdtemp(tmpl);
    p->log = p->dir + "/log";
    if (p->piped_log) {
        p->log_reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (p->log_reader < 0 || grantpt(p->log_reader) != 0 || unlockpt(p->log_reader) != 0 ||
            !ptsname(p->log_reader))
            return false;
        p->log = ptsname(p->log_reader);
    }
    for (int attempt = 0; attempt < 5; attempt++) {
        p->port = free_port();
        std::vector<std::string> args = {
            VCAM_PATH, "--listen",       host + ":" + std::to_string(p->port), "--log", p->log,
            "--ready", p->dir + "/ready"};
        args.insert(args.end(), options.begin(), options.end());
        p->pid = fork();
        if (p->pid == 0) {
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (!freopen((p->dir + "/stderr").c_str(), "w", stderr))
                _exit(127);
            // Under a limit, only vcam's own descriptors count: none
            // inherited (ctest leaves one open).
            rlimit limit = {p->nofile, p->nofile};
            for (int fd = 3; p->nofile != 0 && fd < 1024; fd++)
                close(fd);
            if (p->nofile != 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0)
                _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (connect_to(p))
            return true;
        if (p->pid > 0) {
            kill(p->pid, SIGKILL);
            waitpid(p->pid, nullptr, 0);
        }
    }
    return false;
}

// A new connection to vcam's port on the loopback; -1 if refused.
static int dial(const vcam_process *p) {
    int fd = socket(p->ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int rc = -1;
    if (p->ipv6) {
        sockaddr_in6 a = {};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(p->port);
        a.sin6_addr = in6addr_loopback;
        rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(p->port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (rc == 0)
        return fd;
    close(fd);
    return -1;
}

// Connects, trying again while vcam is still starting; false once it has
// given up.
static bool connect_to(vcam_process *p) {
    for (int i = 0; i < WAIT_MS / 10; i++) {
        p->fd = dial(p);
        if (p->fd >= 0)
            return true;
        int status;
        if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
            p->pid = -1;
            return false;
        }
        usleep(10000);
    }
    return false;
}

static void send_bytes(vcam_process *p, const bytes &b) {
    if (b.size() >= USBIP_HEADER_SIZE)
        p->sent.insert(p->sent.end(), b.begin(), b.end());
    ASSERT_EQ(send(p->fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
}

// Reads until n bytes have come; false if the connection ends or nothing
// comes for a long time.
static bool receive(vcam_process *p, size_t n) {
    while (p->received.size() < n) {
        pollfd pf = {p->fd, POLLIN, 0};
        if (poll(&pf, 1, WAIT_MS) <= 0)
            return false;
        uint8_t buf[65536];
        ssize_t got = recv(p->fd, buf, sizeof buf, 0);
        if (got <= 0)
            return false;
        p->received.insert(p->received.end(), buf, buf + got);
    }
    return true;
}

// The next answer from the device.
static bool next(vcam_process *p, vhci::answer *a) {
    for (;;) {
        std::vector<vhci::answer> got;
        bytes copy = p->received;
        if (!vhci::answers(&copy, p->sent, &got))
            return false;
        if (!got.empty()) {
            *a = got[0];
            size_t n = USBIP_HEADER_SIZE + got[0].data.size();
            p->received.erase(p->received.begin(), p->received.begin() + static_cast<long>(n));
            return true;
        }
        if (!receive(p, p->received.size() + 1))
            return false;
    }
}

// Waits for vcam to exit, then closes this end. Its exit status.
static int finish(vcam_process *p) {
    int status = 0;
    waitpid(p->pid, &status, 0);
    p->pid = -1;
    if (p->fd >= 0)
        close(p->fd);
    p->fd = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The host hangs up, as on detach.
static void hangup(vcam_process *p) {
    close(p->fd);
    p->fd = -1;
}

// Each test's vcam, ended and its files removed whatever the test's outcome.
struct VcamClient : ::testing::Test {
    vcam_process p;
    void TearDown() override {
        if (p.pid > 0 && kill(p.pid, SIGKILL) == 0)
            waitpid(p.pid, nullptr, 0);
        if (p.fd >= 0)
            close(p.fd);
        if (!p.dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(p.dir, ignored);
        }
    }
};

static void import(vcam_process *p) {
    send_bytes(p, vhci::import_request("1-1"));
    ASSERT_TRUE(receive(p, 320));
    EXPECT_EQ(bytes(p->received.begin(), p->received.begin() + 8),
              (bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 0}));
    p->received.erase(p->received.begin(), p->received.begin() + 320);
}

TEST_F(VcamClient, ImportEnumerateCommandStreamUnlinkAndClose) {
    ASSERT_TRUE(start(&p, {"--rate", "0"}));
    import(&p);
    vhci::answer a;
    send_bytes(&p, vhci::control(1, 0x80, 6, 0x0100, 0, 64));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.data.size(), 18u);
    EXPECT_EQ(a.data[8], 0x3C);
    EXPECT_EQ(a.data[9], 0x83);
    struct stat st;
    EXPECT_NE(stat((p.dir + "/ready").c_str(), &st), 0);
    send_bytes(&p, vhci::control(2, 0x00, 9, 1, 0, 0));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.status, 0);
    EXPECT_EQ(stat((p.dir + "/ready").c_str(), &st), 0);

    send_bytes(&p, vhci::command(3, VOBREL_CMD_66B));
    send_bytes(&p, vhci::submit(4, vhci::EP_REPLY, USBIP_DIR_IN, VOBREL_REPLY_READ));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.seqnum, 3u);
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.seqnum, 4u);
    EXPECT_EQ(a.data, (bytes{0x6B, 0xB6, 0xB6, 0x6B}));

    send_bytes(&p, vhci::command(5, VOBREL_CMD_START));
    send_bytes(&p, vhci::submit(6, vhci::EP_REPLY, USBIP_DIR_IN, VOBREL_REPLY_READ));
    send_bytes(&p, vhci::submit(7, vhci::EP_STREAM, USBIP_DIR_IN, VOBREL_HEADER_SIZE));
    send_bytes(&p, vhci::submit(8, vhci::EP_STREAM, USBIP_DIR_IN, VOBREL_PAYLOAD_READ));
    for (uint32_t seq = 5; seq <= 8; seq++) {
        ASSERT_TRUE(next(&p, &a));
        EXPECT_EQ(a.header.seqnum, seq);
    }
    EXPECT_EQ(bytes(a.data.begin(), a.data.begin() + 4), (bytes{0, 0, 0, 0}));
    EXPECT_EQ(a.data.size(), VOBREL_PAYLOAD_SIZE);

    // A reply read with no command before it waits, until it is unlinked.
    send_bytes(&p, vhci::submit(9, vhci::EP_REPLY, USBIP_DIR_IN, VOBREL_REPLY_READ));
    send_bytes(&p, vhci::unlink(10, 9));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.command, USBIP_RET_UNLINK);
    EXPECT_EQ(a.header.seqnum, 10u);
    EXPECT_EQ(a.header.status, -104);

    hangup(&p);
    EXPECT_EQ(finish(&p), 0);
    EXPECT_EQ(read_all(p.dir + "/log"), "configured 1\n"
                                        "cmd 6bb6b66b len 4 sent 0 good 0\n"
                                        "cmd 6bb6b673 len 4 sent 0 good 0\n"
                                        "end sent 1 good 1 type0 0 type1 1\n");
}

TEST_F(VcamClient, ListingLeavesItServingAndSigtermEndsIt) {
    ASSERT_TRUE(start(&p, {}));
    send_bytes(&p, vhci::devlist_request());
    ASSERT_TRUE(receive(&p, 328));
    close(p.fd);
    p.received.clear();
    // Still there for the next connection: the import.
    ASSERT_TRUE(connect_to(&p));
    import(&p);
    kill(p.pid, SIGTERM);
    EXPECT_EQ(finish(&p), 0);
    EXPECT_EQ(read_all(p.dir + "/log"), "end sent 0 good 0 type0 0 type1 0\n");
}

TEST_F(VcamClient, DisconnectFaultClosesAfterTheFrame) {
    ASSERT_TRUE(start(&p, {"--rate", "0", "--disconnect-at", "2"}));
    import(&p);
    vhci::answer a;
    send_bytes(&p, vhci::command(1, VOBREL_CMD_START));
    ASSERT_TRUE(next(&p, &a));
    uint32_t seq = 2;
    for (int frame = 1; frame <= 2; frame++) {
        send_bytes(&p, vhci::submit(seq++, vhci::EP_STREAM, USBIP_DIR_IN, VOBREL_HEADER_SIZE));
        send_bytes(&p, vhci::submit(seq++, vhci::EP_STREAM, USBIP_DIR_IN, VOBREL_PAYLOAD_READ));
        ASSERT_TRUE(next(&p, &a));
        ASSERT_TRUE(next(&p, &a));
        EXPECT_EQ(a.data.size(), VOBREL_PAYLOAD_SIZE);
    }
    EXPECT_FALSE(next(&p, &a)); // the connection is gone
    EXPECT_EQ(finish(&p), 0);
    EXPECT_EQ(read_all(p.dir + "/log"), "cmd 6bb6b673 len 4 sent 0 good 0\n"
                                        "disconnect sent 2 good 2\n"
                                        "end sent 2 good 2 type0 0 type1 2\n");
}

TEST_F(VcamClient, BadInputEndsTheImportedConnectionWithOneLine) {
    ASSERT_TRUE(start(&p, {}));
    import(&p);
    send_bytes(&p, vhci::submit(1, 7, USBIP_DIR_IN, 64));
    vhci::answer a;
    EXPECT_FALSE(next(&p, &a));
    EXPECT_EQ(finish(&p), 1);
    EXPECT_EQ(read_all(p.dir + "/stderr"), "vcam: no such endpoint 7 in that direction\n");
}

// A connection besides the test's main one.
struct peer {
    int fd = -1;
    ~peer() {
        if (fd >= 0)
            close(fd);
    }
};

static void send_raw(int fd, const bytes &b) {
    ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
}

// Exactly n bytes from fd; false if it ends or stays silent for long.
static bool read_exactly(int fd, size_t n, bytes *got) {
    got->clear();
    while (got->size() < n) {
        pollfd pf = {fd, POLLIN, 0};
        if (poll(&pf, 1, WAIT_MS) <= 0)
            return false;
        uint8_t buf[4096];
        ssize_t r = recv(fd, buf, std::min(sizeof buf, n - got->size()), 0);
        if (r <= 0)
            return false;
        got->insert(got->end(), buf, buf + r);
    }
    return true;
}

// vcam closes fd with nothing more sent.
static bool closed_by_vcam(int fd) {
    pollfd pf = {fd, POLLIN, 0};
    if (poll(&pf, 1, WAIT_MS) <= 0)
        return false;
    uint8_t b;
    return recv(fd, &b, 1, 0) == 0;
}

static const bytes IMPORT_OK = {0x01, 0x11, 0x00, 0x03, 0, 0, 0, 0};
static const bytes IMPORT_BUSY = {0x01, 0x11, 0x00, 0x03, 0, 0, 0, 2};
static const bytes DEVLIST_HEAD = {0x01, 0x11, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 1};

static bytes head(const bytes &b, size_t n) {
    return bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size())));
}

// Waits for vcam to exit, for at most WAIT_MS: its exit status, or -1 when
// it was still running (it is then killed).
static int finish_within(vcam_process *p) {
    for (int i = 0; i < WAIT_MS / 10; i++) {
        int status = 0;
        if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
            p->pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(10000);
    }
    return -1;
}

// SIGTERM, SIGINT and SIGHUP each end vcam however busy the importer keeps
// it with requests it answers (busy_peer.h): vcam closes the connection
// while it is still kept busy.
TEST_F(VcamClient, EachStopSignalEndsItWhileTheHostKeepsItBusy) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        ASSERT_TRUE(start(&p, {}));
        import(&p);
        bytes requests;
        for (uint32_t seq = 1; seq <= 256; seq++) {
            bytes r = vhci::control(seq, 0x80, 6, 0x0100, 0, 18);
            requests.insert(requests.end(), r.begin(), r.end());
        }
        EXPECT_TRUE(busy_peer_signal(p.fd, p.pid, sig, requests, WAIT_MS));
        EXPECT_EQ(finish_within(&p), 0);
        EXPECT_EQ(read_all(p.dir + "/log"), "end sent 0 good 0 type0 0 type1 0\n");
        EXPECT_EQ(read_all(p.dir + "/stderr"), "");
        TearDown();
        p = vcam_process{};
    }
}

// Out of descriptors, vcam says so once and waits: the connections it has
// are served, new ones wait in the kernel's queue until one closes, and a
// stop signal still ends it. Here two guests fit beside the listening
// socket and the log.
TEST_F(VcamClient, OutOfDescriptorsItServesThoseOpenAndAcceptsWhenOneCloses) {
    p.nofile = 7;
    ASSERT_TRUE(start(&p, {}));
    const bytes list = vhci::devlist_request();
    peer second;
    peer third;
    peer fourth;
    bytes got;
    second.fd = dial(&p);
    ASSERT_GE(second.fd, 0);
    send_raw(second.fd, list);
    ASSERT_TRUE(read_exactly(second.fd, 328, &got)); // accepted and served
    third.fd = dial(&p);                             // in the queue: no descriptor for it
    ASSERT_GE(third.fd, 0);
    send_raw(third.fd, list);
    send_bytes(&p, list); // the first is still served
    ASSERT_TRUE(receive(&p, 328));
    EXPECT_EQ(head(p.received, 12), DEVLIST_HEAD);
    close(second.fd); // its descriptor is free: the third is taken
    second.fd = -1;
    ASSERT_TRUE(read_exactly(third.fd, 328, &got));
    EXPECT_EQ(head(got, 12), DEVLIST_HEAD);
    fourth.fd = dial(&p); // out again, and not said again
    ASSERT_GE(fourth.fd, 0);
    send_raw(third.fd, list);
    ASSERT_TRUE(read_exactly(third.fd, 328, &got));
    kill(p.pid, SIGTERM);
    EXPECT_EQ(finish_within(&p), 0);
    EXPECT_EQ(read_all(p.dir + "/stderr"),
              "vcam: accept: Too many open files: new connections wait until a connection "
              "closes, tried again each second (said once)\n");
}

// A connection part-way through a request does not hold up another's
// listing; once one connection has the camera, another's import is refused
// as busy and its listing still answered.
TEST_F(VcamClient, ConnectionsAreServedSideBySideAndASecondImportIsBusy) {
    ASSERT_TRUE(start(&p, {}));
    bytes list = vhci::devlist_request();
    send_bytes(&p, head(list, 4));
    peer b;
    b.fd = dial(&p);
    ASSERT_GE(b.fd, 0);
    bytes got;
    send_raw(b.fd, list);
    ASSERT_TRUE(read_exactly(b.fd, 328, &got));
    EXPECT_EQ(head(got, 12), DEVLIST_HEAD);
    send_bytes(&p, bytes(list.begin() + 4, list.end()));
    ASSERT_TRUE(receive(&p, 328));
    p.received.clear();

    import(&p);
    send_raw(b.fd, vhci::import_request("1-1"));
    ASSERT_TRUE(read_exactly(b.fd, 8, &got));
    EXPECT_EQ(got, IMPORT_BUSY);
    send_raw(b.fd, list);
    ASSERT_TRUE(read_exactly(b.fd, 328, &got));
    // The camera still answers its importer.
    vhci::answer a;
    send_bytes(&p, vhci::control(1, 0x80, 6, 0x0100, 0, 18));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.data.size(), 18u);
    hangup(&p);
    EXPECT_EQ(finish(&p), 0);
    EXPECT_EQ(read_all(p.dir + "/stderr"), "");
}

static uint16_t local_port(int fd) {
    sockaddr_in a = {};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// Connections that send nothing are closed when their time is up, each
// with a line, and one that waited for a free place is then served.
TEST_F(VcamClient, IdleConnectionsAreClosedAndTheOneWaitingIsServed) {
    ASSERT_TRUE(start(&p, {}));
    std::vector<peer> idle(SERVE_MAX_GUESTS - 1);
    std::string lines;
    lines += "vcam: closed the connection from 127.0.0.1:" + std::to_string(local_port(p.fd)) +
             ": nothing from it for 5 s\n";
    for (peer &i : idle) {
        i.fd = dial(&p);
        ASSERT_GE(i.fd, 0);
        lines += "vcam: closed the connection from 127.0.0.1:" + std::to_string(local_port(i.fd)) +
                 ": nothing from it for 5 s\n";
    }
    peer waiting;
    waiting.fd = dial(&p); // in the listen queue, its request with it
    ASSERT_GE(waiting.fd, 0);
    send_raw(waiting.fd, vhci::devlist_request());
    bytes got;
    ASSERT_TRUE(read_exactly(waiting.fd, 328, &got));
    EXPECT_EQ(head(got, 12), DEVLIST_HEAD);
    EXPECT_TRUE(closed_by_vcam(p.fd));
    for (peer &i : idle)
        EXPECT_TRUE(closed_by_vcam(i.fd));
    // The order of the lines is the order of the connects.
    EXPECT_EQ(read_all(p.dir + "/stderr"), lines);
}

// A connection that is not yet connected, for attackers that must not
// wait on their own connects.
static int dial_now(const vcam_process *p) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(p->port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Attackers on the loopback that hold vcam's places: slow ones send a
// listing a byte every 4 s, idle ones nothing; both connect again as soon as
// vcam closes them.
struct attack {
    const char *what;
    size_t slow;
    size_t idle;
    const char *line;   // vcam's line for each of them
    uint64_t settle_ms; // how long they go on before the client connects
    uint64_t bound_ms;  // vcam's stated bound for that many
};

void PrintTo(const attack &a, std::ostream *os) {
    *os << a.what;
}

struct VcamAttack : VcamClient, ::testing::WithParamInterface<attack> {};

// A listing is answered within vcam's stated bound while the attackers keep
// at it: 5 s while fewer than 128 others are connected or waiting. They are
// taken in turn: none that connected after the client is served before it.
// Each attacker is closed with a line that says what it had not done. The
// test gives the listing twice its bound.
TEST_P(VcamAttack, AListingIsAnsweredWithinTheBound) {
    const attack &c = GetParam();
    ASSERT_TRUE(start(&p, {}));
    close(p.fd);
    p.fd = -1;
    std::vector<int> fds(c.slow + c.idle, -1);
    std::set<uint16_t> ports;      // the attackers' ports
    std::set<uint16_t> late_ports; // those first used after the client connected
    peer client;
    auto open = [&](size_t i) {
        fds[i] = dial_now(&p);
        if (fds[i] >= 0 && ports.insert(local_port(fds[i])).second && client.fd >= 0)
            late_ports.insert(local_port(fds[i]));
    };
    for (size_t i = 0; i < fds.size(); i++)
        open(i);
    bool asked = false;
    bytes got;

    uint64_t bound_ms = c.bound_ms;
    auto start = std::chrono::steady_clock::now();
    auto ms = [&] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
    };
    uint64_t nextdrip = 0;
    size_t dripped = 0;
    const bytes list = vhci::devlist_request();
    while (got.size() < 328 && ms() < c.settle_ms + 2 * bound_ms) {
        if (client.fd < 0 && ms() >= c.settle_ms) {
            client.fd = dial_now(&p);
            ASSERT_GE(client.fd, 0);
        }
        if (ms() >= nextdrip) {
            for (size_t i = 0; i < c.slow; i++)
                if (fds[i] >= 0)
                    (void)send(fds[i], &list[dripped % list.size()], 1, MSG_NOSIGNAL);
            dripped++;
            nextdrip += 4000;
        }
        std::vector<pollfd> pfs;
        for (int fd : fds)
            pfs.push_back(pollfd{fd, POLLIN, 0});
        pfs.push_back(pollfd{client.fd, static_cast<short>(asked ? POLLIN : POLLOUT), 0});
        if (poll(pfs.data(), pfs.size(), 50) < 0)
            break;
        for (size_t i = 0; i < fds.size(); i++) {
            if (fds[i] < 0 || pfs[i].revents == 0)
                continue;
            uint8_t b;
            ssize_t r = recv(fds[i], &b, 1, MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EINPROGRESS))
                continue;
            close(fds[i]); // vcam closed it: again
            open(i);
        }
        short ready = pfs.back().revents;
        if (!asked && (ready & POLLOUT)) {
            send_raw(client.fd, list);
            asked = true;
        } else if (asked && (ready & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[4096];
            ssize_t r = recv(client.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (r <= 0)
                break;
            got.insert(got.end(), buf, buf + r);
        }
    }
    EXPECT_EQ(got.size(), 328u) << "not answered within twice its bound of " << bound_ms << " ms";
    EXPECT_EQ(head(got, 12), DEVLIST_HEAD);

    // Ended before the attackers hang up, which it would report.
    kill(p.pid, SIGTERM);
    EXPECT_EQ(finish(&p), 0);
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    std::istringstream err(read_all(p.dir + "/stderr"));
    size_t closed = 0;
    for (std::string line; std::getline(err, line); closed++) {
        std::string prefix = "vcam: closed the connection from 127.0.0.1:";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        size_t colon = line.find(':', prefix.size());
        ASSERT_NE(colon, std::string::npos) << line;
        auto port =
            static_cast<uint16_t>(std::stoul(line.substr(prefix.size(), colon - prefix.size())));
        EXPECT_EQ(ports.count(port), 1u) << line;
        EXPECT_EQ(late_ports.count(port), 0u) << "served before the client: " << line;
        EXPECT_EQ(line.substr(colon), std::string(": ") + c.line) << line;
    }
    // At least those ahead of the client in vcam's queue, and one to make room.
    EXPECT_GE(closed, fds.size() - SERVE_MAX_GUESTS + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VcamAttack,
    ::testing::Values(attack{"slow", 64, 0, "its request still incomplete after 5 s", 200, 5000},
                      // Once the first have been closed and come back.
                      attack{"reopening_idle", 0, 127, "nothing from it for 5 s", 6000, 5000}),
    [](const ::testing::TestParamInfo<attack> &info) { return std::string(info.param.what); });

// A client that sends many listings at once and reads only later: vcam never
// stops reading a guest, so it never takes it for idle; past 16 requests it
// ends the connection with a line, after the answers to those 16, which the
// client still finds when it reads long after.
TEST_F(VcamClient, PipelinedListingsReadLateKeepTheirAnswers) {
    ASSERT_TRUE(start(&p, {}));
    bytes flood;
    const bytes list = vhci::devlist_request();
    for (int i = 0; i < 100000; i++)
        flood.insert(flood.end(), list.begin(), list.end());
    ASSERT_EQ(fcntl(p.fd, F_SETFL, O_NONBLOCK), 0);
    size_t offset = 0;
    for (int i = 0; i < 100 && offset < flood.size(); i++) {
        ssize_t w = send(p.fd, flood.data() + offset, flood.size() - offset, MSG_NOSIGNAL);
        if (w > 0)
            offset += static_cast<size_t>(w);
        else
            usleep(10000);
    }
    sleep(static_cast<unsigned>(SERVE_GUEST_US / 1000000 + 1));
    bytes reply;
    usbip_encode_devlist_reply(&reply, usbip_session_record());
    bytes want;
    for (uint32_t i = 0; i < SESSION_MAX_OPS; i++)
        want = vhci::cat({want, reply});
    ASSERT_EQ(fcntl(p.fd, F_SETFL, 0), 0);
    bytes got;
    EXPECT_TRUE(read_exactly(p.fd, want.size(), &got));
    EXPECT_EQ(got, want);
    EXPECT_TRUE(closed_by_vcam(p.fd));
    close(p.fd);
    p.fd = -1;
    // vcam goes on serving.
    ASSERT_TRUE(connect_to(&p));
    import(&p);
    kill(p.pid, SIGTERM);
    EXPECT_EQ(finish(&p), 0);
    EXPECT_EQ(read_all(p.dir + "/stderr"),
              "vcam: more than 16 list and import requests on one connection\n");
}

// Complete requests ahead of bad bytes in the same read are answered before
// the connection is closed: a listing by a guest, which leaves vcam serving,
// and an import, a command and the read of its reply, after which the bad
// bytes end the camera's connection.
TEST_F(VcamClient, GoodRequestsBeforeGarbageAreAnswered) {
    ASSERT_TRUE(start(&p, {}));
    bytes garbage(48, 'X');
    send_bytes(&p, vhci::cat({vhci::devlist_request(), vhci::devlist_request(), garbage}));
    ASSERT_TRUE(receive(&p, 2 * 328));
    EXPECT_EQ(p.received.size(), 2 * 328u);
    EXPECT_TRUE(closed_by_vcam(p.fd));
    close(p.fd);
    p.received.clear();
    ASSERT_TRUE(connect_to(&p));
    bytes command = vhci::command(1, VOBREL_CMD_66B);
    bytes read = vhci::submit(2, vhci::EP_REPLY, USBIP_DIR_IN, VOBREL_REPLY_READ);
    p.sent = vhci::cat({command, read}); // the URB commands, which tell answers apart
    send_raw(p.fd, vhci::cat({vhci::import_request("1-1"), command, read, garbage}));
    ASSERT_TRUE(receive(&p, 320));
    EXPECT_EQ(head(p.received, 8), IMPORT_OK);
    p.received.erase(p.received.begin(), p.received.begin() + 320);
    vhci::answer a;
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.seqnum, 1u);
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.seqnum, 2u);
    EXPECT_EQ(a.data, (bytes{0x6B, 0xB6, 0xB6, 0x6B}));
    EXPECT_TRUE(p.received.empty());
    EXPECT_TRUE(closed_by_vcam(p.fd));
    EXPECT_EQ(finish(&p), 1);
    EXPECT_EQ(read_all(p.dir + "/stderr"), "vcam: unsupported USB/IP version 5858\n"
                                           "vcam: unknown USB/IP command 58585858\n");
}

static long vm_rss_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A host that writes commands and never reads a reply: four are answered,
// the next 1024 held, and the one after that ends the connection with a line
// that says what the host did, instead of a connection that waits for ever
// for a reply read stuck behind the commands. Memory stays flat meanwhile.
TEST_F(VcamClient, CommandFloodWithoutReadsEndsTheConnection) {
    ASSERT_TRUE(start(&p, {}));
    import(&p);
    long before = vm_rss_kb(p.pid);
    ASSERT_GT(before, 0);

    // 16 MB of commands at most; stops when vcam ends the connection.
    bytes chunk;
    for (int i = 0; i < 1000; i++)
        chunk = vhci::cat({chunk, vhci::command(static_cast<uint32_t>(i), VOBREL_CMD_66B)});
    bytes answers;
    size_t chunks = 0;
    size_t offset = 0;
    bool ended = false;
    for (int quiet = 0; quiet < 25 && chunks < 300 && !ended;) {
        pollfd pf = {p.fd, POLLIN | POLLOUT, 0};
        if (poll(&pf, 1, 200) == 0) {
            quiet++;
            continue;
        }
        uint8_t buf[65536];
        ssize_t r = recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0)
            answers.insert(answers.end(), buf, buf + r);
        ended = r == 0 || (r < 0 && errno != EAGAIN);
        ssize_t w =
            send(p.fd, chunk.data() + offset, chunk.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w > 0)
            offset += static_cast<size_t>(w);
        if (offset == chunk.size()) {
            offset = 0;
            chunks++;
        }
    }
    EXPECT_TRUE(ended) << "vcam still holds the connection";
    EXPECT_LT(chunks, 300u) << "vcam took every command";
    ASSERT_EQ(answers.size(), 4 * USBIP_HEADER_SIZE);
    for (size_t i = 0; i < 4; i++) {
        usbip_header h;
        usbip_decode_header(answers.data() + i * USBIP_HEADER_SIZE, &h);
        EXPECT_EQ(h.command, USBIP_RET_SUBMIT);
        EXPECT_EQ(h.seqnum, i);
        EXPECT_EQ(h.status, 0);
    }

    if (!ended)
        kill(p.pid, SIGKILL);
    int status = 0;
    rusage usage = {};
    ASSERT_EQ(wait4(p.pid, &status, 0, &usage), p.pid);
    p.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_LT(usage.ru_maxrss - before, 8 * 1024)
        << before << " kB after the import, " << usage.ru_maxrss << " kB at most";
    EXPECT_EQ(read_all(p.dir + "/stderr"),
              "vcam: the host sends commands without reading their replies: 4 replies unread "
              "on 0x82 and 1024 commands (4096 bytes) held on 0x03, no room for another\n");
    // Only the four taken commands reached the camera.
    std::istringstream log(read_all(p.dir + "/log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "cmd 6bb6b66b len 4 sent 0 good 0"), 4);
    EXPECT_EQ(lines[4], "end sent 0 good 0 type0 0 type1 0");
}

// Commands past four unread replies wait unanswered; an unlink still gets
// its answer, and a reply read lets the next held command through.
TEST_F(VcamClient, HeldCommandIsUnlinkedAndTheNextTakenAfterARead) {
    ASSERT_TRUE(start(&p, {}));
    import(&p);
    vhci::answer a;
    for (uint32_t seq = 1; seq <= 6; seq++)
        send_bytes(&p, vhci::command(seq, 0x6BB6B660 + seq));
    for (uint32_t seq = 1; seq <= 4; seq++) {
        ASSERT_TRUE(next(&p, &a));
        EXPECT_EQ(a.header.seqnum, seq);
    }
    send_bytes(&p, vhci::unlink(7, 5));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.command, USBIP_RET_UNLINK);
    EXPECT_EQ(a.header.seqnum, 7u);
    EXPECT_EQ(a.header.status, -104);
    send_bytes(&p, vhci::submit(8, vhci::EP_REPLY, USBIP_DIR_IN, VOBREL_REPLY_READ));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.seqnum, 8u);
    EXPECT_EQ(a.data, (bytes{0x61, 0xB6, 0xB6, 0x6B}));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.seqnum, 6u);
    EXPECT_EQ(a.header.status, 0);
    hangup(&p);
    EXPECT_EQ(finish(&p), 0);
    EXPECT_EQ(read_all(p.dir + "/log"), "cmd 6bb6b661 len 4 sent 0 good 0\n"
                                        "cmd 6bb6b662 len 4 sent 0 good 0\n"
                                        "cmd 6bb6b663 len 4 sent 0 good 0\n"
                                        "cmd 6bb6b664 len 4 sent 0 good 0\n"
                                        "cmd 6bb6b666 len 4 sent 0 good 0\n"
                                        "end sent 0 good 0 type0 0 type1 0\n");
}

// Beyond the loopback vcam warns that the camera is exposed; [ADDRESS]:PORT
// listens on IPv6.
TEST_F(VcamClient, ListenAddresses) {
    struct listen_case {
        const char *host;
        bool ipv6;
        const char *warning;
    };
    const listen_case cases[] = {
        {"127.0.0.1", false, ""},
        {"0.0.0.0", false,
         "vcam: warning: listening on 0.0.0.0 port %u: the camera is exposed to "
         "every host that can reach that address\n"},
        {"[::1]", true, ""},
    };
    for (const listen_case &c : cases) {
        SCOPED_TRACE(c.host);
        if (c.ipv6) {
            int s = socket(AF_INET6, SOCK_STREAM, 0);
            sockaddr_in6 a = {};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            bool usable = s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            if (s >= 0)
                close(s);
            if (!usable) {
                std::cout << "no IPv6 loopback here: [::1] not tried\n";
                continue;
            }
        }
        TearDown();
        p = vcam_process{};
        p.ipv6 = c.ipv6;
        ASSERT_TRUE(start(&p, {}, c.host));
        send_bytes(&p, vhci::devlist_request());
        ASSERT_TRUE(receive(&p, 328));
        kill(p.pid, SIGTERM);
        EXPECT_EQ(finish(&p), 0);
        char warning[256];
        (void)snprintf(warning, sizeof warning, c.warning, p.port);
        EXPECT_EQ(read_all(p.dir + "/stderr"), warning);
    }
}

// A log write that fails while vcam runs (here its reader has gone) is said
// once, and vcam ends with status 1, not 0.
TEST_F(VcamClient, ALogWriteThatFailsEndsItWithStatus1) {
    p.piped_log = true;
    ASSERT_TRUE(start(&p, {}));
    import(&p);
    close(p.log_reader);
    hangup(&p);
    EXPECT_EQ(finish(&p), 1);
    EXPECT_EQ(read_all(p.dir + "/stderr"), "vcam: cannot write the log: Input/output error\n");
}

// An address vcam cannot listen on is a wrong invocation: status 2 and one
// line, before the log is opened, so that an earlier log keeps its lines.
TEST_F(VcamClient, AnAddressItCannotListenOnIsRefusedAtStart) {
    char tmpl[] = "/tmp/vcam-client-XXXXXX";
    p.dir = mkdtemp(tmpl);
    std::ofstream(p.dir + "/log") << "earlier\n";
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t len = sizeof a;
    getsockname(taken, reinterpret_cast<sockaddr *>(&a), &len);
    std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    std::string command = std::string(VCAM_PATH) + " --listen " + address + " --log " + p.dir +
                          "/log --ready " + p.dir + "/ready 2>&1";
    FILE *out = popen(command.c_str(), "r");
    std::string said;
    char line[256];
    while (fgets(line, sizeof line, out))
        said += line;
    int status = pclose(out);
    close(taken);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(said, "vcam: cannot listen on " + address + ": Address already in use\n");
    EXPECT_EQ(read_all(p.dir + "/log"), "earlier\n");
    EXPECT_NE(access((p.dir + "/ready").c_str(), F_OK), 0);
}

TEST_F(VcamClient, SelfAttachWithListenIsAUsageError) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stderr))
            _exit(127);
        execl(VCAM_PATH, VCAM_PATH, "--self-attach", "--listen", "127.0.0.1:3240", nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
