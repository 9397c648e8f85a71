// The options each stand-in refuses as another's, worked out from the
// transports' descriptors: first for made-up transports, where every rule
// shows, then the exact lines of the registered ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bus_plan.h"
#include "camera_lib.h"
#include "transports.h"

namespace {

struct fake_options {
    camera_options camera;
    packet_faults packet = {};
    std::string wire;
    bool loud = false;
};

fake_options *fake(void *o) {
    return static_cast<fake_options *>(o);
}

constexpr option_row WIRE_ROWS[] = {
    option_text("wire", "W", [](void *o) { return &fake(o)->wire; }).for_what("its wire"),
};
constexpr option_row LOUD_ROWS[] = {
    option_flag("loud", [](void *o) { return &fake(o)->loud; }).for_what("it shouts"),
};

// a: a wire of its own, no packets; b and c: packet-level, both shout, and
// c's bus hides --stall-cmd.
size_t a_tables(void *o, option_table t[TRANSPORT_MAX_TABLES]) {
    t[0] = {WIRE_ROWS, 1, o};
    t[1] = camera_option_table(o ? &fake(o)->camera : nullptr);
    return 2;
}
size_t bc_tables(void *o, option_table t[TRANSPORT_MAX_TABLES]) {
    t[0] = camera_option_table(o ? &fake(o)->camera : nullptr);
    t[1] = bus_plan_option_table(o ? &fake(o)->packet : nullptr);
    t[2] = {LOUD_ROWS, 1, o};
    return 3;
}
constexpr transport_hidden C_HIDDEN[] = {{"stall-cmd", "c's bus takes commands itself"}};
const stand_in_transport A = {"a", false, "a carries whole transfers", nullptr, 0, a_tables};
const stand_in_transport B = {"b", true, nullptr, nullptr, 0, bc_tables};
const stand_in_transport C = {"c", true, nullptr, C_HIDDEN, 1, bc_tables};
const stand_in_transport *const ABC[] = {&A, &B, &C};
const transport_list LIST = {ABC, 3};

int parse(const stand_in_transport &t, const transport_list &list, std::vector<std::string> args,
          fake_options *o, std::string *error) {
    tool_init(t.program);
    args.insert(args.begin(), t.program);
    std::vector<char *> argv;
    for (std::string &s : args)
        argv.push_back(s.data());
    return transport_options_parse(t, list, o, static_cast<int>(args.size()), argv.data(), error);
}

} // namespace

TEST(TransportOptions, OthersOptionsRefusedWithWhatTheyAreFor) {
    struct refused {
        const stand_in_transport *t;
        std::vector<std::string> args;
        const char *error;
    };
    const refused cases[] = {
        {&B, {"--wire", "x"}, "b: --wire is a's: its wire"},
        {&A, {"--loud"}, "a: --loud is b's and c's: it shouts"},
        {&A,
         {"--no-zlp-at", "2"},
         "a: --no-zlp-at is a packet fault, b's and c's: a carries whole transfers"},
        {&C,
         {"--stall-cmd", "2"},
         "c: --stall-cmd is not supported: c's bus takes commands itself"},
        // Cut short, it is refused all the same.
        {&C, {"--stall", "2"}, "c: --stall-cmd is not supported: c's bus takes commands itself"},
    };
    for (const refused &c : cases) {
        fake_options o;
        std::string error;
        EXPECT_EQ(parse(*c.t, LIST, c.args, &o, &error), -1) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// What a transport has is its own, whoever else has it too; a transport
// alone refuses nothing but what its bus hides.
TEST(TransportOptions, OwnOptionsTaken) {
    fake_options o;
    std::string error;
    ASSERT_EQ(parse(B, LIST,
                    {"--loud", "--stall-cmd", "3", "--halt-stream-at", "4", "--halt-ms", "5"}, &o,
                    &error),
              0)
        << error;
    EXPECT_TRUE(o.loud);
    EXPECT_EQ(o.camera.faults.stall_cmd, 3u);
    EXPECT_EQ(o.packet.halt_stream_at, 4u);
    const stand_in_transport *const alone[] = {&A};
    ASSERT_EQ(parse(A, {alone, 1}, {"--wire", "w"}, &o, &error), 0) << error;
    EXPECT_EQ(o.wire, "w");
    EXPECT_EQ(parse(A, {alone, 1}, {"--loud"}, &o, &error), -1);
    EXPECT_EQ(error, "a: unknown or incomplete option --loud");
}

// The owners in the order they are registered, however many; the usage
// without what the bus hides.
TEST(TransportOptions, OwnersNamedAndHiddenLeftOutOfTheUsage) {
    const stand_in_transport D = {"d", true, nullptr, nullptr, 0, bc_tables};
    const stand_in_transport *const four[] = {&A, &D, &B, &C};
    fake_options o;
    std::string error;
    EXPECT_EQ(parse(A, {four, 4}, {"--loud"}, &o, &error), -1);
    EXPECT_EQ(error, "a: --loud is d's, b's and c's: it shouts");
    tool_init("c");
    std::string usage = transport_usage(C);
    EXPECT_EQ(usage.find("--stall-cmd"), std::string::npos) << usage;
    EXPECT_NE(usage.find("[--cut-payload-at K] [--no-reply-cmd K]"), std::string::npos) << usage;
}

// Every registered transport's refusal of each option another has, as its
// user reads it.
TEST(TransportOptions, RegisteredTransportsRefuseEachOther) {
    const char *packet = "is a packet fault, gadget_camera's and usbredir_camera's: USB/IP "
                         "carries whole transfers";
    const std::string cases[][3] = {
        {"gadget_camera", "--listen 127.0.0.1:3240",
         "--listen is vcam's: it serves USB/IP over TCP"},
        {"usbredir_camera", "--listen 127.0.0.1:3240",
         "--listen is vcam's: it serves USB/IP over TCP"},
        {"gadget_camera", "--self-attach",
         "--self-attach is vcam's: it serves this machine's vhci_hcd"},
        {"usbredir_camera", "--self-attach",
         "--self-attach is vcam's: it serves this machine's vhci_hcd"},
        {"vcam", "--gadget-dir /dev/gadget",
         "--gadget-dir is gadget_camera's: where gadgetfs is mounted"},
        {"usbredir_camera", "--gadget-dir /dev/gadget",
         "--gadget-dir is gadget_camera's: where gadgetfs is mounted"},
        {"vcam", "--socket cam.sock",
         "--socket is usbredir_camera's: the unix socket QEMU connects to"},
        {"gadget_camera", "--socket cam.sock",
         "--socket is usbredir_camera's: the unix socket QEMU connects to"},
        {"vcam", "--error-payload-at 2",
         "--error-payload-at is usbredir_camera's: a transfer error that QEMU's controller "
         "handles"},
        {"gadget_camera", "--error-payload-at 2",
         "--error-payload-at is usbredir_camera's: a transfer error that QEMU's controller "
         "handles"},
        {"vcam", "--babble-header-at 2", std::string("--babble-header-at ") + packet},
        {"vcam", "--no-zlp-at 2", std::string("--no-zlp-at ") + packet},
        {"vcam", "--split-payload-at 2", std::string("--split-payload-at ") + packet},
        {"vcam", "--halt-stream-at 2", std::string("--halt-stream-at ") + packet},
        {"vcam", "--halt-ms 2", std::string("--halt-ms ") + packet},
        {"gadget_camera", "--stall-cmd 2",
         "--stall-cmd is not supported: the controller takes a command before the camera sees it"},
    };
    const transport_list list = stand_in_transports();
    for (const auto &c : cases) {
        const stand_in_transport *t = nullptr;
        for (size_t i = 0; i < list.count; i++)
            if (c[0] == list.all[i]->program)
                t = list.all[i];
        ASSERT_NE(t, nullptr) << c[0];
        std::vector<std::string> args;
        for (size_t from = 0, to = 0; from < c[1].size(); from = to + 1) {
            to = c[1].find(' ', from);
            to = to == std::string::npos ? c[1].size() : to;
            args.push_back(c[1].substr(from, to - from));
        }
        // Refused before any value is taken: no options struct is written.
        std::string error;
        EXPECT_EQ(parse(*t, list, args, nullptr, &error), -1) << c[0] << " " << c[1];
        EXPECT_EQ(error, c[0] + ": " + c[2]);
    }
}
