// The calls on the run's shared state that every thread makes.
#include "gadget_shared.h"

#include <cerrno>
#include <cstring>
#include <ctime>

void gadget_flush_log(gadget_camera_run *run) {
    tool_log_flush(&run->log, &run->cam, run->dev.config != 0);
}

void gadget_sleep_ms(gadget_camera_run *run, uint32_t ms) {
    uint64_t until = tool_now_us() + uint64_t{ms} * 1000;
    while (!run->stop && tool_now_us() < until) {
        timespec ts = {0, GADGET_TICK_NS};
        nanosleep(&ts, nullptr);
    }
}

bool gadget_transfer_failed(gadget_camera_run *run, const char *what) {
    int error = errno;
    if (run->stop)
        return true;
    if (error == EINTR)
        return false; // woken for nothing; go on
    tool_error("%s: %s", what, strerror(error));
    run->failed = true;
    run->stop = true;
    return true;
}

void gadget_wake_until(gadget_camera_run *run, int worker, std::unique_lock<std::mutex> *hold,
                       bool (*done)(const gadget_camera_run *run, int worker)) {
    while (!done(run, worker)) {
        run->wake.notify_all();
        pthread_kill(run->workers[worker].native_handle(), SIGUSR1);
        if (hold)
            hold->unlock();
        timespec ts = {0, GADGET_RESIGNAL_NS};
        nanosleep(&ts, nullptr);
        if (hold)
            hold->lock();
    }
}
