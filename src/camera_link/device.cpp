// Finding, opening and closing the camera.
#include "camera_link.h"
#include "connection.h"

#include <cstdio>

libusb_context *g_ctx = nullptr;
libusb_device_handle *g_h = nullptr;

// Opens into g_h the first device with the camera's vendor id that opens.
static void opencamera() {
    libusb_device **list = nullptr;
    ssize_t count = libusb_get_device_list(g_ctx, &list);
    for (ssize_t i = 0; i < count && g_h == nullptr; i++) {
        libusb_device_descriptor desc{};
        // A device that cannot describe itself is not the camera.
        if (libusb_get_device_descriptor(list[i], &desc) != 0)
            continue;
        if (desc.idVendor != USB_VENDOR_ID)
            continue;
        // A failed open leaves g_h null and the scan goes on.
        (void)libusb_open(list[i], &g_h);
    }
    // The open handle holds its own reference; the list's are released.
    libusb_free_device_list(list, 1);
}

int opendev() {
    g_h = nullptr;
    if (libusb_init(&g_ctx) != 0) {
        printf("libusb_init failed\n");
        return 1;
    }
    opencamera();
    if (g_h == nullptr) {
        printf("no device\n");
        libusb_exit(g_ctx);
        return 1;
    }
    (void)libusb_set_configuration(g_h, USB_CONFIG_FIRST);
    (void)libusb_set_configuration(g_h, USB_CONFIG_FINAL);
    if (libusb_claim_interface(g_h, USB_INTERFACE) != 0) {
        printf("claim failed\n");
        releasedev();
        return 1;
    }
    return 0;
}

void releasedev() {
    libusb_close(g_h);
    libusb_exit(g_ctx);
}

void closedev() {
    // Every step runs whatever the one before it returned.
    (void)libusb_clear_halt(g_h, EP_COMMAND_OUT);
    (void)libusb_clear_halt(g_h, EP_REPLY_IN);
    (void)sendcmd(CMD_STOP, 0, CMD_LEN_WORD);
    releasedev();
}
