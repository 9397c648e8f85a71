// The camera's USB descriptors and its answers to standard requests.
#include <gtest/gtest.h>

#include "usb_device.h"

using bytes = std::vector<uint8_t>;

TEST(UsbDeviceDescriptors, DeviceDescriptorBytes) {
    EXPECT_EQ(usb_device_device_descriptor(), (bytes{18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x3C, 0x83,
                                                     0x00, 0x01, 0x00, 0x01, 1, 2, 3, 1}));
}

TEST(UsbDeviceDescriptors, ConfigurationHasOneVendorInterfaceWithThreeBulkEndpoints) {
    bytes want = {9, 2, 39,   0, 1,    1,    0, 0x80, 50, // configuration 1
                  9, 4, 0,    0, 3,    0xFF, 0, 0,    0,  // interface 0
                  7, 5, 0x81, 2, 0x00, 0x02, 0,           // stream in
                  7, 5, 0x82, 2, 0x00, 0x02, 0,           // replies in
                  7, 5, 0x03, 2, 0x00, 0x02, 0};          // commands out
    EXPECT_EQ(usb_device_config_descriptor(false), want);
    want[11] = 1; // without interface 0 the same interface has number 1
    EXPECT_EQ(usb_device_config_descriptor(true), want);
}

TEST(UsbDeviceDescriptors, Strings) {
    EXPECT_EQ(usb_device_string_descriptor(0), (bytes{4, 3, 0x09, 0x04}));
    EXPECT_EQ(usb_device_string_descriptor(1),
              (bytes{14, 3, 'V', 0, 'O', 0, 'B', 0, 'R', 0, 'E', 0, 'L', 0}));
    EXPECT_EQ(usb_device_string_descriptor(3).size(), 2u + 2 * 8);
    EXPECT_TRUE(usb_device_string_descriptor(4).empty());
}

struct request_case {
    const char *what;
    usb_setup setup;
    bool no_interface;
    int32_t status;
    bytes data;
    int event;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const request_case &c, std::ostream *os) {
    *os << c.what;
}

class UsbDeviceControl : public ::testing::TestWithParam<request_case> {};

TEST_P(UsbDeviceControl, Answers) {
    const request_case &c = GetParam();
    usb_device dev = {c.no_interface, 1};
    usb_control_result r = usb_device_control(&dev, c.setup);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.data, c.data);
    EXPECT_EQ(r.event, c.event);
}

static const bytes DEVICE8 = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
static const bytes CONFIG9 = {9, 2, 39, 0, 1, 1, 0, 0x80, 50};
constexpr int32_t STALL = USB_STATUS_STALL;

INSTANTIATE_TEST_SUITE_P(
    Requests, UsbDeviceControl,
    ::testing::Values(
        request_case{"device descriptor cut to 8", {0x80, 6, 0x0100, 0, 8}, false, 0, DEVICE8, 0},
        request_case{"configuration cut to 9", {0x80, 6, 0x0200, 0, 9}, false, 0, CONFIG9, 0},
        request_case{"langid", {0x80, 6, 0x0300, 0, 255}, false, 0, {4, 3, 9, 4}, 0},
        request_case{"missing string", {0x80, 6, 0x0309, 0x0409, 255}, false, STALL, {}, 0},
        request_case{"device qualifier", {0x80, 6, 0x0600, 0, 10}, false, STALL, {}, 0},
        request_case{"BOS", {0x80, 6, 0x0F00, 0, 5}, false, STALL, {}, 0},
        request_case{"other speed", {0x80, 6, 0x0700, 0, 9}, false, STALL, {}, 0},
        request_case{"second configuration", {0x80, 6, 0x0201, 0, 9}, false, STALL, {}, 0},
        request_case{"set configuration 1", {0x00, 9, 1, 0, 0}, false, 0, {}, USBEVENT_CONFIGURED},
        request_case{"set configuration 2", {0x00, 9, 2, 0, 0}, false, STALL, {}, 0},
        request_case{"set configuration 0", {0x00, 9, 0, 0, 0}, false, STALL, {}, 0},
        request_case{"get configuration", {0x80, 8, 0, 0, 1}, false, 0, {1}, 0},
        request_case{"device status", {0x80, 0, 0, 0, 2}, false, 0, {0, 0}, 0},
        request_case{"endpoint status", {0x82, 0, 0, 0x81, 2}, false, 0, {0, 0}, 0},
        request_case{"status of no endpoint", {0x82, 0, 0, 0x84, 2}, false, STALL, {}, 0},
        request_case{"endpoint 0 IN status", {0x82, 0, 0, 0x80, 2}, false, 0, {0, 0}, 0},
        // An endpoint is its number and its direction.
        request_case{
            "status of 01, the stream's number OUT", {0x82, 0, 0, 0x01, 2}, false, STALL, {}, 0},
        request_case{
            "clear halt 83, the commands' number IN", {0x02, 1, 0, 0x83, 0}, false, STALL, {}, 0},
        request_case{"set interface 0/0", {0x01, 11, 0, 0, 0}, false, 0, {}, 0},
        request_case{"set interface 0/1", {0x01, 11, 1, 0, 0}, false, STALL, {}, 0},
        request_case{"set missing interface 0", {0x01, 11, 0, 0, 0}, true, STALL, {}, 0},
        request_case{"clear halt 03", {0x02, 1, 0, 0x03, 0}, false, 0, {}, USBEVENT_CLEAR_HALT},
        request_case{"clear halt of no endpoint", {0x02, 1, 0, 0x05, 0}, false, STALL, {}, 0},
        request_case{"clear another feature", {0x02, 1, 1, 0x03, 0}, false, STALL, {}, 0},
        request_case{"set feature", {0x00, 3, 1, 0, 0}, false, STALL, {}, 0},
        request_case{"vendor request", {0xC0, 1, 0, 0, 4}, false, STALL, {}, 0},
        request_case{"OUT data stage", {0x00, 7, 0x0100, 0, 18}, false, STALL, {}, 0}),
    [](const ::testing::TestParamInfo<request_case> &info) {
        std::string name;
        for (const char *p = info.param.what; *p; p++)
            name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(UsbDeviceControlState, ConfigurationIsRememberedAndClearHaltNamesTheEndpoint) {
    usb_device dev = {false, 0};
    EXPECT_EQ(usb_device_control(&dev, {0x80, 8, 0, 0, 1}).data, bytes{0});
    EXPECT_EQ(usb_device_control(&dev, {0x01, 11, 0, 0, 0}).status, STALL); // not configured yet
    usb_device_control(&dev, {0x00, 9, 1, 0, 0});
    EXPECT_EQ(usb_device_control(&dev, {0x80, 8, 0, 0, 1}).data, bytes{1});
    EXPECT_EQ(usb_device_control(&dev, {0x02, 1, 0, 0x82, 0}).endpoint, 0x82);
}
