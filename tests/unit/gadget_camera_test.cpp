// The gadget camera's pure parts: the descriptors gadgetfs is given, and its
// command line.
#include "gadget_descriptors.h"
#include "gadget_options.h"
#include "usb_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares the byte strings handed to gadgetfs, and the results and messages of the option parser,
// with exact expected values. The device setup is rebuilt here from the usb_device functions, so
// it follows changes to those descriptors, while the endpoint setup is spelled out byte by byte.
// The option tests go through parse, which sets the tool name, builds an argv and returns the
// parser's result. Options and error text come back through its two pointers.
TEST(GadgetDescriptors, DeviceSetupIsVcamsDescriptorsWithAFullSpeedCopy) {
    for (bool no_interface : {false, true}) {
        std::vector<uint8_t> high = usb_device_config_descriptor(no_interface);
        std::vector<uint8_t> full = high;
        // The configuration and interface descriptors take 9 bytes each, so the 7-byte endpoint
        // descriptors start at 18, 25 and 32, with the packet size 4 bytes into each. The ASSERT
        // checks for the length byte 7 at each start, so a changed layout stops the test before a
        // wrong byte is patched.
        for (size_t at : {22, 29, 36}) { // wMaxPacketSize of the three endpoints
            ASSERT_EQ(full[at - 4], 7);
            full[at] = 64;
            full[at + 1] = 0;
        }
        // A four-byte zero tag comes first, then the full-speed configuration, the high-speed one
        // and the device descriptor. The order matters as much as the content.
        std::vector<uint8_t> want = {0, 0, 0, 0};
        want.insert(want.end(), full.begin(), full.end());
        want.insert(want.end(), high.begin(), high.end());
        std::vector<uint8_t> device = usb_device_device_descriptor();
        want.insert(want.end(), device.begin(), device.end());
        EXPECT_EQ(gadget_device_setup(no_interface), want);
    }
}

// The tag is the number 1 in four bytes, low byte first. Packet sizes are low byte first too: 64,
// 0 is 64 at full speed and 0, 2 is 512 at high speed. That makes 4 + 7 + 7 = 18 bytes, the size
// expected for 0x82. An address that is not one of the camera's endpoints gives an empty vector.
TEST(GadgetDescriptors, EndpointSetupIsTagThenFullThenHighSpeed) {
    EXPECT_EQ(gadget_endpoint_setup(0x81),
              (std::vector<uint8_t>{1, 0, 0, 0, 7, 5, 0x81, 2, 64, 0, 0, 7, 5, 0x81, 2, 0, 2, 0}));
    EXPECT_EQ(gadget_endpoint_setup(0x03),
              (std::vector<uint8_t>{1, 0, 0, 0, 7, 5, 0x03, 2, 64, 0, 0, 7, 5, 0x03, 2, 0, 2, 0}));
    EXPECT_EQ(gadget_endpoint_setup(0x82).size(), 18u);
    EXPECT_TRUE(gadget_endpoint_setup(0x83).empty());
}

// Takes args by value because argv needs writable strings that live through the call. The program
// path goes in before any pointer is taken, since the insert may move the strings. Messages begin
// with the name given to tool_init, not with this path.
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
    // Mixes the two spellings, "--name value" and "--name=value". Packet faults land in o.packet,
    // the options shared with vcam in o.camera.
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

    // Reuses the options filled above on purpose: an empty command line has to put the defaults
    // back, so dir goes from /g to /dev/gadget and rate from 0 to 25.
    ASSERT_EQ(parse({}, &o, &error), 0) << error;
    EXPECT_EQ(o.dir, "/dev/gadget");
    EXPECT_EQ(o.camera.rate, 25u);
}

TEST(GadgetOptions, RefusedWithAReason) {
    // The wording depends on whose option it is: a missing value gives "wants a number" for
    // --no-zlp-at but "unknown or incomplete option" for --rate. Ranges differ as well:
    // --babble-header-at refuses the 0 that --rate accepts.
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

// --help wins over the rules between options and over a refused option; as
// --gadget-dir's value, -h is a folder's name.
TEST(GadgetOptions, HelpWinsOverTheRest) {
    // Each row would be refused without its last argument: the first lacks --halt-ms, the second
    // uses an option this tool does not support.
    const std::vector<std::string> help[] = {
        {"--halt-stream-at", "3", "--help"},
        {"--stall-cmd", "2", "-h"},
    };
    for (const auto &args : help) {
        gadget_options o;
        std::string error;
        EXPECT_EQ(parse(args, &o, &error), OPTIONS_HELP) << args[0];
        // The fault stands before the help option on the line, so the parser must not leave its
        // message behind once help is found.
        EXPECT_EQ(error, "");
    }
    gadget_options o;
    std::string error;
    ASSERT_EQ(parse({"--gadget-dir", "-h"}, &o, &error), 0) << error;
    EXPECT_EQ(o.dir, "-h");
}

// The text made from the rows, as gadget_camera has always printed it: no
// --stall-cmd, the packet faults last.
TEST(GadgetOptions, UsageText) {
    // parse is not used here, so the name is set by hand and the test does not depend on another
    // one having run first.
    tool_init("gadget_camera");
    EXPECT_EQ(
        gadget_usage(),
        "usage: gadget_camera [--gadget-dir DIR] [--rate FPS] [--log FILE] [--ready FILE]\n"
        "            [--silent-at K --silent-ms N] [--repeat-header-at K] [--bad-magic-at K]\n"
        "            [--short-payload-at K] [--cut-payload-at K] [--no-reply-cmd K]\n"
        "            [--no-interface] [--disconnect-at K]\n"
        "            [--babble-header-at K] [--no-zlp-at K] [--split-payload-at K]\n"
        "            [--halt-stream-at K --halt-ms N]\n"
        "       gadget_camera --help | --version\n"
        "The options: man gadget_camera\n");
}

} // namespace
