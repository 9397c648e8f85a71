// gadgetfs's side of the controller's file (ep0) as Linux 6.1 and 6.12 give it to a
// gadget, for driving gadget_camera's control loop without a kernel: the
// gadget_ep0_* calls of stand_in/gadgetfs/gadget_ep0.h, answered from a
// scripted host.
//
// What it keeps of gadgetfs: a setup it does not answer itself is an event
// on ep0; reading the event puts ep0 in that request's data stage, where a
// read or write answers the request (a read stalls an IN request and
// completes an OUT one; a write sends IN data or stalls an OUT one) and
// returns ep0 to its events. An OUT data stage is completed at once, before
// the gadget reads the data. A setup that arrives during a data stage makes
// the next call end with EIDRM, and ep0 stays in the new request's data
// stage: its event comes out only after that stage is answered. poll asked
// for POLLIN sees nothing there. The file is non-blocking, as the camera
// sets it: a read of data not yet there ends with EAGAIN.
//
// The host sends its requests one after the other, each when the one
// before is answered, or at once (a request with data: its data stage done,
// the host goes on); a request that gets no answer while the gadget waits
// for events times out. After the last request the host lets the camera go
// (a disconnect).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gadgetfs {

struct request {
    uint8_t type; // bRequestType
    uint8_t request;
    uint16_t length;
    // An OUT data stage that the controller completes only once the gadget
    // has begun to read it, the host's next setup following before the
    // gadget reads again (gadgetfs's blocking read would then wait for the
    // next setup's data; the camera's file is non-blocking: EAGAIN).
    bool late = false;
    // The host sends its next setup before the gadget answers this request
    // (its status stage, its IN data or a stall), once the gadget has read
    // its event.
    bool impatient = false;
    // Hostile hosts, for the tests of stop: the OUT data stage never comes;
    // or, once the gadget has read this event, setup follows setup, so that
    // every call on ep0 ends with EIDRM.
    bool no_data = false;
    bool storm = false;
};

// Starts a host that sends these requests in order.
void host(const std::vector<request> &requests);

// What the host saw, one line a request: "40.01 4 bytes taken", "c0.01
// stalled", "c0.01 2 bytes", "00.09 done", "c0.01 timed out", "01.0b given
// up" (the host sent its next setup before the answer); an answer
// given while no request waits for it: "stray stall", "stray 2 bytes" ...
std::string seen();

// Called at each of the gadget's calls on ep0 (e.g. to stop the camera).
void on_call(void (*hook)(void *ctx), void *ctx);

} // namespace gadgetfs
