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
// The path's lock (usbredir_lock), tried each 10 ms for a second.
constexpr char USBREDIR_LOCK[] = ".lock";
constexpr int USBREDIR_LOCK_TRIES = 100;
constexpr long USBREDIR_LOCK_RETRY_NS = 10L * 1000 * 1000;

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
    // The lock is never opened through a link, nor one that would block.
    std::string lock = path + USBREDIR_LOCK;
    if (lstat(lock.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        tool_error("--socket %s: %s is there and is not a regular file", tool_quoted(path).c_str(),
                   tool_quoted(lock).c_str());
        return -1;
    }
    return 0;
}

// The camera's lock on its path, PATH.lock, for placing or removing the
// socket: its own file, not the folder's (a folder such as /tmp is anyone's
// to lock). Made if missing, never through a link (O_NOFOLLOW), refused
// unless it is a regular file (a FIFO opens without waiting, O_NONBLOCK);
// a lock on a file that is no longer at the name (its holder removed it) is
// taken again on the file there now. Never waited on without bound: tried
// each 10 ms for a second, and a stop signal ends the wait, at the end too
// unless one has already come. The fd, or -1 after one line (or none on a
// signal).

static int usbredir_lock(const std::string &path, bool at_exit) {
    std::string name = path + USBREDIR_LOCK;
    // At the end after a stop signal, only the bound ends the wait: the
    // signal that came is no new one.
    bool stopped_before = at_exit && tool_stopped();
    for (int tries = 1;; tries++) {
        int fd = open(name.c_str(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            tool_error("--socket %s: cannot open its lock %s: %s", tool_quoted(path).c_str(),
                       tool_quoted(name).c_str(), strerror(errno));
            return -1;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            tool_error("--socket %s: its lock %s is not a regular file", tool_quoted(path).c_str(),
                       tool_quoted(name).c_str());
            close(fd);
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat now;
            if (lstat(name.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
                now.st_ino == st.st_ino)
                return fd;
        } else if (errno != EWOULDBLOCK) {
            tool_error("--socket %s: cannot lock %s: %s", tool_quoted(path).c_str(),
                       tool_quoted(name).c_str(), strerror(errno));
            close(fd);
            return -1;
        }
        close(fd);
        if (!stopped_before && tool_stopped())
            return -1;
        if (tries == USBREDIR_LOCK_TRIES) {
            tool_error("--socket %s: its lock %s is held by another process: gave up after 1 s%s",
                       tool_quoted(path).c_str(), tool_quoted(name).c_str(),
                       at_exit ? ", the socket left there" : "");
            return -1;
        }
        timespec ts = {0, USBREDIR_LOCK_RETRY_NS};
        nanosleep(&ts, nullptr);
    }
}

// Removes the lock file while it is held, then lets it go: a camera
// waiting on it then finds it gone and makes its own.
static void usbredir_unlock(const std::string &path, int fd) {
    (void)unlink((path + USBREDIR_LOCK).c_str());
    close(fd);
}

// Binds at the temporary name, listens, and renames into place, under the
// path's lock: what was free at the check may not be any more.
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
        tool_log_apart(opts, usbredir_binding(path), "the socket's temporary name") != 0 ||
        tool_log_apart(opts, path + USBREDIR_LOCK, "the socket's lock") != 0)
        return -1;
    return 0;
}

int usbredir_socket_listen(const std::string &path, usbredir_socket *sock) {
    int lock = usbredir_lock(path, false);
    if (lock < 0)
        return -1;
    int rc = usbredir_socket_place(path, sock);
    usbredir_unlock(path, lock);
    return rc;
}

void usbredir_socket_close(const std::string &path, usbredir_socket *sock) {
    if (sock->fd < 0)
        return;
    // While the socket still listens its file cannot be another's: the
    // kernel keeps the inode of a bound socket.
    int lock = usbredir_lock(path, true);
    struct stat st;
    if (lock >= 0 && lstat(path.c_str(), &st) == 0 && st.st_dev == sock->dev &&
        st.st_ino == sock->ino)
        (void)unlink(path.c_str());
    if (lock >= 0)
        usbredir_unlock(path, lock);
    close(sock->fd);
    sock->fd = -1;
}
