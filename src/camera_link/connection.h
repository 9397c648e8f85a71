// The connection globals, shared by the files of the camera link only.
#pragma once

#include <libusb.h>

extern libusb_context *g_ctx;
extern libusb_device_handle *g_h;
