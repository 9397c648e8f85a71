// usbredir_camera as a process on its unix socket, as QEMU's chardev meets
// it: the path appears once it listens, and however the connection ends
// (QEMU goes away, SIGTERM, bad input) it ends with its log finished, its
// own socket path gone and the exit status and error line that say how. A
// socket path it cannot listen on, another camera's among them, is refused
// before anything is written.
#include <gtest/gtest.h>

#include "../fakes/busy_peer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int WAIT_MS = 10000; // generous bound for anything to happen

std::string read_all(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Waits until the process ends; its wait status, or -1 after WAIT_MS.
int reap(pid_t pid) {
    for (int i = 0; i < WAIT_MS / 10; i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string tempdir() {
    char tmpl[] = "/tmp/usbredir-camera-XXXXXX";
    return mkdtemp(tmpl);
}

// The names in a folder, sorted.
std::vector<std::string> listing(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<char *> argv_of(std::vector<std::string> *args) {
    std::vector<char *> argv;
    for (std::string &a : *args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// A unix socket bound at path, listening or not.
int bound_socket(const std::string &path, bool listening) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        (listening && listen(fd, 1) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A camera started by a test; whatever the test's end, it is gone
// afterwards, and its folder with it.
struct camproc {
    std::string dir; // made by start unless set
    std::string sock;
    std::string log; // in dir unless set
    pid_t pid = -1;
    int fd = -1;

    ~camproc() {
        if (fd >= 0)
            close(fd);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};

// Waits until the camera ends: its wait status, or -1 after WAIT_MS.
int reap(camproc *p) {
    int status = reap(p->pid);
    p->pid = -1;
    return status;
}

// Starts the camera with its socket and log in its folder and the extra
// arguments, and waits for its socket path unless told not to.
bool start(camproc *p, std::vector<std::string> extra = {}, bool wait = true) {
    if (p->dir.empty())
        p->dir = tempdir();
    p->sock = p->dir + "/cam.sock";
    std::vector<std::string> args = {USBREDIR_CAMERA_PATH, "--socket", p->sock, "--log",
                                     p->log.empty() ? p->dir + "/log" : p->log};
    args.insert(args.end(), extra.begin(), extra.end());
    p->pid = fork();
    if (p->pid == 0) {
        std::vector<char *> argv = argv_of(&args);
        if (!freopen((p->dir + "/stderr").c_str(), "w", stderr))
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int i = 0; wait && i < WAIT_MS / 10 && !exists(p->sock); i++)
        usleep(10000);
    return exists(p->sock);
}

// Runs the camera with args to its end: its wait status (-1 when it was
// still running after WAIT_MS) and its standard error in *err.
int run(std::vector<std::string> args, std::string *err) {
    args.insert(args.begin(), USBREDIR_CAMERA_PATH);
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv = argv_of(&args);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    err->clear();
    char buf[512];
    pollfd pf = {pipefd[0], POLLIN, 0};
    ssize_t n = 1;
    while (n > 0 && poll(&pf, 1, WAIT_MS) == 1 && (n = read(pipefd[0], buf, sizeof buf)) > 0)
        err->append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    return reap(pid);
}

// Connects as QEMU does and waits for the camera's hello. The camera's
// socket listens before its path appears, so one try is enough; with
// stale_first, what is at the path may still be a socket left there, which
// refuses until the camera has replaced it, and the connect is tried again
// meanwhile.
bool connect(camproc *p, bool stale_first = false) {
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, p->sock.c_str(), p->sock.size() + 1);
    for (int i = 0;; i++) {
        p->fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(p->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            break;
        close(p->fd);
        p->fd = -1;
        if (!stale_first || errno != ECONNREFUSED || i == WAIT_MS / 10)
            return false;
        usleep(10000);
    }
    pollfd pf = {p->fd, POLLIN, 0};
    uint8_t buf[256];
    return poll(&pf, 1, WAIT_MS) == 1 && recv(p->fd, buf, sizeof buf, 0) > 0;
}

constexpr const char *END_LINE = "end sent 0 good 0 type0 0 type1 0\n";

// A camera that ended as it should: status 0, its end line in the log,
// nothing on standard error, its socket removed.
void expect_clean_end(const camproc &p, int status) {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(p.dir + "/log"), END_LINE);
    EXPECT_EQ(read_all(p.dir + "/stderr"), "");
    EXPECT_FALSE(exists(p.sock));
}

TEST(UsbredirCameraProcess, EndsCleanlyWhenQemuGoesAway) {
    camproc p;
    ASSERT_TRUE(start(&p));
    ASSERT_TRUE(connect(&p));
    close(p.fd);
    p.fd = -1;
    expect_clean_end(p, reap(&p));
}

TEST(UsbredirCameraProcess, EndsCleanlyOnEachStopSignalWithOrWithoutQemu) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        for (bool connected : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) +
                         (connected ? ", connected" : ", waiting for QEMU"));
            camproc p;
            ASSERT_TRUE(start(&p));
            if (connected) {
                ASSERT_TRUE(connect(&p));
            }
            kill(p.pid, sig);
            expect_clean_end(p, reap(&p));
        }
}

// QEMU's hello, with 64-bit ids: its header has a 32-bit id, as every
// packet's before the hellos.
std::vector<uint8_t> qemu_hello() {
    // (Made in place: GCC 12's -Warray-bounds misreads an insert of the
    // version's array at -O3 for aarch64.)
    std::vector<uint8_t> b(12 + 64 + 4, 0);
    b[4] = 68;                      // the hello's length: version and caps
    std::memcpy(&b[12], "qemu", 4); // the version, NUL-padded to 64 bytes
    b[12 + 64] = 1 << 5;            // usb_redir_cap_64bits_ids
    return b;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// get_configuration packets, each answered at once.
std::vector<uint8_t> get_configurations(size_t n) {
    // Each a 16-byte header: type 7, length 0, a 64-bit id (made in place,
    // as qemu_hello() is).
    std::vector<uint8_t> b(16 * n, 0);
    for (size_t i = 0; i < n; i++) {
        b[16 * i] = 7;
        b[16 * i + 8] = static_cast<uint8_t>(i);
    }
    return b;
}

// SIGTERM, SIGINT and SIGHUP each end the camera however busy QEMU keeps
// it (busy_peer.h), as they do an idle one.
TEST(UsbredirCameraProcess, EachStopSignalEndsItWhileQemuKeepsItBusy) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        camproc p;
        ASSERT_TRUE(start(&p));
        ASSERT_TRUE(connect(&p));
        const std::vector<uint8_t> hello = qemu_hello();
        ASSERT_EQ(send(p.fd, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
        EXPECT_TRUE(busy_peer_signal(p.fd, p.pid, sig, get_configurations(256), WAIT_MS));
        expect_clean_end(p, reap(&p));
    }
}

// The camera serves one peer: once it has QEMU it stops listening, so that
// a second connect is refused at once, while the first is served on.
TEST(UsbredirCameraProcess, ASecondConnectIsRefusedWhileTheFirstIsServed) {
    camproc p;
    ASSERT_TRUE(start(&p));
    ASSERT_TRUE(connect(&p));
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, p.sock.c_str(), p.sock.size() + 1);
    for (int i = 0; i < 2; i++) {
        int other = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int rc = ::connect(other, reinterpret_cast<sockaddr *>(&a), sizeof a);
        int err = errno;
        close(other);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(err, ECONNREFUSED) << strerror(err);
    }
    const std::vector<uint8_t> hello = qemu_hello();
    ASSERT_EQ(send(p.fd, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
    const std::vector<uint8_t> ask = get_configurations(1);
    ASSERT_EQ(send(p.fd, ask.data(), ask.size(), 0), static_cast<ssize_t>(ask.size()));
    // The camera's interface_info, ep_info and device_connect, then the
    // configuration_status (type 8) for id 0.
    std::vector<uint8_t> got;
    const std::vector<uint8_t> status = {8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    while (
        got.size() < status.size() ||
        !std::equal(status.begin(), status.end(), got.end() - static_cast<long>(status.size()))) {
        pollfd pf = {p.fd, POLLIN, 0};
        uint8_t buf[4096];
        ssize_t n = poll(&pf, 1, WAIT_MS) == 1 ? recv(p.fd, buf, sizeof buf, 0) : -1;
        ASSERT_GT(n, 0) << got.size() << " bytes came";
        got.insert(got.end(), buf, buf + n);
    }
    close(p.fd);
    p.fd = -1;
    int ended = reap(&p);
    ASSERT_TRUE(WIFEXITED(ended)) << ended;
    EXPECT_EQ(WEXITSTATUS(ended), 0);
    EXPECT_EQ(read_all(p.dir + "/stderr"), "");
    EXPECT_FALSE(exists(p.sock));
}

// QEMU gone inside a packet is a failure: status 1 and one line naming
// what was cut off, whether it closed its end or reset it (it closed with
// the camera's answers to its hello unread), and whether the camera finds
// it gone reading or sending (its answers to the hello, when QEMU closes at
// once: then either line may come).
TEST(UsbredirCameraProcess, QemuGoneInsideAPacketIsAFailure) {
    const std::vector<uint8_t> hello = qemu_hello();
    const std::vector<uint8_t> ask = get_configurations(1);
    const std::vector<uint8_t> cut_header = cat(hello, {ask.begin(), ask.begin() + 9});
    const std::string closed_header =
        "usbredir_camera: connection closed inside a packet header (7 bytes left)\n";
    const std::string reset_header =
        "usbredir_camera: connection reset inside a packet header (7 bytes left)\n";
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        bool answers_waiting; // closed once the camera's answers to the hello are here
        std::string line;
        std::string or_line;
    } cases[] = {
        {"mid-hello",
         {hello.begin(), hello.begin() + 40},
         false,
         "usbredir_camera: connection closed inside a hello (40 bytes left)\n",
         ""},
        {"mid-header, by a reset", cut_header, true, reset_header, ""},
        {"mid-header, at once", cut_header, false, closed_header, reset_header},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        camproc p;
        ASSERT_TRUE(start(&p));
        ASSERT_TRUE(connect(&p));
        ASSERT_EQ(send(p.fd, c.bytes.data(), c.bytes.size(), 0),
                  static_cast<ssize_t>(c.bytes.size()));
        if (c.answers_waiting) { // the camera has answered the hello: left unread
            pollfd pf = {p.fd, POLLIN, 0};
            ASSERT_EQ(poll(&pf, 1, WAIT_MS), 1);
        }
        close(p.fd);
        p.fd = -1;
        int ended = reap(&p);
        ASSERT_TRUE(WIFEXITED(ended)) << ended;
        EXPECT_EQ(WEXITSTATUS(ended), 1);
        std::string err = read_all(p.dir + "/stderr");
        EXPECT_TRUE(err == c.line || err == c.or_line) << err;
        EXPECT_EQ(read_all(p.dir + "/log"), END_LINE);
        EXPECT_FALSE(exists(p.sock));
    }
}

TEST(UsbredirCameraProcess, BadInputEndsItWithOneErrorLine) {
    camproc p;
    ASSERT_TRUE(start(&p));
    ASSERT_TRUE(connect(&p));
    // A packet of a type the protocol does not have, before any hello.
    const uint8_t garbage[12] = {77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(send(p.fd, garbage, sizeof garbage, 0), 12);
    int status = reap(&p);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string err = read_all(p.dir + "/stderr");
    EXPECT_EQ(err.rfind("usbredir_camera: bad input from QEMU: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(read_all(p.dir + "/log"), END_LINE);
}

// A log write that fails while the camera runs (here the log is a terminal
// that has hung up) is said once, and the camera ends with status 1, not 0.
TEST(UsbredirCameraProcess, ALogWriteThatFailsEndsItWithStatus1) {
    camproc p;
    p.dir = tempdir();
    int log_reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(log_reader, 0);
    ASSERT_EQ(grantpt(log_reader), 0);
    ASSERT_EQ(unlockpt(log_reader), 0);
    ASSERT_NE(ptsname(log_reader), nullptr);
    p.log = ptsname(log_reader);
    ASSERT_TRUE(start(&p));
    ASSERT_TRUE(connect(&p));
    close(log_reader);
    close(p.fd);
    p.fd = -1;
    int status = reap(&p);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_all(p.dir + "/stderr"),
              "usbredir_camera: cannot write the log: Input/output error\n");
    EXPECT_FALSE(exists(p.sock));
}

// Nothing before QEMU's hello is QEMU's request: a SET_CONFIGURATION that
// comes first (a 32-bit id, as before any hello) does not configure the
// camera, so no ready file is made.
TEST(UsbredirCameraProcess, PacketsBeforeQemusHelloAreBadInput) {
    camproc p;
    p.dir = tempdir();
    ASSERT_TRUE(start(&p, {"--ready", p.dir + "/ready"}));
    ASSERT_TRUE(connect(&p));
    const uint8_t early[13] = {6, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(send(p.fd, early, sizeof early, 0), 13);
    close(p.fd);
    p.fd = -1;
    int status = reap(&p);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_all(p.dir + "/stderr"),
              "usbredir_camera: bad input from QEMU: set_configuration before its hello\n");
    EXPECT_EQ(read_all(p.dir + "/log"), END_LINE);
    EXPECT_FALSE(exists(p.dir + "/ready"));
}

// A --socket the camera cannot listen on is a wrong invocation, another
// live camera's path among them, as is a log or ready file at the socket's
// names: status 2 and one line, before anything is written (an earlier log
// keeps its bytes, no ready file, nothing new in the folder), and the camera
// already there goes on being reachable.
TEST(UsbredirCameraProcess, RefusesASocketPathItCannotListenOn) {
    camproc first;
    ASSERT_TRUE(start(&first));
    const std::string dir = first.dir;
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    std::ofstream(dir + "/plain") << "a file\n";
    std::ofstream(dir + "/earlier.log") << "earlier\n";
    const std::string longpath = dir + "/" + std::string(100 - dir.size() - 1, 'x');
    // The path's lock is never opened through a link.
    ASSERT_EQ(symlink((dir + "/plain").c_str(), (dir + "/linked.sock.lock").c_str()), 0);
    const std::string q = "\"" + dir; // a path in dir as messages quote it
    const std::string log = dir + "/earlier.log";
    const struct {
        std::string socket, log, error;
    } cases[] = {
        {dir + "/none/cam.sock", log,
         "--socket " + q + "/none/cam.sock\": no such folder " + q + "/none\""},
        {dir + "/plain/cam.sock", log,
         "--socket " + q + "/plain/cam.sock\": " + q + "/plain\" is not a folder"},
        {dir + "/sub", log, "--socket " + q + "/sub\" is a folder"},
        {dir + "/plain", log, "--socket " + q + "/plain\" is there and is not a socket"},
        {longpath, log,
         "--socket " + q + longpath.substr(dir.size()) + "\" is too long (100 bytes, at most 99)"},
        {first.sock, log, "--socket " + q + "/cam.sock\": another camera listens there"},
        {"/proc/s", log,
         "--socket \"/proc/s\": cannot make a socket in \"/proc\": it is on proc, which holds no "
         "files of a tool's"},
        {"/sys/s", log,
         "--socket \"/sys/s\": cannot make a socket in \"/sys\": it is on sysfs, which holds "
         "no files of a tool's"},
        {dir + "/new.sock", dir + "/new.sock", "--log " + q + "/new.sock\" is the socket"},
        {dir + "/new.sock", dir + "/./new.sock.binding",
         "--log " + q + "/./new.sock.binding\" is the socket's temporary name"},
        {dir + "/new.sock", dir + "/new.sock.lock",
         "--log " + q + "/new.sock.lock\" is the socket's lock"},
        {dir + "/linked.sock", log,
         "--socket " + q + "/linked.sock\": " + q +
             "/linked.sock.lock\" is there and is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.socket + " " + c.log);
        std::vector<std::string> before = listing(dir);
        std::string err;
        int status = run({"--socket", c.socket, "--log", c.log, "--ready", dir + "/ready"}, &err);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(err, "usbredir_camera: " + c.error + "\n");
        EXPECT_EQ(read_all(dir + "/earlier.log"), "earlier\n");
        EXPECT_EQ(listing(dir), before);
    }
    EXPECT_EQ(read_all(dir + "/plain"), "a file\n");
    EXPECT_TRUE(connect(&first));
    close(first.fd);
    first.fd = -1;
    int status = reap(&first);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(dir + "/log"), END_LINE);
    EXPECT_FALSE(exists(first.sock));
}

// A socket left by a camera that is gone is replaced.
TEST(UsbredirCameraProcess, ReplacesASocketNoOneListensOn) {
    camproc p;
    p.dir = tempdir();
    int stale = bound_socket(p.dir + "/cam.sock", false);
    ASSERT_GE(stale, 0);
    close(stale);
    ASSERT_TRUE(start(&p));
    EXPECT_TRUE(connect(&p, true));
    kill(p.pid, SIGTERM);
    int status = reap(&p);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(p.dir + "/stderr"), "");
}

// At its end the camera removes its socket path only while the path is
// still its own socket: one put there since stays.
TEST(UsbredirCameraProcess, RemovesOnlyItsOwnSocketPath) {
    camproc p;
    ASSERT_TRUE(start(&p));
    ASSERT_EQ(unlink(p.sock.c_str()), 0);
    int other = bound_socket(p.sock, true);
    ASSERT_GE(other, 0);
    struct stat st_other;
    ASSERT_EQ(lstat(p.sock.c_str(), &st_other), 0);
    kill(p.pid, SIGTERM);
    int status = reap(&p);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    ASSERT_EQ(lstat(p.sock.c_str(), &st), 0) << "the other socket was removed";
    EXPECT_EQ(st.st_ino, st_other.st_ino);
    close(other);
}

// An exclusive flock held on fd's file; -1 if it could not be had.
int hold_lock(const std::string &path, bool folder) {
    int fd = folder ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                    : open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The socket's lock is the camera's own file beside it: a lock another
// process holds on the folder (anyone can lock /tmp) holds up neither the
// start nor the end, and the lock file goes with the socket.
TEST(UsbredirCameraProcess, ALockOnItsFolderHoldsItUpNeither) {
    camproc p;
    p.dir = tempdir();
    int folder = hold_lock(p.dir, true);
    ASSERT_GE(folder, 0);
    ASSERT_TRUE(start(&p));
    ASSERT_TRUE(connect(&p));
    close(p.fd);
    p.fd = -1;
    int status = reap(&p);
    close(folder);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(p.dir + "/stderr"), "");
    EXPECT_EQ(listing(p.dir), (std::vector<std::string>{"log", "stderr"}));
}

// Whether pid catches and blocks SIGTERM: usbredir_camera does from the
// start of its serving on, the wait for its socket's lock included. Blocked
// alone is not enough: a child that fork() has only just made may still
// have every signal blocked (Debian 13's glibc blocks them across the
// fork), before the camera is even run.
bool blocks_sigterm(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    bool blocked = false, caught = false;
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("SigBlk:", 0) == 0)
            blocked = (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
        if (line.rfind("SigCgt:", 0) == 0)
            caught = (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    }
    return blocked && caught;
}

// Its own lock held by another process is waited on for a second, then the
// camera gives up with one line (status 1; at its end, status 0 and the
// socket left); a stop signal ends the wait at once, with the log's end
// line. The lock on the folder is held as well: neither waits on it.
TEST(UsbredirCameraProcess, ItsLockHeldIsWaitedOnBoundedlyAndASignalEndsTheWait) {
    const std::string dir = tempdir();
    int folder = hold_lock(dir, true);
    int lock = hold_lock(dir + "/cam.sock.lock", false);
    ASSERT_GE(folder, 0);
    ASSERT_GE(lock, 0);
    std::string err;
    int status = run({"--socket", dir + "/cam.sock", "--log", dir + "/log"}, &err);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "usbredir_camera: --socket \"" + dir + "/cam.sock\": its lock \"" + dir +
                       "/cam.sock.lock\" is held by another process: gave up after 1 s\n");
    EXPECT_EQ(read_all(dir + "/log"), END_LINE);

    camproc p;
    p.dir = dir;
    start(&p, {}, false); // the socket never appears
    for (int i = 0; i < WAIT_MS / 10 && !blocks_sigterm(p.pid); i++)
        usleep(10000);
    kill(p.pid, SIGTERM);
    status = reap(&p);
    close(lock);
    close(folder);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(dir + "/stderr"), "");
    EXPECT_EQ(read_all(dir + "/log"), END_LINE);
    EXPECT_FALSE(exists(p.sock));
    p.dir.clear(); // the folder is the next case's too

    // Held at the camera's end: the same second, then the socket is left
    // (the next camera replaces it).
    camproc q;
    q.dir = dir;
    ASSERT_TRUE(start(&q));
    ASSERT_TRUE(connect(&q));
    lock = hold_lock(dir + "/cam.sock.lock", false);
    ASSERT_GE(lock, 0);
    close(q.fd);
    q.fd = -1;
    status = reap(&q);
    close(lock);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(dir + "/stderr"), "usbredir_camera: --socket \"" + dir +
                                             "/cam.sock\": its lock \"" + dir +
                                             "/cam.sock.lock\" is held by another process: gave "
                                             "up after 1 s, the socket left there\n");
    EXPECT_EQ(read_all(dir + "/log"), END_LINE);
    EXPECT_TRUE(exists(dir + "/cam.sock"));
}

} // namespace
