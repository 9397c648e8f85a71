// The calls on gadgetfs's files.
#include "gadget_files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/usb/gadgetfs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "gadget_descriptors.h"

// Halts the endpoint (gadgetfs halts an IN endpoint that is read), holds the
// halt, then clears it as the camera recovers.
void gadget_halt(gadget_camera_run *run, int fd, uint32_t ms) {
    uint8_t byte = 0;
    if (read(fd, &byte, 1) >= 0 || errno != EBADMSG)
        tool_error("the stream endpoint did not halt: %s", strerror(errno));
    gadget_sleep_ms(run, ms);
    if (ioctl(fd, GADGETFS_CLEAR_HALT) != 0)
        tool_error("cannot clear the stream endpoint's halt: %s", strerror(errno));
}

// The endpoint files gadgetfs made, for a message.
static std::string gadget_endpoint_files(const std::string &dir) {
    std::string names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (const dirent *e = readdir(d))
        if (strncmp(e->d_name, "ep", 2) == 0)
            names += std::string(" ") + e->d_name;
    closedir(d);
    return names;
}

// Whether fd is a file on a gadgetfs.
static bool gadget_on_gadgetfs(int fd) {
    struct statfs fs = {};
    return fstatfs(fd, &fs) == 0 && static_cast<uint32_t>(fs.f_type) == GADGET_FS_MAGIC;
}

int gadget_open_file(gadget_camera_run *run, const char *name) {
    int fd = openat(run->dir, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !gadget_on_gadgetfs(fd)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

int gadget_open_endpoint(gadget_camera_run *run, const char *name, uint8_t address) {
    std::string path = run->opts.dir + "/" + name;
    int fd = gadget_open_file(run, name);
    if (fd < 0) {
        int error = errno;
        tool_error("cannot open %s: %s (the controller has:%s)", tool_quoted(path).c_str(),
                   strerror(error), gadget_endpoint_files(run->opts.dir).c_str());
        return -1;
    }
    std::vector<uint8_t> setup = gadget_endpoint_setup(address);
    if (write(fd, setup.data(), setup.size()) != static_cast<ssize_t>(setup.size())) {
        tool_error("cannot configure %s: %s", tool_quoted(path).c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}
