// The stop signals every tool shares: SIGTERM, SIGINT and SIGHUP each stop
// it, whether the signal was delivered or is still pending behind the mask
// a ppoll loop keeps outside its waits (a ppoll that finds a descriptor
// ready returns without delivering it). Each case runs in a child of its
// own: a stop, once seen, stays for the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "camera_tool.h"

namespace {

// In a child: the tool's signals, the mask if asked, the signal raised;
// its exit status is 0 when tool_stopped() then says so and the tool is
// still running, 1 when it does not, 2 when it was stopped before.
int stopped_by(int sig, bool blocked) {
    pid_t pid = fork();
    if (pid == 0) {
        tool_catch_signals();
        sigset_t wait_mask;
        if (blocked)
            tool_block_signals(&wait_mask);
        if (tool_stopped())
            _exit(2);
        raise(sig);
        _exit(tool_stopped() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ToolSignals, EachStopSignalStopsDeliveredOrPending) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        for (bool blocked : {false, true})
            EXPECT_EQ(stopped_by(sig, blocked), 0)
                << strsignal(sig) << (blocked ? ", pending behind the mask" : ", delivered");
}

// The signals a ppoll loop waits with: its wait mask lets the three in, and
// outside the wait they are blocked; tool_stop_signals names the same three
// for a thread that leaves them to another.
TEST(ToolSignals, TheWaitMaskLetsTheStopSignalsIn) {
    pid_t pid = fork();
    if (pid == 0) {
        tool_catch_signals();
        sigset_t wait_mask;
        tool_block_signals(&wait_mask);
        sigset_t now;
        sigset_t stop;
        sigprocmask(SIG_BLOCK, nullptr, &now);
        tool_stop_signals(&stop);
        bool ok = true;
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            ok = ok && sigismember(&now, sig) == 1 && sigismember(&wait_mask, sig) == 0 &&
                 sigismember(&stop, sig) == 1;
        ok = ok && sigismember(&stop, SIGUSR1) == 0 && sigismember(&wait_mask, SIGUSR1) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
