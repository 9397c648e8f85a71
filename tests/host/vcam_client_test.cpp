// vcam as a process, over TCP: started with options, talked to as the
// kernel would after `usbip attach`, and its log and exit status read back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "usbip_host.h"

using host::bytes;

constexpr int WAIT_MS = 10000; // generous bound for anything to arrive

struct vcamproc {
    pid_t pid = -1;
    int fd = -1;
    uint16_t port = 0;
    std::string dir;
    bytes sent;
    bytes received;
};

static uint16_t freeport() {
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

static std::string readall(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

static bool connectto(vcamproc *p);

// Starts vcam with a log and a ready file and connects to it; on a port
// another process took meanwhile, again on another.
static bool start(vcamproc *p, const std::vector<std::string> &options) {
    char tmpl[] = "/tmp/vcam-client-XXXXXX";
    p->dir = mkdtemp(tmpl);
    for (int attempt = 0; attempt < 5; attempt++) {
        p->port = freeport();
        std::vector<std::string> args = {
            VCAM_PATH,        "--listen",      "127.0.0.1:" + std::to_string(p->port),
            "--log",          p->dir + "/log", "--ready",
            p->dir + "/ready"};
        args.insert(args.end(), options.begin(), options.end());
        p->pid = fork();
        if (p->pid == 0) {
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (!freopen((p->dir + "/stderr").c_str(), "w", stderr))
                _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (connectto(p))
            return true;
        if (p->pid > 0) {
            kill(p->pid, SIGKILL);
            waitpid(p->pid, nullptr, 0);
        }
    }
    return false;
}

// Connects, trying again while vcam is still starting; false once it has
// given up.
static bool connectto(vcamproc *p) {
    for (int i = 0; i < WAIT_MS / 10; i++) {
        p->fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(p->port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(p->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return true;
        close(p->fd);
        p->fd = -1;
        int status;
        if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
            p->pid = -1;
            return false;
        }
        usleep(10000);
    }
    return false;
}

static void sendbytes(vcamproc *p, const bytes &b) {
    if (b.size() >= USBIP_HEADER_SIZE)
        p->sent.insert(p->sent.end(), b.begin(), b.end());
    ASSERT_EQ(send(p->fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
}

// Reads until n bytes have come; false if the connection ends or nothing
// comes for a long time.
static bool receive(vcamproc *p, size_t n) {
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
static bool next(vcamproc *p, host::answer *a) {
    for (;;) {
        std::vector<host::answer> got;
        bytes copy = p->received;
        if (!host::answers(&copy, p->sent, &got))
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
static int finish(vcamproc *p) {
    int status = 0;
    waitpid(p->pid, &status, 0);
    p->pid = -1;
    if (p->fd >= 0)
        close(p->fd);
    p->fd = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The host hangs up, as on detach.
static void hangup(vcamproc *p) {
    close(p->fd);
    p->fd = -1;
}

// Each test's vcam, ended and its files removed whatever the test's outcome.
struct VcamClient : ::testing::Test {
    vcamproc p;
    void TearDown() override {
        if (p.pid > 0 && kill(p.pid, SIGKILL) == 0)
            waitpid(p.pid, nullptr, 0);
        if (p.fd >= 0)
            close(p.fd);
        if (!p.dir.empty())
            system(("rm -rf " + p.dir).c_str());
    }
};

static void import(vcamproc *p) {
    sendbytes(p, host::importrequest("1-1"));
    ASSERT_TRUE(receive(p, 320));
    EXPECT_EQ(bytes(p->received.begin(), p->received.begin() + 8),
              (bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 0}));
    p->received.erase(p->received.begin(), p->received.begin() + 320);
}

TEST_F(VcamClient, ImportEnumerateCommandStreamUnlinkAndClose) {
    ASSERT_TRUE(start(&p, {"--rate", "0"}));
    import(&p);
    host::answer a;
    sendbytes(&p, host::control(1, 0x80, 6, 0x0100, 0, 64));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.data.size(), 18u);
    EXPECT_EQ(a.data[8], 0x3C);
    EXPECT_EQ(a.data[9], 0x83);
    struct stat st;
    EXPECT_NE(stat((p.dir + "/ready").c_str(), &st), 0);
    sendbytes(&p, host::control(2, 0x00, 9, 1, 0, 0));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.status, 0);
    EXPECT_EQ(stat((p.dir + "/ready").c_str(), &st), 0);

    sendbytes(&p, host::command(3, 0x6BB6B66B));
    sendbytes(&p, host::submit(4, 2, USBIP_DIR_IN, 4096));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.seqnum, 3u);
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.seqnum, 4u);
    EXPECT_EQ(a.data, (bytes{0x6B, 0xB6, 0xB6, 0x6B}));

    sendbytes(&p, host::command(5, 0x6BB6B673));
    sendbytes(&p, host::submit(6, 2, USBIP_DIR_IN, 4096));
    sendbytes(&p, host::submit(7, 1, USBIP_DIR_IN, 64));
    sendbytes(&p, host::submit(8, 1, USBIP_DIR_IN, 40000));
    for (uint32_t seq = 5; seq <= 8; seq++) {
        ASSERT_TRUE(next(&p, &a));
        EXPECT_EQ(a.header.seqnum, seq);
    }
    EXPECT_EQ(bytes(a.data.begin(), a.data.begin() + 4), (bytes{0, 0, 0, 0}));
    EXPECT_EQ(a.data.size(), 38400u);

    // A reply read with no command before it waits, until it is unlinked.
    sendbytes(&p, host::submit(9, 2, USBIP_DIR_IN, 4096));
    sendbytes(&p, host::unlink(10, 9));
    ASSERT_TRUE(next(&p, &a));
    EXPECT_EQ(a.header.command, USBIP_RET_UNLINK);
    EXPECT_EQ(a.header.seqnum, 10u);
    EXPECT_EQ(a.header.status, -104);

    hangup(&p);
    EXPECT_EQ(finish(&p), 0);
    EXPECT_EQ(readall(p.dir + "/log"), "configured 1\n"
                                       "cmd 6bb6b66b len 4 sent 0 good 0\n"
                                       "cmd 6bb6b673 len 4 sent 0 good 0\n"
                                       "end sent 1 good 1 type0 0 type1 1\n");
}

TEST_F(VcamClient, ListingLeavesItServingAndSigtermEndsIt) {
    ASSERT_TRUE(start(&p, {}));
    sendbytes(&p, host::devlistrequest());
    ASSERT_TRUE(receive(&p, 328));
    close(p.fd);
    p.received.clear();
    // Still there for the next connection: the import.
    ASSERT_TRUE(connectto(&p));
    import(&p);
    kill(p.pid, SIGTERM);
    EXPECT_EQ(finish(&p), 0);
    EXPECT_EQ(readall(p.dir + "/log"), "end sent 0 good 0 type0 0 type1 0\n");
}

TEST_F(VcamClient, DisconnectFaultClosesAfterTheFrame) {
    ASSERT_TRUE(start(&p, {"--rate", "0", "--disconnect-at", "2"}));
    import(&p);
    host::answer a;
    sendbytes(&p, host::command(1, 0x6BB6B673));
    ASSERT_TRUE(next(&p, &a));
    uint32_t seq = 2;
    for (int frame = 1; frame <= 2; frame++) {
        sendbytes(&p, host::submit(seq++, 1, USBIP_DIR_IN, 64));
        sendbytes(&p, host::submit(seq++, 1, USBIP_DIR_IN, 40000));
        ASSERT_TRUE(next(&p, &a));
        ASSERT_TRUE(next(&p, &a));
        EXPECT_EQ(a.data.size(), 38400u);
    }
    EXPECT_FALSE(next(&p, &a)); // the connection is gone
    EXPECT_EQ(finish(&p), 0);
    EXPECT_EQ(readall(p.dir + "/log"), "cmd 6bb6b673 len 4 sent 0 good 0\n"
                                       "disconnect sent 2 good 2\n"
                                       "end sent 2 good 2 type0 0 type1 2\n");
}

TEST_F(VcamClient, BadInputEndsTheImportedConnectionWithOneLine) {
    ASSERT_TRUE(start(&p, {}));
    import(&p);
    sendbytes(&p, host::submit(1, 7, USBIP_DIR_IN, 64));
    host::answer a;
    EXPECT_FALSE(next(&p, &a));
    EXPECT_EQ(finish(&p), 1);
    EXPECT_EQ(readall(p.dir + "/stderr"), "vcam: no such endpoint 7 in that direction\n");
}
