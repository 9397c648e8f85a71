// The tool's name, clock and signals (the log and ready file: tool_files.cpp).
#include "camera_tool.h"

#include <ctime>

// Keeps the tool's name and stop flag for the whole process, and turns monotonic microseconds into
// timeouts. A stop signal sets the flag through the handler when delivered, or through
// tool_stopped while blocked and pending. Nothing clears it again.
static const char *g_tool_name = "camera";
static volatile sig_atomic_t g_stopped = 0;
static const int TOOL_STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

void tool_init(const char *name) {
    // Keeps the pointer, not a copy: the string must outlive every later message.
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
    // A deadline already passed gives 0; the unsigned subtraction would wrap to a huge wait.
    uint64_t us = next > now ? next - now : 0;
    wait->tv_sec = static_cast<time_t>(us / 1000000);
    // 1500000 us becomes 1 s and 500000000 ns.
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
    // The caller's earlier mask may already block these, and waiting with it would then not be
    // interrupted.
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
