// The bus plans of the packet-level transports: how each stream piece goes
// out as packets, with the packet faults.
#include "bus_plan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// A plan as text: "write 0+64", "zlp", "halt 500", "pause 1000", then
// "spoils" when the bus keeps the frame from the host.
std::string plan_text(const bus_plan &plan) {
    std::string text;
    for (int i = 0; i < plan.count; i++) {
        const bus_step &s = plan.steps[i];
        if (!text.empty())
            text += ", ";
        switch (s.kind) {
        case BUS_WRITE:
            text += "write " + std::to_string(s.from) + "+" + std::to_string(s.length);
            break;
        case BUS_ZLP:
            text += "zlp";
            break;
        case BUS_HALT:
            text += "halt " + std::to_string(s.ms);
            break;
        default:
            text += "pause " + std::to_string(s.ms);
            break;
        }
    }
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

} // namespace
