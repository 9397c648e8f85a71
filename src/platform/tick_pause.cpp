// Millisecond tick and blocking pause.
#include "platform.h"

#ifdef _WIN32

#include <windows.h>

uint32_t tickms() {
    return GetTickCount();
}

void pausems(uint32_t ms) {
    Sleep(ms);
}

#else

#include <cerrno>
#include <ctime>

uint32_t tickms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void pausems(uint32_t ms) {
    timespec want{};
    want.tv_sec = static_cast<time_t>(ms / 1000u);
    want.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
    timespec left{};
    // A signal cuts the sleep short; sleep on for what is left.
    while (nanosleep(&want, &left) != 0 && errno == EINTR)
        want = left;
}

#endif
