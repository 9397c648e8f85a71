// The calls the control loop and the stream worker make on gadgetfs's
// files: open one in the mount, enable an endpoint, halt one.
#pragma once

#include <cstdint>
#include <linux/magic.h>

#include "gadget_shared.h"

#ifdef GADGETFS_MAGIC
constexpr uint32_t GADGET_FS_MAGIC = GADGETFS_MAGIC;
#else
constexpr uint32_t GADGET_FS_MAGIC = 0xaee71ee7; // gadgetfs's f_type, as the kernel sets it
#endif

// Opens name in the mount, never creating, truncating or following a link,
// and keeps it only if it is a file of the gadgetfs itself (not, say, a file
// mounted over it); -1 with errno.
int gadget_open_file(gadget_camera_run *run, const char *name);
// Opens the endpoint file name and enables it with the descriptors of
// address; -1 after a message.
int gadget_open_endpoint(gadget_camera_run *run, const char *name, uint8_t address);
// Halts the IN endpoint fd for ms, then clears the halt.
void gadget_halt(gadget_camera_run *run, int fd, uint32_t ms);
