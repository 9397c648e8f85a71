// The tool's name, clock and signals (the log and ready file: tool_files.cpp).
#include "camera_tool.h"

#include <ctime>

static const char *g_tool_name = "camera";
static volatile sig_atomic_t g_stopped = 0;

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

void tool_catch_signals() {
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = tool_on_signal; // no SA_RESTART: a blocked call returns EINTR
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    (void)signal(SIGPIPE, SIG_IGN);
}

void tool_block_signals(sigset_t *wait_mask) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, wait_mask);
    sigdelset(wait_mask, SIGTERM);
    sigdelset(wait_mask, SIGINT);
}

bool tool_stopped() {
    return g_stopped != 0;
}
