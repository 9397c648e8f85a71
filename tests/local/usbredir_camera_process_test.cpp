// usbredir_camera as a process on its unix socket, as QEMU's chardev meets
// it: the path appears once it listens, and however the connection ends
// (QEMU goes away, SIGTERM, bad input) it ends with its log finished, the
// socket path gone and the exit status and error line that say how.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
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

struct camproc {
    std::string dir;
    std::string sock;
    pid_t pid = -1;
    int fd = -1;
    int log_reader = -1; // the read end of a log that is a pipe
};

// Starts the camera and waits for its socket path; with piped_log, its log
// is a named pipe that this test reads.
bool start(camproc *p, bool piped_log = false) {
    char tmpl[] = "/tmp/usbredir-camera-XXXXXX";
    p->dir = mkdtemp(tmpl);
    p->sock = p->dir + "/cam.sock";
    if (piped_log) {
        if (mkfifo((p->dir + "/log").c_str(), 0600) != 0)
            return false;
        p->log_reader = open((p->dir + "/log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    p->pid = fork();
    if (p->pid == 0) {
        std::vector<std::string> args = {USBREDIR_CAMERA_PATH, "--socket", p->sock, "--log",
                                         p->dir + "/log"};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (!freopen((p->dir + "/stderr").c_str(), "w", stderr))
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int i = 0; i < WAIT_MS / 10 && !exists(p->sock); i++)
        usleep(10000);
    return exists(p->sock);
}

// Connects as QEMU does and waits for the camera's hello.
bool connect(camproc *p) {
    p->fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, p->sock.c_str(), p->sock.size() + 1);
    if (::connect(p->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return false;
    pollfd pf = {p->fd, POLLIN, 0};
    uint8_t buf[256];
    return poll(&pf, 1, WAIT_MS) == 1 && recv(p->fd, buf, sizeof buf, 0) > 0;
}

void finish(camproc *p) {
    if (p->fd >= 0)
        close(p->fd);
    unlink((p->dir + "/log").c_str());
    unlink((p->dir + "/stderr").c_str());
    rmdir(p->dir.c_str());
}

constexpr const char *END_LINE = "end sent 0 good 0 type0 0 type1 0\n";

TEST(UsbredirCameraProcess, EndsCleanlyWhenQemuGoesAway) {
    camproc p;
    ASSERT_TRUE(start(&p));
    ASSERT_TRUE(connect(&p));
    close(p.fd);
    p.fd = -1;
    int status = reap(p.pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_all(p.dir + "/log"), END_LINE);
    EXPECT_EQ(read_all(p.dir + "/stderr"), "");
    EXPECT_FALSE(exists(p.sock));
    finish(&p);
}

TEST(UsbredirCameraProcess, EndsCleanlyOnSigtermWithOrWithoutQemu) {
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "waiting for QEMU");
        camproc p;
        ASSERT_TRUE(start(&p));
        if (connected) {
            ASSERT_TRUE(connect(&p));
        }
        kill(p.pid, SIGTERM);
        int status = reap(p.pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_all(p.dir + "/log"), END_LINE);
        EXPECT_EQ(read_all(p.dir + "/stderr"), "");
        EXPECT_FALSE(exists(p.sock));
        finish(&p);
    }
}

TEST(UsbredirCameraProcess, BadInputEndsItWithOneErrorLine) {
    camproc p;
    ASSERT_TRUE(start(&p));
    ASSERT_TRUE(connect(&p));
    // A packet of a type the protocol does not have, before any hello.
    const uint8_t garbage[12] = {77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(send(p.fd, garbage, sizeof garbage, 0), 12);
    int status = reap(p.pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string err = read_all(p.dir + "/stderr");
    EXPECT_EQ(err.rfind("usbredir_camera: bad input from QEMU: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(read_all(p.dir + "/log"), END_LINE);
    finish(&p);
}

// A log write that fails while the camera runs (here its reader has gone)
// is said once, and the camera ends with status 1, not 0.
TEST(UsbredirCameraProcess, ALogWriteThatFailsEndsItWithStatus1) {
    camproc p;
    ASSERT_TRUE(start(&p, true));
    ASSERT_TRUE(connect(&p));
    close(p.log_reader);
    close(p.fd);
    p.fd = -1;
    int status = reap(p.pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_all(p.dir + "/stderr"), "usbredir_camera: cannot write the log: Broken pipe\n");
    EXPECT_FALSE(exists(p.sock));
    finish(&p);
}

TEST(UsbredirCameraProcess, RefusesAPathThatIsNotASocket) {
    char tmpl[] = "/tmp/usbredir-camera-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string file = dir + "/plain";
    fclose(fopen(file.c_str(), "w"));
    std::string command = std::string(USBREDIR_CAMERA_PATH) + " --socket " + file + " 2>&1";
    FILE *out = popen(command.c_str(), "r");
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, out), nullptr);
    int status = pclose(out);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(std::string(line), "usbredir_camera: " + file + " is there and is not a socket\n");
    EXPECT_TRUE(exists(file));
    unlink(file.c_str());
    rmdir(dir.c_str());
}

} // namespace
