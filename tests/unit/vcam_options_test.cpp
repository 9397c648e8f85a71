// vcam's command line and its choice of a vhci_hcd port.
#include <gtest/gtest.h>

#include <tuple>

#include "attach.h"
#include "options.h"

// Runs vcam_options_parse on an argument vector built the way a process gets one. args is taken by
// value, so the parser gets writable strings that belong to this call, and argv points straight
// into them. The program name has to be inserted before the loop: inserting later would move the
// strings and leave the pointers dangling.
static int parse(std::vector<std::string> args, vcam_options *opts, std::string *error) {
    tool_init("vcam");
    // argv[0] is a full path on purpose, while the messages expected below begin with plain "vcam:
    // ".
    args.insert(args.begin(), "/usr/bin/vcam");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // The closing null follows the C convention for argv and is not counted: {"--rate", "5"} gives
    // an argc of 3 and an argv of 4 entries.
    argv.push_back(nullptr);
    return vcam_options_parse(static_cast<int>(args.size()), argv.data(), opts, error);
}

// An empty argument list, so argc is 1 and every value checked here is one the parser leaves when
// no option is given.
TEST(VcamOptions, Defaults) {
    vcam_options o;
    std::string error;
    ASSERT_EQ(parse({}, &o, &error), 0);
    EXPECT_EQ(o.host, "127.0.0.1");
    EXPECT_EQ(o.port, 3240);
    EXPECT_FALSE(o.self_attach);
    EXPECT_EQ(o.camera.rate, 25u);
    EXPECT_EQ(o.camera.log_path, "");
    EXPECT_EQ(o.camera.ready_path, "");
    EXPECT_FALSE(o.camera.no_interface);
    // One sum stands in for eight checks, and silent_ms is not part of it. Zero can mean "no
    // fault" because a given 0 is refused, as the --bad-magic-at row in BadCommandLines shows.
    EXPECT_EQ(o.camera.faults.silent_at + o.camera.faults.repeat_header_at +
                  o.camera.faults.bad_magic_at + o.camera.faults.short_payload_at +
                  o.camera.faults.cut_payload_at + o.camera.faults.stall_cmd +
                  o.camera.faults.no_reply_cmd + o.camera.faults.disconnect_at,
              0u);
}

// Each fault option gets its own number from 1 to 9, so a value stored in a neighbour's field
// shows up as a wrong number. --self-attach is left out because it cannot stand beside --listen;
// ListenAddresses covers it.
TEST(VcamOptions, EveryOptionLandsInItsField) {
    vcam_options o;
    std::string error;
    // --rate accepts 0, unlike --bad-magic-at. --short-payload-at=5 is the one option written with
    // an equals sign, so both ways of giving a value are covered.
    ASSERT_EQ(parse({"--listen",
                     "0.0.0.0:4000",
                     "--rate",
                     "0",
                     "--log",
                     "l",
                     "--ready",
                     "r",
                     "--silent-at",
                     "1",
                     "--silent-ms",
                     "2",
                     "--repeat-header-at",
                     "3",
                     "--bad-magic-at",
                     "4",
                     "--short-payload-at=5",
                     "--cut-payload-at",
                     "6",
                     "--stall-cmd",
                     "7",
                     "--no-reply-cmd",
                     "8",
                     "--no-interface",
                     "--disconnect-at",
                     "9"},
                    &o, &error),
              0)
        << error;
    EXPECT_EQ(o.host, "0.0.0.0");
    EXPECT_EQ(o.port, 4000);
    EXPECT_TRUE(o.listen);
    EXPECT_EQ(o.camera.rate, 0u);
    EXPECT_EQ(o.camera.log_path, "l");
    EXPECT_EQ(o.camera.ready_path, "r");
    const camera_faults &f = o.camera.faults;
    // The fields are listed in the order of the options above, so the expected list is simply 1 to
    // 9. Comparing whole vectors prints all nine values when one is wrong.
    EXPECT_EQ((std::vector<uint32_t>{f.silent_at, f.silent_ms, f.repeat_header_at, f.bad_magic_at,
                                     f.short_payload_at, f.cut_payload_at, f.stall_cmd,
                                     f.no_reply_cmd, f.disconnect_at}),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(o.camera.no_interface);
}

// The host is what stands before the port's colon. Brackets are stripped from an IPv6 address, but
// a scope such as %lo stays in the host. Ports 1 and 65535 are both taken, and 65535 is the
// largest value that uint16_t holds.
TEST(VcamOptions, ListenAddresses) {
    const std::vector<std::tuple<std::string, std::string, uint16_t>> cases = {
        {"127.0.0.1:1", "127.0.0.1", 1},
        {"localhost:3240", "localhost", 3240},
        {"[::1]:65535", "::1", 65535},
        {"[fe80::1%lo]:4000", "fe80::1%lo", 4000},
    };
    for (const auto &c : cases) {
        vcam_options o;
        std::string error;
        ASSERT_EQ(parse({"--listen", std::get<0>(c)}, &o, &error), 0) << error;
        EXPECT_EQ(o.host, std::get<1>(c));
        EXPECT_EQ(o.port, std::get<2>(c));
    }
    // With --self-attach alone, listen stays false. This is how the caller can tell that no
    // address was asked for.
    vcam_options o;
    std::string error;
    ASSERT_EQ(parse({"--self-attach"}, &o, &error), 0) << error;
    EXPECT_TRUE(o.self_attach);
    EXPECT_FALSE(o.listen);
}

// Each row pairs a command line with its one complete error message. Where a line holds several
// faults, the row also fixes which is reported: {"extra", "--frobnicate"} names the bad option
// although the stray argument comes first, and a stray argument after "--" is reported before the
// missing --silent-ms.
TEST(VcamOptions, BadCommandLines) {
    // Things to keep when adding rows: a shortened option is reported by its full name (--rat=6 is
    // named as --rate), conflicting options are tried in both orders, and 99999999999 is there
    // because it does not fit in 32 bits. A word with two dashes is refused as a value, but -1
    // reaches the number check.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--rate", "fast"}, "vcam: bad number for --rate: fast"},
        {{"--rate", "-1"}, "vcam: bad number for --rate: -1"},
        {{"--bad-magic-at", "0"}, "vcam: bad number for --bad-magic-at: 0"},
        {{"--stall-cmd", "2x"}, "vcam: bad number for --stall-cmd: 2x"},
        {{"--disconnect-at", "99999999999"}, "vcam: bad number for --disconnect-at: 99999999999"},
        {{"--listen", "localhost"}, "vcam: --listen wants HOST:PORT or [IPV6]:PORT, not localhost"},
        {{"--listen", ":3240"}, "vcam: --listen wants HOST:PORT or [IPV6]:PORT, not :3240"},
        {{"--listen", "h:70000"}, "vcam: --listen wants HOST:PORT or [IPV6]:PORT, not h:70000"},
        {{"--listen", "::1:3240"}, "vcam: --listen wants HOST:PORT or [IPV6]:PORT, not ::1:3240"},
        {{"--listen", "[::1]3240"}, "vcam: --listen wants HOST:PORT or [IPV6]:PORT, not [::1]3240"},
        {{"--listen", "[]:3240"}, "vcam: --listen wants HOST:PORT or [IPV6]:PORT, not []:3240"},
        {{"--listen", "[::1:3240"}, "vcam: --listen wants HOST:PORT or [IPV6]:PORT, not [::1:3240"},
        {{"--self-attach", "--listen", "127.0.0.1:3240"},
         "vcam: --self-attach serves this machine's own vhci_hcd: no --listen with it"},
        {{"--listen", "127.0.0.1:3240", "--self-attach"},
         "vcam: --self-attach serves this machine's own vhci_hcd: no --listen with it"},
        {{"--silent-at", "3"}, "vcam: --silent-at and --silent-ms go together"},
        {{"--silent-ms", "3"}, "vcam: --silent-at and --silent-ms go together"},
        {{"--frobnicate"}, "vcam: unknown or incomplete option --frobnicate"},
        {{"--rate"}, "vcam: unknown or incomplete option --rate"},
        {{"extra"}, "vcam: unexpected argument extra"},
        {{"extra", "--frobnicate"}, "vcam: unknown or incomplete option --frobnicate"},
        {{"--silent-at", "1", "--", "--silent-ms", "2"}, "vcam: unexpected argument --silent-ms"},
        {{"--no-interface=yes"}, "vcam: unknown or incomplete option --no-interface=yes"},
        {{"--s", "1"}, "vcam: unknown or incomplete option --s"}, // silent-at, stall-cmd ...
        // No short options: the whole argument is named, wherever it stands.
        {{"-x"}, "vcam: unknown or incomplete option -x"},
        {{"-xy"}, "vcam: unknown or incomplete option -xy"},
        {{"--rate", "5", "-xy"}, "vcam: unknown or incomplete option -xy"},
        // A file is named, once, and an option word is not a value.
        {{"--log", ""}, "vcam: --log wants a file"},
        {{"--ready="}, "vcam: --ready wants a file"},
        {{"--log"}, "vcam: --log wants a file"},
        {{"--log", "a.log", "--log", "b.log"}, "vcam: --log is given twice"},
        {{"--rate", "5", "--rat=6"}, "vcam: --rate is given twice"},
        {{"--no-interface", "--no-i"}, "vcam: --no-interface is given twice"},
        {{"--log", "--no-interface"}, "vcam: --log wants a file, not the option --no-interface"},
        {{"--ready", "--"}, "vcam: --ready wants a file, not the option --"},
        {{"--silent-at", "--silent-ms", "5"},
         "vcam: --silent-at wants K, not the option --silent-ms"},
        {{"--listen", "--self-attach"},
         "vcam: --listen wants HOST:PORT, not the option --self-attach"},
        // The other tools' options, refused with what they are for.
        {{"--gadget-dir", "/dev/gadget"},
         "vcam: --gadget-dir is gadget_camera's: where gadgetfs is mounted"},
        {{"--socket", "s"},
         "vcam: --socket is usbredir_camera's: the unix socket QEMU connects to"},
        {{"--no-zlp-at", "3"},
         "vcam: --no-zlp-at is a packet fault, gadget_camera's and usbredir_camera's: USB/IP "
         "carries whole transfers"},
        {{"--error-payload-at", "2"},
         "vcam: --error-payload-at is usbredir_camera's: a transfer error that QEMU's "
         "controller handles"},
    };
    for (const auto &c : cases) {
        vcam_options o;
        std::string error;
        // The expected message is streamed as well, since it is what identifies the row when the
        // return code is wrong.
        EXPECT_EQ(parse(c.first, &o, &error), -1) << c.second;
        EXPECT_EQ(error, c.second);
    }
}

// --help and -h win wherever an option may stand, over any error around
// them; a value or an argument after "--" is not one.
TEST(VcamOptions, HelpWinsWhereAnOptionMayStand) {
    // These lines mostly hold an error of their own: an unknown option, a bad number, a missing
    // value, a duplicate or a conflict. In {"--log", "--help"} the word is not swallowed as a file
    // name, because a double-dash word cannot be a separate value.
    const std::vector<std::string> help[] = {
        {"--help"},
        {"-h"},
        {"--frobnicate", "--help"},
        {"--rate", "fast", "-h"},
        {"--log", "--help"},
        {"extra", "--help"},
        {"--listen", "127.0.0.1:1", "--self-attach", "-h"},
        {"--ready", "r", "--ready", "r", "--help"},
        {"--silent-at", "1", "--help"},
        {"--socket", "s", "--help"},
    };
    for (const auto &args : help) {
        vcam_options o;
        std::string error;
        EXPECT_EQ(parse(args, &o, &error), OPTIONS_HELP) << args[0];
        // A mistake met before the help word, such as "--rate fast", must not leave its message
        // behind.
        EXPECT_EQ(error, "") << args[0];
    }
    // --version the same way; the first of the two wins.
    const std::pair<std::vector<std::string>, int> version[] = {
        {{"--version"}, OPTIONS_VERSION},
        {{"--rate", "fast", "--version", "--help"}, OPTIONS_VERSION},
        {{"--log", "--version"}, OPTIONS_VERSION},
        {{"-h", "--version"}, OPTIONS_HELP},
        {{"--ready", "--version=1", "--version"}, OPTIONS_VERSION},
    };
    // With both words present, the earlier one decides the code. In the --ready row it is the last
    // word that counts, since --version=1 by itself is only an unknown option.
    for (const auto &c : version) {
        vcam_options o;
        std::string error;
        EXPECT_EQ(parse(c.first, &o, &error), c.second) << c.first[0];
        EXPECT_EQ(error, "") << c.first[0];
    }
    // Near misses of the help and version words. "--ready -h" takes -h as the file name, because a
    // single-dash word may be a value, and "--log=--help" makes even a double-dash word one.
    // Unlike other names, --help may not be shortened. The last row has a real newline in its
    // value, which must come out as a backslash and n so the message stays on one line.
    const std::pair<std::vector<std::string>, const char *> not_help[] = {
        {{"--", "--help"}, "vcam: unexpected argument --help"},
        {{"--help=1"}, "vcam: unknown or incomplete option --help=1"},
        {{"--hel"}, "vcam: unknown or incomplete option --hel"},
        {{"-help"}, "vcam: unknown or incomplete option -help"},
        {{"--ready", "-h", "--frobnicate"}, "vcam: unknown or incomplete option --frobnicate"},
        {{"--log=--help", "-x"}, "vcam: unknown or incomplete option -x"},
        {{"--", "--version"}, "vcam: unexpected argument --version"},
        {{"--version=1"}, "vcam: unknown or incomplete option --version=1"},
        {{"-V"}, "vcam: unknown or incomplete option -V"},
        {{"--rate", "1\nvcam: forged"}, "vcam: bad number for --rate: 1\\nvcam: forged"},
    };
    for (const auto &c : not_help) {
        vcam_options o;
        std::string error;
        EXPECT_EQ(parse(c.first, &o, &error), -1) << c.second;
        // error is a std::string, so this compares text even though the table holds plain char
        // pointers.
        EXPECT_EQ(error, c.second);
    }
}

// "--no-i" is just long enough to differ from --no-reply-cmd. The refused "--s" in BadCommandLines
// is the opposite case.
TEST(VcamOptions, NamesMayBeCutShortWhileUnambiguous) {
    vcam_options o;
    std::string error;
    ASSERT_EQ(parse({"--rat=7", "--no-i", "--disc", "3"}, &o, &error), 0) << error;
    EXPECT_EQ(o.camera.rate, 7u);
    EXPECT_TRUE(o.camera.no_interface);
    EXPECT_EQ(o.camera.faults.disconnect_at, 3u);
}

// The text made from the rows, as vcam has always printed it.
TEST(VcamOptions, UsageText) {
    // This test does not go through parse(), so it has to set the tool name itself.
    tool_init("vcam");
    // The literals are joined by the compiler, so only \n breaks a line in the output: "--ready "
    // and "FILE]" belong to one line.
    EXPECT_EQ(
        vcam_usage(),
        "usage: vcam [--listen HOST:PORT] [--self-attach] [--rate FPS] [--log FILE] [--ready "
        "FILE]\n"
        "            [--silent-at K --silent-ms N] [--repeat-header-at K] [--bad-magic-at K]\n"
        "            [--short-payload-at K] [--cut-payload-at K] [--stall-cmd K] [--no-reply-cmd "
        "K]\n"
        "            [--no-interface] [--disconnect-at K]\n"
        "       vcam --help | --version\n"
        "The options: man vcam\n");
}

// The port comes from the text of vhci_hcd's status table. A row counts only if it is high speed
// (hs) and its sta column is 004, and the result is the number in its port column.
TEST(VcamAttach, FirstFreeHighSpeedPort) {
    const std::string hub = "hub port sta spd dev      sockfd local_busid\n";
    const std::string hs0used = "hs  0000 006 003 00010002 000003 1-1\n";
    const std::string hs1free = "hs  0001 004 000 00000000 000000 0-0\n";
    const std::string ss8free = "ss  0008 004 000 00000000 000000 0-0\n";
    EXPECT_EQ(vhci_free_port(hub + hs0used + hs1free + ss8free), 1);
    // The free SuperSpeed row now comes first and port 1 still wins, so the choice goes by hub
    // type and not by position.
    EXPECT_EQ(vhci_free_port(hub + ss8free + hs1free), 1);
    // Port 8 is free but SuperSpeed, so the answer is -1, the same as for an empty table.
    EXPECT_EQ(vhci_free_port(hub + hs0used + ss8free), -1);
    EXPECT_EQ(vhci_free_port(""), -1);
    // Older kernels: no hub column, high-speed ports only.
    EXPECT_EQ(vhci_free_port("port sta spd dev      socket           local_busid\n"
                             "0000 006 003 00010002 ffff8a0c 1-1\n"
                             "0001 004 000 00000000 0000000000000000 0-0\n"),
              1);
}
