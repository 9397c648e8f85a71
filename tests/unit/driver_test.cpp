// Whole runs of the program against the scripted camera: the acquisition
// loop, progress lines, the summary and the commands sent on the way.
#include "fake_camera.h"

#include <libusb.h>

#include <gtest/gtest.h>

namespace {

// The clock starts at 0, so with instant commands the start tick is 1100:
// after the pauses of 100, 300 and 700 ms.
constexpr uint32_t START = 1100;

const char FFC0[] = "out 03 [72 b6 b6 6b 00 00 00 00] 2000ms";
const char FFC1[] = "out 03 [72 b6 b6 6b 01 00 00 00] 2000ms";

const char STARTUP_COMMANDS[] = "@0 out 03 [6b b6 b6 6b] 2000ms\n"
                                "@0 out 03 [6c b6 b6 6b] 2000ms\n"
                                "@0 out 03 [6f b6 b6 6b] 2000ms\n"
                                "@0 out 03 [72 b6 b6 6b 00 00 00 00] 2000ms\n"
                                "@100 out 03 [72 b6 b6 6b 00 00 00 00] 2000ms\n"
                                "@400 out 03 [73 b6 b6 6b] 2000ms\n";

std::string at(uint32_t tick, const char *line) {
    return "@" + std::to_string(tick) + " " + line + "\n";
}

std::string tail(const std::string &text, size_t bytes) {
    return text.size() < bytes ? text : text.substr(text.size() - bytes);
}

// Every call from the first stream read on, stamped.
std::string sincestart() {
    const std::string wire = fake::wire(true, true);
    size_t first = wire.find("@" + std::to_string(START) + " in 81");
    return first == std::string::npos ? "(no stream read)\n" + wire : wire.substr(first);
}

fake::transfer quiet(int size, uint32_t ms) {
    fake::transfer t = fake::headerpacket(0, 0, size);
    t.ms = ms;
    return t;
}

class TestDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::reset();
    }
};

// Nine type-1 frames, then type-0 frames 30 ms apart, with the stream going
// quiet for 12 s after the 500th: the cadence, two stall kicks, progress
// lines 5 s apart, and the end on the 1400th type-0 frame.
TEST_F(TestDriver, CompleteRunWithAStallPrintsAndSendsExactly) {
    fake::frames(1, 9, 1);
    fake::frames(10, 491, 0);
    fake::timeouts(60);
    fake::frames(501, 909, 0);
    fake::frames(5000, 3, 0); // never read: the run is over

    EXPECT_EQ(fake::run(), 0);
    EXPECT_EQ(fake::out(),
              "VOBREL FFC cadence test (want 1400 frames)\n"
              "  frame 10: FFC(1) sent -> type=0 mode\n"
              "  t=   5.0s frames=167 (type0=158 type1=9) fps=31.5\n"
              "  t=  10.0s frames=334 (type0=325 type1=9) fps=32.4\n"
              "  [stall watchdog] FFC(1) sent (1)\n"
              "  [stall watchdog] FFC(1) sent (2)\n"
              "  t=  27.0s frames=501 (type0=492 type1=9) fps=18.2\n"
              "  t=  32.0s frames=668 (type0=659 type1=9) fps=20.6\n"
              "  t=  37.0s frames=835 (type0=826 type1=9) fps=22.3\n"
              "  t=  42.1s frames=1002 (type0=993 type1=9) fps=23.6\n"
              "  t=  47.1s frames=1169 (type0=1160 type1=9) fps=24.6\n"
              "  t=  52.1s frames=1336 (type0=1327 type1=9) fps=25.5\n"
              "\n"
              "DONE: 1409 frames in 54.3s (fps=26.0) type0=1400 type1=9 stall_wakes=2\n"
              "PASS: type=0 stream >= 1000 frames\n");
    // Frame k of the first 500 is accepted at START + 30k; the quiet spell
    // runs 15000..27000 ms after START, with kicks at 18200 and 23400 (read
    // errors 200 ms apart, more than 3000 ms quiet and 5000 ms apart); frame
    // 500 + n comes at START + 27000 + 30n.
    EXPECT_EQ(fake::commands(),
              STARTUP_COMMANDS + at(START + 300, FFC1) + // frame 10
                  at(START + 12300, FFC0) +              // frame 410
                  at(START + 12570, FFC1) +              // frame 419
                  at(START + 18200, FFC1) +              // kick 1
                  at(START + 23400, FFC1) +              // kick 2
                  at(START + 27000 + 30 * 319, FFC0) +   // frame 819
                  at(START + 27000 + 30 * 328, FFC1) +   // frame 828
                  at(START + 27000 + 30 * 728, FFC0) +   // frame 1228
                  at(START + 27000 + 30 * 737, FFC1) +   // frame 1237
                  at(START + 27000 + 30 * 909 + 300, "out 03 [74 b6 b6 6b] 2000ms"));
    const std::string closing = "> PASS: type=0 stream >= 1000 frames\n"
                                "pause 300\n"
                                "clear halt 03\n"
                                "clear halt 82\n"
                                "out 03 [74 b6 b6 6b] 2000ms\n"
                                "in 82 4096 2000ms\n"
                                "close\n"
                                "exit\n";
    EXPECT_EQ(tail(fake::wire(), closing.size()), closing);
    EXPECT_EQ(fake::streamleft(), 6u);
    EXPECT_EQ(fake::leftopen(), "");
}
TEST_F(TestDriver, ProgressIsDueAtExactly5000msAlsoAcrossATickWrap) {
    // The counter wraps 1900 ms into the run.
    fake::setclock(0xFFFFFFFFu - 2999u);
    fake::frames(1, 250, 0, 50);
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), "VOBREL FFC cadence test (want 1400 frames)\n"
                           "  frame 10: FFC(1) sent -> type=0 mode\n"
                           "  t=   5.0s frames=100 (type0=100 type1=0) fps=20.0\n"
                           "  t=  10.0s frames=200 (type0=200 type1=0) fps=20.0\n");
}

TEST_F(TestDriver, SwitchFrameSkipsADueProgressLineAndTheNextFramePrintsIt) {
    fake::frames(1, 9, 1, 10);
    // 5200 ms of packets too short to be headers: no frame, no read error,
    // so no progress line and no kick.
    for (int i = 0; i < 26; i++)
        fake::stream(quiet(27, 200));
    fake::frames(10, 2, 0, 10);
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), "VOBREL FFC cadence test (want 1400 frames)\n"
                           "  frame 10: FFC(1) sent -> type=0 mode\n"
                           "  t=   5.3s frames=11 (type0=2 type1=9) fps=0.4\n");
    EXPECT_EQ(fake::commands(), STARTUP_COMMANDS + at(START + 5300, FFC1));
}

// The same from a clock that starts at 0 and from one whose counter wraps
// 1900 ms into the run: the seconds are the tick's difference either way.
TEST_F(TestDriver, ProgressDueOnTheLastFrameComesBeforeTheSummary) {
    for (uint32_t clock : {0u, 0xFFFFFFFFu - 2999u}) {
        SCOPED_TRACE(clock);
        fake::reset();
        fake::setclock(clock);
        fake::frames(1, 1400, 0, 25); // the 1400th at exactly 35000 ms
        EXPECT_EQ(fake::run(), 0);
        const std::string end =
            "  t=  35.0s frames=1400 (type0=1400 type1=0) fps=40.0\n"
            "\n"
            "DONE: 1400 frames in 35.0s (fps=40.0) type0=1400 type1=0 stall_wakes=0\n"
            "PASS: type=0 stream >= 1000 frames\n";
        EXPECT_EQ(tail(fake::out(), end.size()), end);
    }
}

// A frame whose cadence command takes 4000 ms: the progress check sees the
// time after the command, the watchdog the time of the frame.
TEST_F(TestDriver, CommandTimeCountsForProgressButNotForTheLastGoodTick) {
    for (int i = 0; i < 7; i++) { // start-up and frame 10
        fake::queuewrite({});
        fake::queuereply({});
    }
    fake::queuewrite(fake::ending(0, 0, 2000)); // FFC(0) on frame 410, at START + 12300
    fake::queuereply(fake::ending(0, 4, 2000));
    fake::frames(1, 410, 0);
    fake::timeouts(1);
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), "VOBREL FFC cadence test (want 1400 frames)\n"
                           "  frame 10: FFC(1) sent -> type=0 mode\n"
                           "  t=   5.0s frames=167 (type0=167 type1=0) fps=33.3\n"
                           "  t=  10.0s frames=334 (type0=334 type1=0) fps=33.3\n"
                           "  t=  16.3s frames=410 (type0=410 type1=0) fps=25.2\n"
                           "  [stall watchdog] FFC(1) sent (1)\n");
    // The read error ends 4200 ms after frame 410 but only 200 ms after its command.
    EXPECT_EQ(fake::commands(), STARTUP_COMMANDS + at(START + 300, FFC1) + at(START + 12300, FFC0) +
                                    at(START + 16500, FFC1));
}

// The stream goes quiet four frames into the nine that follow the FFC(0) of
// frame 410, long enough for one kick. The kick is an FFC(1) of its own: the
// cadence's FFC(1) still comes on frame 419, its cycle goes on from there,
// and the kick shows in the summary as a stall wake and nothing else.
TEST_F(TestDriver, KickWhileTheCadenceAwaitsItsFfc1LeavesTheCadenceAlone) {
    fake::frames(1, 414, 0);
    fake::timeouts(16); // 200 ms each; the 16th ends 3200 ms after frame 414
    fake::frames(415, 986, 0);
    EXPECT_EQ(fake::run(), 0);
    EXPECT_EQ(fake::out(),
              "VOBREL FFC cadence test (want 1400 frames)\n"
              "  frame 10: FFC(1) sent -> type=0 mode\n"
              "  t=   5.0s frames=167 (type0=167 type1=0) fps=33.3\n"
              "  t=  10.0s frames=334 (type0=334 type1=0) fps=33.3\n"
              "  [stall watchdog] FFC(1) sent (1)\n"
              "  t=  15.7s frames=415 (type0=415 type1=0) fps=26.5\n"
              "  t=  20.7s frames=582 (type0=582 type1=0) fps=28.2\n"
              "  t=  25.7s frames=749 (type0=749 type1=0) fps=29.2\n"
              "  t=  30.7s frames=916 (type0=916 type1=0) fps=29.9\n"
              "  t=  35.7s frames=1083 (type0=1083 type1=0) fps=30.3\n"
              "  t=  40.7s frames=1250 (type0=1250 type1=0) fps=30.7\n"
              "\n"
              "DONE: 1400 frames in 45.2s (fps=31.0) type0=1400 type1=0 stall_wakes=1\n"
              "PASS: type=0 stream >= 1000 frames\n");
    // Frame k of the first 414 is accepted at START + 30k; the kick comes at
    // START + 15620, and frame 414 + n at START + 15620 + 30n.
    const uint32_t back = START + 15620;
    EXPECT_EQ(fake::commands(), STARTUP_COMMANDS + at(START + 300, FFC1) + // frame 10
                                    at(START + 12300, FFC0) +              // frame 410
                                    at(back, FFC1) +                       // the kick
                                    at(back + 30 * 5, FFC1) +              // frame 419
                                    at(back + 30 * 405, FFC0) +            // frame 819
                                    at(back + 30 * 414, FFC1) +            // frame 828
                                    at(back + 30 * 814, FFC0) +            // frame 1228
                                    at(back + 30 * 823, FFC1) +            // frame 1237
                                    at(back + 30 * 986 + 300, "out 03 [74 b6 b6 6b] 2000ms"));
}

// The camera sends type 1 until the FFC(1) of frame 10 has been taken, and
// again after each FFC(0) until its FFC(1): the cadence counts those frames
// like any other, so its commands go out on the frames of an all type-0 run.
TEST_F(TestDriver, Type1FramesCountTowardsTheCadence) {
    fake::frames(1, 10, 1);
    for (uint32_t ffc0 = 410; ffc0 <= 1228; ffc0 += 409) {
        fake::frames(ffc0 - 399, 400, 0);
        fake::frames(ffc0 + 1, 9, 1); // up to and with the frame of the FFC(1)
    }
    fake::frames(1238, 200, 0); // the 1400th type-0 frame is frame 1437
    EXPECT_EQ(fake::run(), 0);
    EXPECT_EQ(fake::out(),
              "VOBREL FFC cadence test (want 1400 frames)\n"
              "  frame 10: FFC(1) sent -> type=0 mode\n"
              "  t=   5.0s frames=167 (type0=157 type1=10) fps=31.3\n"
              "  t=  10.0s frames=334 (type0=324 type1=10) fps=32.3\n"
              "  t=  15.0s frames=501 (type0=482 type1=19) fps=32.1\n"
              "  t=  20.0s frames=668 (type0=649 type1=19) fps=32.4\n"
              "  t=  25.1s frames=835 (type0=807 type1=28) fps=32.2\n"
              "  t=  30.1s frames=1002 (type0=974 type1=28) fps=32.4\n"
              "  t=  35.1s frames=1169 (type0=1141 type1=28) fps=32.5\n"
              "  t=  40.1s frames=1336 (type0=1299 type1=37) fps=32.4\n"
              "\n"
              "DONE: 1437 frames in 43.1s (fps=33.3) type0=1400 type1=37 stall_wakes=0\n"
              "PASS: type=0 stream >= 1000 frames\n");
    // Frame k is accepted at START + 30k.
    EXPECT_EQ(fake::commands(), STARTUP_COMMANDS + at(START + 30 * 10, FFC1) +
                                    at(START + 30 * 410, FFC0) + at(START + 30 * 419, FFC1) +
                                    at(START + 30 * 819, FFC0) + at(START + 30 * 828, FFC1) +
                                    at(START + 30 * 1228, FFC0) + at(START + 30 * 1237, FFC1) +
                                    at(START + 30 * 1437 + 300, "out 03 [74 b6 b6 6b] 2000ms"));
}

// A camera that never takes the FFC(1) streams type 1 only. Each accepted
// frame restarts the watchdog's quiet time, whatever its type: after the
// last of 300 type-1 frames the stream is quiet for exactly 3000 ms (15 read
// timeouts), not over it, so no kick goes out.
TEST_F(TestDriver, Type1FramesRestartTheWatchdogsQuietTime) {
    fake::frames(1, 300, 1);
    fake::timeouts(15);
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), "VOBREL FFC cadence test (want 1400 frames)\n"
                           "  frame 10: FFC(1) sent -> type=0 mode\n"
                           "  t=   5.0s frames=167 (type0=0 type1=167) fps=0.0\n");
    EXPECT_EQ(fake::commands(), STARTUP_COMMANDS + at(START + 30 * 10, FFC1));
    EXPECT_EQ(fake::clock(), START + 30 * 300 + 15 * 200);
}

// The FFC(0) of frame 410 takes 4000 ms and the progress line on that frame
// is printed after it, at 16.3 s: the next line is due 5000 ms after that,
// not 5000 ms after the frame arrived at 12.3 s.
TEST_F(TestDriver, ProgressAfterASlowCommandIsDue5000msAfterItsLine) {
    for (int i = 0; i < 7; i++) { // start-up and frame 10
        fake::queuewrite({});
        fake::queuereply({});
    }
    fake::queuewrite(fake::ending(0, 0, 2000)); // FFC(0) on frame 410, at START + 12300
    fake::queuereply(fake::ending(0, 4, 2000));
    fake::frames(1, 760, 0);
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), "VOBREL FFC cadence test (want 1400 frames)\n"
                           "  frame 10: FFC(1) sent -> type=0 mode\n"
                           "  t=   5.0s frames=167 (type0=167 type1=0) fps=33.3\n"
                           "  t=  10.0s frames=334 (type0=334 type1=0) fps=33.3\n"
                           "  t=  16.3s frames=410 (type0=410 type1=0) fps=25.2\n"
                           "  t=  21.3s frames=577 (type0=577 type1=0) fps=27.1\n"
                           "  t=  26.3s frames=744 (type0=744 type1=0) fps=28.3\n");
    // Frame 410 + n is accepted at START + 16300 + 30n.
    EXPECT_EQ(fake::commands(), STARTUP_COMMANDS + at(START + 300, FFC1) + at(START + 12300, FFC0) +
                                    at(START + 16300 + 30 * 9, FFC1));
}

// The frame that completes the run sends FFC(0), whose reply takes 1900 ms:
// the summary's time, and so its fps, run to after that reply.
TEST_F(TestDriver, SummaryTimeIncludesTheLastFramesCommand) {
    for (int i = 0; i < 13; i++) // start-up and the cadence up to frame 1237
        fake::queuereply(fake::ending(0, 4));
    fake::queuereply(fake::ending(0, 4, 1900));
    // 237 type-1 frames first, so that the 1400th type-0 frame is frame 1637,
    // which sends FFC(0).
    fake::frames(1, 237, 1);
    fake::frames(238, 1400, 0);
    EXPECT_EQ(fake::run(), 0);
    const std::string end =
        "  t=  45.1s frames=1503 (type0=1266 type1=237) fps=28.1\n"
        "  t=  51.0s frames=1637 (type0=1400 type1=237) fps=27.4\n"
        "\n"
        "DONE: 1637 frames in 51.0s (fps=32.1) type0=1400 type1=237 stall_wakes=0\n"
        "PASS: type=0 stream >= 1000 frames\n";
    EXPECT_EQ(tail(fake::out(), end.size()), end);
    // Frame k is accepted at START + 30k.
    EXPECT_EQ(fake::commands(),
              STARTUP_COMMANDS + at(START + 30 * 10, FFC1) + at(START + 30 * 410, FFC0) +
                  at(START + 30 * 419, FFC1) + at(START + 30 * 819, FFC0) +
                  at(START + 30 * 828, FFC1) + at(START + 30 * 1228, FFC0) +
                  at(START + 30 * 1237, FFC1) + at(START + 30 * 1637, FFC0) +
                  at(START + 30 * 1637 + 1900 + 300, "out 03 [74 b6 b6 6b] 2000ms"));
}

TEST_F(TestDriver, RejectedFramesCountForNothing) {
    // Before each of the first ten good frames, one that the reader turns down.
    for (uint32_t id = 1; id <= 10; id++) {
        fake::transfer wrongmagic;
        wrongmagic.data = fake::header(100 + id, 0, 64, 0x1BB1B11C);
        switch (id % 4) {
        case 0: // a repeat of the previous good header
            fake::stream(fake::headerpacket(id - 1, 0));
            break;
        case 1:
            fake::stream(wrongmagic);
            break;
        case 2: // short payload
            fake::stream(fake::headerpacket(100 + id, 0));
            fake::stream(fake::payloadpacket(38399, 0, 0));
            break;
        case 3: // payload cut off by a timeout, which takes its 200 ms; a
                // transfer whose buffer filled would have ended without one,
                // and the emulated xHCI and EHCI hand nothing over with it
            fake::stream(fake::headerpacket(100 + id, 0));
            fake::stream(fake::payloadpacket(0, LIBUSB_ERROR_TIMEOUT, 0));
            break;
        }
        fake::frame(id, 0);
    }
    fake::frames(11, 157, 0);
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), "VOBREL FFC cadence test (want 1400 frames)\n"
                           "  frame 10: FFC(1) sent -> type=0 mode\n"
                           "  t=   5.0s frames=154 (type0=154 type1=0) fps=30.7\n");
    EXPECT_EQ(fake::commands(), STARTUP_COMMANDS + at(START + 300 + 2 * 200, FFC1));
}

TEST_F(TestDriver, UnpluggedCameraIsPolledAtTheStreamTimeoutAndKicked) {
    fake::unplug(60); // every read fails at once
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), "VOBREL FFC cadence test (want 1400 frames)\n"
                           "  [stall watchdog] FFC(1) sent (1)\n"
                           "  [stall watchdog] FFC(1) sent (2)\n");
    const char kick[] = "out 03 [72 b6 b6 6b 01 00 00 00] 2000ms -> ERROR_NO_DEVICE";
    EXPECT_EQ(fake::commands(),
              STARTUP_COMMANDS + at(START + 5200, kick) + at(START + 10400, kick));
    EXPECT_EQ(fake::clock(), START + 60 * 200);
}

TEST_F(TestDriver, HaltedStreamIsPolledAtTheStreamTimeoutAndKicked) {
    for (int i = 0; i < 60; i++) // 0x81 halted: every read fails at once
        fake::stream(fake::ending(LIBUSB_ERROR_PIPE));
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), "VOBREL FFC cadence test (want 1400 frames)\n"
                           "  [stall watchdog] FFC(1) sent (1)\n"
                           "  [stall watchdog] FFC(1) sent (2)\n");
    // The command channel still works; the halt is left as it is.
    EXPECT_EQ(fake::commands(),
              STARTUP_COMMANDS + at(START + 5200, FFC1) + at(START + 10400, FFC1));
    EXPECT_EQ(fake::wire().find("clear halt"), std::string::npos);
    EXPECT_EQ(fake::clock(), START + 60 * 200);
}

// What the loop does after a header read that fails before 28 bytes arrive:
// a timeout has taken the stream's 200 ms; any other error comes back at
// once and the loop pauses 200 ms after the watchdog step.
struct headerfailure {
    int rc;
    const char *name; // as the transcript shows it
    int size;         // bytes delivered with the error
    bool pauses;
};

std::ostream &operator<<(std::ostream &os, const headerfailure &c) {
    return os << c.name << " after " << c.size << " bytes";
}

class HeaderFailure : public ::testing::TestWithParam<headerfailure> {
  protected:
    void SetUp() override {
        fake::reset();
    }
};

TEST_P(HeaderFailure, PausesUnlessItTimedOut) {
    const headerfailure &c = GetParam();
    fake::transfer read = fake::headerpacket(1, 0, c.size);
    read.rc = c.rc;
    read.ms = c.pauses ? 0 : fake::TAKES_TIMEOUT;
    // 27 reads of 200 ms each, with or without the pause.
    for (int i = 0; i < 27; i++)
        fake::stream(read);
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out(), "VOBREL FFC cadence test (want 1400 frames)\n"
                           "  [stall watchdog] FFC(1) sent (1)\n");

    std::string want;
    const std::string got = std::string(" -> ") + c.name + " " + std::to_string(c.size);
    for (uint32_t i = 0; i < 27; i++) {
        uint32_t t = START + 200 * i;
        want += at(t, ("in 81 64 200ms" + got).c_str());
        // The kick is due 5200 ms into the run: after a timed-out read that
        // ends then, or after a failed one that starts then.
        const uint32_t kick = START + 5200;
        if (t + (c.pauses ? 0 : 200) == kick)
            want += at(kick, FFC1) + at(kick, "in 82 4096 2000ms") +
                    at(kick, ">   [stall watchdog] FFC(1) sent (1)");
        if (c.pauses)
            want += at(t, "pause 200");
    }
    EXPECT_EQ(sincestart(), want);
    EXPECT_EQ(fake::clock(), START + 27 * 200);
}

INSTANTIATE_TEST_SUITE_P(
    Loop, HeaderFailure,
    ::testing::Values(headerfailure{LIBUSB_ERROR_TIMEOUT, "ERROR_TIMEOUT", 0, false},
                      headerfailure{LIBUSB_ERROR_TIMEOUT, "ERROR_TIMEOUT", 27, false},
                      headerfailure{LIBUSB_ERROR_PIPE, "ERROR_PIPE", 0, true},
                      headerfailure{LIBUSB_ERROR_PIPE, "ERROR_PIPE", 27, true},
                      headerfailure{LIBUSB_ERROR_IO, "ERROR_IO", 0, true},
                      headerfailure{LIBUSB_ERROR_OVERFLOW, "ERROR_OVERFLOW", 0, true},
                      headerfailure{LIBUSB_ERROR_NO_DEVICE, "ERROR_NO_DEVICE", 0, true},
                      headerfailure{LIBUSB_ERROR_INTERRUPTED, "rc -10", 0, true},
                      headerfailure{LIBUSB_ERROR_OTHER, "ERROR_OTHER", 0, true}),
    [](const ::testing::TestParamInfo<headerfailure> &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (ch == ' ' || ch == '-')
                ch = '_';
        return name + "_after_" + std::to_string(info.param.size);
    });

// Failures once a header has arrived are nothing to the loop: no watchdog
// step and no pause, even after the camera is gone.
TEST_F(TestDriver, FailuresAfterAHeaderTakeNoPause) {
    fake::transfer halted = fake::headerpacket(1, 0, 64);
    halted.rc = LIBUSB_ERROR_PIPE;
    fake::stream(halted);
    fake::stream(fake::payloadpacket(0, LIBUSB_ERROR_PIPE, 0));
    fake::transfer gone = fake::headerpacket(2, 0, 28);
    gone.rc = LIBUSB_ERROR_NO_DEVICE;
    fake::stream(gone);
    fake::stream(fake::payloadpacket(0, LIBUSB_ERROR_NO_DEVICE, 0));
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(sincestart(), at(START, "in 81 64 200ms -> ERROR_PIPE 64") +
                                at(START, "in 81 40000 200ms -> ERROR_PIPE 0") +
                                at(START, "in 81 64 200ms -> ERROR_NO_DEVICE 28") +
                                at(START, "in 81 40000 200ms -> ERROR_NO_DEVICE 0"));
}

TEST_F(TestDriver, WithoutType0FramesTheRunGoesOn) {
    fake::frames(1, 3000, 1);
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    EXPECT_EQ(fake::out().find("DONE"), std::string::npos);
    EXPECT_EQ(fake::streamleft(), 0u);
}

} // namespace
