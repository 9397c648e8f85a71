// What every tool around the camera does the same: its messages carry its
// name, and the camera's log lines and the ready file reach their files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "camera_lib.h"

static std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(CameraTool, MessagesCarryTheToolsName) {
    tool_init("usbredir_camera");
    EXPECT_EQ(tool_message("cannot open %s: %s", "/dev/x", "No such file"),
              "usbredir_camera: cannot open /dev/x: No such file");
    EXPECT_EQ(tool_message("%s", std::string(600, 'x').c_str()).size(), 17u + 600);
}

// The log gets each line once, as the camera writes it; the ready file is
// made once the host has configured the device, not before.
TEST(CameraTool, LogLinesAndTheReadyFile) {
    char dir[] = "/tmp/camera-tool-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    camera_options opts;
    opts.log_path = std::string(dir) + "/log";
    opts.ready_path = std::string(dir) + "/ready";
    tool_log log;
    ASSERT_EQ(tool_log_open(&log, opts), 0);
    camera cam;
    camera_init(&cam, {}, 0);

    camera_clear_halt(&cam, VOBREL_EP_REPLY);
    tool_log_flush(&log, &cam, false);
    EXPECT_EQ(access(opts.ready_path.c_str(), F_OK), -1);
    camera_configured(&cam);
    tool_log_flush(&log, &cam, true);
    EXPECT_EQ(access(opts.ready_path.c_str(), F_OK), 0);
    tool_log_write(&log, "attached\n");
    tool_log_flush(&log, &cam, true); // nothing new
    EXPECT_EQ(camera_take_log(&cam), "");
    EXPECT_EQ(read_file(opts.log_path), "clear-halt 82 sent 0 good 0\nconfigured 1\nattached\n");
    EXPECT_EQ(tool_log_close(&log), 0);

    unlink(opts.log_path.c_str());
    unlink(opts.ready_path.c_str());
    rmdir(dir);
}

TEST(CameraTool, ALogThatCannotBeOpenedIsRefused) {
    tool_init("vcam");
    camera_options opts;
    opts.log_path = "/nonexistent/dir/log";
    tool_log log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(tool_log_open(&log, opts), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vcam: cannot write /nonexistent/dir/log: No such file or directory\n");
}

// A log or ready file that can never be written is refused before anything
// is created, truncated or written; one that can is left as it was.
TEST(CameraTool, FilesThatCannotBeWrittenAreRefusedAtStart) {
    char dir[] = "/tmp/camera-tool-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    { std::ofstream(d + "/file") << "data\n"; }
    const struct {
        std::string log, ready, error;
    } cases[] = {
        {"/dev/full", "", "vcam: cannot write /dev/full: No space left on device\n"},
        {d + "/missing/log", "",
         "vcam: cannot write " + d + "/missing/log: No such file or directory\n"},
        {d, "", "vcam: cannot write " + d + ": Is a directory\n"},
        {d + "/file/log", "", "vcam: cannot write " + d + "/file/log: Not a directory\n"},
        {"", d + "/missing/ready",
         "vcam: cannot create " + d + "/missing/ready: No such file or directory\n"},
        {"", d + "/", "vcam: cannot create " + d + "/: Is a directory\n"},
        {"", d + "/file/ready", "vcam: cannot create " + d + "/file/ready: Not a directory\n"},
        {d + "/file", d + "/missing/ready",
         "vcam: cannot create " + d + "/missing/ready: No such file or directory\n"},
        {d + "/file", d + "/ready", ""},
        {"/dev/null", "", ""},
        {"", "", ""},
    };
    tool_init("vcam");
    for (const auto &c : cases) {
        camera_options opts;
        opts.log_path = c.log;
        opts.ready_path = c.ready;
        testing::internal::CaptureStderr();
        EXPECT_EQ(tool_log_check(opts), c.error.empty() ? 0 : -1) << c.log << " " << c.ready;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_EQ(read_file(d + "/file"), "data\n");
        EXPECT_EQ(access((d + "/ready").c_str(), F_OK), -1);
    }
    unlink((d + "/file").c_str());
    rmdir(dir);
}

// A write that fails while running is said once, and the close then fails,
// so that the tool's exit status says so; a ready file that cannot be made
// as well.
TEST(CameraTool, AFailedWriteFailsTheClose) {
    tool_init("vcam");
    camera_options opts;
    opts.log_path = "/dev/full";
    opts.ready_path = "/nonexistent/ready";
    tool_log log;
    ASSERT_EQ(tool_log_open(&log, opts), 0);
    camera cam;
    camera_init(&cam, {}, 0);
    camera_configured(&cam);
    testing::internal::CaptureStderr();
    tool_log_flush(&log, &cam, true);
    tool_log_write(&log, "attached\n");
    EXPECT_EQ(tool_log_close(&log), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vcam: cannot write the log: No space left on device\n"
              "vcam: cannot create /nonexistent/ready: No such file or directory\n");

    opts.log_path = "";
    tool_log quiet;
    ASSERT_EQ(tool_log_open(&quiet, opts), 0);
    testing::internal::CaptureStderr();
    tool_log_flush(&quiet, &cam, true);
    EXPECT_EQ(tool_log_close(&quiet), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vcam: cannot create /nonexistent/ready: No such file or directory\n");
}
