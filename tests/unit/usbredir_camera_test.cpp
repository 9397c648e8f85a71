// usbredir_camera's session, driven by QEMU's side of the protocol played
// with the same library (fake_qemu: libusbredirparser as the "guest"), over
// byte buffers: the device QEMU is told of, enumeration, configuration, a command
// and its reply, frames at the packet level with their faults, cancels, and
// bad input. Times are given, never taken.
#include "usbredir_options.h"
#include "usbredir_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fake_qemu.h"
#include "vobrel_wire.h"

namespace {

constexpr uint64_t MS = 1000; // microseconds

using answer = fake_qemu_answer;

std::vector<uint8_t> word(uint32_t w) {
    std::vector<uint8_t> b(4);
    vobrel_put_u32(b.data(), w);
    return b;
}

class UsbredirCamera : public testing::Test {
  protected:
    usbredir_session s = {};
    fake_qemu q;
    uint64_t nextid = 1;
    int rc = USBREDIR_OK;

    void TearDown() override {
        usbredir_session_end(&s);
        fake_qemu_end(&q);
    }

    // The camera with these faults, past the hello: QEMU knows the device.
    void start(camera_faults faults = {}, packet_faults packet = {}, bool no_interface = false,
               usbredir_faults own = {}) {
        usbredir_session_init(&s, faults, packet, own, 0, no_interface);
        fake_qemu_init(&q);
        pump(0);
        ASSERT_TRUE(q.parsererror.empty()) << q.parsererror;
        ASSERT_EQ(rc, USBREDIR_OK) << s.error;
    }

    // Moves bytes both ways until neither side has more; then runs the
    // camera's timers at that time.
    void pump(uint64_t now) {
        for (;;) {
            fake_qemu_flush(&q);
            if (!q.tocamera.empty()) {
                std::vector<uint8_t> bytes;
                bytes.swap(q.tocamera);
                rc = usbredir_session_feed(&s, bytes.data(), bytes.size(), now);
            } else {
                rc = usbredir_session_tick(&s, now);
            }
            if (s.out.empty())
                return;
            fake_qemu_take(&q, s.out.data(), s.out.size());
            s.out.clear();
        }
    }

    uint64_t bulkin(uint8_t endpoint, uint32_t length, uint64_t now) {
        uint64_t id = nextid++;
        usb_redir_bulk_packet_header h = {};
        h.endpoint = endpoint;
        h.length = static_cast<uint16_t>(length);
        h.length_high = static_cast<uint16_t>(length >> 16);
        usbredirparser_send_bulk_packet(q.parser, id, &h, nullptr, 0);
        pump(now);
        return id;
    }

    uint64_t bulkout(const std::vector<uint8_t> &data, uint64_t now) {
        uint64_t id = nextid++;
        usb_redir_bulk_packet_header h = {};
        h.endpoint = VOBREL_EP_COMMAND;
        h.length = static_cast<uint16_t>(data.size());
        usbredirparser_send_bulk_packet(q.parser, id, &h, const_cast<uint8_t *>(data.data()),
                                        static_cast<int>(data.size()));
        pump(now);
        return id;
    }

    uint64_t control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                     std::vector<uint8_t> data = {}) {
        uint64_t id = nextid++;
        usb_redir_control_packet_header h = {};
        h.endpoint = type & 0x80;
        h.requesttype = type;
        h.request = request;
        h.value = value;
        h.index = index;
        h.length = length;
        usbredirparser_send_control_packet(q.parser, id, &h, data.empty() ? nullptr : data.data(),
                                           static_cast<int>(data.size()));
        pump(0);
        return id;
    }

    void configure() {
        usb_redir_set_configuration_header c = {VOBREL_CONFIG};
        usbredirparser_send_set_configuration(q.parser, nextid++, &c);
        pump(0);
    }

    // START sent and its reply read.
    void startstream(uint64_t now) {
        bulkout(word(VOBREL_CMD_START), now);
        bulkin(VOBREL_EP_REPLY, VOBREL_REPLY_READ, now);
        q.bulks.clear();
    }

    // The answer to transfer id; fails the test when there is none.
    answer answered(uint64_t id) {
        for (const answer &a : q.bulks)
            if (a.id == id)
                return a;
        ADD_FAILURE() << "transfer " << id << " unanswered";
        return answer{};
    }

    bool isanswered(uint64_t id) {
        for (const answer &a : q.bulks)
            if (a.id == id)
                return true;
        return false;
    }
};

TEST_F(UsbredirCamera, QemuLearnsOfAHighSpeedDeviceWithThreeBulkEndpoints) {
    start();
    EXPECT_EQ(q.order,
              (std::vector<std::string>{"hello", "interface_info", "ep_info", "device_connect"}));
    EXPECT_EQ(q.device.speed, usb_redir_speed_high);
    EXPECT_EQ(q.device.vendor_id, VOBREL_VENDOR_ID);
    EXPECT_EQ(q.device.product_id, VOBREL_PRODUCT_ID);
    EXPECT_EQ(q.device.device_version_bcd, 0x0100);
    EXPECT_EQ(q.interfaces.interface_count, 1u);
    EXPECT_EQ(q.interfaces.interface[0], VOBREL_INTERFACE);
    EXPECT_EQ(q.interfaces.interface_class[0], 0xFF);
    // ep_info: OUT endpoints at 0-15, IN at 16-31.
    for (int i = 0; i < 32; i++) {
        uint8_t address = static_cast<uint8_t>((i & 0x10) << 3 | (i & 0x0F));
        SCOPED_TRACE(address);
        if (address == VOBREL_EP_COMMAND || address == VOBREL_EP_REPLY ||
            address == VOBREL_EP_STREAM) {
            EXPECT_EQ(q.eps.type[i], usb_redir_type_bulk);
            EXPECT_EQ(q.eps.max_packet_size[i], VOBREL_MAX_PACKET);
            EXPECT_EQ(q.eps.interface[i], VOBREL_INTERFACE);
        } else if ((address & 0x0F) == 0) {
            EXPECT_EQ(q.eps.type[i], usb_redir_type_control);
            EXPECT_EQ(q.eps.max_packet_size[i], 64);
        } else {
            EXPECT_EQ(q.eps.type[i], usb_redir_type_invalid);
        }
    }
}

// A peer that does not offer 64-bit ids keeps 32-bit ones after the
// hellos: the camera follows its packets with 12-byte headers, and every
// kind of request is answered, with its id.
TEST_F(UsbredirCamera, APeerWithout64BitIdsIsReadWith32BitIds) {
    q.ids64 = false;
    start();
    EXPECT_FALSE(usbredirparser_peer_has_cap(s.parser, usb_redir_cap_64bits_ids));
    uint64_t descriptor = control(0x80, USB_REQ_GET_DESCRIPTOR, USB_DT_DEVICE << 8, 0, 64);
    configure();
    uint64_t command = bulkout(word(VOBREL_CMD_66B), 0);
    uint64_t reply = bulkin(VOBREL_EP_REPLY, VOBREL_REPLY_READ, 0);
    EXPECT_EQ(rc, USBREDIR_OK) << s.error;
    ASSERT_EQ(q.controls.size(), 1u);
    EXPECT_EQ(q.controls[0].id, descriptor);
    EXPECT_EQ(q.controls[0].data, usb_device_device_descriptor());
    ASSERT_EQ(q.configs.size(), 1u);
    EXPECT_EQ(q.configs[0].configuration, VOBREL_CONFIG);
    EXPECT_EQ(answered(command).status, usb_redir_success);
    EXPECT_EQ(answered(reply).data, (std::vector<uint8_t>{0x6B, 0xB6, 0xB6, 0x6B}));
    EXPECT_EQ(s.cam.log, "configured 1\ncmd 6bb6b66b len 4 sent 0 good 0\n");
    // The camera reads each header whole before the parser has it, so that
    // a packet too long is refused from its header: here one behind a
    // get_configuration, 12-byte headers (type, length, id) both.
    const std::vector<uint8_t> raw = {
        7,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        9,
        0,
        0,
        0, // get_configuration
        101,
        0,
        0,
        0,
        0x0A,
        0,
        0,
        8,
        10,
        0,
        0,
        0, // bulk_packet of 128 MiB + 10
        VOBREL_EP_COMMAND,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0xF0,
        7 // its bulk header
    };
    rc = usbredir_session_feed(&s, raw.data(), raw.size(), 0);
    EXPECT_EQ(rc, USBREDIR_ERROR);
    EXPECT_EQ(s.error, "usbredir_camera: bad input from QEMU: packet of 134217738 bytes, longer "
                       "than any the camera takes (65546)");
}

TEST_F(UsbredirCamera, WithoutInterfaceZeroQemuIsToldOfInterfaceOne) {
    start({}, {}, true);
    EXPECT_EQ(q.interfaces.interface[0], 1);
    EXPECT_EQ(q.eps.interface[VOBREL_EP_COMMAND], 1);
}

TEST_F(UsbredirCamera, ControlTransfersAreTheUsbDevicesAnswersCutToTheLengthAsked) {
    start();
    control(0x80, USB_REQ_GET_DESCRIPTOR, USB_DT_DEVICE << 8, 0, 64);
    control(0x80, USB_REQ_GET_DESCRIPTOR, USB_DT_CONFIG << 8, 0, 9);
    control(0x80, USB_REQ_GET_DESCRIPTOR, 0x0600, 0, 10); // device qualifier: none
    control(0x02, USB_REQ_CLEAR_FEATURE, 0, VOBREL_EP_REPLY, 0);
    control(0x40, 0x01, 0, 0, 4, {1, 2, 3, 4}); // a vendor request with data
    control(0xC0, 0x01, 0, 0, 4);
    ASSERT_EQ(q.controls.size(), 6u);
    EXPECT_EQ(q.controls[0].status, usb_redir_success);
    EXPECT_EQ(q.controls[0].data, usb_device_device_descriptor());
    EXPECT_EQ(q.controls[0].length, 18u);
    std::vector<uint8_t> config = usb_device_config_descriptor(false);
    config.resize(9);
    EXPECT_EQ(q.controls[1].data, config);
    EXPECT_EQ(q.controls[2].status, usb_redir_stall);
    EXPECT_EQ(q.controls[2].length, 0u);
    EXPECT_EQ(q.controls[3].status, usb_redir_success);
    // An OUT request with a data stage can be stalled here.
    EXPECT_EQ(q.controls[4].status, usb_redir_stall);
    EXPECT_EQ(q.controls[4].endpoint, 0x00);
    EXPECT_EQ(q.controls[5].status, usb_redir_stall);
    EXPECT_EQ(q.controls[5].endpoint, 0x80);
    EXPECT_EQ(s.cam.log, "clear-halt 82 sent 0 good 0\n");
}

TEST_F(UsbredirCamera, ConfigurationAndAlternateSettings) {
    start();
    usb_redir_set_configuration_header two = {VOBREL_CONFIG_FIRST};
    usbredirparser_send_set_configuration(q.parser, nextid++, &two);
    usbredirparser_send_get_configuration(q.parser, nextid++);
    pump(0);
    EXPECT_FALSE(s.configured);
    configure();
    usbredirparser_send_get_configuration(q.parser, nextid++);
    usb_redir_set_alt_setting_header alt0 = {VOBREL_INTERFACE, 0};
    usb_redir_set_alt_setting_header alt1 = {VOBREL_INTERFACE, 1};
    usb_redir_get_alt_setting_header get = {VOBREL_INTERFACE};
    usbredirparser_send_set_alt_setting(q.parser, nextid++, &alt0);
    usbredirparser_send_set_alt_setting(q.parser, nextid++, &alt1);
    usbredirparser_send_get_alt_setting(q.parser, nextid++, &get);
    pump(0);
    ASSERT_EQ(q.configs.size(), 4u);
    EXPECT_EQ(q.configs[0].status, usb_redir_stall);
    EXPECT_EQ(q.configs[0].configuration, 0);
    EXPECT_EQ(q.configs[1].configuration, 0);
    EXPECT_EQ(q.configs[2].status, usb_redir_success);
    EXPECT_EQ(q.configs[2].configuration, VOBREL_CONFIG);
    EXPECT_EQ(q.configs[3].configuration, VOBREL_CONFIG);
    ASSERT_EQ(q.alts.size(), 3u);
    EXPECT_EQ(q.alts[0].status, usb_redir_success);
    EXPECT_EQ(q.alts[1].status, usb_redir_stall);
    EXPECT_EQ(q.alts[2].status, usb_redir_success);
    EXPECT_EQ(q.alts[2].alt, 0);
    EXPECT_TRUE(s.configured);
    EXPECT_EQ(s.cam.log, "configured 1\n");
    // A bus reset leaves the camera unconfigured.
    usbredirparser_send_reset(q.parser);
    usbredirparser_send_get_configuration(q.parser, nextid++);
    pump(0);
    EXPECT_EQ(q.configs.back().configuration, 0);
}

TEST_F(UsbredirCamera, CommandThenItsReplyWhichWaitsForIt) {
    start();
    uint64_t early = bulkin(VOBREL_EP_REPLY, VOBREL_REPLY_READ, 0);
    EXPECT_FALSE(isanswered(early)); // no command yet
    std::vector<uint8_t> ffc(VOBREL_CMD_LEN_ARG);
    vobrel_put_command(ffc.data(), VOBREL_CMD_FFC, 1);
    uint64_t cmd = bulkout(ffc, 0);
    answer written = answered(cmd);
    EXPECT_EQ(written.endpoint, VOBREL_EP_COMMAND);
    EXPECT_EQ(written.status, usb_redir_success);
    EXPECT_EQ(written.length, 8u);
    EXPECT_TRUE(written.data.empty());
    answer reply = answered(early);
    EXPECT_EQ(reply.endpoint, VOBREL_EP_REPLY);
    EXPECT_EQ(reply.status, usb_redir_success);
    EXPECT_EQ(reply.data, (std::vector<uint8_t>{0x72, 0xB6, 0xB6, 0x6B}));
    EXPECT_EQ(s.cam.log, "cmd 6bb6b672 len 8 arg 1 sent 0 good 0\n");
}

TEST_F(UsbredirCamera, StalledCommandAndCommandsHeldWhileRepliesAreUnread) {
    camera_faults f = {};
    f.stall_cmd = 1;
    start(f);
    answer stalled = answered(bulkout(word(VOBREL_CMD_66B), 0));
    EXPECT_EQ(stalled.status, usb_redir_stall);
    EXPECT_EQ(stalled.length, 0u);
    // The camera holds CAM_MAX_REPLIES replies; the command after waits.
    std::vector<uint64_t> cmds;
    for (size_t i = 0; i <= CAM_MAX_REPLIES; i++)
        cmds.push_back(bulkout(word(VOBREL_CMD_66C), 0));
    for (size_t i = 0; i < CAM_MAX_REPLIES; i++)
        EXPECT_TRUE(isanswered(cmds[i]));
    EXPECT_FALSE(isanswered(cmds.back()));
    bulkin(VOBREL_EP_REPLY, VOBREL_REPLY_READ, 0);
    EXPECT_TRUE(isanswered(cmds.back()));
}

TEST_F(UsbredirCamera, FrameReadAsTheProgramReadsIt) {
    start();
    configure();
    startstream(0);
    answer header = answered(bulkin(VOBREL_EP_STREAM, VOBREL_HEADER_SIZE, 0));
    ASSERT_EQ(header.data.size(), VOBREL_HEADER_SIZE);
    EXPECT_EQ(header.status, usb_redir_success);
    EXPECT_EQ(vobrel_get_u32(&header.data[VOBREL_MAGIC_OFFSET]), VOBREL_FRAME_MAGIC);
    EXPECT_EQ(vobrel_get_u32(&header.data[VOBREL_ID_OFFSET]), 1u);
    EXPECT_EQ(header.data[VOBREL_TYPE_OFFSET], 1);
    answer payload = answered(bulkin(VOBREL_EP_STREAM, VOBREL_PAYLOAD_READ, 0));
    EXPECT_EQ(payload.status, usb_redir_success);
    EXPECT_EQ(payload.length, VOBREL_PAYLOAD_SIZE);
    EXPECT_EQ(payload.data, std::vector<uint8_t>(VOBREL_PAYLOAD_SIZE, 0));
    EXPECT_EQ(s.cam.good, 1u);
}

// EHCI runs a 40000-byte read as qTDs of its own: the payload fills the
// first and ends short in the second.
TEST_F(UsbredirCamera, PayloadOverTransfersOfAControllersOwnSize) {
    start();
    startstream(0);
    bulkin(VOBREL_EP_STREAM, VOBREL_HEADER_SIZE, 0);
    answer first = answered(bulkin(VOBREL_EP_STREAM, 20480, 0));
    EXPECT_EQ(s.cam.good, 0u); // not all out yet
    answer second = answered(bulkin(VOBREL_EP_STREAM, 19520, 0));
    EXPECT_EQ(first.length, 20480u);
    EXPECT_EQ(second.length, VOBREL_PAYLOAD_SIZE - 20480);
    EXPECT_EQ(s.cam.good, 1u);
}

// What each packet fault gives the host's transfers, as "length status"
// per transfer, reading as the probe does: a header, then a payload after a
// header with the magic. Time advances 1 ms a transfer, 100 ms after a stall
// (a halted endpoint fails reads again and again; a repeated answer is
// written once, as the probe writes it), and 2 s where the probe's header
// read would wait.
struct fault_case {
    const char *name;
    packet_faults packet;
    camera_faults camera;
    const char *transfers; // of frames 1 and 2
    uint32_t good;         // frames the camera counts good
    usbredir_faults own = {};
};

std::ostream &operator<<(std::ostream &os, const fault_case &c) {
    return os << c.name;
}

class UsbredirPacketFault : public UsbredirCamera,
                            public testing::WithParamInterface<fault_case> {};

std::string statusname(uint8_t status) {
    switch (status) {
    case usb_redir_success:
        return "ok";
    case usb_redir_stall:
        return "stall";
    case usb_redir_babble:
        return "babble";
    case usb_redir_cancelled:
        return "cancelled";
    case usb_redir_ioerror:
        return "ioerror";
    default:
        return "status" + std::to_string(status);
    }
}

TEST_P(UsbredirPacketFault, GivesTheHostsTransfers) {
    const fault_case &c = GetParam();
    start(c.camera, c.packet, false, c.own);
    startstream(0);
    std::string got;
    uint64_t now = 0;
    uint32_t frames = 0;
    for (int reads = 0; reads < 12 && frames < 2; reads++) {
        now += MS;
        uint64_t id = bulkin(VOBREL_EP_STREAM, VOBREL_HEADER_SIZE, now);
        if (!isanswered(id)) {
            now += 2000 * MS;
            pump(now);
        }
        answer h = answered(id);
        std::string line = std::to_string(h.length) + " " + statusname(h.status) + ", ";
        if (h.status == usb_redir_stall)
            now += 100 * MS;
        if (got.size() < line.size() || got.compare(got.size() - line.size(), line.size(), line))
            got += line;
        if (h.data.size() < VOBREL_HEADER_MIN ||
            vobrel_get_u32(h.data.data()) != VOBREL_FRAME_MAGIC)
            continue;
        frames++;
        now += MS;
        id = bulkin(VOBREL_EP_STREAM, VOBREL_PAYLOAD_READ, now);
        if (!isanswered(id)) {
            // The program's read gives up after 200 ms: QEMU cancels it.
            now += 200 * MS;
            usbredirparser_send_cancel_data_packet(q.parser, id);
            pump(now);
        }
        answer p = answered(id);
        got += std::to_string(p.length) + " " + statusname(p.status) + "; ";
    }
    EXPECT_EQ(got, c.transfers);
    EXPECT_EQ(s.cam.good, c.good);
    EXPECT_EQ(rc, USBREDIR_OK) << s.error;
}

packet_faults packetat(uint32_t packet_faults::*field, uint32_t frame, uint32_t halt_ms = 0) {
    packet_faults p = {};
    p.*field = frame;
    p.halt_ms = halt_ms;
    return p;
}

camera_faults shortat(uint32_t frame) {
    camera_faults f = {};
    f.short_payload_at = frame;
    return f;
}

camera_faults cutat(uint32_t frame) {
    camera_faults f = {};
    f.cut_payload_at = frame;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbredirPacketFault,
    testing::Values(fault_case{"none", {}, {}, "64 ok, 38400 ok; 64 ok, 38400 ok; ", 2},
                    fault_case{"babble_header",
                               packetat(&packet_faults::babble_header_at, 1),
                               {},
                               "64 babble, 38400 ok; 64 ok, 38400 ok; ",
                               2},
                    // The bytes went into the transfer QEMU gave up: all lost.
                    fault_case{"no_zlp",
                               packetat(&packet_faults::no_zlp_at, 1),
                               {},
                               "64 ok, 0 cancelled; 64 ok, 38400 ok; ",
                               1},
                    // The second half is read as a header: its first packet babbles.
                    fault_case{"split_payload",
                               packetat(&packet_faults::split_payload_at, 1),
                               {},
                               "64 ok, 19200 ok; 64 babble, 64 ok, 38400 ok; ",
                               1},
                    // The camera's short payload spoiled by the bus too: frame 2 counts.
                    fault_case{"short_payload_split", packetat(&packet_faults::split_payload_at, 1),
                               shortat(1), "64 ok, 19199 ok; 64 babble, 64 ok, 38400 ok; ", 1},
                    fault_case{"halt_stream",
                               packetat(&packet_faults::halt_stream_at, 1, 500),
                               {},
                               "0 stall, 64 ok, 38400 ok; 64 ok, 38400 ok; ",
                               2},
                    fault_case{"payload_ended_by_a_halt",
                               {},
                               cutat(1),
                               "64 ok, 38400 stall; 0 stall, 64 ok, 38400 ok; ",
                               1},
                    // What the controller makes of it is its own: the camera goes on
                    // with the next frame, whichever transfer asks for it.
                    fault_case{"transfer_error_after_the_payload",
                               {},
                               {},
                               "64 ok, 38400 ioerror; 64 ok, 38400 ok; ",
                               1,
                               {1}}));

TEST_F(UsbredirCamera, StreamTransferNearTheProgramsTimeoutGetsNoNewFrame) {
    camera_faults f = {};
    f.silent_at = 1;
    f.silent_ms = 1000;
    start(f);
    startstream(0);
    bulkin(VOBREL_EP_STREAM, VOBREL_HEADER_SIZE, 0);
    bulkin(VOBREL_EP_STREAM, VOBREL_PAYLOAD_READ, 0);
    // Asked for 850 ms into the quiet second: 150 ms old when it ends.
    uint64_t late = bulkin(VOBREL_EP_STREAM, VOBREL_HEADER_SIZE, 850 * MS);
    pump(1000 * MS);
    EXPECT_FALSE(isanswered(late));
    EXPECT_EQ(usbredir_session_next_event(&s, 1000 * MS), 1350 * MS);
    usbredirparser_send_cancel_data_packet(q.parser, late);
    uint64_t fresh = bulkin(VOBREL_EP_STREAM, VOBREL_HEADER_SIZE, 1050 * MS);
    EXPECT_EQ(answered(late).status, usb_redir_cancelled);
    EXPECT_EQ(vobrel_get_u32(&answered(fresh).data[VOBREL_ID_OFFSET]), 2u);
}

// Each on its own endpoint: a read on 0x81 or 0x82, and a command held on
// 0x03 while the camera's four replies are unread.
TEST_F(UsbredirCamera, CancelledTransfersAreAnsweredAsCancelled) {
    start();
    uint64_t reply = bulkin(VOBREL_EP_REPLY, VOBREL_REPLY_READ, 0);
    uint64_t stream = bulkin(VOBREL_EP_STREAM, VOBREL_HEADER_SIZE, 0);
    usbredirparser_send_cancel_data_packet(q.parser, stream);
    usbredirparser_send_cancel_data_packet(q.parser, reply);
    usbredirparser_send_cancel_data_packet(q.parser, 999); // answered long ago, or never
    pump(0);
    for (size_t i = 0; i < CAM_MAX_REPLIES; i++)
        bulkout(word(VOBREL_CMD_66B), 0);
    uint64_t held = bulkout(word(VOBREL_CMD_66B), 0);
    ASSERT_FALSE(isanswered(held));
    usbredirparser_send_cancel_data_packet(q.parser, held);
    pump(0);
    std::vector<std::pair<uint64_t, uint8_t>> cancelled;
    for (const answer &a : q.bulks) {
        if (a.status != usb_redir_cancelled)
            continue;
        cancelled.emplace_back(a.id, a.endpoint);
        EXPECT_EQ(a.length, 0u);
        EXPECT_TRUE(a.data.empty());
    }
    EXPECT_EQ(cancelled, (std::vector<std::pair<uint64_t, uint8_t>>{{stream, VOBREL_EP_STREAM},
                                                                    {reply, VOBREL_EP_REPLY},
                                                                    {held, VOBREL_EP_COMMAND}}));
    EXPECT_EQ(s.held.size(), 0u);
    EXPECT_EQ(s.held_bytes, 0u);
    EXPECT_EQ(rc, USBREDIR_OK);
}

TEST_F(UsbredirCamera, DisconnectLeavesTheBusRightAfterTheFramesPayload) {
    camera_faults f = {};
    f.disconnect_at = 1;
    start(f);
    startstream(0);
    bulkin(VOBREL_EP_STREAM, VOBREL_HEADER_SIZE, 0);
    EXPECT_FALSE(q.disconnected);
    EXPECT_EQ(rc, USBREDIR_OK);
    answer payload = answered(bulkin(VOBREL_EP_STREAM, VOBREL_PAYLOAD_READ, 0));
    EXPECT_EQ(payload.length, VOBREL_PAYLOAD_SIZE);
    EXPECT_TRUE(q.disconnected);
    EXPECT_EQ(rc, USBREDIR_CLOSE);
    EXPECT_EQ(s.cam.log, "cmd 6bb6b673 len 4 sent 0 good 0\ndisconnect sent 1 good 1\n");
}

// A payload split in two transfers leaves the camera with its second: the
// frame is counted, logged and (here) the camera's last only then.
TEST_F(UsbredirCamera, SplitPayloadIsTakenWithItsSecondTransfer) {
    camera_faults f = {};
    f.disconnect_at = 1;
    start(f, packetat(&packet_faults::split_payload_at, 1));
    startstream(0);
    bulkin(VOBREL_EP_STREAM, VOBREL_HEADER_SIZE, 0);
    answer first = answered(bulkin(VOBREL_EP_STREAM, VOBREL_PAYLOAD_READ, 0));
    EXPECT_EQ(first.length, VOBREL_PAYLOAD_SIZE / 2);
    EXPECT_EQ(s.cam.sent, 0u);
    EXPECT_FALSE(q.disconnected);
    EXPECT_EQ(s.cam.log, "cmd 6bb6b673 len 4 sent 0 good 0\n");
    answer second = answered(bulkin(VOBREL_EP_STREAM, VOBREL_HEADER_SIZE, 0));
    EXPECT_EQ(second.status, usb_redir_babble);
    EXPECT_EQ(s.cam.sent, 1u);
    EXPECT_EQ(s.cam.good, 0u);
    EXPECT_TRUE(q.disconnected);
    EXPECT_EQ(s.cam.log, "cmd 6bb6b673 len 4 sent 0 good 0\ndisconnect sent 1 good 1\n");
}

// Bad input, however it comes, ends the session with one clear line.
struct bad_case {
    const char *name;
    std::vector<uint8_t> bytes; // raw, after the hellos (64-bit ids)
    const char *error;          // the start of s.error
};

std::ostream &operator<<(std::ostream &os, const bad_case &c) {
    return os << c.name;
}

class UsbredirBadInput : public UsbredirCamera, public testing::WithParamInterface<bad_case> {};

TEST_P(UsbredirBadInput, IsAnErrorWithOneClearLine) {
    start();
    const bad_case &c = GetParam();
    rc = usbredir_session_feed(&s, c.bytes.data(), c.bytes.size(), 0);
    EXPECT_EQ(rc, USBREDIR_ERROR);
    EXPECT_EQ(s.error.rfind(c.error, 0), 0u) << s.error;
    EXPECT_EQ(s.error.find('\n'), std::string::npos);
}

// A packet header: type, the length it says follows (what does follow,
// unless given), a 64-bit id; then what follows.
std::vector<uint8_t> packet(uint32_t type, std::vector<uint8_t> rest, uint32_t said = 0) {
    // Sized once: GCC 12 at -O2 (the ARM builds) misreads an insert after the
    // header as a write past it (-Warray-bounds).
    std::vector<uint8_t> b(16 + rest.size(), 0);
    vobrel_put_u32(&b[0], type);
    vobrel_put_u32(&b[4], said ? said : static_cast<uint32_t>(rest.size()));
    b[8] = 7; // the id
    std::copy(rest.begin(), rest.end(), b.begin() + 16);
    return b;
}

// A bulk packet header (10 bytes): endpoint, status, length, stream, length high.
std::vector<uint8_t> bulkheader(uint8_t endpoint, uint32_t length, uint32_t stream = 0) {
    std::vector<uint8_t> b = {
        endpoint, 0, static_cast<uint8_t>(length),       static_cast<uint8_t>(length >> 8), 0, 0,
        0,        0, static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    vobrel_put_u32(&b[4], stream);
    return b;
}

// A control packet header (10 bytes): endpoint, request, type, status,
// value, index, length.
std::vector<uint8_t> controlheader(uint8_t endpoint, uint8_t type, uint8_t request, uint16_t value,
                                   uint16_t length) {
    return {endpoint,
            request,
            type,
            0,
            static_cast<uint8_t>(value),
            static_cast<uint8_t>(value >> 8),
            0,
            0,
            static_cast<uint8_t>(length),
            static_cast<uint8_t>(length >> 8)};
}

constexpr uint32_t MIB = 1 << 20;

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbredirBadInput,
    testing::Values(
        bad_case{"unknown_type", packet(77, {}), "usbredir_camera: bad input from QEMU: "},
        bad_case{"guest_side_packet", packet(usb_redir_device_connect, std::vector<uint8_t>(10)),
                 "usbredir_camera: bad input from QEMU: "},
        bad_case{"data_for_an_in_endpoint",
                 packet(usb_redir_bulk_packet, cat(bulkheader(VOBREL_EP_STREAM, 4), {1, 2, 3, 4})),
                 "usbredir_camera: bad input from QEMU: "},
        bad_case{"no_such_endpoint", packet(usb_redir_bulk_packet, bulkheader(0x85, 64)),
                 "usbredir_camera: bad input from QEMU: bulk transfer on endpoint 85, which the "
                 "camera does not have"},
        bad_case{"bulk_stream", packet(usb_redir_bulk_packet, bulkheader(0x81, 64, 3)),
                 "usbredir_camera: bad input from QEMU: bulk stream 3 on endpoint 81"},
        bad_case{"iso_stream", packet(usb_redir_start_iso_stream, {0x81, 8, 4}),
                 "usbredir_camera: bad input from QEMU: isochronous transfers asked for"},
        bad_case{"interrupt", packet(usb_redir_start_interrupt_receiving, {0x81}),
                 "usbredir_camera: bad input from QEMU: interrupt transfers asked for"},
        // A control transfer goes to endpoint 0, the only control endpoint
        // QEMU was told of; on a real bus a setup sent elsewhere gets no answer.
        bad_case{"control_on_a_missing_endpoint",
                 packet(usb_redir_control_packet,
                        controlheader(0x85, 0x80, USB_REQ_GET_DESCRIPTOR, USB_DT_DEVICE << 8, 18)),
                 "usbredir_camera: bad input from QEMU: control request 80.06 on endpoint 85, "
                 "which is not a control "
                 "endpoint"},
        bad_case{"control_on_a_bulk_endpoint",
                 packet(usb_redir_control_packet,
                        controlheader(VOBREL_EP_COMMAND, 0x00, USB_REQ_SET_CONFIGURATION, 1, 0)),
                 "usbredir_camera: bad input from QEMU: control request 00.09 on endpoint 03, "
                 "which is not a control "
                 "endpoint"},
        // A request's direction (bit 7 of its type) is its endpoint's: an
        // IN request on 0x00 or an OUT one on 0x80 is no transfer QEMU makes.
        // (On 0x00 the parser wants the request's data along: none here.)
        bad_case{"in_request_on_the_out_endpoint",
                 packet(usb_redir_control_packet,
                        controlheader(0x00, 0x80, USB_REQ_GET_DESCRIPTOR, USB_DT_DEVICE << 8, 0)),
                 "usbredir_camera: bad input from QEMU: control request 80.06 against its "
                 "endpoint 00"},
        bad_case{"out_request_on_the_in_endpoint",
                 packet(usb_redir_control_packet,
                        controlheader(0x80, 0x00, USB_REQ_SET_CONFIGURATION, 1, 0)),
                 "usbredir_camera: bad input from QEMU: control request 00.09 against its "
                 "endpoint 80"},
        // Longer than any packet the camera takes (a command of 65536 bytes
        // behind its header), refused from its header: the body is not
        // waited for, nor kept.
        bad_case{"huge_command",
                 packet(usb_redir_bulk_packet,
                        cat(bulkheader(VOBREL_EP_COMMAND, 65537), std::vector<uint8_t>(65537))),
                 "usbredir_camera: bad input from QEMU: packet of 65547 bytes, longer than any "
                 "the camera takes (65546)"},
        bad_case{
            "huge_command_without_its_body",
            packet(usb_redir_bulk_packet, bulkheader(VOBREL_EP_COMMAND, 127 * MIB), 10 + 127 * MIB),
            "usbredir_camera: bad input from QEMU: packet of 133169162 bytes, longer than "
            "any the camera takes (65546)"},
        bad_case{"huge_packet_of_another_type", packet(usb_redir_filter_filter, {}, MIB),
                 "usbredir_camera: bad input from QEMU: packet of 1048576 bytes, longer than "
                 "any the camera takes (65546)"}));

// Before QEMU's hello nothing is QEMU's request yet: whatever comes first
// that is not a hello is bad input, named by its type, and the camera acts
// on none of it (a START taken, "configured 1" in the log and so the ready
// file, an answer).
struct early_case {
    const char *name;
    void (*send)(usbredirparser *qemu);
    const char *error;
};

std::ostream &operator<<(std::ostream &os, const early_case &c) {
    return os << c.name;
}

class UsbredirBeforeHello : public UsbredirCamera,
                            public testing::WithParamInterface<early_case> {};

TEST_P(UsbredirBeforeHello, AnyPacketIsBadInputAndNothingIsDone) {
    usbredir_session_init(&s, {}, {}, {}, 0, false);
    s.out.clear(); // the camera's hello, which QEMU need not have read
    q.hello = false;
    fake_qemu_init(&q);
    GetParam().send(q.parser);
    fake_qemu_flush(&q);
    rc = usbredir_session_feed(&s, q.tocamera.data(), q.tocamera.size(), 0);
    EXPECT_EQ(rc, USBREDIR_ERROR);
    EXPECT_EQ(s.error, GetParam().error);
    EXPECT_TRUE(s.out.empty());
    EXPECT_EQ(s.cam.log, "");
    EXPECT_FALSE(s.configured);
    EXPECT_TRUE(s.replyxfers.empty() && s.streamxfers.empty() && s.held.empty());
}

void sendbulk(usbredirparser *p, uint8_t endpoint, std::vector<uint8_t> data, uint16_t length) {
    usb_redir_bulk_packet_header h = {};
    h.endpoint = endpoint;
    h.length = length;
    usbredirparser_send_bulk_packet(p, 1, &h, data.empty() ? nullptr : data.data(),
                                    static_cast<int>(data.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Packets, UsbredirBeforeHello,
    testing::Values(
        early_case{"reply_read",
                   [](usbredirparser *p) { sendbulk(p, VOBREL_EP_REPLY, {}, VOBREL_REPLY_READ); },
                   "usbredir_camera: bad input from QEMU: bulk_packet before its hello"},
        early_case{"stream_read", [](usbredirparser *p) { sendbulk(p, VOBREL_EP_STREAM, {}, 64); },
                   "usbredir_camera: bad input from QEMU: bulk_packet before its hello"},
        early_case{
            "command",
            [](usbredirparser *p) { sendbulk(p, VOBREL_EP_COMMAND, word(VOBREL_CMD_START), 4); },
            "usbredir_camera: bad input from QEMU: bulk_packet before its hello"},
        early_case{"control",
                   [](usbredirparser *p) {
                       usb_redir_control_packet_header h = {};
                       h.endpoint = 0x80;
                       h.requesttype = 0x80;
                       h.request = USB_REQ_GET_DESCRIPTOR;
                       h.value = USB_DT_DEVICE << 8;
                       h.length = 18;
                       usbredirparser_send_control_packet(p, 1, &h, nullptr, 0);
                   },
                   "usbredir_camera: bad input from QEMU: control_packet before its hello"},
        early_case{"cancel",
                   [](usbredirparser *p) { usbredirparser_send_cancel_data_packet(p, 1); },
                   "usbredir_camera: bad input from QEMU: cancel_data_packet before its hello"},
        early_case{"set_configuration",
                   [](usbredirparser *p) {
                       usb_redir_set_configuration_header c = {VOBREL_CONFIG};
                       usbredirparser_send_set_configuration(p, 1, &c);
                   },
                   "usbredir_camera: bad input from QEMU: set_configuration before its hello"},
        early_case{"get_configuration",
                   [](usbredirparser *p) { usbredirparser_send_get_configuration(p, 1); },
                   "usbredir_camera: bad input from QEMU: get_configuration before its hello"},
        early_case{"set_interface",
                   [](usbredirparser *p) {
                       usb_redir_set_alt_setting_header a = {VOBREL_INTERFACE, 0};
                       usbredirparser_send_set_alt_setting(p, 1, &a);
                   },
                   "usbredir_camera: bad input from QEMU: set_alt_setting before its hello"},
        early_case{"get_interface",
                   [](usbredirparser *p) {
                       usb_redir_get_alt_setting_header g = {VOBREL_INTERFACE};
                       usbredirparser_send_get_alt_setting(p, 1, &g);
                   },
                   "usbredir_camera: bad input from QEMU: get_alt_setting before its hello"},
        early_case{"reset", [](usbredirparser *p) { usbredirparser_send_reset(p); },
                   "usbredir_camera: bad input from QEMU: reset before its hello"}));

// QEMU's end gone inside a packet is a failure whose line names what was
// cut off; between packets it is the connection's end. Before the hellos a
// header has a 32-bit id (12 bytes), after them a 64-bit one (16).
TEST_F(UsbredirCamera, AConnectionGoneInsideAPacketNamesWhatWasCutOff) {
    std::vector<uint8_t> hello(12 + 68, 0);
    hello[4] = 68;
    hello[12 + 64] = 1 << 5; // 64-bit ids
    const std::vector<uint8_t> read_reply =
        packet(usb_redir_bulk_packet, bulkheader(VOBREL_EP_REPLY, VOBREL_REPLY_READ));
    const std::vector<uint8_t> command = packet(
        usb_redir_bulk_packet, cat(bulkheader(VOBREL_EP_COMMAND, 4), word(VOBREL_CMD_START)));
    const struct {
        const char *name;
        bool hellos; // the hellos first
        std::vector<uint8_t> bytes;
        const char *closed; // the line, "" for none
    } cases[] = {
        {"nothing", false, {}, ""},
        {"mid-header before the hellos",
         false,
         {0, 0, 0, 0, 68},
         "usbredir_camera: connection closed inside a packet header (7 bytes left)"},
        {"mid-hello", false, std::vector<uint8_t>(hello.begin(), hello.begin() + 30),
         "usbredir_camera: connection closed inside a hello (50 bytes left)"},
        {"after the hellos", true, {}, ""},
        {"mid-header", true, std::vector<uint8_t>(read_reply.begin(), read_reply.begin() + 10),
         "usbredir_camera: connection closed inside a packet header (6 bytes left)"},
        {"mid-body", true, std::vector<uint8_t>(command.begin(), command.end() - 3),
         "usbredir_camera: connection closed inside a bulk_packet (3 bytes left)"},
        {"after a whole packet", true, read_reply, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        q = fake_qemu{};
        if (c.hellos) {
            start();
        } else {
            usbredir_session_init(&s, {}, {}, {}, 0, false);
        }
        if (!c.bytes.empty()) {
            EXPECT_EQ(usbredir_session_feed(&s, c.bytes.data(), c.bytes.size(), 0), USBREDIR_OK)
                << s.error;
        }
        EXPECT_EQ(usbredir_session_cut(&s, false), c.closed);
        std::string reset = c.closed;
        if (!reset.empty())
            reset.replace(reset.find("closed"), 6, "reset");
        EXPECT_EQ(usbredir_session_cut(&s, true), reset);
    }
}

// The camera follows QEMU's packets through the bytes itself, to check each
// header before the parser has it, so the two must end every packet at the
// same byte under each side's choice of the capabilities that change a
// header: 64-bit ids (the packet header, 16 bytes with them on both sides,
// else 12) and 32-bit bulk lengths (the bulk header, 10 bytes or 8). QEMU's
// parser writes the packets, so where each ends is the library's word. Fed a
// byte at a time, the camera names exactly what a cut at each byte leaves,
// and its parser acts on each packet at its last byte, not before; fed all at
// once, it gives the same answers.
using framing_caps = std::tuple<bool, bool, bool>; // camera's 64-bit ids, QEMU's, QEMU's bulk32

class UsbredirFraming : public UsbredirCamera, public testing::WithParamInterface<framing_caps> {};

struct sent_packet {
    std::string name;
    size_t end;    // in QEMU's bytes, just past the packet
    bool answered; // the camera answers it at once
    size_t data;   // bytes of it after its type's own header
};

TEST_P(UsbredirFraming, TheCameraEndsEachPacketWhereTheParserDoes) {
    bool camera64, qemu64, bulk32;
    std::tie(camera64, qemu64, bulk32) = GetParam();
    uint32_t caps[USB_REDIR_CAPS_SIZE];
    usbredir_session_caps(caps);
    if (!camera64)
        caps[0] &= ~(1u << usb_redir_cap_64bits_ids);
    usbredir_session_init(&s, {}, {}, {}, 0, false, caps);
    q.ids64 = qemu64;
    q.bulk32 = bulk32;
    fake_qemu_init(&q);
    std::vector<sent_packet> sent;
    auto queued = [this, &sent](const char *name, bool answers, size_t data = 0) {
        fake_qemu_flush(&q);
        sent.push_back(sent_packet{name, q.tocamera.size(), answers, data});
    };
    // QEMU's hello goes out before it knows the camera's caps: 32-bit ids.
    queued("hello", true);
    ASSERT_TRUE(fake_qemu_take(&q, s.out.data(), s.out.size())) << q.parsererror;
    s.out.clear();
    usb_redir_set_configuration_header config = {VOBREL_CONFIG};
    usbredirparser_send_set_configuration(q.parser, 1, &config);
    queued("set_configuration", true);
    usbredirparser_send_get_configuration(q.parser, 2);
    queued("get_configuration", true);
    usb_redir_control_packet_header get = {};
    get.endpoint = USB_DIR_IN;
    get.requesttype = USB_DIR_IN;
    get.request = USB_REQ_GET_DESCRIPTOR;
    get.value = USB_DT_DEVICE << 8;
    get.length = 64;
    usbredirparser_send_control_packet(q.parser, 3, &get, nullptr, 0);
    queued("control_packet", true);
    usb_redir_bulk_packet_header bulk = {};
    bulk.endpoint = VOBREL_EP_STREAM;
    bulk.length = VOBREL_HEADER_SIZE;
    usbredirparser_send_bulk_packet(q.parser, 4, &bulk, nullptr, 0);
    queued("bulk_packet", false); // waits: the camera is not streaming
    usbredirparser_send_cancel_data_packet(q.parser, 4);
    queued("cancel_data_packet", true);
    std::vector<uint8_t> start = word(VOBREL_CMD_START);
    bulk.endpoint = VOBREL_EP_COMMAND;
    bulk.length = 4;
    usbredirparser_send_bulk_packet(q.parser, 5, &bulk, start.data(), 4);
    queued("bulk_packet", true, 4);
    bulk.endpoint = VOBREL_EP_REPLY;
    bulk.length = VOBREL_REPLY_READ;
    usbredirparser_send_bulk_packet(q.parser, 6, &bulk, nullptr, 0);
    queued("bulk_packet", true);
    ASSERT_TRUE(q.parsererror.empty()) << q.parsererror;
    const std::vector<uint8_t> bytes = q.tocamera;

    std::vector<uint8_t> answers; // the camera's, in the order sent
    size_t begin = 0;
    for (const sent_packet &p : sent) {
        SCOPED_TRACE(p.name);
        uint32_t length; // where both header layouts have it
        memcpy(&length, &bytes[begin + 4], sizeof length);
        size_t total = p.end - begin;
        size_t header = total - length;
        // The cases do differ: each header is as the protocol has it.
        EXPECT_EQ(header, p.name != "hello" && camera64 && qemu64 ? 16u : 12u);
        if (p.name == "bulk_packet") {
            EXPECT_EQ(length - p.data, bulk32 ? 10u : 8u);
        }
        for (size_t in = 0; in < total; in++) {
            std::string line;
            if (in > 0 && in < header)
                line = "a packet header (" + std::to_string(header - in);
            else if (in > 0)
                line = "a " + p.name + " (" + std::to_string(total - in);
            if (!line.empty())
                line = "usbredir_camera: connection closed inside " + line + " bytes left)";
            ASSERT_EQ(usbredir_session_cut(&s, false), line) << "byte " << in;
            ASSERT_TRUE(s.out.empty()) << "acted on at byte " << in;
            ASSERT_EQ(usbredir_session_feed(&s, &bytes[begin + in], 1, 0), USBREDIR_OK) << s.error;
        }
        EXPECT_EQ(!s.out.empty(), p.answered);
        answers.insert(answers.end(), s.out.begin(), s.out.end());
        s.out.clear();
        begin = p.end;
    }
    EXPECT_EQ(usbredir_session_cut(&s, false), "");

    usbredir_session whole = {};
    usbredir_session_init(&whole, {}, {}, {}, 0, false, caps);
    whole.out.clear(); // its hello
    EXPECT_EQ(usbredir_session_feed(&whole, bytes.data(), bytes.size(), 0), USBREDIR_OK)
        << whole.error;
    EXPECT_EQ(whole.out, answers);
    EXPECT_EQ(usbredir_session_cut(&whole, false), "");
    usbredir_session_end(&whole);

    // Every answer reaches QEMU with the id it was asked with.
    ASSERT_TRUE(fake_qemu_take(&q, answers.data(), answers.size())) << q.parsererror;
    ASSERT_EQ(q.configs.size(), 2u);
    EXPECT_EQ(q.configs[1].configuration, VOBREL_CONFIG);
    ASSERT_EQ(q.controls.size(), 1u);
    EXPECT_EQ(q.controls[0].id, 3u);
    EXPECT_EQ(q.controls[0].data, usb_device_device_descriptor());
    ASSERT_EQ(q.bulks.size(), 3u);
    EXPECT_EQ(q.bulks[0].id, 4u);
    EXPECT_EQ(q.bulks[0].status, usb_redir_cancelled);
    EXPECT_EQ(q.bulks[1].id, 5u);
    EXPECT_EQ(q.bulks[1].status, usb_redir_success);
    EXPECT_EQ(q.bulks[2].id, 6u);
    EXPECT_EQ(q.bulks[2].data, start);
}

INSTANTIATE_TEST_SUITE_P(Caps, UsbredirFraming,
                         testing::Combine(testing::Bool(), testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<framing_caps> &info) {
                             return std::string(std::get<0>(info.param) ? "camera_ids64"
                                                                        : "camera_ids32") +
                                    (std::get<1>(info.param) ? "_qemu_ids64" : "_qemu_ids32") +
                                    (std::get<2>(info.param) ? "_bulk32" : "_bulk16");
                         });

TEST_F(UsbredirCamera, TooManyWaitingTransfersIsAnError) {
    start();
    for (size_t i = 0; i < USBREDIR_MAX_PENDING; i++)
        bulkin(VOBREL_EP_REPLY, 4, 0);
    EXPECT_EQ(rc, USBREDIR_OK);
    bulkin(VOBREL_EP_REPLY, 4, 0);
    EXPECT_EQ(rc, USBREDIR_ERROR);
    EXPECT_EQ(
        s.error,
        "usbredir_camera: bad input from QEMU: more than 1024 transfers waiting on endpoint 82");
}

// Past its bounds on held commands the camera cannot wait for the 0x82 read
// that would free them: on this socket it comes behind the commands, so the
// command past them ends the session, after the answers before it.
TEST_F(UsbredirCamera, ACommandPastTheHeldBoundIsAnError) {
    start();
    auto send = [this](uint8_t endpoint, const std::vector<uint8_t> &data, uint32_t length) {
        usb_redir_bulk_packet_header h = {};
        h.endpoint = endpoint;
        h.length = static_cast<uint16_t>(length);
        h.length_high = static_cast<uint16_t>(length >> 16);
        uint64_t id = nextid++;
        usbredirparser_send_bulk_packet(q.parser, id, &h, const_cast<uint8_t *>(data.data()),
                                        static_cast<int>(data.size()));
        return id;
    };
    auto command = [&send](const std::vector<uint8_t> &data) {
        return send(VOBREL_EP_COMMAND, data, static_cast<uint32_t>(data.size()));
    };
    std::vector<uint64_t> flood;
    for (size_t i = 0; i < CAM_MAX_REPLIES + USBREDIR_MAX_HELD; i++)
        flood.push_back(command(word(VOBREL_CMD_66B)));
    // A read in the same bytes frees one place before the next command.
    uint64_t read = send(VOBREL_EP_REPLY, {}, VOBREL_REPLY_READ);
    uint64_t last = command(word(VOBREL_CMD_66B));
    pump(0);
    ASSERT_EQ(rc, USBREDIR_OK) << s.error;
    EXPECT_EQ(s.held.size(), USBREDIR_MAX_HELD);
    uint64_t past = command(word(VOBREL_CMD_66B));
    uint64_t after = send(VOBREL_EP_REPLY, {}, VOBREL_REPLY_READ); // not QEMU's any more
    pump(0);
    EXPECT_EQ(rc, USBREDIR_ERROR);
    EXPECT_EQ(
        s.error,
        "usbredir_camera: bad input from QEMU: commands sent without reading their replies: 4 "
        "replies unread on 0x82 and 1024 commands (4096 bytes) held on 0x03, no "
        "room for another");
    std::vector<uint64_t> ids;
    for (const answer &a : q.bulks)
        ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<uint64_t>{flood[0], flood[1], flood[2], flood[3], read, flood[4]}));
    EXPECT_EQ(answered(read).data, word(VOBREL_CMD_66B));
    EXPECT_FALSE(isanswered(last) || isanswered(past) || isanswered(after));

    // Long commands reach the bound in bytes first.
    TearDown();
    s = {};
    q = {};
    nextid = 1;
    start();
    std::vector<uint8_t> big(USBREDIR_MAX_COMMAND, 0);
    for (size_t i = 0; i < CAM_MAX_REPLIES + USBREDIR_MAX_HELD_BYTES / big.size() + 1; i++)
        command(big);
    pump(0);
    EXPECT_EQ(rc, USBREDIR_ERROR);
    EXPECT_EQ(
        s.error,
        "usbredir_camera: bad input from QEMU: commands sent without reading their replies: 4 "
        "replies unread on 0x82 and 16 commands (1048576 bytes) held on 0x03, no "
        "room for another");
    EXPECT_EQ(q.bulks.size(), CAM_MAX_REPLIES);
}

TEST_F(UsbredirCamera, BytesSplitAnywhereGiveTheSameAnswers) {
    start();
    std::vector<uint8_t> bytes;
    usb_redir_bulk_packet_header h = {};
    h.endpoint = VOBREL_EP_COMMAND;
    h.length = 4;
    std::vector<uint8_t> start = word(VOBREL_CMD_START);
    usbredirparser_send_bulk_packet(q.parser, 1, &h, start.data(), 4);
    h.endpoint = VOBREL_EP_REPLY;
    h.length = VOBREL_REPLY_READ;
    usbredirparser_send_bulk_packet(q.parser, 2, &h, nullptr, 0);
    fake_qemu_flush(&q);
    bytes.swap(q.tocamera);
    for (uint8_t b : bytes)
        ASSERT_EQ(usbredir_session_feed(&s, &b, 1, 0), USBREDIR_OK) << s.error;
    fake_qemu_take(&q, s.out.data(), s.out.size());
    s.out.clear();
    ASSERT_EQ(q.bulks.size(), 2u);
    EXPECT_EQ(q.bulks[1].data, word(VOBREL_CMD_START));
}

TEST(UsbredirOptions, SocketPacketFaultsAndTheCamerasOwn) {
    std::vector<std::string> args = {
        "usbredir_camera",    "--socket",  "/tmp/cam.sock", "--rate",      "0",
        "--halt-stream-at=5", "--halt-ms", "500",           "--stall-cmd", "2",
        "--no-zlp-at",        "3"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    usbredir_options o;
    std::string error;
    ASSERT_EQ(usbredir_options_parse(static_cast<int>(argv.size()), argv.data(), &o, &error), 0)
        << error;
    EXPECT_EQ(o.socket, "/tmp/cam.sock");
    EXPECT_EQ(o.camera.rate, 0u);
    EXPECT_EQ(o.camera.faults.stall_cmd, 2u);
    EXPECT_EQ(o.packet.halt_stream_at, 5u);
    EXPECT_EQ(o.packet.halt_ms, 500u);
    EXPECT_EQ(o.packet.no_zlp_at, 3u);
}

// The text made from the rows: --socket is needed, so it has no brackets.
TEST(UsbredirOptions, UsageText) {
    tool_init("usbredir_camera");
    EXPECT_EQ(
        usbredir_usage(),
        "usage: usbredir_camera --socket PATH [--rate FPS] [--log FILE] [--ready FILE]\n"
        "            [--silent-at K --silent-ms N] [--repeat-header-at K] [--bad-magic-at K]\n"
        "            [--short-payload-at K] [--cut-payload-at K] [--stall-cmd K] [--no-reply-cmd "
        "K]\n"
        "            [--no-interface] [--disconnect-at K]\n"
        "            [--babble-header-at K] [--no-zlp-at K] [--split-payload-at K]\n"
        "            [--halt-stream-at K --halt-ms N] [--error-payload-at K]\n"
        "       usbredir_camera --help | --version\n"
        "The options: man usbredir_camera\n");
}

// --help needs no --socket, and wins over a refused option.
TEST(UsbredirOptions, HelpWithoutTheSocket) {
    tool_init("usbredir_camera");
    for (std::vector<std::string> args : {std::vector<std::string>{"usbredir_camera", "--help"},
                                          {"usbredir_camera", "--listen", "1.2.3.4:5", "-h"}}) {
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        usbredir_options o;
        std::string error;
        EXPECT_EQ(usbredir_options_parse(static_cast<int>(argv.size()), argv.data(), &o, &error),
                  OPTIONS_HELP)
            << args[1];
        EXPECT_EQ(error, "");
    }
}

TEST(UsbredirOptions, RefusedWithOneLine) {
    struct refused {
        std::vector<std::string> args;
        const char *error;
    };
    const refused cases[] = {
        {{}, "usbredir_camera: --socket PATH is needed"},
        {{"--socket"}, "usbredir_camera: --socket wants a path"},
        {{"--socket", "s", "--listen", "1.2.3.4:5"},
         "usbredir_camera: --listen is vcam's: it serves USB/IP over TCP"},
        {{"--gadget-dir", "/dev/gadget"},
         "usbredir_camera: --gadget-dir is gadget_camera's: where gadgetfs is mounted"},
        {{"--socket", "s", "--halt-stream-at", "5"},
         "usbredir_camera: --halt-stream-at and --halt-ms go together"},
        {{"--socket", "s", "--rate", "x"}, "usbredir_camera: bad number for --rate: x"},
        {{"--socket", "s", "--babble-header-at", "0"},
         "usbredir_camera: bad number for --babble-header-at: 0"},
        {{"--", "--help"}, "usbredir_camera: unexpected argument --help"},
    };
    tool_init("usbredir_camera");
    for (const refused &c : cases) {
        std::vector<std::string> args = {"usbredir_camera"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        usbredir_options o;
        std::string error;
        EXPECT_EQ(usbredir_options_parse(static_cast<int>(argv.size()), argv.data(), &o, &error),
                  -1);
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
