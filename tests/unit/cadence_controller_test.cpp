// The FFC cadence, step by step over a long run of accepted frames.
#include "cadence.h"
#include "camera_link.h"
#include "fake_camera.h"

#include <libusb.h>

#include <gtest/gtest.h>
#include <map>

namespace {

const char FFC0[] = "72 b6 b6 6b 00 00 00 00";
const char FFC1[] = "72 b6 b6 6b 01 00 00 00";

class Cadence : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        ASSERT_EQ(opendev(), 0);
        initcadence(&cadence);
    }

    // Steps through frames 1..last; gives back the packets sent on each frame
    // that sent any, and the frames that reported the switch.
    std::map<int, std::string> stepthrough(int last, std::vector<int> *switches) {
        std::map<int, std::string> sentby;
        fake::capturebegin();
        for (int n = 1; n <= last; n++) {
            size_t before = fake::sent().size();
            if (cadencestep(&cadence, n))
                switches->push_back(n);
            for (size_t i = before; i < fake::sent().size(); i++)
                sentby[n] += fake::sent()[i];
        }
        fake::captureend();
        return sentby;
    }

    cadencestate cadence;
};

// Whether the camera takes the commands or not, the schedule is the same:
// a failed command is neither reported nor repeated.
TEST_F(Cadence, SendsFfc1OnFrame10ThenFfc0After400AndFfc1After9) {
    const std::map<int, std::string> schedule = {
        {10, FFC1}, {410, FFC0}, {419, FFC1}, {819, FFC0}, {828, FFC1}, {1228, FFC0}, {1237, FFC1},
    };
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "commands fail" : "commands succeed");
        SetUp();
        for (size_t i = 0; failing && i < schedule.size(); i++)
            fake::queuewrite(fake::ending(LIBUSB_ERROR_PIPE));
        std::vector<int> switches;
        EXPECT_EQ(stepthrough(1400, &switches), schedule);
        EXPECT_EQ(switches, std::vector<int>{10});
        EXPECT_EQ(fake::out(), "  frame 10: FFC(1) sent -> type=0 mode\n");
    }
}

} // namespace
