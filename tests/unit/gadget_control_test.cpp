// The gadget camera's control loop on a stand-in for gadgetfs's ep0
// (fake_gadgetfs): what the host sees of each control request, the races
// between a request and the host's next setup included.
#include "fake_gadgetfs.h"
#include "gadget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Serves the host's requests with a configured camera: what the host saw,
// then what the camera said on its error stream.
std::string serve(const std::vector<gadgetfs::request> &requests) {
    tool_init("gadget_camera");
    static gadget_camera_run run;
    run.dev = usb_device{false, VOBREL_CONFIG};
    run.started = true; // its workers are not this test's
    camera_init(&run.cam, camera_faults{}, 0);
    gadgetfs::host(requests);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gadget_control_loop(&run), GADGET_CLOSED);
    std::string errors = testing::internal::GetCapturedStderr();
    return gadgetfs::seen() + "--\n" + errors;
}

TEST(GadgetControl, EveryRequestIsAnswered) {
    const struct {
        const char *name;
        std::vector<gadgetfs::request> requests;
        const char *seen;
    } cases[] = {
        {"unknown IN stalled, GET_INTERFACE answered",
         {{0xc0, 0x01, 4}, {0x81, USB_REQ_GET_INTERFACE, 1}},
         "c0.01 stalled\n81.0a 1 bytes\n--\n"},
        // gadgetfs took the data stage; the host's next setup comes before
        // the camera has read that data, which ends with EIDRM and leaves
        // ep0 in the next request's data stage: the camera answers it
        // unseen (a stall), then answers its event again, to no one.
        {"a setup before the data of the one before is read",
         {{0x40, 0x01, 4}, {0xc0, 0x01, 4}},
         "40.01 4 bytes taken\nc0.01 stalled\nstray stalled\n--\n"
         "gadget_camera: control request 40.01 with 4 bytes of data, ignored\n"
         "gadget_camera: control request 40.01: the host sent the next before it was answered; "
         "that one is answered unseen\n"},
        // The data stage completes just after the camera's first read, and
        // the host's next setup follows: gadgetfs's reader would sleep
        // through its data for ever.
        {"a setup just after the data of the one before",
         {{0x40, 0x01, 4, true}, {0xc0, 0x01, 4}},
         "40.01 4 bytes taken\nc0.01 stalled\nstray stalled\n--\n"
         "gadget_camera: control request 40.01 with 4 bytes of data, ignored\n"
         "gadget_camera: control request 40.01: the host sent the next before it was answered; "
         "that one is answered unseen\n"},
        {"an OUT request after it is completed unseen",
         {{0x40, 0x01, 4}, {0x01, USB_REQ_SET_INTERFACE, 0}, {0xc0, 0x01, 4}},
         "40.01 4 bytes taken\n01.0b done\nstray done\nc0.01 stalled\n--\n"
         "gadget_camera: control request 40.01 with 4 bytes of data, ignored\n"
         "gadget_camera: control request 40.01: the host sent the next before it was answered; "
         "that one is answered unseen\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(serve(c.requests), c.seen) << c.name;
}

} // namespace
