// What every tool around the camera does the same: its messages carry its
// name, and the camera's log lines and the ready file reach their files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

// A name in a message cannot end the line or forge another.
TEST(CameraTool, PathsAreQuoted) {
    EXPECT_EQ(tool_quoted("cam.log"), "\"cam.log\"");
    EXPECT_EQ(tool_quoted("a\nvcam: fake\t\"\\\x1b[2J\x7f\xc3\xa9"),
              "\"a\\nvcam: fake\\t\\\"\\\\\\x1b[2J\\x7f\\xc3\\xa9\"");
    EXPECT_EQ(tool_quoted(""), "\"\"");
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
              "vcam: cannot write \"/nonexistent/dir/log\": No such file or directory\n");
}

// A folder of files for a test, removed with everything in it.
struct scratch {
    std::string d;
    scratch() {
        char dir[] = "/tmp/camera-tool-XXXXXX";
        if (mkdtemp(dir))
            d = dir;
    }
    ~scratch() {
        if (!d.empty())
            std::filesystem::remove_all(d);
    }
    std::string q(const std::string &name) const { // the path as messages quote it
        return tool_quoted(d + "/" + name);
    }
};

// A pseudo-terminal's other end, open: the terminal a log may be.
static std::string open_terminal(int *master) {
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0)
        return "";
    const char *name = ptsname(*master);
    return name ? name : "";
}

// A log or ready file the tool must never write (a link another user put
// there, a FIFO, a device, a kernel file system, a name too long, the two
// one file) is refused before anything is created, truncated or written,
// and nothing blocks; one that can be written is left as it was.
TEST(CameraTool, FilesThatCannotBeWrittenAreRefusedAtStart) {
    scratch s;
    ASSERT_FALSE(s.d.empty());
    const std::string &d = s.d;
    { std::ofstream(d + "/file") << "data\n"; }
    ASSERT_EQ(symlink((d + "/file").c_str(), (d + "/link").c_str()), 0);
    ASSERT_EQ(symlink((d + "/nothing").c_str(), (d + "/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
    { std::ofstream(d + "/linked") << "data\n"; }
    ASSERT_EQ(link((d + "/linked").c_str(), (d + "/second-name").c_str()), 0);
    ASSERT_EQ(mkdir((d + "/dir\nvcam: forged").c_str(), 0700), 0);
    int master = -1;
    const std::string terminal = open_terminal(&master);
    ASSERT_FALSE(terminal.empty());
    const std::string long_name = d + "/" + std::string(300, 'n');
    // Fits, but its temporary name PATH.XXXXXX does not.
    const std::string long_ready = d + "/" + std::string(250, 'r');
    const std::string not_kept = ": not a regular file, a terminal or a FIFO\n";
    const struct {
        std::string log, ready, error;
    } cases[] = {
        {d + "/link", "", "vcam: cannot write " + s.q("link") + ": it is a symbolic link\n"},
        {d + "/dangling", "",
         "vcam: cannot write " + s.q("dangling") + ": it is a symbolic link\n"},
        {"", d + "/link", "vcam: cannot create " + s.q("link") + ": it is a symbolic link\n"},
        {"", d + "/dangling",
         "vcam: cannot create " + s.q("dangling") + ": it is a symbolic link\n"},
        {d + "/fifo", "", "vcam: cannot write " + s.q("fifo") + ": a FIFO no one reads\n"},
        {"", d + "/fifo", "vcam: cannot create " + s.q("fifo") + ": not a regular file\n"},
        {"/dev/full", "", "vcam: cannot write \"/dev/full\"" + not_kept},
        {"/dev/null", "", "vcam: cannot write \"/dev/null\"" + not_kept},
        {d + "/second-name", "",
         "vcam: cannot write " + s.q("second-name") + ": it has other names (hard links)\n"},
        {"/proc/self/comm", "",
         "vcam: cannot write \"/proc/self/comm\": it is on proc, not a log\n"},
        {"/proc/cam.log", "",
         "vcam: cannot write \"/proc/cam.log\": it is on proc, which holds no files of a tool's\n"},
        {"", "/proc/ready",
         "vcam: cannot create \"/proc/ready\": it is on proc, which holds no files of a tool's\n"},
        {"", "/sys/ready",
         "vcam: cannot create \"/sys/ready\": it is on sysfs, which holds no files of a tool's\n"},
        {long_name, "", "vcam: cannot write " + tool_quoted(long_name) + ": File name too long\n"},
        {"", long_name, "vcam: cannot create " + tool_quoted(long_name) + ": File name too long\n"},
        {"", long_ready,
         "vcam: cannot create " + tool_quoted(long_ready) + ": File name too long\n"},
        {d + "/missing/log", "",
         "vcam: cannot write " + s.q("missing/log") + ": No such file or directory\n"},
        {d, "", "vcam: cannot write " + tool_quoted(d) + ": Is a directory\n"},
        {d + "/file/log", "", "vcam: cannot write " + s.q("file/log") + ": Not a directory\n"},
        {d + "/dir\nvcam: forged/x/log", "",
         "vcam: cannot write \"" + d + "/dir\\nvcam: forged/x/log\": No such file or directory\n"},
        {"", d + "/missing/ready",
         "vcam: cannot create " + s.q("missing/ready") + ": No such file or directory\n"},
        {"", d + "/", "vcam: cannot create " + s.q("") + ": Is a directory\n"},
        {"", d + "/file/ready", "vcam: cannot create " + s.q("file/ready") + ": Not a directory\n"},
        {d + "/file", d + "/missing/ready",
         "vcam: cannot create " + s.q("missing/ready") + ": No such file or directory\n"},
        // One file under two names: there already, or not yet.
        {d + "/file", d + "/file",
         "vcam: --log " + s.q("file") + " and --ready " + s.q("file") + " are one file\n"},
        {d + "/new", d + "/./new",
         "vcam: --log " + s.q("new") + " and --ready " + s.q("./new") + " are one file\n"},
        {d + "/file", d + "/ready", ""},
        {terminal, d + "/ready", ""},
        {"", "", ""},
    };
    tool_init("vcam");
    for (const auto &c : cases) {
        camera_options opts;
        opts.log_path = c.log;
        opts.ready_path = c.ready;
        tool_log log;
        testing::internal::CaptureStderr();
        EXPECT_EQ(tool_log_check(&log, opts), c.error.empty() ? 0 : -1) << c.log << " " << c.ready;
        EXPECT_EQ(tool_log_close(&log), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_EQ(read_file(d + "/file"), "data\n");
        EXPECT_EQ(read_file(d + "/linked"), "data\n");
        EXPECT_EQ(access((d + "/ready").c_str(), F_OK), -1);
        EXPECT_EQ(access((d + "/new").c_str(), F_OK), -1);
    }
    close(master);
}

// The files the tool makes (usbredir_camera's socket) are neither the log
// nor the ready file.
TEST(CameraTool, TheLogIsNotAFileTheToolMakes) {
    scratch s;
    ASSERT_FALSE(s.d.empty());
    camera_options opts;
    opts.log_path = s.d + "/cam.sock";
    opts.ready_path = s.d + "/ready";
    tool_init("usbredir_camera");
    testing::internal::CaptureStderr();
    EXPECT_EQ(tool_log_apart(opts, s.d + "/./cam.sock", "the socket"), -1);
    EXPECT_EQ(tool_log_apart(opts, s.d + "/cam.sock.binding", "the socket's temporary name"), 0);
    opts.log_path = "";
    EXPECT_EQ(tool_log_apart(opts, s.d + "/ready", "the socket"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "usbredir_camera: --log " + s.q("cam.sock") + " is the socket\n" +
                  "usbredir_camera: --ready " + s.q("ready") + " is the socket\n");
}

// What another user puts at the names after the checks is never written
// through: a link or a FIFO no one reads at the log refuses the start
// without blocking; an earlier run's ready file is gone at the start, and
// the new one replaces a link planted at its name, whose file stays as it
// was.
TEST(CameraTool, NothingIsWrittenThroughANamePlantedAfterTheChecks) {
    scratch s;
    ASSERT_FALSE(s.d.empty());
    const std::string &d = s.d;
    { std::ofstream(d + "/victim") << "secret\n"; }
    camera_options opts;
    opts.log_path = d + "/log";
    opts.ready_path = d + "/ready";
    tool_init("vcam");
    tool_log checked;
    ASSERT_EQ(tool_log_check(&checked, opts), 0);

    ASSERT_EQ(symlink((d + "/victim").c_str(), opts.log_path.c_str()), 0);
    tool_log log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(tool_log_open(&log, opts), -1);
    unlink(opts.log_path.c_str());
    ASSERT_EQ(mkfifo(opts.log_path.c_str(), 0600), 0);
    tool_log fifo;
    EXPECT_EQ(tool_log_open(&fifo, opts), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vcam: cannot write " + s.q("log") + ": it is a symbolic link\n" +
                  "vcam: cannot write " + s.q("log") + ": a FIFO no one reads\n");
    unlink(opts.log_path.c_str());

    { std::ofstream(opts.ready_path) << "an earlier run's\n"; }
    tool_log ok;
    ASSERT_EQ(tool_log_open(&ok, opts), 0);
    EXPECT_EQ(access(opts.ready_path.c_str(), F_OK), -1);
    ASSERT_EQ(symlink((d + "/victim").c_str(), opts.ready_path.c_str()), 0);
    camera cam;
    camera_init(&cam, {}, 0);
    camera_configured(&cam);
    tool_log_flush(&ok, &cam, true);
    EXPECT_EQ(tool_log_close(&ok), 0);
    struct stat st;
    ASSERT_EQ(lstat(opts.ready_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(read_file(d + "/victim"), "secret\n");
    EXPECT_EQ(read_file(opts.log_path), "configured 1\n");
    // Nothing else is left in the folder (no temporary name).
    EXPECT_EQ(system(("test \"$(ls '" + d + "' | tr '\\n' ' ')\" = 'log ready victim '").c_str()),
              0);
}

// A FIFO someone reads (a pipe to tee) is a log: the lines reach its reader,
// which sees no end of its input between the check and the open.
TEST(CameraTool, AFifoSomeoneReadsIsALog) {
    scratch s;
    ASSERT_FALSE(s.d.empty());
    camera_options opts;
    opts.log_path = s.d + "/log";
    ASSERT_EQ(mkfifo(opts.log_path.c_str(), 0600), 0);
    int reader = open(opts.log_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    tool_init("vcam");
    tool_log log;
    ASSERT_EQ(tool_log_check(&log, opts), 0);
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), -1); // a writer is there, so no end
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(tool_log_open(&log, opts), 0);
    tool_log_write(&log, "attached\n");
    EXPECT_EQ(tool_log_close(&log), 0);
    EXPECT_EQ(read(reader, got, sizeof got), 9);
    EXPECT_STREQ(got, "attached\n");
    close(reader);
}

// A write that fails while running is said once, and the close then fails,
// so that the tool's exit status says so; a ready file that cannot be made
// as well.
TEST(CameraTool, AFailedWriteFailsTheClose) {
    tool_init("vcam");
    int master = -1;
    camera_options opts;
    opts.log_path = open_terminal(&master); // a terminal hung up: writes fail
    ASSERT_FALSE(opts.log_path.empty());
    tool_log log;
    ASSERT_EQ(tool_log_open(&log, opts), 0);
    close(master);
    opts.ready_path = "/nonexistent/ready";
    log.ready_path = opts.ready_path;
    camera cam;
    camera_init(&cam, {}, 0);
    camera_configured(&cam);
    testing::internal::CaptureStderr();
    tool_log_flush(&log, &cam, true);
    tool_log_write(&log, "attached\n");
    EXPECT_EQ(tool_log_close(&log), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vcam: cannot write the log: Input/output error\n"
              "vcam: cannot create \"/nonexistent/ready\": No such file or directory\n");

    opts.log_path = "";
    tool_log quiet;
    ASSERT_EQ(tool_log_open(&quiet, opts), 0);
    testing::internal::CaptureStderr();
    tool_log_flush(&quiet, &cam, true);
    EXPECT_EQ(tool_log_close(&quiet), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vcam: cannot create \"/nonexistent/ready\": No such file or directory\n");
}
