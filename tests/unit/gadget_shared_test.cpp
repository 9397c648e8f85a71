// The gadget camera's one way to wake a worker (gadget_wake_until), which
// both its stop and a recall of the stream worker's header rely on: a
// worker about to block in a call when the signal came, and so not woken by
// it, is woken by the next.
#include "gadget_shared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace {

std::atomic<int> g_signals{0};

void on_wake(int) {
    g_signals++;
}

struct blocked_worker {
    gadget_camera_run *run;
    int fd; // a pipe no one writes to
};

// Blocks in a read only once the first signal has come and gone, as a
// worker does that the signal finds just before its call on gadgetfs.
void late_reader(blocked_worker *w) {
    while (g_signals == 0) {
    }
    char byte = 0;
    ssize_t n = read(w->fd, &byte, 1);
    (void)n;
    w->run->finished[GADGET_WORKER_STREAM] = true;
}

// The worker has finished, or the waker has looked 1000 times (a second
// at least) in vain.
int g_looks = 0;
bool finished(const gadget_camera_run *run, int worker) {
    return run->finished[worker] || ++g_looks > 1000;
}

TEST(GadgetWake, AWorkerThatBlocksAfterTheSignalIsWokenByTheNext) {
    struct sigaction sa = {};
    struct sigaction old = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_wake; // no SA_RESTART, as gadget_camera sets it
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    static gadget_camera_run run;
    blocked_worker w = {&run, fds[0]};
    run.workers[GADGET_WORKER_STREAM] = std::thread(late_reader, &w);

    gadget_wake_until(&run, GADGET_WORKER_STREAM, nullptr, finished);
    EXPECT_TRUE(run.finished[GADGET_WORKER_STREAM]);
    EXPECT_GE(g_signals, 2);
    ASSERT_EQ(write(fds[1], "", 1), 1); // lets a reader still blocked go
    run.workers[GADGET_WORKER_STREAM].join();
    close(fds[0]);
    close(fds[1]);
    sigaction(SIGUSR1, &old, nullptr);
}

} // namespace
