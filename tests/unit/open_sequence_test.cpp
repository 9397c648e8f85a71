// Finding, opening and bringing up the camera, and closing it.
#include "camera_link.h"
#include "fake_camera.h"

#include <libusb.h>

#include <functional>
#include <gtest/gtest.h>

namespace {

// The line every run here prints first. fake::out() shows it as it stands, while fake::wire()
// shows printed lines after "> ", so OPENED repeats this text with that prefix and the two must
// change together.
const char BANNER[] = "VOBREL FFC cadence test (want 1400 frames)\n";

// The open sequence on one attached camera.
const std::string OPENED = "> VOBREL FFC cadence test (want 1400 frames)\n"
                           "init\n"
                           "list -> 1\n"
                           "descriptor 0\n"
                           "open 0\n"
                           "free list unref\n"
                           "config 2\n"
                           "config 1\n"
                           "claim 0\n";

// The start-up commands, each with its reply, and the pauses between them.
const std::vector<std::string> STARTUP = {
    "out 03 [6b b6 b6 6b] 2000ms\n",
    "out 03 [6c b6 b6 6b] 2000ms\n",
    "out 03 [6f b6 b6 6b] 2000ms\n",
    "out 03 [72 b6 b6 6b 00 00 00 00] 2000ms\n",
    "out 03 [72 b6 b6 6b 00 00 00 00] 2000ms\n",
    "out 03 [73 b6 b6 6b] 2000ms\n",
};
// Runs parallel to STARTUP: entry i is the pause after command i and its reply, empty where the
// next command follows at once. A command added to STARTUP needs an entry here too, as
// startupthrough reads both with one index.
const char *const PAUSE_AFTER[] = {"", "", "", "pause 100\n", "pause 300\n", "pause 700\n"};
// The wire line of a reply that arrives. A read that fails has its error before the line's end
// instead, so the failure test spells that line out.
const char REPLY[] = "in 82 4096 2000ms\n";

// The wire text of the first `steps` commands when each succeeds: command, reply, pause. 0 gives
// an empty text; 4 ends with "pause 100". There is no bounds check, so `steps` must not exceed
// STARTUP.size().
std::string startupthrough(size_t steps) {
    std::string text;
    for (size_t i = 0; i < steps; i++)
        text += STARTUP[i] + REPLY + PAUSE_AFTER[i];
    return text;
}

// The fake camera's state outlives a test, so each test starts from a reset. Tests that loop over
// cases reset again for each case, or one case's failures would carry into the next.
class OpenSequence : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
    }
};

// One way for the opening to fail. `setup` runs after the reset and arranges the failure; `wire`
// starts after the banner's line and holds the printed line again, which fixes when it is printed
// among the calls.
struct openfailure {
    const char *name;
    std::function<void()> setup;
    std::string printed; // after the banner
    std::string wire;
};

// Comparing the whole wire text fixes the order of the clean-up: the device list is freed before
// "no device" is printed, "close" appears only once a handle was opened, and "exit" comes last.
// When init itself fails there is no context to release, so no "exit" follows.
TEST_F(OpenSequence, EachFailurePrintsOneLineExitsOneAndLeavesNothingOpen) {
    const openfailure cases[] = {
        {"init fails", [] { fake::failinit(LIBUSB_ERROR_OTHER); }, "libusb_init failed\n",
         "init -> ERROR_OTHER\n> libusb_init failed\n"},
        {"nothing attached", [] { fake::setdevices({}); }, "no device\n",
         "init\nlist -> 0\nfree list unref\n> no device\nexit\n"},
        {"other vendor with the camera's product id",
         [] {
             // The product id alone must not match: the descriptor is read, but no open follows.
             fake::setdevices({{0x1234, 0x0100, true, true}});
         },
         "no device\n", "init\nlist -> 1\ndescriptor 0\nfree list unref\n> no device\nexit\n"},
        {"camera does not open",
         [] {
             // The ids match and the open is refused, which ends in the same "no device" as
             // finding none.
             fake::setdevices({{0x833C, 0x0100, false, true}});
         },
         "no device\n",
         "init\nlist -> 1\ndescriptor 0\nopen 0 -> ERROR_ACCESS\nfree list unref\n"
         "> no device\nexit\n"},
        {"enumeration fails", [] { fake::failenumeration(LIBUSB_ERROR_NO_MEM); }, "no device\n",
         "init\nlist -> ERROR_NO_MEM\nfree list (null) unref\n> no device\nexit\n"},
        {"claim fails", [] { fake::failclaim(LIBUSB_ERROR_BUSY); }, "claim failed\n",
         "init\nlist -> 1\ndescriptor 0\nopen 0\nfree list unref\nconfig 2\nconfig 1\n"
         "claim 0 -> ERROR_BUSY\n> claim failed\nclose\nexit\n"},
        {"claim fails on a camera gone since its open",
         [] { fake::failclaim(LIBUSB_ERROR_NO_DEVICE); }, "claim failed\n",
         "init\nlist -> 1\ndescriptor 0\nopen 0\nfree list unref\nconfig 2\nconfig 1\n"
         "claim 0 -> ERROR_NO_DEVICE\n> claim failed\nclose\nexit\n"},
        {"claim fails after both configurations were refused",
         [] {
             // Two failures at once: the refused configurations do not end the run, the refused
             // claim does, and only the claim is reported.
             fake::failconfig(LIBUSB_ERROR_BUSY);
             fake::failclaim(LIBUSB_ERROR_ACCESS);
         },
         "claim failed\n",
         "init\nlist -> 1\ndescriptor 0\nopen 0\nfree list unref\nconfig 2 -> ERROR_BUSY\n"
         "config 1 -> ERROR_BUSY\nclaim 0 -> ERROR_ACCESS\n> claim failed\nclose\nexit\n"},
    };
    for (const openfailure &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        c.setup();
        EXPECT_EQ(fake::run(), 1);
        EXPECT_EQ(fake::out(), BANNER + c.printed);
        EXPECT_EQ(fake::wire(), "> " + std::string(BANNER) + c.wire);
        EXPECT_EQ(fake::leftopen(), "");
    }
}

// A set of attached devices, and the index in it of the one that should end up open.
struct selection {
    const char *name;
    std::vector<fake::device> devices;
    std::string scan; // from the list to its release
    int opened;
};

TEST_F(OpenSequence, OpensTheFirstCameraThatOpensAndReadsNoFurther) {
    // The last two fields say whether the device opens and whether its descriptor can be read:
    // `closed` answers an open with ERROR_ACCESS, `mute` a descriptor read with ERROR_IO.
    const fake::device camera{0x833C, 0x0100, true, true};
    const fake::device closed{0x833C, 0x0100, false, true};
    const fake::device mute{0x833C, 0x0100, true, false};
    const fake::device other{0x0BDA, 0x0100, true, true};
    const selection cases[] = {
        {"two cameras", {camera, camera}, "descriptor 0\nopen 0\n", 0},
        {"first camera does not open",
         {closed, camera},
         "descriptor 0\nopen 0 -> ERROR_ACCESS\ndescriptor 1\nopen 1\n",
         1},
        {"other vendor first", {other, camera}, "descriptor 0\ndescriptor 1\nopen 1\n", 1},
        {"unreadable descriptor first",
         {mute, camera},
         "descriptor 0 -> ERROR_IO\ndescriptor 1\nopen 1\n",
         1},
    };
    for (const selection &c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::setdevices(c.devices);
        EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
        std::string opened = "> " + std::string(BANNER) + "init\nlist -> " +
                             std::to_string(c.devices.size()) + "\n" + c.scan +
                             "free list unref\nconfig 2\nconfig 1\nclaim 0\n";
        // Only the start is compared, because the run goes on to the start-up commands after the
        // claim.
        EXPECT_EQ(fake::wire().substr(0, opened.size()), opened);
        // The list's references are gone; the open handle keeps its own.
        EXPECT_EQ(fake::leftopen(), "context\nhandle of device " + std::to_string(c.opened) + "\n");
    }
}

TEST_F(OpenSequence, FailedConfigurationSelectionsAreIgnored) {
    fake::failconfig(LIBUSB_ERROR_BUSY);
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), BANNER);
    // Searching for one unbroken piece shows that the claim and all six start-up commands directly
    // follow the two refusals.
    EXPECT_NE(fake::wire().find("config 2 -> ERROR_BUSY\nconfig 1 -> ERROR_BUSY\nclaim 0\n" +
                                startupthrough(STARTUP.size())),
              std::string::npos);
}

TEST_F(OpenSequence, StartupSendsTheSixCommandsWithTheirPausesThenReads) {
    fake::timeouts(1);
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), BANNER);
    EXPECT_EQ(fake::wire(true, false),
              OPENED + startupthrough(STARTUP.size()) + "in 81 64 200ms -> ERROR_TIMEOUT 0\n");
}

// Each of the six commands fails once in its write and once in its reply, twelve runs in all.
TEST_F(OpenSequence, FailedStartupCommandPrintsItsLineAndSendsNothingMore) {
    // In STARTUP's order. The fourth and fifth commands send the same bytes, so their messages
    // differ to tell which one failed.
    const char *const messages[] = {"66b failed\n",         "66c failed\n",
                                    "66f failed\n",         "FFC(0) pre failed\n",
                                    "FFC(0) pre2 failed\n", "START failed\n"};
    for (size_t step = 0; step < STARTUP.size(); step++) {
        for (bool replyfails : {false, true}) {
            SCOPED_TRACE(messages[step] + std::string(replyfails ? " (reply)" : " (write)"));
            fake::reset();
            // Queues a good write and a good reply for each earlier command, so that the failure
            // queued next falls on command `step`. With step 2, the first two commands succeed and
            // the third fails.
            for (size_t i = 0; i < step; i++) {
                fake::queuewrite({});
                fake::queuereply({});
            }
            std::string failed;
            if (replyfails) {
                fake::queuereply(fake::ending(LIBUSB_ERROR_TIMEOUT, 0, fake::TAKES_TIMEOUT));
                failed = STARTUP[step] + "in 82 4096 2000ms -> ERROR_TIMEOUT\n";
            } else {
                fake::queuewrite(fake::ending(LIBUSB_ERROR_PIPE));
                // Drops the line's newline so that the error lands on the same line: "out 03 [6b
                // b6 b6 6b] 2000ms -> ERROR_PIPE" for step 0. No reply is read after a failed
                // write.
                failed = STARTUP[step].substr(0, STARTUP[step].size() - 1) + " -> ERROR_PIPE\n";
            }
            EXPECT_EQ(fake::run(), 1);
            EXPECT_EQ(fake::out(), BANNER + std::string(messages[step]));
            // The failed command's own pause is absent, and the camera is closed without the stop
            // command that closedev sends in the next test.
            EXPECT_EQ(fake::wire(true, false), OPENED + startupthrough(step) + failed + "> " +
                                                   messages[step] + "close\nexit\n");
            EXPECT_EQ(fake::leftopen(), "");
        }
    }
}

TEST_F(OpenSequence, ClosingSendsStopEvenWhenClearingTheHaltsFails) {
    ASSERT_EQ(opendev(), 0);
    // Discards what the opening recorded, so that the comparison below covers the closing alone.
    fake::forget();
    fake::failhalt(LIBUSB_ERROR_PIPE);
    closedev();
    EXPECT_EQ(fake::wire(), "clear halt 03 -> ERROR_PIPE\n"
                            "clear halt 82 -> ERROR_PIPE\n"
                            "out 03 [74 b6 b6 6b] 2000ms\n"
                            "in 82 4096 2000ms\n"
                            "close\n"
                            "exit\n");
    EXPECT_EQ(fake::leftopen(), "");
}

} // namespace
