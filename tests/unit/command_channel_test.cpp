// The command channel: the exact packet that goes out on 0x03, the reply read
// on 0x82, and what a failure of either does to the result.
#include "camera_link.h"
#include "fake_camera.h"

#include <libusb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives sendcmd against the scripted camera and compares both its result and the transcript of
// USB calls with exact text. The fixture opens the device before each test and releases it
// afterwards. A test queues the endings it wants for the write or the reply, calls sendcmd, then
// reads the transcript back through fake::wirelines. With nothing queued, both transfers succeed.
// The transcript builds up until fake::forget, so tests that send in a loop clear it or check it
// once at the end.
class CommandChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
        ASSERT_EQ(opendev(), 0);
        // Has to follow opendev, so that the transcript starts with the test's own first command.
        // If the open fails, the ASSERT skips the test body, but TearDown still runs.
        fake::forget();
    }

    void TearDown() override {
        releasedev();
    }
};

struct packetcase {
    uint32_t cmd;
    uint8_t arg;
    int32_t len;
    const char *sent;
};

TEST_F(CommandChannel, PacketOnTheWire) {
    const packetcase cases[] = {
        {CMD_66B, 0, CMD_LEN_WORD, "out 03 [6b b6 b6 6b] 2000ms"},
        {CMD_66C, 0, CMD_LEN_WORD, "out 03 [6c b6 b6 6b] 2000ms"},
        {CMD_66F, 0, CMD_LEN_WORD, "out 03 [6f b6 b6 6b] 2000ms"},
        {CMD_START, 0, CMD_LEN_WORD, "out 03 [73 b6 b6 6b] 2000ms"},
        {CMD_STOP, 0, CMD_LEN_WORD, "out 03 [74 b6 b6 6b] 2000ms"},
        // The short form leaves the argument byte off the wire.
        {CMD_FFC, 1, CMD_LEN_WORD, "out 03 [72 b6 b6 6b] 2000ms"},
        {CMD_FFC, 0, CMD_LEN_ARG, "out 03 [72 b6 b6 6b 00 00 00 00] 2000ms"},
        {CMD_FFC, 1, CMD_LEN_ARG, "out 03 [72 b6 b6 6b 01 00 00 00] 2000ms"},
        {CMD_FFC, 0xFF, CMD_LEN_ARG, "out 03 [72 b6 b6 6b ff 00 00 00] 2000ms"},
        // Every byte of the word in its place, low byte first.
        {0x04030201, 0x05, CMD_LEN_ARG, "out 03 [01 02 03 04 05 00 00 00] 2000ms"},
    };
    for (const packetcase &c : cases) {
        SCOPED_TRACE(c.sent);
        // Without this the second case would also find the first case's two lines and the exact
        // comparison would fail.
        fake::forget();
        EXPECT_EQ(sendcmd(c.cmd, c.arg, c.len), 0);
        EXPECT_EQ(fake::wirelines(), (std::vector<std::string>{c.sent, "in 82 4096 2000ms"}));
    }
}

TEST_F(CommandChannel, FailedWriteReadsNoReply) {
    const struct {
        int rc;
        const char *sent;
    } failures[] = {
        {LIBUSB_ERROR_IO, "out 03 [6b b6 b6 6b] 2000ms -> ERROR_IO"},
        {LIBUSB_ERROR_TIMEOUT, "out 03 [6b b6 b6 6b] 2000ms -> ERROR_TIMEOUT"},
        {LIBUSB_ERROR_PIPE, "out 03 [6b b6 b6 6b] 2000ms -> ERROR_PIPE"},
        {LIBUSB_ERROR_NO_DEVICE, "out 03 [6b b6 b6 6b] 2000ms -> ERROR_NO_DEVICE"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.sent);
        // The queued ending survives the forget on the next line, which drops recorded calls but
        // not the script.
        fake::queuewrite(fake::ending(f.rc));
        fake::forget();
        EXPECT_EQ(sendcmd(CMD_66B, 0, CMD_LEN_WORD), -1);
        // A one-element list is the point here: an "in 82" line after the failed write would break
        // the match.
        EXPECT_EQ(fake::wirelines(), std::vector<std::string>{f.sent});
    }
}

TEST_F(CommandChannel, ReplyTimeoutFailsAfterItsTimeout) {
    // The reply uses up its whole timeout on the fake clock while the unscripted write takes no
    // time, so the difference checked below is exactly 2000.
    fake::queuereply(fake::ending(LIBUSB_ERROR_TIMEOUT, 0, fake::TAKES_TIMEOUT));
    uint32_t start = fake::clock();
    EXPECT_EQ(sendcmd(CMD_FFC, 1, CMD_LEN_ARG), -1);
    EXPECT_EQ(fake::wirelines(),
              (std::vector<std::string>{"out 03 [72 b6 b6 6b 01 00 00 00] 2000ms",
                                        "in 82 4096 2000ms -> ERROR_TIMEOUT"}));
    EXPECT_EQ(fake::clock() - start, 2000u);
}

TEST_F(CommandChannel, FailedReplyFails) {
    fake::queuereply(fake::ending(LIBUSB_ERROR_PIPE));
    // Replies are used in the order queued: CMD_66C gets the pipe error, CMD_66F the overflow. The
    // overflow delivers 4096 bytes, as many as the read asks for, and still has to give -1.
    fake::queuereply(fake::ending(LIBUSB_ERROR_OVERFLOW, 4096));
    EXPECT_EQ(sendcmd(CMD_66C, 0, CMD_LEN_WORD), -1);
    EXPECT_EQ(sendcmd(CMD_66F, 0, CMD_LEN_WORD), -1);
    EXPECT_EQ(fake::wirelines(), (std::vector<std::string>{"out 03 [6c b6 b6 6b] 2000ms",
                                                           "in 82 4096 2000ms -> ERROR_PIPE",
                                                           "out 03 [6f b6 b6 6b] 2000ms",
                                                           "in 82 4096 2000ms -> ERROR_OVERFLOW"}));
}

// The camera's byte counts are not examined: only the results count.
TEST_F(CommandChannel, ShortWriteAndEmptyReplySucceed) {
    // Only 2 of the 4 bytes are reported as written, and the reply is empty, yet the result is 0.
    fake::queuewrite(fake::ending(0, 2));
    fake::queuereply(fake::ending(0, 0));
    EXPECT_EQ(sendcmd(CMD_START, 0, CMD_LEN_WORD), 0);
    fake::transfer uncounted = fake::ending(0, 0);
    uncounted.setscount = false;
    fake::queuewrite(uncounted);
    fake::queuereply(uncounted);
    EXPECT_EQ(sendcmd(CMD_FFC, 1, CMD_LEN_ARG), 0);
    EXPECT_EQ(
        fake::wirelines(),
        (std::vector<std::string>{"out 03 [73 b6 b6 6b] 2000ms", "in 82 4096 2000ms",
                                  "out 03 [72 b6 b6 6b 01 00 00 00] 2000ms", "in 82 4096 2000ms"}));
}

TEST_F(CommandChannel, BadLengthSendsNothing) {
    // The two lengths that work put 4 and 8 bytes on the wire, so 3, 5, 7 and 9 sit right beside
    // them.
    const int32_t lengths[] = {0, 1, 3, 5, 7, 9, 16, -1, -4, CMD_REPLY_SIZE};
    for (int32_t len : lengths) {
        SCOPED_TRACE(len);
        EXPECT_EQ(sendcmd(CMD_FFC, 1, len), -1);
    }
    // Checked once after the loop: nothing is forgotten in between, so a packet sent for any of
    // the lengths would show up here.
    EXPECT_EQ(fake::wirelines(), std::vector<std::string>{});
    EXPECT_EQ(fake::commands(), "");
}

} // namespace
