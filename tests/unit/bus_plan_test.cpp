// The bus plans of the packet-level transports: how each stream piece goes
// out as packets, with the packet faults.
#include "bus_plan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "vobrel_wire.h"

namespace {

// A step as text: "write 0+64", "zlp", "halt 500", "pause 1000".
std::string step_text(const bus_step &s) {
    switch (s.kind) {
    case BUS_WRITE:
        return "write " + std::to_string(s.from) + "+" + std::to_string(s.length);
    case BUS_ZLP:
        return "zlp";
    case BUS_HALT:
        return "halt " + std::to_string(s.ms);
    default:
        return "pause " + std::to_string(s.ms);
    }
}

// A plan as text: its steps, then "spoils" when the bus keeps the frame
// from the host.
std::string plan_text(const bus_plan &plan) {
    std::string text;
    for (int i = 0; i < plan.count; i++)
        text += (i == 0 ? "" : ", ") + step_text(plan.steps[i]);
    return plan.spoils ? text + ", spoils" : text;
}

struct plan_case {
    const char *name;
    uint32_t frame;
    bool header;
    size_t size;
    int32_t status;
    const char *plan;
};

std::ostream &operator<<(std::ostream &os, const plan_case &c) {
    return os << c.name;
}

// Faults at frames 5 to 9; frame 1 is a plain one.
packet_faults faults() {
    packet_faults f = {};
    f.babble_header_at = 5;
    f.no_zlp_at = 6;
    f.split_payload_at = 7;
    f.halt_stream_at = 8;
    f.halt_ms = 500;
    return f;
}

class BusPlan : public testing::TestWithParam<plan_case> {};

TEST_P(BusPlan, PiecesGoOutAsPlanned) {
    const plan_case &c = GetParam();
    EXPECT_EQ(plan_text(bus_plan_piece(faults(), c.frame, c.header, c.size, c.status)), c.plan);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, BusPlan,
    testing::Values(
        // A header is one short packet; a payload of whole packets needs the
        // zero-length packet to end the host's 40000-byte read there.
        plan_case{"Header", 1, true, 64, 0, "write 0+64"},
        plan_case{"FullPacketPayloadEndsWithZlp", 1, false, 38400, 0, "write 0+38400, zlp"},
        plan_case{"ShortLastPacketEndsItself", 1, false, 38399, 0, "write 0+38399"},
        plan_case{"BabbleHeader", 5, true, 64, 0, "write 0+96"},
        plan_case{"BabbleIsForTheHeaderOnly", 5, false, 38400, 0, "write 0+38400, zlp"},
        plan_case{"NoZlpThenPause", 6, false, 38400, 0, "write 0+38400, pause 1000, spoils"},
        // Not on a packet boundary, the payload ends itself: no fault to show.
        plan_case{"NoZlpNeedsABoundary", 6, false, 38399, 0, "write 0+38399"},
        plan_case{"SplitInTwoShortEndedTransfers", 7, false, 38400, 0,
                  "write 0+19200, write 19200+19200, spoils"},
        plan_case{"SplitNeverOnABoundary", 7, false, 1024, 0, "write 0+511, write 511+513, spoils"},
        plan_case{"HaltBeforeHeader", 8, true, 64, 0, "halt 500, write 0+64"},
        plan_case{"HaltIsBeforeTheHeaderOnly", 8, false, 38400, 0, "write 0+38400, zlp"},
        // The camera's transfer error: the bytes, then a halt ends the transfer.
        plan_case{"TransferErrorIsAHalt", 1, false, 38400, -71, "write 0+38400, halt 200"}),
    [](const testing::TestParamInfo<plan_case> &info) { return std::string(info.param.name); });

// The camera's pieces put on a bus that does each step at once, until
// `frames` frames are complete, as text: each piece ("header K", "payload
// K") and its steps; "taken" where the plans take the payload from the
// camera; the camera's counts where they change, "(sent S good G)", and its
// log lines, "[...]".
struct piece_case {
    const char *name;
    camera_faults camera;
    packet_faults packet;
    uint32_t spoil_at; // the transport spoils this frame's payload itself (a transfer error)
    uint32_t frames;
    const char *trace;
};

std::ostream &operator<<(std::ostream &os, const piece_case &c) {
    return os << c.name;
}

class BusPiece : public testing::TestWithParam<piece_case> {
  protected:
    void SetUp() override {
        camera_init(&cam, GetParam().camera, 0);
        uint8_t start[VOBREL_CMD_LEN_ARG];
        vobrel_put_command(start, VOBREL_CMD_START, 0);
        ASSERT_EQ(camera_command(&cam, start, VOBREL_CMD_LEN_WORD, 0), 0);
        (void)camera_take_log(&cam);
    }

    // What changed in the camera since the last look.
    void look() {
        if (cam.sent != sent || cam.good != good)
            text +=
                " (sent " + std::to_string(cam.sent) + " good " + std::to_string(cam.good) + ")";
        sent = cam.sent;
        good = cam.good;
        std::string log = camera_take_log(&cam);
        if (!log.empty())
            text += " [" + log.substr(0, log.size() - 1) + "]";
    }

    camera cam;
    uint32_t sent = 0;
    uint32_t good = 0;
    std::string text;
};

TEST_P(BusPiece, TakenAndCountedAsTheBusPutsItOut) {
    const piece_case &c = GetParam();
    bus_piece piece = {};
    while (cam.sent < c.frames) {
        ASSERT_TRUE(bus_piece_next(&piece, &cam, c.packet, 0)) << text;
        if (piece.held && camera_frames(&cam) == c.spoil_at)
            piece.plan.spoils = true;
        text += text.empty() ? "" : "; ";
        text += (piece.held ? "payload " : "header ") + std::to_string(camera_frames(&cam));
        look();
        text += ":";
        for (int i = 0; i < piece.plan.count; i++) {
            text += (i == 0 ? " " : ", ") + step_text(piece.plan.steps[i]);
            if (bus_piece_out(&piece, &cam, i, 0))
                text += " taken";
            look();
        }
    }
    EXPECT_EQ(text, c.trace);
    EXPECT_EQ(cam.good_type[0] + cam.good_type[1], cam.good);
}

camera_faults camera_at(uint32_t camera_faults::*field, uint32_t frame) {
    camera_faults f = {};
    f.*field = frame;
    return f;
}

packet_faults packet_at(uint32_t packet_faults::*field, uint32_t frame) {
    packet_faults f = {};
    f.*field = frame;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Camera, BusPiece,
    testing::Values(
        // A header leaves the camera at once; its payload once its bytes are
        // out, before the zero-length packet that ends its transfer.
        piece_case{"PayloadTakenOnceItsBytesAreOut",
                   {},
                   {},
                   0,
                   1,
                   "header 1: write 0+64; payload 1: write 0+38400 taken (sent 1 good 1), zlp"},
        // Counted and logged at the second transfer, not the first; the
        // camera logs the frame as it hands it out, before the bus spoils it.
        piece_case{"SplitPayloadTakenAtItsLastWrite", camera_at(&camera_faults::disconnect_at, 1),
                   packet_at(&packet_faults::split_payload_at, 1), 0, 1,
                   "header 1: write 0+64; payload 1: write 0+19200, write 19200+19200 taken "
                   "(sent 1 good 0) [disconnect sent 1 good 1]"},
        piece_case{
            "NoZlpTakenBeforeThePause",
            {},
            packet_at(&packet_faults::no_zlp_at, 1),
            0,
            1,
            "header 1: write 0+64; payload 1: write 0+38400 taken (sent 1 good 0), pause 1000"},
        // A frame the camera spoiled itself never counted: the bus spoiling
        // it too takes nothing away.
        piece_case{"ShortPayloadSplitTooCountsNothing",
                   camera_at(&camera_faults::short_payload_at, 1),
                   packet_at(&packet_faults::split_payload_at, 1), 0, 2,
                   "header 1: write 0+64; payload 1: write 0+19199, write 19199+19200 taken "
                   "(sent 1 good 0); header 2: write 0+64; payload 2: write 0+38400 taken (sent 2 "
                   "good 1), zlp"},
        piece_case{
            "CutPayloadTheTransportSpoilsCountsNothing",
            camera_at(&camera_faults::cut_payload_at, 1),
            {},
            1,
            2,
            "header 1: write 0+64; payload 1: write 0+38400 taken (sent 1 good 0), halt 200; "
            "header 2: write 0+64; payload 2: write 0+38400 taken (sent 2 good 1), zlp"},
        piece_case{"PayloadTheTransportSpoilsIsUncounted",
                   {},
                   {},
                   1,
                   1,
                   "header 1: write 0+64; payload 1: write 0+38400 taken (sent 1 good 0), zlp"},
        // A header without a payload ends its frame as it leaves the camera.
        piece_case{"BadHeaderCountsAsItIsTaken",
                   camera_at(&camera_faults::bad_magic_at, 1),
                   {},
                   0,
                   2,
                   "header 1 (sent 1 good 0): write 0+64; header 2: write 0+64; payload 2: write "
                   "0+38400 taken (sent 2 good 1), zlp"}),
    [](const testing::TestParamInfo<piece_case> &info) { return std::string(info.param.name); });

TEST(BusPieceNext, NothingBeforeTheStreamStarts) {
    camera cam;
    camera_init(&cam, {}, 0);
    bus_piece piece = {};
    EXPECT_FALSE(bus_piece_next(&piece, &cam, {}, 0));
}

} // namespace
