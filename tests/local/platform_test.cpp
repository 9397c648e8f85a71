// The real platform layer, on the operating system it was built for (under
// Wine for Windows): the tick counts milliseconds of the system's own
// monotonic count and wraps with it as an unsigned 32-bit value, and a pause
// lasts at least what was asked (standard output's buffering is checked by
// tests/local/line_output_probe.cpp, in a process of its own). Bounds are
// loose where the machine may be slow; nothing here depends on its speed.
#include "platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace {

// The system's own 64-bit millisecond count that tickms() is read from.
uint64_t systemms() {
#ifdef _WIN32
    return GetTickCount64();
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
#endif
}

// How far a reading of the tick may lag the moment it is read at: Windows
// advances its tick with the system timer, every 10 to 16 ms.
constexpr uint32_t TICK_GRANULARITY_MS = 16;
// Generous room for a loaded machine, for the upper bounds only.
constexpr int64_t SLACK_MS = 2000;

int64_t elapsedms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

TEST(Platform, TickIsTheLow32BitsOfTheSystemsMillisecondCount) {
    // Read between two readings of the 64-bit count, the tick lies between
    // their low 32 bits, counted modulo 2^32: it is that count cut to 32
    // bits, and wraps to 0 where the count passes a multiple of 2^32 ms. The
    // wrap itself comes after 49.7 days of uptime and is not waited for here;
    // that the program copes with it is tested on the virtual clock.
    for (int i = 0; i < 1000; i++) {
        uint64_t before = systemms();
        uint32_t tick = tickms();
        uint64_t after = systemms();
        uint32_t low = static_cast<uint32_t>(before);
        ASSERT_LE(static_cast<uint32_t>(tick - low), static_cast<uint32_t>(after - before))
            << "tick " << tick << " outside [" << before << ", " << after << "] mod 2^32";
    }
}

TEST(Platform, TickAdvancesInMillisecondsAcrossAPause) {
    auto start = std::chrono::steady_clock::now();
    uint32_t first = tickms();
    pausems(300);
    uint32_t second = tickms();
    int64_t spent = elapsedms(start);
    uint32_t advanced = second - first; // differences only, as the program uses it
    // Seconds or microseconds instead of milliseconds fail one side or the
    // other; either reading may lag by the tick's granularity.
    EXPECT_GE(advanced, 300u - TICK_GRANULARITY_MS);
    EXPECT_LE(advanced, static_cast<uint32_t>(spent) + 2 * TICK_GRANULARITY_MS);
}

TEST(Platform, PauseLastsAtLeastWhatWasAsked) {
    const uint32_t cases[] = {0, 1, 20, 250};
    for (uint32_t ms : cases) {
        auto start = std::chrono::steady_clock::now();
        pausems(ms);
        int64_t spent = elapsedms(start);
        EXPECT_GE(spent, static_cast<int64_t>(ms)) << "pausems(" << ms << ")";
        EXPECT_LT(spent, static_cast<int64_t>(ms) + SLACK_MS) << "pausems(" << ms << ")";
    }
}

} // namespace
