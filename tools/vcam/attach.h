// Attaching a socket to the local vhci_hcd, so that this machine's kernel
// sees the camera on its own virtual USB.
#pragma once

#include <cstdint>
#include <string>

constexpr const char *VHCI_STATUS = "/sys/devices/platform/vhci_hcd.0/status";
constexpr const char *VHCI_ATTACH = "/sys/devices/platform/vhci_hcd.0/attach";
constexpr int VHCI_STATE_FREE = 4; // VDEV_ST_NULL

// The first free high-speed port in the text of the status file, or -1.
int freehsport(const std::string &status);

// Attaches sockfd as device devid at high speed on a free port. 0, or -1 with
// a message in *error.
int vhciattach(int sockfd, uint32_t devid, std::string *error);
