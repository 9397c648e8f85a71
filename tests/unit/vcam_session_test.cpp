// One USB/IP connection to vcam, driven with bytes as the kernel sends them:
// the import, enumeration, the command channel, the stream, unlinks, the
// timers and bad input.
#include <gtest/gtest.h>

#include "fake_vhci.h"
#include "session.h"

using vhci::bytes;

// Session times are in microseconds: at 25 frames a second the tests below expect frames 40 * MS
// apart.
constexpr uint64_t MS = 1000;
constexpr uint32_t OUT = USBIP_DIR_OUT;
constexpr uint32_t IN = USBIP_DIR_IN;

// A session after the import, and every byte the host has sent it.
struct vhci_link {
    usbip_session s;
    // Kept whole for the life of the link, because an answer cannot be read without its request: a
    // finished OUT command reports 4 bytes but no data follows its header, while an IN transfer's
    // data does.
    bytes sent;
    // Grows with each feed() or tick() until taken() empties it, so look at the data of an answer
    // before calling taken().
    std::vector<vhci::answer> got;
};

// Starts past the import, so tests can send transfers at once. A rate of 0 sets no pace for
// frames. Clearing both buffers lets one test start the same link over, as the held-bound test
// does.
static void vhci_link_init(vhci_link *l, const camera_faults &faults = {}, uint32_t rate = 0,
                           bool no_interface = false) {
    usbip_session_init(&l->s, faults, rate, no_interface, true);
    l->sent.clear();
    l->got.clear();
}

// The bytes are recorded before the session sees them, so that their answers can be matched in the
// same call. Answers are collected even when the session returns an error, which is what the
// bad-input tests rely on. The check is an EXPECT because gtest's ASSERT macros cannot be used in
// a function that returns a value.
static int feed(vhci_link *l, const bytes &b, uint64_t now = 0) {
    l->sent.insert(l->sent.end(), b.begin(), b.end());
    int rc = usbip_session_feed(&l->s, b.data(), b.size(), now);
    EXPECT_TRUE(vhci::answers(&l->s.out, l->sent, &l->got));
    return rc;
}

// Lets time pass without input, for answers that only the clock releases.
static int tick(vhci_link *l, uint64_t now) {
    int rc = usbip_session_tick(&l->s, now);
    EXPECT_TRUE(vhci::answers(&l->s.out, l->sent, &l->got));
    return rc;
}

// The answers since the last call, as "seq:status:length".
static std::vector<std::string> taken(vhci_link *l) {
    // "5:-71:38400" is transfer 5 ending in error -71 with 38400 bytes. "3:-104:0u" is the answer
    // to unlink request 3; the u marks an unlink, whose length is written as 0 because only a
    // submit's answer has one.
    std::vector<std::string> t;
    for (const vhci::answer &a : l->got)
        t.push_back(std::to_string(a.header.seqnum) + ":" + std::to_string(a.header.status) + ":" +
                    std::to_string(a.header.command == USBIP_RET_SUBMIT ? a.header.actual : 0) +
                    (a.header.command == USBIP_RET_UNLINK ? "u" : ""));
    l->got.clear();
    return t;
}

using lines = std::vector<std::string>;

// Takes a pointer to member, so a test can name the one fault it wants:
// fault(&camera_faults::stall_cmd, 1) hits the first command and leaves the other faults at 0,
// which is off.
static camera_faults fault(uint32_t camera_faults::*field, uint32_t k) {
    camera_faults f = {};
    f.*field = k;
    return f;
}

// Three requests in one feed. The refused import of 2-1 does not end the connection, so the import
// after it can still succeed.
TEST(VcamSession, ListThenImport) {
    usbip_session s;
    usbip_session_init(&s, {}, 0, false, false);
    bytes req = vhci::cat(
        {vhci::devlist_request(), vhci::import_request("2-1"), vhci::import_request("1-1")});
    EXPECT_EQ(usbip_session_feed(&s, req.data(), req.size(), 0), SESSION_OK);
    // 328 bytes of device list, 8 for a refused import, which is only a header, and 320 for the
    // accepted one, which adds the device's description.
    ASSERT_EQ(s.out.size(), 328u + 8 + 320);
    EXPECT_EQ(bytes(s.out.begin() + 328, s.out.begin() + 336),
              (bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 1})); // 2-1 refused
    EXPECT_EQ(bytes(s.out.begin() + 336, s.out.begin() + 344),
              (bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 0}));
    EXPECT_EQ(s.phase, PHASE_IMPORTED);
}

// Another connection has the camera: the import is refused as busy, the
// listing still answered.
TEST(VcamSession, ImportOfABusyDeviceIsRefused) {
    usbip_session s;
    usbip_session_init(&s, {}, 0, false, false);
    // Set after the init and before any input, as the state is read when the import arrives.
    s.device_busy = true;
    bytes req = vhci::cat({vhci::import_request("1-1"), vhci::devlist_request()});
    EXPECT_EQ(usbip_session_feed(&s, req.data(), req.size(), 0), SESSION_OK);
    ASSERT_EQ(s.out.size(), 8u + 328);
    // The last byte is the status: 2 for a busy device, where an unknown bus id gets 1.
    EXPECT_EQ(bytes(s.out.begin(), s.out.begin() + 8), (bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 2}));
    // A refused import leaves the connection in the listing phase; otherwise the list request
    // behind it would be read as a transfer header.
    EXPECT_EQ(s.phase, PHASE_OPS);
}

// Complete requests before bad bytes keep their answers in `out`.
TEST(VcamSession, AnswersBeforeBadInputAreKept) {
    usbip_session s;
    usbip_session_init(&s, {}, 0, false, false);
    // The bad part is 7 + 41 = 48 bytes, one full header. Any shorter and the session would wait
    // for the rest instead of failing.
    bytes req = vhci::cat({vhci::devlist_request(), vhci::import_request("1-1"),
                           vhci::control(1, 0x80, 6, 0x0100, 0, 18), bytes{1, 2, 3, 4, 5, 6, 7},
                           bytes(41, 0)});
    EXPECT_EQ(usbip_session_feed(&s, req.data(), req.size(), 0), SESSION_ERROR);
    EXPECT_EQ(s.out.size(), 328u + 320 + 48 + 18);
    EXPECT_EQ(s.error, "vcam: unknown USB/IP command 01020304");
}

// Feeding one byte at a time stops at each possible split, inside headers as well as data. Time
// stays at 0 in both runs, so the outputs can be compared byte for byte.
TEST(VcamSession, MessagesSplitAnywhereGiveTheSameAnswers) {
    bytes req = vhci::cat({vhci::import_request("1-1"), vhci::control(1, 0x80, 6, 0x0100, 0, 18),
                           vhci::command(2, VOBREL_CMD_66B),
                           vhci::submit(3, vhci::EP_REPLY, IN, VOBREL_REPLY_READ)});
    usbip_session whole;
    usbip_session_init(&whole, {}, 0, false, false);
    ASSERT_EQ(usbip_session_feed(&whole, req.data(), req.size(), 0), SESSION_OK);
    usbip_session bytewise;
    usbip_session_init(&bytewise, {}, 0, false, false);
    for (uint8_t b : req)
        ASSERT_EQ(usbip_session_feed(&bytewise, &b, 1, 0), SESSION_OK);
    EXPECT_EQ(bytewise.out, whole.out);
    // The command's answer is a bare 48-byte header, while the read on the reply endpoint brings 4
    // data bytes with it.
    EXPECT_EQ(whole.out.size(), 320u + (48 + 18) + 48 + (48 + 4));
}

// The length asked for is a limit. The device descriptor gives its 18 bytes to a request for 64,
// and the configuration is cut to the 9 asked for. Descriptor type 6, the device qualifier, is
// answered with a stall, -32. The fourth request is SET_CONFIGURATION, which sets the configured
// flag and adds a log line.
TEST(VcamSession, EnumerationAnswersNoMoreThanAsked) {
    vhci_link l;
    vhci_link_init(&l);
    feed(&l, vhci::control(1, 0x80, 6, 0x0100, 0, 64));
    feed(&l, vhci::control(2, 0x80, 6, 0x0200, 0, 9));
    feed(&l, vhci::control(3, 0x80, 6, 0x0600, 0, 10));
    feed(&l, vhci::control(4, 0x00, 9, 1, 0, 0));
    ASSERT_EQ(l.got.size(), 4u);
    EXPECT_EQ(l.got[0].data, usb_device_device_descriptor());
    bytes config = usb_device_config_descriptor(false);
    EXPECT_EQ(l.got[1].data, bytes(config.begin(), config.begin() + 9));
    EXPECT_EQ(taken(&l), (lines{"1:0:18", "2:0:9", "3:-32:0", "4:0:0"}));
    EXPECT_TRUE(l.s.configured);
    EXPECT_EQ(l.s.cam.log, "configured 1\n");
}

// The reply repeats the command's 32-bit code. In the second half the read comes first, so "4:0:8"
// goes out before "3:0:4": the command is completed, and only then does its reply fill the older
// transfer.
TEST(VcamSession, CommandAndItsReply) {
    vhci_link l;
    vhci_link_init(&l);
    feed(&l, vhci::command(1, VOBREL_CMD_66B));
    feed(&l, vhci::submit(2, vhci::EP_REPLY, IN, VOBREL_REPLY_READ));
    ASSERT_EQ(l.got.size(), 2u);
    EXPECT_EQ(l.got[1].data, (bytes{0x6B, 0xB6, 0xB6, 0x6B}));
    EXPECT_EQ(taken(&l), (lines{"1:0:4", "2:0:4"}));
    // A reply transfer that comes first waits for its command.
    feed(&l, vhci::submit(3, vhci::EP_REPLY, IN, VOBREL_REPLY_READ));
    EXPECT_TRUE(taken(&l).empty());
    feed(&l, vhci::command(4, VOBREL_CMD_FFC, 1));
    EXPECT_EQ(taken(&l), (lines{"4:0:8", "3:0:4"}));
}

// A stream read that has waited 101 ms gets no frame. Transfer 1 is neither filled nor failed: it
// stays pending until its unlink, and the -104 shows that it was still there. The first frame then
// goes to transfers 4 and 5, and sent counts just that one.
TEST(VcamSession, FramesGoOnlyIntoFreshStreamTransfers) {
    vhci_link l;
    vhci_link_init(&l);
    feed(&l, vhci::submit(1, vhci::EP_STREAM, IN, VOBREL_HEADER_SIZE), 0);
    feed(&l, vhci::command(2, VOBREL_CMD_START), 101 * MS); // START after the read went stale
    EXPECT_EQ(taken(&l), (lines{"2:0:4"}));
    feed(&l, vhci::unlink(3, 1), 200 * MS);
    feed(&l, vhci::submit(4, vhci::EP_STREAM, IN, VOBREL_HEADER_SIZE), 200 * MS);
    feed(&l, vhci::submit(5, vhci::EP_STREAM, IN, VOBREL_PAYLOAD_READ), 200 * MS);
    EXPECT_EQ(taken(&l), (lines{"3:-104:0u", "4:0:64", "5:0:38400"}));
    EXPECT_EQ(l.s.cam.sent, 1u);
}

// The fault makes the first command complete without a reply, which leaves transfer 2 waiting for
// the unlink to find. An unlink gets -104 when it removed something that was waiting, and 0 when
// its target was already answered or never existed.
TEST(VcamSession, UnlinkRules) {
    vhci_link l;
    vhci_link_init(&l, fault(&camera_faults::no_reply_cmd, 1));
    feed(&l, vhci::command(1, VOBREL_CMD_66B));
    feed(&l, vhci::submit(2, vhci::EP_REPLY, IN, VOBREL_REPLY_READ));
    feed(&l, vhci::unlink(3, 2), 2000 * MS);  // held reply: dropped
    feed(&l, vhci::unlink(4, 1), 2000 * MS);  // the command was answered long ago
    feed(&l, vhci::unlink(5, 77), 2000 * MS); // never seen
    EXPECT_EQ(taken(&l), (lines{"1:0:4", "3:-104:0u", "4:0:0u", "5:0:0u"}));
    // The dropped transfer is never answered, even when a reply comes.
    feed(&l, vhci::command(6, VOBREL_CMD_66C), 2000 * MS);
    feed(&l, vhci::submit(7, vhci::EP_REPLY, IN, VOBREL_REPLY_READ), 2000 * MS);
    // If transfer 2 were still queued it would take the reply to command 6, and 7 would get
    // nothing.
    EXPECT_EQ(taken(&l), (lines{"6:0:4", "7:0:4"}));
}

// Past four waiting replies a command is held unanswered, as a device NAKs
// it, and taken in its turn once a reply has been read; an unlink drops a
// held command without the camera ever seeing it.
TEST(VcamSession, CommandsPastAFullReplyBufferAreHeldInOrder) {
    vhci_link l;
    vhci_link_init(&l);
    // Each command has its own code, 0x6BB6B661 to 0x6BB6B667, so a reply or a log line shows
    // which command it belongs to.
    for (uint32_t seq = 1; seq <= 7; seq++)
        feed(&l, vhci::command(seq, 0x6BB6B660 + seq));
    EXPECT_EQ(taken(&l), (lines{"1:0:4", "2:0:4", "3:0:4", "4:0:4"}));
    // Four replies fill the camera's buffer, so commands 5, 6 and 7 are held.
    EXPECT_EQ(l.s.held.size(), 3u);
    feed(&l, vhci::unlink(8, 5));
    EXPECT_EQ(taken(&l), (lines{"8:-104:0u"}));
    feed(&l, vhci::submit(9, vhci::EP_REPLY, IN, VOBREL_REPLY_READ));
    // The oldest reply comes first, with its code in little-endian order: 61 B6 B6 6B is
    // 0x6BB6B661. The read frees one place, and command 6 takes it because 5 has been unlinked.
    EXPECT_EQ(l.got[0].data, (bytes{0x61, 0xB6, 0xB6, 0x6B}));
    EXPECT_EQ(taken(&l), (lines{"9:0:4", "6:0:4"}));
    // A reply transfer that waits takes the reply of a released command.
    feed(&l, vhci::cat({vhci::submit(10, vhci::EP_REPLY, IN, VOBREL_REPLY_READ),
                        vhci::submit(11, vhci::EP_REPLY, IN, VOBREL_REPLY_READ),
                        vhci::submit(12, vhci::EP_REPLY, IN, VOBREL_REPLY_READ),
                        vhci::submit(13, vhci::EP_REPLY, IN, VOBREL_REPLY_READ),
                        vhci::submit(14, vhci::EP_REPLY, IN, VOBREL_REPLY_READ),
                        vhci::submit(15, vhci::EP_REPLY, IN, VOBREL_REPLY_READ)}));
    // Reads 10 to 13 take the replies of 2, 3, 4 and 6. Only then is command 7 taken, and its
    // reply goes to 14. Read 15 finds nothing and keeps waiting.
    EXPECT_EQ(taken(&l), (lines{"10:0:4", "11:0:4", "12:0:4", "13:0:4", "7:0:4", "14:0:4"}));
    // Code 6bb6b665 is absent: the unlinked command never reached the camera.
    EXPECT_EQ(l.s.cam.log, "cmd 6bb6b661 len 4 sent 0 good 0\n"
                           "cmd 6bb6b662 len 4 sent 0 good 0\n"
                           "cmd 6bb6b663 len 4 sent 0 good 0\n"
                           "cmd 6bb6b664 len 4 sent 0 good 0\n"
                           "cmd 6bb6b666 len 4 sent 0 good 0\n"
                           "cmd 6bb6b667 len 4 sent 0 good 0\n");
}

// Held commands are bounded. The read on 0x82 that would free the camera's
// reply buffer comes behind the commands on the one connection, so a host
// that sends commands past the bound without reading replies would wait for
// ever: that command is an error that says what the host did, and every
// message before it keeps its answer.
TEST(VcamSession, ACommandPastTheHeldBoundIsAnError) {
    vhci_link l;
    vhci_link_init(&l);
    bytes flood;
    // 4 commands answered, 1024 held and one too many: 1029. The feed below adds another behind
    // it, to show that nothing after the failing command is processed.
    uint32_t last = CAM_MAX_REPLIES + SESSION_MAX_HELD + 1;
    for (uint32_t seq = 1; seq <= last; seq++)
        flood = vhci::cat({flood, vhci::command(seq, VOBREL_CMD_66B)});
    EXPECT_EQ(feed(&l, vhci::cat({flood, vhci::command(last + 1, VOBREL_CMD_66B)})), SESSION_ERROR);
    EXPECT_EQ(l.s.error, "vcam: the host sends commands without reading their replies: 4 "
                         "replies unread on 0x82 and 1024 commands (4096 bytes) held on 0x03, "
                         "no room for another");
    EXPECT_EQ(taken(&l), (lines{"1:0:4", "2:0:4", "3:0:4", "4:0:4"}));
    // The refused command is not stored, so the queue stops exactly at its limit.
    EXPECT_EQ(l.s.held.size(), SESSION_MAX_HELD);

    // Up to the bound the held commands wait, and reads let them through.
    vhci_link_init(&l);
    // Cuts off the last command, a header and its 4 data bytes, which leaves 1028: the most a host
    // can send without reading.
    flood.resize(flood.size() - (USBIP_HEADER_SIZE + 4));
    EXPECT_EQ(feed(&l, flood), SESSION_OK);
    EXPECT_EQ(feed(&l, vhci::submit(last + 1, vhci::EP_REPLY, IN, VOBREL_REPLY_READ)), SESSION_OK);
    // One read takes the first reply, and that lets the oldest held command, 5, through.
    EXPECT_EQ(taken(&l), (lines{"1:0:4", "2:0:4", "3:0:4", "4:0:4",
                                std::to_string(last + 1) + ":0:4", "5:0:4"}));

    // Long commands reach the bound in bytes first.
    vhci_link_init(&l);
    // Commands of the largest allowed size, 65536 bytes. Four are answered, sixteen fill the
    // 1048576 bytes of held data, and number 21 fails, long before the limit of 1024 commands
    // matters.
    bytes big(SESSION_MAX_OUT, 0);
    flood.clear();
    for (uint32_t seq = 1; seq <= 21; seq++)
        flood = vhci::cat({flood, vhci::submit(seq, vhci::EP_COMMAND, OUT, SESSION_MAX_OUT, big)});
    EXPECT_EQ(feed(&l, flood), SESSION_ERROR);
    EXPECT_EQ(l.s.error, "vcam: the host sends commands without reading their replies: 4 "
                         "replies unread on 0x82 and 16 commands (1048576 bytes) held on 0x03, "
                         "no room for another");
    EXPECT_EQ(l.s.held.size(), SESSION_MAX_HELD_BYTES / SESSION_MAX_OUT);
}

// After the import as before it, bad input ends the connection only after
// every transfer before it has taken what was ready for it: a reply, a frame,
// the reply of a command held until then.
struct ready_before_bad {
    const char *what;
    bytes before; // answered before, not checked
    bytes last;   // complete requests, then the bad bytes
    // The answers to `last` alone, in the order they must leave the session.
    lines answers;
};

// gtest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct.
void PrintTo(const ready_before_bad &c, std::ostream *os) {
    *os << c.what;
}

class VcamReadyBeforeBad : public ::testing::TestWithParam<ready_before_bad> {};

TEST_P(VcamReadyBeforeBad, AnswersGoOutBeforeTheError) {
    const ready_before_bad &c = GetParam();
    vhci_link l;
    vhci_link_init(&l);
    feed(&l, c.before);
    // Drops the answers to the preparation but keeps l.sent, which is still needed to match later
    // answers to their requests.
    l.got.clear();
    // 48 bytes of 'X' make one complete header. 'X' is 0x58, hence the command 58585858 in the
    // error.
    EXPECT_EQ(feed(&l, vhci::cat({c.last, bytes(48, 'X')})), SESSION_ERROR);
    EXPECT_EQ(l.s.error, "vcam: unknown USB/IP command 58585858");
    // vhci::answers takes complete answers out of the buffer, so leftover bytes would mean that
    // one was only partly written.
    EXPECT_TRUE(l.s.out.empty()) << "answers cut off";
    ASSERT_FALSE(l.got.empty());
    EXPECT_EQ(taken(&l), c.answers);
}

// Both ends are included: commands(1, 5) makes five, one more than the reply buffer holds.
static bytes commands(uint32_t from, uint32_t to) {
    bytes b;
    for (uint32_t seq = from; seq <= to; seq++)
        b = vhci::cat({b, vhci::command(seq, VOBREL_CMD_66B)});
    return b;
}

// In "frame" the stream is started beforehand, so a single header read is enough to draw a frame.
// In "held_command" the first four reads empty the reply buffer, command 5 is then taken, and read
// 10 gets its reply, all before the bad header is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, VcamReadyBeforeBad,
    ::testing::Values(
        ready_before_bad{"reply",
                         {},
                         vhci::cat({vhci::command(1, VOBREL_CMD_66B),
                                    vhci::submit(2, vhci::EP_REPLY, IN, VOBREL_REPLY_READ)}),
                         {"1:0:4", "2:0:4"}},
        ready_before_bad{"frame",
                         vhci::cat({vhci::command(1, VOBREL_CMD_START),
                                    vhci::submit(2, vhci::EP_REPLY, IN, VOBREL_REPLY_READ)}),
                         vhci::submit(3, vhci::EP_STREAM, IN, VOBREL_HEADER_SIZE),
                         {"3:0:64"}},
        ready_before_bad{"held_command",
                         commands(1, 5),
                         vhci::cat({vhci::submit(6, vhci::EP_REPLY, IN, VOBREL_REPLY_READ),
                                    vhci::submit(7, vhci::EP_REPLY, IN, VOBREL_REPLY_READ),
                                    vhci::submit(8, vhci::EP_REPLY, IN, VOBREL_REPLY_READ),
                                    vhci::submit(9, vhci::EP_REPLY, IN, VOBREL_REPLY_READ),
                                    vhci::submit(10, vhci::EP_REPLY, IN, VOBREL_REPLY_READ)}),
                         {"6:0:4", "7:0:4", "8:0:4", "9:0:4", "5:0:4", "10:0:4"}}),
    [](const ::testing::TestParamInfo<ready_before_bad> &info) {
        // gtest builds the test's name from this, so `what` must be unique in the list and use
        // only letters, digits and underscores.
        return std::string(info.param.what);
    });

// A connection lists or imports a few times at most; past SESSION_MAX_OPS
// requests it is bad input, after the answers to those before.
TEST(VcamSession, ListAndImportRequestsAreBounded) {
    usbip_session s;
    usbip_session_init(&s, {}, 0, false, false);
    // A busy device refuses the import, which keeps the session in the phase where list requests
    // are understood.
    s.device_busy = true;
    bytes req = vhci::import_request("1-1");
    // Starts at 1 because the import already counts as a request: 1 + 15 makes the 16 allowed, and
    // the next one fails.
    for (uint32_t i = 1; i < SESSION_MAX_OPS; i++)
        req = vhci::cat({req, vhci::devlist_request()});
    EXPECT_EQ(usbip_session_feed(&s, req.data(), req.size(), 0), SESSION_OK);
    bytes more = vhci::devlist_request();
    EXPECT_EQ(usbip_session_feed(&s, more.data(), more.size(), 0), SESSION_ERROR);
    EXPECT_EQ(s.error, "vcam: more than 16 list and import requests on one connection");
    // 8 bytes for the refused import and 15 lists of 328; the request over the limit adds nothing.
    EXPECT_EQ(s.out.size(), 8 + (SESSION_MAX_OPS - 1) * 328);
}

// -32 is EPIPE, the usual sign of a stalled endpoint. Read 2 is missing from the answers because a
// stalled command leaves no reply for it. The control request is CLEAR_FEATURE for a halt on
// endpoint 3, as a host sends after a stall. The camera still logs the stalled command.
TEST(VcamSession, StalledCommandIsAnsweredWithEpipeAndNoReply) {
    vhci_link l;
    vhci_link_init(&l, fault(&camera_faults::stall_cmd, 1));
    feed(&l, vhci::command(1, VOBREL_CMD_66B));
    feed(&l, vhci::submit(2, vhci::EP_REPLY, IN, VOBREL_REPLY_READ));
    EXPECT_EQ(taken(&l), (lines{"1:-32:0"}));
    feed(&l, vhci::control(3, 0x02, 1, 0, 0x03, 0));
    EXPECT_EQ(taken(&l), (lines{"3:0:0"}));
    EXPECT_EQ(l.s.cam.log, "cmd 6bb6b66b len 4 sent 0 good 0\n"
                           "clear-halt 03 sent 0 good 0\n");
}

// The cut payload fault: frame 2's payload arrives whole but ends with a
// transfer error, which its answer on 0x81 carries to the host (-EPROTO, as
// a bus error ends a transfer); the frames around it are untouched.
TEST(VcamSession, CutPayloadCarriesItsTransferErrorToTheHost) {
    vhci_link l;
    vhci_link_init(&l, fault(&camera_faults::cut_payload_at, 2));
    feed(&l, vhci::command(1, VOBREL_CMD_START));
    // One frame per turn, header on the even number and payload on the odd: 2 and 3, 4 and 5, 6
    // and 7. Frame 2's payload is therefore transfer 5.
    for (uint32_t seq = 2; seq < 8; seq += 2) {
        feed(&l, vhci::submit(seq, vhci::EP_STREAM, IN, VOBREL_HEADER_SIZE));
        feed(&l, vhci::submit(seq + 1, vhci::EP_STREAM, IN, VOBREL_PAYLOAD_READ));
    }
    EXPECT_EQ(taken(&l), (lines{"1:0:4", "2:0:64", "3:0:38400", "4:0:64", "5:-71:38400", "6:0:64",
                                "7:0:38400"}));
    // Three frames went out, but the one whose payload ended in an error is not counted as good.
    EXPECT_EQ(l.s.cam.good, 2u);
}

// The header of frame 1 still returns SESSION_OK; the close comes with the payload. That payload's
// answer is in the output by then, so a caller has to send what is there before it closes the
// connection.
TEST(VcamSession, DisconnectClosesRightAfterTheFramesPayload) {
    vhci_link l;
    vhci_link_init(&l, fault(&camera_faults::disconnect_at, 1));
    feed(&l, vhci::command(1, VOBREL_CMD_START));
    feed(&l, vhci::submit(2, vhci::EP_REPLY, IN, VOBREL_REPLY_READ));
    EXPECT_EQ(feed(&l, vhci::submit(3, vhci::EP_STREAM, IN, VOBREL_HEADER_SIZE)), SESSION_OK);
    EXPECT_EQ(feed(&l, vhci::submit(4, vhci::EP_STREAM, IN, VOBREL_PAYLOAD_READ)), SESSION_CLOSE);
    EXPECT_EQ(taken(&l), (lines{"1:0:4", "2:0:4", "3:0:64", "4:0:38400"}));
}

// 25 frames a second puts headers 40 ms apart. Header 4 is asked for at 10 ms, so it has to wait.
TEST(VcamSession, RateWakesTheLoopForTheNextHeader) {
    vhci_link l;
    vhci_link_init(&l, {}, 25);
    feed(&l, vhci::command(1, VOBREL_CMD_START), 0);
    feed(&l, vhci::submit(2, vhci::EP_STREAM, IN, VOBREL_HEADER_SIZE), 0);
    feed(&l, vhci::submit(3, vhci::EP_STREAM, IN, VOBREL_PAYLOAD_READ), 0);
    feed(&l, vhci::submit(4, vhci::EP_STREAM, IN, VOBREL_HEADER_SIZE), 10 * MS);
    EXPECT_EQ(taken(&l), (lines{"1:0:4", "2:0:64", "3:0:38400"}));
    // The result is a point in time, not a delay: 40 ms, although it is asked at 10 ms.
    EXPECT_EQ(usbip_session_next_event(&l.s, 10 * MS), 40 * MS);
    tick(&l, 40 * MS);
    EXPECT_EQ(taken(&l), (lines{"4:0:64"}));
    // Nothing to wake for once the only read waiting is stale.
    feed(&l, vhci::submit(5, vhci::EP_STREAM, IN, VOBREL_PAYLOAD_READ), 40 * MS);
    feed(&l, vhci::submit(6, vhci::EP_STREAM, IN, VOBREL_HEADER_SIZE), 41 * MS);
    taken(&l);
    // Counted from the previous header at 40 ms, not from when the read arrived at 41 ms.
    EXPECT_EQ(usbip_session_next_event(&l.s, 41 * MS), 80 * MS);
    // At 142 ms read 6 is 101 ms old and no longer gets a frame, so there is nothing to wake for;
    // UINT64_MAX stands for that.
    EXPECT_EQ(usbip_session_next_event(&l.s, 142 * MS), UINT64_MAX);
}

// The end of input is clean only between messages. Here 20 bytes of a 48-byte header have come in,
// so the same call becomes an error that gives the number of bytes left over.
TEST(VcamSession, CleanAndTruncatedEof) {
    vhci_link l;
    vhci_link_init(&l);
    EXPECT_EQ(usbip_session_eof(&l.s), SESSION_CLOSE);
    bytes half = vhci::control(1, 0x80, 6, 0x0100, 0, 18);
    half.resize(20);
    feed(&l, half);
    EXPECT_EQ(usbip_session_eof(&l.s), SESSION_ERROR);
    EXPECT_EQ(l.s.error, "vcam: connection closed inside a message (20 bytes left)");
}

struct bad_case {
    const char *what;
    // Chooses which format the input is read as: list and import requests when false, transfer
    // headers when true.
    bool imported;
    bytes input;
    const char *error;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const bad_case &c, std::ostream *os) {
    *os << c.what;
}

class VcamBadInput : public ::testing::TestWithParam<bad_case> {};

TEST_P(VcamBadInput, IsAnErrorWithOneClearLine) {
    const bad_case &c = GetParam();
    usbip_session s;
    usbip_session_init(&s, {}, 0, false, c.imported);
    EXPECT_EQ(usbip_session_feed(&s, c.input.data(), c.input.size(), 0), SESSION_ERROR);
    EXPECT_EQ(s.error, c.error);
}

// Overwrites bytes in a copy and never makes it longer, so `at` plus the new bytes must fit inside
// the message. Header fields are big-endian: patched(READ81, 3, {3}) changes the command from
// 00000001 to 00000003.
static bytes patched(bytes b, size_t at, std::initializer_list<uint8_t> with) {
    for (uint8_t v : with)
        b[at++] = v;
    return b;
}

// Two valid messages that the cases below spoil in one place each, so the error can only come from
// the changed field.
static const bytes GETDEV = vhci::control(1, 0x80, 6, 0x0100, 0, 18);
static const bytes READ81 = vhci::submit(1, vhci::EP_STREAM, IN, VOBREL_HEADER_SIZE);

// In a transfer header the command is at offset 0, the device id at 8, the direction at 12 and the
// packet count at 32. "op_after_import" pads an 8-byte list request to 48 bytes, so it is read as
// a header whose command is 01118005. "unlink_unknown_devid" changes only the upper half of the
// id, giving 00020002. "control_in_on_out_pipe" clears the direction while the setup packet's 0x80
// still asks for data to the host.
INSTANTIATE_TEST_SUITE_P(
    Cases, VcamBadInput,
    ::testing::Values(
        bad_case{"old_version", false, patched(vhci::devlist_request(), 0, {0x01, 0x06}),
                 "vcam: unsupported USB/IP version 0106"},
        bad_case{"unknown_op", false, patched(vhci::devlist_request(), 2, {0x80, 0x07}),
                 "vcam: unknown USB/IP operation 8007"},
        bad_case{"op_after_import", true, vhci::cat({vhci::devlist_request(), bytes(40, 0)}),
                 "vcam: unknown USB/IP command 01118005"},
        bad_case{"ret_from_host", true, patched(READ81, 3, {3}),
                 "vcam: unknown USB/IP command 00000003"},
        bad_case{"unknown_devid", true, patched(READ81, 8, {0, 1, 0, 3}),
                 "vcam: no device with devid 00010003"},
        bad_case{"unlink_unknown_devid", true, patched(vhci::unlink(2, 1), 8, {0, 2}),
                 "vcam: no device with devid 00020002"},
        bad_case{"bad_direction", true, patched(READ81, 12, {0, 0, 0, 2}), "vcam: bad direction 2"},
        bad_case{"out_on_stream", true, patched(READ81, 12, {0, 0, 0, 0}),
                 "vcam: no such endpoint 1 in that direction"},
        bad_case{"in_on_commands", true, vhci::submit(1, vhci::EP_COMMAND, IN, 64),
                 "vcam: no such endpoint 3 in that direction"},
        bad_case{"no_endpoint", true, vhci::submit(1, 5, IN, 64),
                 "vcam: no such endpoint 5 in that direction"},
        bad_case{"huge_out", true, vhci::submit(1, vhci::EP_COMMAND, OUT, 0x7FFFFFFF),
                 "vcam: transfer length 2147483647 too large"},
        bad_case{"huge_in", true, vhci::submit(1, vhci::EP_STREAM, IN, 0xFFFFFFFF),
                 "vcam: transfer length 4294967295 too large"},
        bad_case{"iso_packets", true, patched(READ81, 32, {0, 0, 0, 8}),
                 "vcam: isochronous packets (8) on a bulk or control endpoint"},
        bad_case{"control_in_on_out_pipe", true, patched(GETDEV, 15, {0}),
                 "vcam: control request 06 against the transfer's direction"}),
    [](const ::testing::TestParamInfo<bad_case> &info) { return std::string(info.param.what); });

// No command is sent, so there is never a reply and each read stays pending. The limit itself is
// accepted; the next read is the error. Its number, 9999, is outside those used by the loop.
TEST(VcamSession, TooManyWaitingTransfersIsAnError) {
    vhci_link l;
    vhci_link_init(&l);
    for (uint32_t i = 0; i < SESSION_MAX_PENDING; i++)
        ASSERT_EQ(feed(&l, vhci::submit(i, vhci::EP_REPLY, IN, VOBREL_REPLY_READ)), SESSION_OK);
    EXPECT_EQ(feed(&l, vhci::submit(9999, vhci::EP_REPLY, IN, VOBREL_REPLY_READ)), SESSION_ERROR);
    EXPECT_EQ(l.s.error, "vcam: more than 1024 transfers waiting");
}

// The program's whole conversation in small: start-up, ten frames, FFC(1),
// a few type-0 frames, the closing sequence.
TEST(VcamSession, ProgramLikeRun) {
    vhci_link l;
    vhci_link_init(&l);
    uint32_t seq = 1;
    uint64_t now = 0;
    feed(&l, vhci::control(seq++, 0x00, 9, 1, 0, 0), now);
    // Sends a command and then the read for its reply. The caller's seq++ is evaluated before the
    // body runs, so the command has the lower number, as it would from a host.
    auto cmd = [&](bytes packet) {
        feed(&l, packet, now);
        feed(&l, vhci::submit(seq++, vhci::EP_REPLY, IN, VOBREL_REPLY_READ), now);
    };
    cmd(vhci::command(seq++, VOBREL_CMD_66B));
    cmd(vhci::command(seq++, VOBREL_CMD_66C));
    cmd(vhci::command(seq++, VOBREL_CMD_66F));
    cmd(vhci::command(seq++, VOBREL_CMD_FFC, 0));
    cmd(vhci::command(seq++, VOBREL_CMD_FFC, 0));
    cmd(vhci::command(seq++, VOBREL_CMD_START));
    now += 700 * MS;
    std::string types;
    for (int frame = 1; frame <= 14; frame++) {
        // After frame 10 the list also holds the answers to the extra command, which would spoil
        // the count of 2 on the next turn.
        l.got.clear();
        feed(&l, vhci::submit(seq++, vhci::EP_STREAM, IN, VOBREL_HEADER_SIZE), now);
        feed(&l, vhci::submit(seq++, vhci::EP_STREAM, IN, VOBREL_PAYLOAD_READ), now);
        ASSERT_EQ(l.got.size(), 2u);
        // Byte 4 of the header carries the frame number, starting at 1, and byte 12 the frame type
        // collected below.
        EXPECT_EQ(l.got[0].data[4], frame);
        EXPECT_EQ(l.got[1].data.size(), VOBREL_PAYLOAD_SIZE);
        types += std::to_string(l.got[0].data[12]);
        if (frame == 10)
            cmd(vhci::command(seq++, VOBREL_CMD_FFC, 1));
        now += 1 * MS;
    }
    // Ten frames of type 1, then four of type 0: the command with argument 1, sent after frame 10,
    // takes effect from the very next frame.
    EXPECT_EQ(types, "11111111110000");
    now += 300 * MS;
    // The closing sequence clears the halt on endpoints 0x03 and 0x82 before the stop command;
    // each clear leaves its own log line.
    feed(&l, vhci::control(seq++, 0x02, 1, 0, 0x03, 0), now);
    feed(&l, vhci::control(seq++, 0x02, 1, 0, 0x82, 0), now);
    cmd(vhci::command(seq++, VOBREL_CMD_STOP));
    // Adds the "end" line with the totals, so it must run before the log is compared.
    camera_end(&l.s.cam);
    EXPECT_EQ(l.s.cam.log, "configured 1\n"
                           "cmd 6bb6b66b len 4 sent 0 good 0\n"
                           "cmd 6bb6b66c len 4 sent 0 good 0\n"
                           "cmd 6bb6b66f len 4 sent 0 good 0\n"
                           "cmd 6bb6b672 len 8 arg 0 sent 0 good 0\n"
                           "cmd 6bb6b672 len 8 arg 0 sent 0 good 0\n"
                           "cmd 6bb6b673 len 4 sent 0 good 0\n"
                           "cmd 6bb6b672 len 8 arg 1 sent 10 good 10\n"
                           "clear-halt 03 sent 14 good 14\n"
                           "clear-halt 82 sent 14 good 14\n"
                           "cmd 6bb6b674 len 4 sent 14 good 14\n"
                           "end sent 14 good 14 type0 4 type1 10\n");
    // Every read found its reply or frame; a transfer left here would mean one that was never
    // answered.
    EXPECT_TRUE(l.s.pending.empty());
}
