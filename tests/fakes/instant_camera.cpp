// The instant camera's libusb calls and clock; its stream is in instant_stream.cpp.
#include "instant_camera.h"

#include "platform.h"

#include <libusb.h>

#include <cstring>

struct libusb_context {
    int unused;
};
struct libusb_device {
    int unused;
};
struct libusb_device_handle {
    int unused;
};

namespace {

libusb_context context;
libusb_device camera;
libusb_device *devices[] = {&camera, nullptr};
libusb_device_handle handle;

} // namespace

namespace instantcamera {

uint32_t now;

} // namespace instantcamera

uint32_t tickms() {
    return instantcamera::now;
}

void pausems(uint32_t ms) {
    instantcamera::now += ms;
}

int LIBUSB_CALL libusb_init(libusb_context **ctx) {
    *ctx = &context;
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context *) {}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *, libusb_device ***list) {
    *list = devices;
    return 1;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device **, int) {}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *, libusb_device_descriptor *desc) {
    memset(desc, 0, sizeof *desc);
    desc->idVendor = 0x833C;
    return 0;
}

int LIBUSB_CALL libusb_open(libusb_device *, libusb_device_handle **dev_handle) {
    *dev_handle = &handle;
    return 0;
}

void LIBUSB_CALL libusb_close(libusb_device_handle *) {}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle *, int) {
    return 0;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *, int) {
    return 0;
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle *, unsigned char) {
    return 0;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *, unsigned char endpoint,
                                     unsigned char *data, int length, int *actual_length,
                                     unsigned int) {
    if (endpoint == 0x81)
        return instantstream(data, length, actual_length);
    *actual_length = endpoint & LIBUSB_ENDPOINT_IN ? 4 : length;
    return 0;
}
