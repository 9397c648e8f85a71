// The controller's file as the system gives it.
#include "gadget_ep0.h"

#include <unistd.h>

ssize_t gadget_ep0_read(int fd, void *buf, size_t len) {
    return read(fd, buf, len);
}

ssize_t gadget_ep0_write(int fd, const void *buf, size_t len) {
    return write(fd, buf, len);
}

int gadget_ep0_poll(pollfd *p, int ms) {
    return poll(p, 1, ms);
}
