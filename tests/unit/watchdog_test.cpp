// The stall watchdog's two intervals, their boundaries and the kick's own time.
#include "camera_link.h"
#include "fake_camera.h"
#include "watchdog.h"

#include <libusb.h>

#include <gtest/gtest.h>

namespace {

const char KICK[] = "72 b6 b6 6b 01 00 00 00";

class Watchdog : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        ASSERT_EQ(opendev(), 0);
        fake::forget();
    }

    // One read error at tick `now`.
    void readerror(uint32_t now, uint32_t lastgood) {
        fake::setclock(now);
        watchdogstep(&watchdog, lastgood, &stallwakes);
    }

    watchdogstate watchdog;
    int32_t stallwakes = 0;
};

struct boundary {
    const char *name;
    uint32_t start;
    uint32_t lastgood;
    uint32_t now;
    bool kicks;
};

TEST_F(Watchdog, KicksOnlyWhenBothIntervalsAreExceeded) {
    const uint32_t W = 0xFFFFF000u; // a start 4096 ms before the counter wraps
    const boundary cases[] = {
        {"5000 ms after the start", 0, 0, 5000, false},
        {"5001 ms after the start", 0, 0, 5001, true},
        {"quiet for exactly 3000 ms", 0, 3001, 6001, false},
        {"quiet for 3001 ms", 0, 3000, 6001, true},
        {"frames never came, counter wrapped, 5000 ms", W, W, W + 5000, false},
        {"frames never came, counter wrapped, 5001 ms", W, W, W + 5001, true},
        {"quiet for 3001 ms across the wrap", W, 0xFFFFFFFFu, W + 7096, true},
    };
    for (const boundary &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        stallwakes = 0;
        initwatchdog(&watchdog, c.start);
        fake::capturebegin();
        readerror(c.now, c.lastgood);
        fake::captureend();
        EXPECT_EQ(stallwakes, c.kicks ? 1 : 0);
        EXPECT_EQ(fake::sent(),
                  c.kicks ? std::vector<std::string>{KICK} : std::vector<std::string>{});
        EXPECT_EQ(fake::out(), c.kicks ? "  [stall watchdog] FFC(1) sent (1)\n" : "");
        if (c.kicks) {
            EXPECT_EQ(watchdog.lastkick, c.now);
        }
    }
}

// The 5000 ms run from the tick read before the kick, so a kick that takes
// 2000 ms lets the next one come 3001 ms after it returned.
TEST_F(Watchdog, SpacingCountsTheKicksOwnTime) {
    fake::queuewrite(fake::ending(0, 0, 2000));
    initwatchdog(&watchdog, 0);
    fake::capturebegin();
    readerror(5001, 0);
    EXPECT_EQ(fake::clock(), 7001u);
    readerror(10001, 0);
    readerror(10002, 0);
    fake::captureend();
    EXPECT_EQ(fake::commands(), "@5001 out 03 [72 b6 b6 6b 01 00 00 00] 2000ms\n"
                                "@10002 out 03 [72 b6 b6 6b 01 00 00 00] 2000ms\n");
    EXPECT_EQ(fake::out(), "  [stall watchdog] FFC(1) sent (1)\n"
                           "  [stall watchdog] FFC(1) sent (2)\n");
    EXPECT_EQ(stallwakes, 2);
}

TEST_F(Watchdog, FailedKickIsCountedAndNotRepeatedEarly) {
    fake::queuewrite(fake::ending(LIBUSB_ERROR_TIMEOUT, 0, fake::TAKES_TIMEOUT));
    initwatchdog(&watchdog, 0);
    fake::capturebegin();
    readerror(5001, 0);
    readerror(9001, 0); // 2000 ms after the failed write gave up
    fake::captureend();
    EXPECT_EQ(fake::sent().size(), 1u);
    EXPECT_EQ(fake::out(), "  [stall watchdog] FFC(1) sent (1)\n");
    EXPECT_EQ(stallwakes, 1);
}

} // namespace
