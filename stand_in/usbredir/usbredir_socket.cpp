// The socket path: its checks, its placing and its removal.
#include "usbredir_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "camera_tool.h"

// Bound under PATH.binding, then renamed to PATH once listening; both fit a
// unix socket's address, its closing NUL included.
constexpr char USBREDIR_BINDING[] = ".binding";
constexpr size_t USBREDIR_PATH_MAX = sizeof(sockaddr_un::sun_path) - sizeof USBREDIR_BINDING;

static std::string usbredir_binding(const std::string &path) {
    return path + USBREDIR_BINDING;
}

static std::string usbredir_folder(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

static sockaddr_un usbredir_address(const std::string &path) {
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

// What is at a name the camera would bind or rename to.
constexpr int USBREDIR_NAME_FREE = 0;   // nothing
constexpr int USBREDIR_NAME_STALE = 1;  // a socket no one is bound to, to be replaced
constexpr int USBREDIR_NAME_TAKEN = -1; // anything else: the camera cannot listen there

// Whether name is free for the camera's socket; TAKEN after one line.
// Whether a socket there is live is asked without connecting to it (the
// camera there would take the connection for QEMU's): a datagram socket's
// connect finds the stream socket bound there and is refused for its type
// (EPROTOTYPE), while a socket file no one is bound to refuses it with
// ECONNREFUSED.
static int usbredir_name_state(const std::string &path, const std::string &name) {
    std::string what =
        "--socket " + tool_quoted(path) + (name == path ? "" : ": " + tool_quoted(name));
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return USBREDIR_NAME_FREE;
        tool_error("%s: %s", what.c_str(), strerror(errno));
        return USBREDIR_NAME_TAKEN;
    }
    if (S_ISDIR(st.st_mode)) {
        tool_error("%s is a folder", what.c_str());
        return USBREDIR_NAME_TAKEN;
    }
    if (!S_ISSOCK(st.st_mode)) {
        tool_error("%s is there and is not a socket", what.c_str());
        return USBREDIR_NAME_TAKEN;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        tool_error("socket: %s", strerror(errno));
        return USBREDIR_NAME_TAKEN;
    }
    sockaddr_un a = usbredir_address(name);
    int rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    int err = errno;
    close(fd);
    if (rc != 0 && err == ECONNREFUSED)
        return USBREDIR_NAME_STALE;
    if (rc == 0 || err == EPROTOTYPE)
        tool_error("%s: another camera listens there", what.c_str());
    else
        tool_error("%s: %s", what.c_str(), strerror(err));
    return USBREDIR_NAME_TAKEN;
}

int usbredir_socket_check(const std::string &path) {
    if (path.size() > USBREDIR_PATH_MAX) {
        tool_error("--socket %s is too long (%zu bytes, at most %zu)", tool_quoted(path).c_str(),
                   path.size(), USBREDIR_PATH_MAX);
        return -1;
    }
    std::string folder = usbredir_folder(path);
    std::string p = tool_quoted(path), f = tool_quoted(folder);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT)
            tool_error("--socket %s: no such folder %s", p.c_str(), f.c_str());
        else
            tool_error("--socket %s: %s: %s", p.c_str(), f.c_str(), strerror(errno));
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        tool_error("--socket %s: %s is not a folder", p.c_str(), f.c_str());
        return -1;
    }
    // /proc or /sys would pass access() for root, and fail only at bind.
    std::string why = tool_folder_refusal(folder);
    if (!why.empty()) {
        tool_error("--socket %s: cannot make a socket in %s: %s", p.c_str(), f.c_str(),
                   why.c_str());
        return -1;
    }
    if (usbredir_name_state(path, path) == USBREDIR_NAME_TAKEN ||
        usbredir_name_state(path, usbredir_binding(path)) == USBREDIR_NAME_TAKEN)
        return -1;
    return 0;
}

// The folder's lock, for placing or removing a socket in it: -1 when the
// folder cannot be opened (it is then done without).
static int usbredir_lock_folder(const std::string &path) {
    int fd = open(usbredir_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static void usbredir_unlock_folder(int fd) {
    if (fd >= 0)
        close(fd); // and with it the lock
}

// Binds at the temporary name, listens, and renames into place, under the
// folder's lock: what was free at the check may not be any more.
static int usbredir_socket_place(const std::string &path, usbredir_socket *sock) {
    if (path.size() > USBREDIR_PATH_MAX) { // the addresses below must fit
        tool_error("--socket %s is too long", tool_quoted(path).c_str());
        return -1;
    }
    std::string binding = usbredir_binding(path);
    for (const std::string &name : {path, binding}) {
        int state = usbredir_name_state(path, name);
        if (state == USBREDIR_NAME_TAKEN)
            return -1;
        if (state == USBREDIR_NAME_STALE)
            (void)unlink(name.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        tool_error("socket: %s", strerror(errno));
        return -1;
    }
    sockaddr_un a = usbredir_address(binding);
    struct stat st;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
        lstat(binding.c_str(), &st) != 0 || rename(binding.c_str(), path.c_str()) != 0) {
        tool_error("cannot listen on %s: %s", tool_quoted(path).c_str(), strerror(errno));
        (void)unlink(binding.c_str());
        close(fd);
        return -1;
    }
    *sock = usbredir_socket{fd, st.st_dev, st.st_ino};
    return 0;
}

int usbredir_socket_apart(const std::string &path, const camera_options &opts) {
    if (tool_log_apart(opts, path, "the socket") != 0 ||
        tool_log_apart(opts, usbredir_binding(path), "the socket's temporary name") != 0)
        return -1;
    return 0;
}

int usbredir_socket_listen(const std::string &path, usbredir_socket *sock) {
    int lock = usbredir_lock_folder(path);
    int rc = usbredir_socket_place(path, sock);
    usbredir_unlock_folder(lock);
    return rc;
}

void usbredir_socket_close(const std::string &path, usbredir_socket *sock) {
    if (sock->fd < 0)
        return;
    // While the socket still listens its file cannot be another's: the
    // kernel keeps the inode of a bound socket.
    int lock = usbredir_lock_folder(path);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && st.st_dev == sock->dev && st.st_ino == sock->ino)
        (void)unlink(path.c_str());
    usbredir_unlock_folder(lock);
    close(sock->fd);
    sock->fd = -1;
}
