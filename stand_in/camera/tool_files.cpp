// The files a tool writes, the log and the ready file, and paths in its
// messages. The tool may run as root in a folder other users can write, so
// it never writes through a name it did not make: the log is opened without
// following a link or blocking, and must be a regular file of one name, a
// terminal or a FIFO someone reads; the ready file is made under a name of
// its own and renamed into place.
#include "camera_tool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

// The text with '\\', every byte that is not printable ASCII and, in
// quotes, '"' escaped.
static std::string tool_escape(const std::string &text, bool quoted) {
    std::string q;
    for (unsigned char c : text) {
        if ((c == '"' && quoted) || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c == '\n') {
            q += "\\n";
        } else if (c == '\t') {
            q += "\\t";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[5];
            (void)snprintf(hex, sizeof hex, "\\x%02x", c);
            q += hex;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q;
}

std::string tool_quoted(const std::string &text) {
    return "\"" + tool_escape(text, true) + "\"";
}

std::string tool_printable(const char *text) {
    return tool_escape(text, false);
}

// Kernel file systems whose folders take no new files of a tool's (open
// may even succeed on some, or a write change the kernel's settings).
struct tool_kernel_fs_name {
    unsigned long magic;
    const char *name;
};
static const tool_kernel_fs_name TOOL_KERNEL_FS[] = {
    {PROC_SUPER_MAGIC, "proc"},       {SYSFS_MAGIC, "sysfs"},
    {CGROUP_SUPER_MAGIC, "cgroup"},   {CGROUP2_SUPER_MAGIC, "cgroup2"},
    {DEBUGFS_MAGIC, "debugfs"},       {TRACEFS_MAGIC, "tracefs"},
    {SECURITYFS_MAGIC, "securityfs"}, {BPF_FS_MAGIC, "bpf"},
    {PSTOREFS_MAGIC, "pstore"},       {EFIVARFS_MAGIC, "efivarfs"},
    {DEVPTS_SUPER_MAGIC, "devpts"},   {BINFMTFS_MAGIC, "binfmt_misc"},
    {SELINUX_MAGIC, "selinuxfs"},     {0x62656570, "configfs"},
    {0xaee71ee7, "gadgetfs"},         {0x65735543, "fusectl"},
};

// The kernel file system st is on, or null.
static const char *tool_kernel_fs(const struct statfs &st) {
    const tool_kernel_fs_name *end = std::end(TOOL_KERNEL_FS);
    const tool_kernel_fs_name *fs =
        std::find_if(std::begin(TOOL_KERNEL_FS), end, [&st](const tool_kernel_fs_name &k) {
            return static_cast<unsigned long>(st.f_type) == k.magic;
        });
    return fs == end ? nullptr : fs->name;
}

static std::string tool_folder_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string tool_folder_refusal(const std::string &folder) {
    struct statfs fs;
    if (statfs(folder.c_str(), &fs) != 0)
        return strerror(errno);
    if (const char *name = tool_kernel_fs(fs))
        return std::string("it is on ") + name + ", which holds no files of a tool's";
    // Also EROFS on a read-only mount; root passes the mode bits.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return strerror(errno);
    return "";
}

// Why no file can be made at the free name path, or "". "FOLDER/." fails
// with ENOTDIR where FOLDER is a file.
static std::string tool_uncreatable(const std::string &path) {
    if (!path.empty() && path.back() == '/')
        return strerror(EISDIR);
    struct stat st;
    std::string folder = tool_folder_of(path);
    if (stat((folder + "/.").c_str(), &st) != 0)
        return strerror(errno);
    return tool_folder_refusal(folder);
}

// The log's file, opened without following a link at its name and without
// blocking (a FIFO no one reads fails at once), made when create and absent,
// never truncated: the descriptor, or -1 with the reason in *why. A regular
// file of one name, a terminal, or a FIFO someone reads (a pipe to tee).
static int tool_log_fd(const std::string &path, bool create, std::string *why) {
    int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) {
        if (errno == ELOOP)
            *why = "it is a symbolic link";
        else if (errno == ENXIO)
            *why = "a FIFO no one reads";
        else
            *why = strerror(errno);
        return -1;
    }
    struct stat st;
    struct statfs fs;
    const char *kernel = nullptr;
    // Nothing is read or written before the checks: blocking is again fine.
    if (fstat(fd, &st) != 0 || fstatfs(fd, &fs) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        *why = strerror(errno);
    else if (S_ISREG(st.st_mode) && (kernel = tool_kernel_fs(fs)) != nullptr)
        *why = std::string("it is on ") + kernel + ", not a log";
    else if (S_ISREG(st.st_mode) && st.st_nlink != 1) // truncating it would empty the others
        *why = "it has other names (hard links)";
    else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !(S_ISCHR(st.st_mode) && isatty(fd)))
        *why = "not a regular file, a terminal or a FIFO";
    else
        return fd;
    close(fd);
    return -1;
}

// Why the log cannot be path, or "": opens nothing but an existing regular
// file, terminal or FIFO, and writes nothing. A FIFO is kept open in *fifo:
// closing it would end its reader's input.
static std::string tool_log_refusal(const std::string &path, int *fifo) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? tool_uncreatable(path) : strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "it is a symbolic link";
    if (S_ISDIR(st.st_mode))
        return strerror(EISDIR);
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))
        return "not a regular file, a terminal or a FIFO";
    std::string why;
    int fd = tool_log_fd(path, false, &why);
    if (fd >= 0 && S_ISFIFO(st.st_mode))
        *fifo = fd;
    else if (fd >= 0)
        close(fd);
    return why;
}

// The ready file is made as PATH.XXXXXX and renamed over PATH.
constexpr char TOOL_READY_TEMP[] = ".XXXXXX";

// Why the ready file cannot be path, or "": its folder must take new files,
// and anything there must be a regular file (an earlier run's, removed at
// start). Its temporary name must fit too.
static std::string tool_ready_refusal(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return "it is a symbolic link";
        if (S_ISDIR(st.st_mode))
            return strerror(EISDIR);
        if (!S_ISREG(st.st_mode))
            return "not a regular file";
    } else if (errno != ENOENT) {
        return strerror(errno);
    }
    std::string why = tool_uncreatable(path);
    if (why.empty() && lstat((path + TOOL_READY_TEMP).c_str(), &st) != 0 && errno == ENAMETOOLONG)
        why = strerror(ENAMETOOLONG);
    return why;
}

bool tool_same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    bool has_a = lstat(a.c_str(), &sa) == 0;
    bool has_b = lstat(b.c_str(), &sb) == 0;
    if (has_a || has_b)
        return has_a && has_b && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Neither is there yet: the same name in the same folder.
    auto name = [](const std::string &path) {
        char real[PATH_MAX];
        if (!realpath(tool_folder_of(path).c_str(), real))
            return path;
        size_t slash = path.find_last_of('/');
        return std::string(real) + "/" +
               (slash == std::string::npos ? path : path.substr(slash + 1));
    };
    return name(a) == name(b);
}

int tool_log_check(tool_log *log, const camera_options &opts) {
    std::string why = opts.log_path.empty() ? "" : tool_log_refusal(opts.log_path, &log->fifo);
    if (!why.empty()) {
        tool_error("cannot write %s: %s", tool_quoted(opts.log_path).c_str(), why.c_str());
        return -1;
    }
    // Only checked: the ready file says the host has configured the camera.
    why = opts.ready_path.empty() ? "" : tool_ready_refusal(opts.ready_path);
    if (!why.empty()) {
        tool_error("cannot create %s: %s", tool_quoted(opts.ready_path).c_str(), why.c_str());
        return -1;
    }
    if (!opts.log_path.empty() && !opts.ready_path.empty() &&
        tool_same_file(opts.log_path, opts.ready_path)) {
        tool_error("--log %s and --ready %s are one file", tool_quoted(opts.log_path).c_str(),
                   tool_quoted(opts.ready_path).c_str());
        return -1;
    }
    return 0;
}

int tool_log_apart(const camera_options &opts, const std::string &path, const char *what) {
    const char *option = nullptr;
    const std::string *mine = nullptr;
    if (!opts.log_path.empty() && tool_same_file(opts.log_path, path)) {
        option = "--log";
        mine = &opts.log_path;
    } else if (!opts.ready_path.empty() && tool_same_file(opts.ready_path, path)) {
        option = "--ready";
        mine = &opts.ready_path;
    } else {
        return 0;
    }
    tool_error("%s %s is %s", option, tool_quoted(*mine).c_str(), what);
    return -1;
}

int tool_log_open(tool_log *log, const camera_options &opts) {
    log->ready_path = opts.ready_path;
    if (!opts.log_path.empty()) {
        std::string why;
        int fd = log->fifo >= 0 ? log->fifo : tool_log_fd(opts.log_path, true, &why);
        log->fifo = -1;
        struct stat st;
        // Only a regular file is emptied: a terminal or a FIFO has no length.
        if (fd >= 0 && fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0))
            log->file = fdopen(fd, "w");
        if (!log->file) {
            if (fd >= 0) {
                why = strerror(errno);
                close(fd);
            }
            tool_error("cannot write %s: %s", tool_quoted(opts.log_path).c_str(), why.c_str());
            return -1;
        }
    }
    // An earlier run's ready file would say this camera is configured.
    if (!opts.ready_path.empty() && unlink(opts.ready_path.c_str()) != 0 && errno != ENOENT) {
        tool_error("cannot remove the earlier %s: %s", tool_quoted(opts.ready_path).c_str(),
                   strerror(errno));
        return -1;
    }
    return 0;
}

void tool_log_write(tool_log *log, const char *text) {
    if (!log->file || !*text)
        return;
    // The log is what the tests read: say so once if it cannot be written.
    if ((fputs(text, log->file) == EOF || fflush(log->file) != 0) && !log->failed) {
        log->failed = true;
        tool_error("cannot write the log: %s", strerror(errno));
    }
}

// Made afresh under a name no one else has (O_EXCL, in the same folder) and
// renamed over the path: rename replaces whatever name is there, a link
// planted since the start among them, without following it.
static int tool_ready_make(const std::string &path) {
    std::string temp = path + TOOL_READY_TEMP;
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        (void)unlink(temp.c_str());
        errno = e;
        return -1;
    }
    return 0;
}

void tool_log_flush(tool_log *log, camera *cam, bool configured) {
    tool_log_write(log, camera_take_log(cam).c_str());
    if (configured && !log->ready && !log->ready_path.empty()) {
        log->ready = true;
        if (tool_ready_make(log->ready_path) != 0) {
            log->ready_failed = true;
            tool_error("cannot create %s: %s", tool_quoted(log->ready_path).c_str(),
                       strerror(errno));
        }
    }
}

int tool_log_close(tool_log *log) {
    if (log->fifo >= 0) { // checked, never opened
        close(log->fifo);
        log->fifo = -1;
    }
    if (log->file) {
        int rc = fclose(log->file);
        log->file = nullptr;
        if (rc != 0 && !log->failed) {
            log->failed = true;
            tool_error("cannot write the log: %s", strerror(errno));
        }
    }
    return log->failed || log->ready_failed ? -1 : 0;
}
