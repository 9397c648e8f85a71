// The stream worker: the camera's headers and payloads on 0x81, each piece
// as its bus plan says.
//
// Over USB/IP the camera makes each header when the host asks for it, so a
// command between two frames (an FFC) decides the next frame's type. Here a
// write returns as soon as the controller has the bytes: dummy_hcd, like a
// controller with a FIFO, takes a short packet at once when nothing is
// queued before it, so the next header is already out of the camera's hands
// when the host's command comes. The worker therefore:
// - takes a payload from the camera (which counts the frame then) only once
//   the host has had all its bytes, writing the bytes the camera has queued
//   for it meanwhile;
// - on a command that switches the type while a header is out and its
//   payload not taken, takes the header back: its write, or the payload's
//   after it, is interrupted, the endpoint is disabled and enabled again
//   (which drops what the controller holds) and the header goes out again,
//   retyped. The command's reply waits for that, so the host, which reads
//   the next header only after the reply, sees the frame in the new type.
//   A command that comes once the payload's last write has returned finds
//   the header out still; taking the payload ends its recall (nothing is
//   taken back), and the reply goes then.
#include "gadget_stream.h"

#include <cerrno>
#include <unistd.h>

#include "bus_plan.h"
#include "gadget_descriptors.h"

constexpr uint64_t STREAM_WAIT_MAX_US = 100000;

// What a write to the stream endpoint came to.
constexpr int WRITE_DONE = 0;
constexpr int WRITE_RECALLED = 1; // a command takes the header back
constexpr int WRITE_END = 2;      // the run ends

// The recall is taken up: the worker is out of its write, or the run ends.
static bool gadget_stream_out_of_write(const gadget_camera_run *run, int) {
    return !run->recall || !run->in_write || run->stop;
}

void gadget_stream_recall(gadget_camera_run *run, std::unique_lock<std::mutex> *hold) {
    if (!run->header_out)
        return;
    run->recall = true;
    // The worker may be blocked in a write: the signal interrupts it. Sent
    // with the lock held, it finds the worker in that write or about to
    // enter it, or is taken without effect while the worker waits for the
    // lock (and then sees the recall itself); repeated while it stays in.
    gadget_wake_until(run, GADGET_WORKER_STREAM, hold, gadget_stream_out_of_write);
}

// One write of bytes from..from+length of the piece (zeros past its end).
static int gadget_stream_write(gadget_camera_run *run, const std::vector<uint8_t> &piece,
                               size_t from, size_t length, std::vector<uint8_t> *buffer) {
    buffer->assign(length, 0);
    for (size_t k = 0; k < length && from + k < piece.size(); k++)
        (*buffer)[k] = piece[from + k];
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(run->lock);
            if (run->recall)
                return WRITE_RECALLED;
            run->in_write = true;
        }
        // Less than asked is a request the host's transfer ended inside
        // (babble): the rest is lost, as on a bus.
        ssize_t n = write(run->ep_stream, buffer->data(), length);
        int error = errno;
        bool recalled;
        {
            std::lock_guard<std::mutex> hold(run->lock);
            run->in_write = false;
            recalled = run->recall;
        }
        if (n >= 0)
            return WRITE_DONE;
        if (error == EINTR && recalled)
            return WRITE_RECALLED;
        errno = error;
        if (gadget_transfer_failed(run, "stream write"))
            return WRITE_END;
    }
}

// Drops what the controller holds for the stream endpoint by disabling and
// enabling it, and retypes the header. False on an error, which ends the run.
static bool gadget_stream_take_back(gadget_camera_run *run, std::vector<uint8_t> *header) {
    close(run->ep_stream);
    run->ep_stream = gadget_open_endpoint(run, GADGET_EP_STREAM_FILE, VOBREL_EP_STREAM);
    {
        std::lock_guard<std::mutex> hold(run->lock);
        camera_retype(&run->cam, header->data(), header->size());
        run->recall = false;
        if (run->ep_stream < 0) {
            run->failed = true;
            run->stop = true;
        }
    }
    run->wake.notify_all(); // the command's reply may go now
    return run->ep_stream >= 0;
}

// One step of a piece's plan: a halt or a pause in time, a write as one
// request, a zero-length packet as an empty one.
static int gadget_stream_step(gadget_camera_run *run, const std::vector<uint8_t> &piece,
                              const bus_step &step, std::vector<uint8_t> *buffer) {
    if (step.kind == BUS_HALT)
        gadget_halt(run, run->ep_stream, step.ms);
    else if (step.kind == BUS_PAUSE)
        gadget_sleep_ms(run, step.ms);
    else
        return gadget_stream_write(run, piece, step.from, step.kind == BUS_ZLP ? 0 : step.length,
                                   buffer);
    return run->stop ? WRITE_END : WRITE_DONE;
}

// The piece's steps in order, each told to the plans once done; stops at
// the first that does not go out. Once the plans have taken a payload from
// the camera (which counts its frame then), its header is no longer out:
// a recall that came after its last write is over, what is left (the
// packet that ends its transfer) goes out, and *unplug says whether the
// camera leaves the bus.
static int gadget_stream_piece(gadget_camera_run *run, bus_piece *piece, bool *unplug,
                               std::vector<uint8_t> *buffer) {
    for (int i = 0; i < piece->plan.count; i++) {
        int rc = gadget_stream_step(run, piece->bytes, piece->plan.steps[i], buffer);
        if (rc != WRITE_DONE)
            return rc;
        if (!piece->held)
            continue;
        bool recalled = false;
        {
            std::lock_guard<std::mutex> hold(run->lock);
            if (bus_piece_out(piece, &run->cam, i, tool_now_us())) {
                run->header_out = false;
                recalled = run->recall;
                run->recall = false;
                *unplug = camera_disconnected(&run->cam);
                gadget_flush_log(run);
            }
        }
        if (recalled)
            run->wake.notify_all(); // the command's reply may go now
    }
    return WRITE_DONE;
}

// The payload behind the header just put on the bus, with its plan; false
// when the header has none (a bad one, or a repeat).
static bool gadget_stream_payload(gadget_camera_run *run, bus_piece *payload) {
    std::lock_guard<std::mutex> hold(run->lock);
    return run->header_out && bus_piece_next(payload, &run->cam, run->opts.packet, tool_now_us());
}

// Puts the header taken from the camera on the bus and, if its frame has a
// payload, the payload, which the plans take from the camera once its bytes
// are out. Starts again from the header when a command takes it back.
// False when the run ends.
static bool gadget_stream_send_frame(gadget_camera_run *run, bus_piece *header, bus_piece *payload,
                                     bool unplugged, std::vector<uint8_t> *buffer) {
    bool again = false;
    for (;;) {
        if (again && !gadget_stream_take_back(run, &header->bytes))
            return false;
        again = true;
        bool unplug = false;
        int rc = gadget_stream_piece(run, header, &unplug, buffer);
        if (rc == WRITE_DONE && !gadget_stream_payload(run, payload)) {
            if (unplugged)
                run->stop = true;
            return !run->stop;
        }
        if (rc == WRITE_DONE)
            rc = gadget_stream_piece(run, payload, &unplug, buffer);
        if (rc == WRITE_END)
            return false;
        if (rc == WRITE_RECALLED)
            continue;
        if (unplug)
            run->stop = true; // the control loop unbinds the camera
        return !run->stop;
    }
}

void gadget_stream_loop(gadget_camera_run *run) {
    bus_piece header = {};
    bus_piece payload = {};
    std::vector<uint8_t> buffer;
    while (!run->stop) {
        bool unplug;
        {
            std::unique_lock<std::mutex> hold(run->lock);
            uint64_t now = tool_now_us();
            if (!bus_piece_next(&header, &run->cam, run->opts.packet, now)) {
                uint64_t next = camera_next_event(&run->cam, now);
                uint64_t wait = next > now + STREAM_WAIT_MAX_US ? STREAM_WAIT_MAX_US : next - now;
                run->wake.wait_for(hold, std::chrono::microseconds(wait));
                continue;
            }
            // Every piece the camera hands out unasked is a header; its
            // frame's payload, if any, is next in the camera's queue.
            run->header_out = camera_payload_next(&run->cam);
            unplug = camera_disconnected(&run->cam);
            gadget_flush_log(run);
        }
        if (!gadget_stream_send_frame(run, &header, &payload, unplug, &buffer))
            break;
    }
    run->finished[GADGET_WORKER_STREAM] = true;
}
