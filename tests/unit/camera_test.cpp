// The camera's behaviour, driven directly: commands, replies, the stream's
// exact bytes, the frame types, the rate and every fault.
#include <gtest/gtest.h>

#include <string>

#include "camera.h"

using bytes = std::vector<uint8_t>;

// The camera's clock counts microseconds, so times in the tests are written as milliseconds times
// MS.
constexpr uint64_t MS = 1000;

// A command packet: the word alone, or (len 8) with its argument.
static bytes packet(uint32_t word, uint8_t arg = 0, size_t len = VOBREL_CMD_LEN_WORD) {
    // The buffer starts at the longer length so that vobrel_put_command has room for the argument;
    // the resize then cuts the argument off a packet that is the word alone.
    bytes p(VOBREL_CMD_LEN_ARG);
    vobrel_put_command(p.data(), word, arg);
    p.resize(len);
    return p;
}

// Gives back the transfer's status: 0 when the camera takes the command, USB_STATUS_STALL when it
// refuses it. Tests that don't depend on time leave now at 0.
static int32_t send(camera *cam, uint32_t word, uint64_t now = 0) {
    bytes p = packet(word);
    return camera_command(cam, p.data(), p.size(), now);
}

// Argument 1 makes the headers that follow type 0, and argument 0 makes them type 1 again.
static int32_t send_ffc(camera *cam, uint8_t arg, uint64_t now = 0) {
    bytes p = packet(VOBREL_CMD_FFC, arg, VOBREL_CMD_LEN_ARG);
    return camera_command(cam, p.data(), p.size(), now);
}

// What the program's reader would see of one attempt: the header transfer
// and, for a good magic and a new id, the payload transfer. Each transfer is
// written as H or P, its length, and its status when not 0; "-" for nothing.
struct reader {
    // Frame ids count from 1, so this start value makes the first header count as new.
    uint32_t prev_id = 0xFFFFFFFF;
};

// Both transfers are asked for at the same time now. For example, "H64 id2 t1 P38399" is a 64-byte
// header with id 2 and type 1, then a payload one byte short, both with status 0.
static std::string attempt(camera *cam, reader *r, uint64_t now) {
    bytes data;
    int32_t status = 0;
    if (!camera_stream(cam, now, VOBREL_HEADER_SIZE, &data, &status))
        return "-";
    std::string t = "H" + std::to_string(data.size());
    if (status)
        t += "/" + std::to_string(status);
    // The fields below are read at fixed offsets, so a header too short to hold them must end the
    // attempt here.
    if (data.size() < VOBREL_HEADER_MIN)
        return t;
    uint32_t magic = vobrel_get_u32(&data[VOBREL_MAGIC_OFFSET]);
    uint32_t id = vobrel_get_u32(&data[VOBREL_ID_OFFSET]);
    t += " id" + std::to_string(id) + " t" + std::to_string(data[VOBREL_TYPE_OFFSET]);
    // This returns before prev_id is set, so the id of a header with a bad magic is not remembered
    // as seen.
    if (magic != VOBREL_FRAME_MAGIC) {
        t += " badmagic";
        return t;
    }
    if (id == r->prev_id)
        return t;
    r->prev_id = id;
    // The payload overwrites data and status, which is why the header's fields went into t and
    // prev_id first.
    if (!camera_stream(cam, now, VOBREL_PAYLOAD_READ, &data, &status))
        return t + " P-";
    t += " P" + std::to_string(data.size());
    if (status)
        t += "/" + std::to_string(status);
    return t;
}

// Each call starts with a new reader, so a repeated id is noticed only within one call. The clock
// stands still at now for all n attempts.
static std::vector<std::string> attempts(camera *cam, int n, uint64_t now = 0) {
    reader r;
    std::vector<std::string> got;
    for (int i = 0; i < n; i++)
        got.push_back(attempt(cam, &r, now));
    return got;
}

// Clears what START left in the log and the reply buffer, so a test compares only its own lines
// and replies. START is still the first command the camera has seen, which matters to faults that
// count commands; the tests of those call camera_init themselves.
static camera started(const camera_faults &faults = {}, uint32_t rate = 0) {
    camera cam;
    camera_init(&cam, faults, rate);
    send(&cam, VOBREL_CMD_START);
    cam.log.clear();
    cam.replies.clear();
    return cam;
}

TEST(Camera, EachCommandIsLoggedAndRepliedTo) {
    camera cam;
    camera_init(&cam, {}, 0);
    EXPECT_EQ(send(&cam, VOBREL_CMD_66B), 0);
    EXPECT_EQ(send_ffc(&cam, 1), 0);
    // Six bytes match neither command length. The packet is still accepted: its first four bytes,
    // read little-endian, give the word 6bb6b66b, and the log shows no argument.
    bytes odd = {0x6B, 0xB6, 0xB6, 0x6B, 1, 2};
    EXPECT_EQ(camera_command(&cam, odd.data(), odd.size(), 0), 0);
    EXPECT_EQ(cam.log, "cmd 6bb6b66b len 4 sent 0 good 0\n"
                       "cmd 6bb6b672 len 8 arg 1 sent 0 good 0\n"
                       "cmd 6bb6b66b len 6 sent 0 good 0\n");
    // Replies come back in the order of the commands, and the reply to a word-only command is the
    // same four bytes.
    bytes reply;
    ASSERT_TRUE(camera_reply(&cam, 4096, &reply));
    EXPECT_EQ(reply, packet(VOBREL_CMD_66B));
    // A short read uses up the whole reply: the rest of the FFC reply is gone, the next read gets
    // the odd packet's, and the one after finds nothing.
    ASSERT_TRUE(camera_reply(&cam, 2, &reply)); // never more than asked for
    EXPECT_EQ(reply, (bytes{0x72, 0xB6}));
    ASSERT_TRUE(camera_reply(&cam, 4096, &reply));
    EXPECT_FALSE(camera_reply(&cam, 4096, &reply));
}

TEST(Camera, NothingIsStreamedBeforeStartOrAfterStop) {
    camera cam;
    camera_init(&cam, {}, 0);
    EXPECT_EQ(attempts(&cam, 1), std::vector<std::string>{"-"});
    send(&cam, VOBREL_CMD_START);
    EXPECT_EQ(attempts(&cam, 1), std::vector<std::string>{"H64 id1 t1 P38400"});
    send(&cam, VOBREL_CMD_STOP);
    EXPECT_EQ(attempts(&cam, 1), std::vector<std::string>{"-"});
    // A new START carries on the numbering, so the next frame is id 2 and not 1 again.
    send(&cam, VOBREL_CMD_START);
    EXPECT_EQ(attempts(&cam, 1), std::vector<std::string>{"H64 id2 t1 P38400"});
}

TEST(Camera, HeaderAndPayloadBytes) {
    camera cam = started();
    bytes header;
    // Starts at a wrong value, so the check for 0 below proves that camera_stream sets it.
    int32_t status = 1;
    ASSERT_TRUE(camera_stream(&cam, 0, 64, &header, &status));
    // Apart from the magic, only two bytes are not zero: the id and the type, both 1 for the first
    // frame.
    bytes want(64, 0);
    want[0] = 0x1B, want[1] = 0xB1, want[2] = 0xB1, want[3] = 0x1B;
    want[4] = 1;
    want[12] = 1;
    EXPECT_EQ(header, want);
    EXPECT_EQ(status, 0);
    bytes payload;
    // Asks for more than a payload holds; the transfer ends with the frame's 38400 bytes and does
    // not run on into the next header.
    ASSERT_TRUE(camera_stream(&cam, 0, 40000, &payload, &status));
    EXPECT_EQ(payload, bytes(38400, 0));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cam.sent, 1u);
    EXPECT_EQ(cam.good, 1u);
}

TEST(Camera, SmallTransfersTakeAFrameInPieces) {
    camera cam = started();
    bytes data;
    int32_t status = 0;
    std::vector<size_t> sizes;
    // The sent count rises only when the payload's last byte is taken, so the loop ends with the
    // piece that completes frame 1: 16384 + 16384 + 5632 = 38400.
    while (cam.sent == 0 && camera_stream(&cam, 0, 16384, &data, &status))
        sizes.push_back(data.size());
    // The header ends its transfer early; the payload fills two and ends a third.
    EXPECT_EQ(sizes, (std::vector<size_t>{64, 16384, 16384, 5632}));
    EXPECT_EQ(cam.good, 1u);
}

TEST(Camera, FfcSwitchesTheTypeOfTheNextHeader) {
    camera cam = started();
    reader r;
    EXPECT_EQ(attempt(&cam, &r, 0), "H64 id1 t1 P38400");
    send_ffc(&cam, 1);
    EXPECT_EQ(attempt(&cam, &r, 0), "H64 id2 t0 P38400");
    bytes header;
    int32_t status;
    // Frame 3 is read by hand, because attempt leaves no gap between header and payload for a
    // command.
    ASSERT_TRUE(camera_stream(&cam, 0, 64, &header, &status));
    send_ffc(&cam, 0); // between header and payload: frame 3 stays type 0
    bytes payload;
    ASSERT_TRUE(camera_stream(&cam, 0, 40000, &payload, &status));
    EXPECT_EQ(payload.size(), 38400u);
    EXPECT_EQ(attempt(&cam, &r, 0), "H64 id4 t1 P38400");
    camera_end(&cam);
    // Frames 1 and 4 were type 1, frames 2 and 3 type 0. The substr skips the lines the FFC
    // commands logged.
    EXPECT_EQ(cam.log.substr(cam.log.find("end")), "end sent 4 good 4 type0 2 type1 2\n");
}

TEST(Camera, RateHoldsBackOnlyTheHeaders) {
    camera cam;
    camera_init(&cam, {}, 25);
    // The time of START matters here: the first header is due at once, and at 25 frames a second
    // the next ones follow 40 ms apart.
    send(&cam, VOBREL_CMD_START, 1000 * MS);
    reader r;
    EXPECT_EQ(attempt(&cam, &r, 1000 * MS), "H64 id1 t1 P38400");
    EXPECT_EQ(attempt(&cam, &r, 1039 * MS), "-");
    // While a header is held back, camera_next_event gives the time it falls due, so a caller
    // knows how long to wait.
    EXPECT_EQ(camera_next_event(&cam, 1039 * MS), 1040 * MS);
    EXPECT_EQ(attempt(&cam, &r, 1040 * MS), "H64 id2 t1 P38400");
    // A host a little late keeps the schedule; one late by frames restarts it.
    EXPECT_EQ(attempt(&cam, &r, 1085 * MS), "H64 id3 t1 P38400");
    // Frame 3 was due at 1080 and taken at 1085, yet frame 4 stays due at 1120 and not 1125.
    EXPECT_EQ(attempt(&cam, &r, 1119 * MS), "-");
    EXPECT_EQ(attempt(&cam, &r, 1120 * MS), "H64 id4 t1 P38400");
    EXPECT_EQ(attempt(&cam, &r, 1500 * MS), "H64 id5 t1 P38400");
    // Frame 5 was due at 1160 but taken at 1500. The missed frames are not made up in a burst: the
    // next is due 40 ms after 1500.
    EXPECT_EQ(attempt(&cam, &r, 1539 * MS), "-");
    EXPECT_EQ(attempt(&cam, &r, 1540 * MS), "H64 id6 t1 P38400");
}

// One row of the fault table. The length of seen sets how many attempts are made; sent counts the
// spoiled frames too, good only the intact ones.
struct fault_case {
    const char *what;
    camera_faults faults;
    std::vector<std::string> seen;
    uint32_t sent;
    uint32_t good;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const fault_case &c, std::ostream *os) {
    *os << c.what;
}

class CameraFault : public ::testing::TestWithParam<fault_case> {};

TEST_P(CameraFault, StreamAsTheReaderSeesIt) {
    const fault_case &c = GetParam();
    camera cam = started(c.faults);
    EXPECT_EQ(attempts(&cam, static_cast<int>(c.seen.size())), c.seen);
    EXPECT_EQ(cam.sent, c.sent);
    EXPECT_EQ(cam.good, c.good);
}

// The pointer to member picks which fault to set. The other fields stay 0, which leaves those
// faults off, and k counts from 1.
static camera_faults fault(uint32_t camera_faults::*field, uint32_t k) {
    camera_faults f = {};
    f.*field = k;
    return f;
}

// A repeated header adds no frame: three attempts give sent 2. A frame with a bad magic counts as
// sent though its payload is never asked for, and the next attempt already finds id 3. With
// disconnect, frame 2 still arrives whole before the stream ends. Each case's name becomes part of
// a test name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, CameraFault,
    ::testing::Values(fault_case{"none", {}, {"H64 id1 t1 P38400", "H64 id2 t1 P38400"}, 2, 2},
                      fault_case{"repeat_header",
                                 fault(&camera_faults::repeat_header_at, 1),
                                 {"H64 id1 t1 P38400", "H64 id1 t1", "H64 id2 t1 P38400"},
                                 2,
                                 2},
                      // Only the header of frame K comes twice, not those after it.
                      fault_case{"repeat_header_later",
                                 fault(&camera_faults::repeat_header_at, 2),
                                 {"H64 id1 t1 P38400", "H64 id2 t1 P38400", "H64 id2 t1",
                                  "H64 id3 t1 P38400", "H64 id4 t1 P38400"},
                                 4,
                                 4},
                      fault_case{"bad_magic",
                                 fault(&camera_faults::bad_magic_at, 2),
                                 {"H64 id1 t1 P38400", "H64 id2 t1 badmagic", "H64 id3 t1 P38400"},
                                 3,
                                 2},
                      fault_case{"short_payload",
                                 fault(&camera_faults::short_payload_at, 2),
                                 {"H64 id1 t1 P38400", "H64 id2 t1 P38399", "H64 id3 t1 P38400"},
                                 3,
                                 2},
                      fault_case{
                          "cut_payload",
                          fault(&camera_faults::cut_payload_at, 2),
                          {"H64 id1 t1 P38400", "H64 id2 t1 P38400/-71", "H64 id3 t1 P38400"},
                          3,
                          2},
                      fault_case{"disconnect",
                                 fault(&camera_faults::disconnect_at, 2),
                                 {"H64 id1 t1 P38400", "H64 id2 t1 P38400", "-"},
                                 2,
                                 2}),
    [](const ::testing::TestParamInfo<fault_case> &info) { return std::string(info.param.what); });

// The disconnect comes after frame 2 is complete, so its line already counts that frame as sent
// and good.
TEST(Camera, DisconnectIsLogged) {
    camera cam = started(fault(&camera_faults::disconnect_at, 2));
    attempts(&cam, 2);
    EXPECT_TRUE(camera_disconnected(&cam));
    EXPECT_EQ(cam.log, "disconnect sent 2 good 2\n");
}

TEST(Camera, SilenceFollowsTheFrameForItsTime) {
    camera_faults f = fault(&camera_faults::silent_at, 2);
    f.silent_ms = 500;
    camera cam = started(f);
    reader r;
    EXPECT_EQ(attempt(&cam, &r, 10 * MS), "H64 id1 t1 P38400");
    EXPECT_EQ(attempt(&cam, &r, 10 * MS), "H64 id2 t1 P38400");
    EXPECT_EQ(attempt(&cam, &r, 509 * MS), "-");
    // The silence runs from the moment frame 2 was taken: 10 ms + 500 ms = 510 ms.
    EXPECT_EQ(camera_next_event(&cam, 509 * MS), 510 * MS);
    EXPECT_EQ(attempt(&cam, &r, 510 * MS), "H64 id3 t1 P38400");
}

// The reply buffer is a device's: four replies wait at most, and a command
// without a reply (a stalled one, the no-reply fault) takes no room.
TEST(Camera, ReplyBufferTakesFourCommandsUntilOneIsRead) {
    camera cam;
    camera_init(&cam, fault(&camera_faults::stall_cmd, 2), 0);
    EXPECT_EQ(send(&cam, VOBREL_CMD_66B), 0);
    EXPECT_EQ(send(&cam, VOBREL_CMD_66B), USB_STATUS_STALL);
    // One reply waits from the first command and the stalled one added none, so three more make
    // the four that fill the buffer.
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(camera_takes_command(&cam));
        EXPECT_EQ(send(&cam, VOBREL_CMD_66B), 0);
    }
    EXPECT_FALSE(camera_takes_command(&cam));
    bytes reply;
    ASSERT_TRUE(camera_reply(&cam, 4096, &reply));
    EXPECT_TRUE(camera_takes_command(&cam));
}

TEST(Camera, StalledCommandIsRefusedWithoutReply) {
    camera cam;
    camera_init(&cam, fault(&camera_faults::stall_cmd, 2), 0);
    EXPECT_EQ(send(&cam, VOBREL_CMD_66B), 0);
    EXPECT_EQ(send(&cam, VOBREL_CMD_START), USB_STATUS_STALL);
    // Only the first command's reply is waiting; the refused START left none.
    EXPECT_EQ(cam.replies.size(), 1u);
    EXPECT_EQ(attempts(&cam, 1), std::vector<std::string>{"-"}); // START was refused
    // The fault hits the second command only, so the same START sent again is taken. The log shows
    // the refused and the accepted one alike.
    EXPECT_EQ(send(&cam, VOBREL_CMD_START), 0);
    EXPECT_EQ(cam.replies.size(), 2u);
    EXPECT_EQ(cam.log, "cmd 6bb6b66b len 4 sent 0 good 0\n"
                       "cmd 6bb6b673 len 4 sent 0 good 0\n"
                       "cmd 6bb6b673 len 4 sent 0 good 0\n");
}

TEST(Camera, NoReplyCommandOnlyLosesItsReply) {
    camera cam;
    camera_init(&cam, fault(&camera_faults::no_reply_cmd, 2), 0);
    send(&cam, VOBREL_CMD_66B);
    bytes reply;
    ASSERT_TRUE(camera_reply(&cam, 4096, &reply));
    send(&cam, VOBREL_CMD_START);
    EXPECT_FALSE(camera_reply(&cam, 4096, &reply));
    // The camera obeyed the START whose reply was lost.
    EXPECT_EQ(attempts(&cam, 1), std::vector<std::string>{"H64 id1 t1 P38400"});
    send(&cam, VOBREL_CMD_STOP);
    ASSERT_TRUE(camera_reply(&cam, 4096, &reply));
    // The first reply to arrive is the one for STOP, so the reply to START was dropped for good
    // and not merely delayed.
    EXPECT_EQ(reply, packet(VOBREL_CMD_STOP));
}

TEST(Camera, ClearHaltAndEndLines) {
    // Frame 1 has the bad magic and counts only as sent. Frames 2 and 3 are good with type 1, and
    // frame 4, after the FFC, is good with type 0: sent 4, good 3, type0 1, type1 2.
    camera cam = started(fault(&camera_faults::bad_magic_at, 1));
    attempts(&cam, 3);
    send_ffc(&cam, 1);
    attempts(&cam, 1);
    cam.log.clear();
    camera_configured(&cam);
    // Neither configuring nor clearing a halt resets the counters; the log writes the endpoint in
    // hex.
    camera_clear_halt(&cam, 0x03);
    camera_clear_halt(&cam, 0x82);
    camera_end(&cam);
    EXPECT_EQ(cam.log, "configured 1\n"
                       "clear-halt 03 sent 4 good 3\n"
                       "clear-halt 82 sent 4 good 3\n"
                       "end sent 4 good 3 type0 1 type1 2\n");
}

// A packet-level transport holds a header it has taken out of the camera when
// a command changes the type; the header and its frame then count as the new
// type, and a frame the bus spoiled no longer counts.
TEST(CameraTransportHooks, RetypeAndUncount) {
    camera cam = started();
    bytes header;
    int32_t status = 0;
    ASSERT_TRUE(camera_stream(&cam, 0, 64, &header, &status));
    EXPECT_EQ(header[VOBREL_TYPE_OFFSET], 1);
    // The header has already been copied out, so the command alone cannot change it; camera_retype
    // rewrites the type byte in the caller's buffer and makes the frame count under the new type.
    send_ffc(&cam, 1);
    camera_retype(&cam, header.data(), header.size());
    EXPECT_EQ(header[VOBREL_TYPE_OFFSET], 0);
    bytes payload;
    ASSERT_TRUE(camera_stream(&cam, 0, 40000, &payload, &status));
    EXPECT_EQ(cam.good, 1u);
    EXPECT_EQ(cam.good_type[0], 1u);
    EXPECT_EQ(cam.good_type[1], 0u);
    // Takes the frame back out of both the total and the count of its type.
    camera_uncount(&cam, 0);
    EXPECT_EQ(cam.good, 0u);
    EXPECT_EQ(cam.good_type[0], 0u);
}

// A transport that put a payload on the bus from camera_peek drops it: the
// frame ends as if its last byte had been read.
TEST(CameraTransportHooks, DropEndsTheFrameAsItsLastByteWould) {
    // With the disconnect set for frame 1, the test can see that a dropped payload triggers what
    // follows a frame's end, not just the counters.
    camera cam = started(fault(&camera_faults::disconnect_at, 1));
    cam.log.clear();
    bytes header;
    int32_t status = 0;
    ASSERT_TRUE(camera_stream(&cam, 0, 64, &header, &status));
    // Must be an ASSERT, since the next line dereferences the result. Peeking takes nothing: the
    // second call still sees the whole payload.
    ASSERT_NE(camera_peek(&cam), nullptr);
    EXPECT_EQ(camera_peek(&cam)->bytes.size(), VOBREL_PAYLOAD_SIZE);
    camera_drop(&cam, 0);
    EXPECT_EQ(camera_peek(&cam), nullptr);
    EXPECT_EQ(cam.sent, 1u);
    // The dropped frame counts as good, as if the host had read it. A transport that knows the
    // frame was spoiled has camera_uncount for that.
    EXPECT_EQ(cam.good_type[1], 1u);
    EXPECT_TRUE(camera_disconnected(&cam));
    EXPECT_EQ(cam.log, "disconnect sent 1 good 1\n");
}
