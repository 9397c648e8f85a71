// The gadget camera's pure parts: how each stream piece goes out as packets
// (with the packet faults), the descriptors gadgetfs is given, and its
// command line.
#include "bus_plan.h"
#include "gadget_descriptors.h"
#include "gadget_options.h"
#include "usb_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    Gadget, BusPlan,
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

TEST(GadgetDescriptors, DeviceSetupIsVcamsDescriptorsWithAFullSpeedCopy) {
    for (bool no_interface : {false, true}) {
        std::vector<uint8_t> high = usb_device_config_descriptor(no_interface);
        std::vector<uint8_t> full = high;
        for (size_t at : {22, 29, 36}) { // wMaxPacketSize of the three endpoints
            ASSERT_EQ(full[at - 4], 7);
            full[at] = 64;
            full[at + 1] = 0;
        }
        std::vector<uint8_t> want = {0, 0, 0, 0};
        want.insert(want.end(), full.begin(), full.end());
        want.insert(want.end(), high.begin(), high.end());
        std::vector<uint8_t> device = usb_device_device_descriptor();
        want.insert(want.end(), device.begin(), device.end());
        EXPECT_EQ(gadget_device_setup(no_interface), want);
    }
}

TEST(GadgetDescriptors, EndpointSetupIsTagThenFullThenHighSpeed) {
    EXPECT_EQ(gadget_endpoint_setup(0x81),
              (std::vector<uint8_t>{1, 0, 0, 0, 7, 5, 0x81, 2, 64, 0, 0, 7, 5, 0x81, 2, 0, 2, 0}));
    EXPECT_EQ(gadget_endpoint_setup(0x03),
              (std::vector<uint8_t>{1, 0, 0, 0, 7, 5, 0x03, 2, 64, 0, 0, 7, 5, 0x03, 2, 0, 2, 0}));
    EXPECT_EQ(gadget_endpoint_setup(0x82).size(), 18u);
    EXPECT_TRUE(gadget_endpoint_setup(0x83).empty());
}

int parse(std::vector<std::string> args, gadget_options *opts, std::string *error) {
    tool_init("gadget_camera");
    args.insert(args.begin(), "/usr/bin/gadget_camera");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    return gadget_options_parse(static_cast<int>(argv.size()), argv.data(), opts, error);
}

TEST(GadgetOptions, PacketFaultsAndVcamsOptionsTogether) {
    gadget_options o;
    std::string error;
    ASSERT_EQ(parse({"--rate", "0", "--babble-header-at", "5", "--no-zlp-at=300",
                     "--split-payload-at", "405", "--halt-stream-at", "600", "--halt-ms=1000",
                     "--cut-payload-at", "700", "--log", "/tmp/l", "--gadget-dir", "/g"},
                    &o, &error),
              0)
        << error;
    EXPECT_EQ(o.packet.babble_header_at, 5u);
    EXPECT_EQ(o.packet.no_zlp_at, 300u);
    EXPECT_EQ(o.packet.split_payload_at, 405u);
    EXPECT_EQ(o.packet.halt_stream_at, 600u);
    EXPECT_EQ(o.packet.halt_ms, 1000u);
    EXPECT_EQ(o.camera.faults.cut_payload_at, 700u);
    EXPECT_EQ(o.camera.rate, 0u);
    EXPECT_EQ(o.camera.log_path, "/tmp/l");
    EXPECT_EQ(o.dir, "/g");

    ASSERT_EQ(parse({}, &o, &error), 0) << error;
    EXPECT_EQ(o.dir, "/dev/gadget");
    EXPECT_EQ(o.camera.rate, 25u);
}

TEST(GadgetOptions, RefusedWithAReason) {
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"--halt-stream-at", "3"}, "gadget_camera: --halt-stream-at and --halt-ms go together"},
        {{"--babble-header-at", "0"}, "gadget_camera: bad number for --babble-header-at: 0"},
        {{"--no-zlp-at"}, "gadget_camera: --no-zlp-at wants a number"},
        {{"--gadget-dir"}, "gadget_camera: --gadget-dir wants a directory"},
        {{"--self-attach"},
         "gadget_camera: --self-attach is vcam's: it serves this machine's vhci_hcd"},
        {{"--listen", "10.0.0.1:3240"},
         "gadget_camera: --listen is vcam's: it serves USB/IP over TCP"},
        {{"--socket", "s"},
         "gadget_camera: --socket is usbredir_camera's: the unix socket QEMU connects to"},
        {{"--stall-cmd", "2"},
         "gadget_camera: --stall-cmd is not supported: the controller "
         "takes a command before the camera sees it"},
        {{"--frobnicate"}, "gadget_camera: unknown or incomplete option --frobnicate"},
        {{"--gadget-dir="}, "gadget_camera: --gadget-dir wants a directory"},
        {{"--halt-ms", "5"}, "gadget_camera: --halt-stream-at and --halt-ms go together"},
        {{"--rate"}, "gadget_camera: unknown or incomplete option --rate"},
        {{"--rate", "x"}, "gadget_camera: bad number for --rate: x"},
        {{"--silent-at", "2"}, "gadget_camera: --silent-at and --silent-ms go together"},
        {{"--no-zlp-at", "86400001"}, "gadget_camera: bad number for --no-zlp-at: 86400001"},
        {{"extra"}, "gadget_camera: unexpected argument extra"},
        {{"-xy"}, "gadget_camera: unknown or incomplete option -xy"},
        {{"--rate", "5", "-xy"}, "gadget_camera: unknown or incomplete option -xy"},
    };
    for (const auto &c : cases) {
        gadget_options o;
        std::string error;
        EXPECT_EQ(parse(c.args, &o, &error), -1) << c.args[0];
        EXPECT_EQ(error, c.error) << c.args[0];
    }
}

// The text made from the rows, as gadget_camera has always printed it: no
// --stall-cmd, the packet faults last.
TEST(GadgetOptions, UsageText) {
    tool_init("gadget_camera");
    EXPECT_EQ(
        gadget_usage(),
        "usage: gadget_camera [--gadget-dir DIR] [--rate FPS] [--log FILE] [--ready FILE]\n"
        "            [--silent-at K --silent-ms N] [--repeat-header-at K] [--bad-magic-at K]\n"
        "            [--short-payload-at K] [--cut-payload-at K] [--no-reply-cmd K]\n"
        "            [--no-interface] [--disconnect-at K]\n"
        "            [--babble-header-at K] [--no-zlp-at K] [--split-payload-at K]\n"
        "            [--halt-stream-at K --halt-ms N]\n");
}

} // namespace
