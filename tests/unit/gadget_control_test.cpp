// The gadget camera's control loop on a stand-in for gadgetfs's ep0
// (fake_gadgetfs): what the host sees of each control request, the races
// between a request and the host's next setup included.
#include "fake_gadgetfs.h"
#include "gadget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct stopper {
    gadget_camera_run *run;
    int calls_left; // the camera's calls on ep0 before it is stopped
};

void count_down(void *ctx) {
    stopper *s = static_cast<stopper *>(ctx);
    if (s->calls_left > 0 && --s->calls_left == 0)
        s->run->stop = true;
}

// Serves the host's requests with a configured camera, stopped after
// stop_after calls on ep0 (0: never): what the host saw, then what the
// camera said on its error stream.
std::string serve(const std::vector<gadgetfs::request> &requests, int stop_after = 0) {
    tool_init("gadget_camera");
    static gadget_camera_run run;
    run.dev = usb_device{false, VOBREL_CONFIG};
    run.started = true; // its workers are not this test's
    run.stop = false;
    camera_init(&run.cam, camera_faults{}, 0);
    gadgetfs::host(requests);
    stopper stop = {&run, stop_after};
    gadgetfs::on_call(count_down, &stop);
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
        // The host's next setup comes before the camera's answer, whatever
        // the answer: the answer ends with EIDRM, the next request is
        // answered unseen, and its event is then handled.
        {"a setup before an OUT request's status stage",
         {{0x01, USB_REQ_SET_INTERFACE, 0, false, true}, {0xc0, 0x01, 4}},
         "01.0b given up\nc0.01 stalled\nstray stalled\n--\n"
         "gadget_camera: control request 01.0b: the host sent the next before it was answered; "
         "that one is answered unseen\n"},
        {"a setup before an IN request's data",
         {{0x81, USB_REQ_GET_INTERFACE, 1, false, true}, {0xc0, 0x01, 4}},
         "81.0a given up\nc0.01 stalled\nstray stalled\n--\n"
         "gadget_camera: control request 81.0a: the host sent the next before it was answered; "
         "that one is answered unseen\n"},
        {"a setup before an IN request's stall",
         {{0xc0, 0x01, 4, false, true}, {0x81, USB_REQ_GET_INTERFACE, 1}},
         "c0.01 given up\n81.0a stalled\nstray 1 bytes\n--\n"
         "gadget_camera: control request c0.01: the host sent the next before it was answered; "
         "that one is answered unseen\n"},
        {"a setup before an OUT request's stall",
         {{0x40, 0x01, 0, false, true}, {0xc0, 0x01, 4}},
         "40.01 given up\nc0.01 stalled\nstray stalled\n--\n"
         "gadget_camera: control request 40.01: the host sent the next before it was answered; "
         "that one is answered unseen\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(serve(c.requests), c.seen) << c.name;
}

// The camera stops wherever it waits on ep0: in a data stage that never
// comes, and among setups that keep coming (each answer ends with EIDRM).
// A stop is not an error: nothing more is said.
TEST(GadgetControl, AStopEndsEveryWaitQuietly) {
    const struct {
        const char *name;
        gadgetfs::request request;
        const char *seen;
    } cases[] = {
        {"its OUT data never comes",
         {0x40, 0x01, 4, false, false, true},
         "--\ngadget_camera: control request 40.01 with 4 bytes of data, ignored\n"},
        {"setup after setup",
         {0xc0, 0x01, 4, false, false, false, true},
         "--\ngadget_camera: control request c0.01: the host sent the next before it was "
         "answered; that one is answered unseen\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(serve({c.request}, 100), c.seen) << c.name;
}

} // namespace
