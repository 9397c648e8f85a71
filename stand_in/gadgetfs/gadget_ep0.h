// The calls the control loop makes on the controller's file, gadgetfs's
// ep0: the system's own in gadget_camera (gadget_ep0.cpp). The unit tests
// link a stand-in for gadgetfs's side instead (tests/fakes/fake_gadgetfs.*),
// which answers them as the kernel does, races between setups included.
#pragma once

#include <cstddef>
#include <poll.h>
#include <sys/types.h>

ssize_t gadget_ep0_read(int fd, void *buf, size_t len);
ssize_t gadget_ep0_write(int fd, const void *buf, size_t len);
int gadget_ep0_poll(pollfd *p, int ms);
