// The tool's name, clock, signals, log and ready file.
#include "camera_tool.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *g_tool_name = "camera";
static volatile sig_atomic_t g_stopped = 0;
static const int TOOL_STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

void tool_init(const char *name) {
    g_tool_name = name;
}

const char *tool_name() {
    return g_tool_name;
}

std::string tool_message(const char *text) {
    return std::string(g_tool_name) + ": " + text;
}

uint64_t tool_now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

timespec *tool_wait_until(uint64_t next, uint64_t now, timespec *wait) {
    if (next == UINT64_MAX)
        return nullptr;
    uint64_t us = next > now ? next - now : 0;
    wait->tv_sec = static_cast<time_t>(us / 1000000);
    wait->tv_nsec = static_cast<long>(us % 1000000) * 1000;
    return wait;
}

static void tool_on_signal(int) {
    g_stopped = 1;
}

void tool_stop_signals(sigset_t *set) {
    sigemptyset(set);
    for (int sig : TOOL_STOP_SIGNALS)
        sigaddset(set, sig);
}

void tool_catch_signals() {
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = tool_on_signal; // no SA_RESTART: a blocked call returns EINTR
    for (int sig : TOOL_STOP_SIGNALS)
        sigaction(sig, &sa, nullptr);
    (void)signal(SIGPIPE, SIG_IGN);
}

void tool_block_signals(sigset_t *wait_mask) {
    sigset_t block;
    tool_stop_signals(&block);
    sigprocmask(SIG_BLOCK, &block, wait_mask);
    for (int sig : TOOL_STOP_SIGNALS)
        sigdelset(wait_mask, sig);
}

bool tool_stopped() {
    sigset_t pending;
    if (g_stopped == 0 && sigpending(&pending) == 0)
        for (int sig : TOOL_STOP_SIGNALS)
            if (sigismember(&pending, sig) == 1)
                g_stopped = 1;
    return g_stopped != 0;
}

// 0 when a file can be made at path, or errno: the path is not a folder,
// and its folder is there and writable.
static int tool_creatable(const std::string &path) {
    struct stat st;
    size_t slash = path.rfind('/');
    if (slash == path.size() - 1 || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return EISDIR;
    // "FOLDER/." fails with ENOTDIR where FOLDER is a file.
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1) + ".";
    return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// 0 when the file at path can be written, or errno. An existing file is
// opened without truncating it and given zero bytes, which a device that
// refuses every write (/dev/full) fails; a named pipe is not opened, which
// would end its reader's input.
static int tool_writable(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? tool_creatable(path) : errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISFIFO(st.st_mode))
        return access(path.c_str(), W_OK) == 0 ? 0 : errno;
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int rc = write(fd, "", 0) < 0 ? errno : 0;
    close(fd);
    return rc;
}

int tool_log_check(const camera_options &opts) {
    int e = opts.log_path.empty() ? 0 : tool_writable(opts.log_path);
    if (e != 0) {
        tool_error("cannot write %s: %s", opts.log_path.c_str(), strerror(e));
        return -1;
    }
    // Only checked: the ready file says the host has configured the camera.
    e = opts.ready_path.empty() ? 0 : tool_creatable(opts.ready_path);
    if (e != 0) {
        tool_error("cannot create %s: %s", opts.ready_path.c_str(), strerror(e));
        return -1;
    }
    return 0;
}

int tool_log_open(tool_log *log, const camera_options &opts) {
    log->ready_path = opts.ready_path;
    if (opts.log_path.empty())
        return 0;
    log->file = fopen(opts.log_path.c_str(), "w");
    if (log->file)
        return 0;
    tool_error("cannot write %s: %s", opts.log_path.c_str(), strerror(errno));
    return -1;
}

void tool_log_write(tool_log *log, const char *text) {
    if (!log->file || !*text)
        return;
    // The log is what the tests read: say so once if it cannot be written.
    if ((fputs(text, log->file) == EOF || fflush(log->file) != 0) && !log->failed) {
        log->failed = true;
        tool_error("cannot write the log: %s", strerror(errno));
    }
}

void tool_log_flush(tool_log *log, camera *cam, bool configured) {
    tool_log_write(log, camera_take_log(cam).c_str());
    if (configured && !log->ready && !log->ready_path.empty()) {
        log->ready = true;
        FILE *f = fopen(log->ready_path.c_str(), "w");
        if (!f || fclose(f) != 0) {
            log->ready_failed = true;
            tool_error("cannot create %s: %s", log->ready_path.c_str(), strerror(errno));
        }
    }
}

int tool_log_close(tool_log *log) {
    if (log->file) {
        int rc = fclose(log->file);
        log->file = nullptr;
        if (rc != 0 && !log->failed) {
            log->failed = true;
            tool_error("cannot write the log: %s", strerror(errno));
        }
    }
    return log->failed || log->ready_failed ? -1 : 0;
}
