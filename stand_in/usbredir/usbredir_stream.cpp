// The camera's stream pieces as packets in the host's transfers.
#include "usbredir_stream.h"

#include <algorithm>

void usbredir_stream_init(usbredir_stream *st, const packet_faults &faults,
                          const usbredir_faults &own) {
    *st = usbredir_stream{};
    st->faults = faults;
    st->own = own;
}

bool usbredir_stream_idle(const usbredir_stream *st) {
    return !st->active;
}

// A halt or a pause runs from the moment the plan reaches it.
static void usbredir_stream_enter(usbredir_stream *st, uint64_t now) {
    st->done = 0;
    st->waiting = false;
    if (st->step >= st->piece.plan.count) {
        st->active = false;
        return;
    }
    const bus_step &s = st->piece.plan.steps[st->step];
    if (s.kind == BUS_HALT || s.kind == BUS_PAUSE) {
        st->waiting = true;
        st->waitend = now + static_cast<uint64_t>(s.ms) * 1000;
    }
}

// The step under way is done: the plans take a payload once its last byte
// is out.
static void usbredir_stream_advance(usbredir_stream *st, camera *cam, uint64_t now) {
    (void)bus_piece_out(&st->piece, cam, st->step, now);
    st->step++;
    usbredir_stream_enter(st, now);
}

// Begins the camera's next piece: false while it has none, or while the
// transfer may be on its way to being given up.
static bool usbredir_stream_begin(usbredir_stream *st, camera *cam, const usbredir_transfer *t,
                                  uint64_t now) {
    uint64_t age = now - t->since;
    if (t->data.empty() && age >= USBREDIR_STREAM_GIVING_UP_US && age < USBREDIR_STREAM_GIVEN_UP_US)
        return false;
    if (!bus_piece_next(&st->piece, cam, st->faults, now))
        return false;
    // A transfer error spoils the payload as the plan's faults do.
    st->error = st->piece.held && camera_frames(cam) == st->own.error_payload_at;
    if (st->error)
        st->piece.plan.spoils = true;
    st->active = true;
    st->step = 0;
    usbredir_stream_enter(st, now);
    return true;
}

// n more bytes of the write step into the transfer; zeros past the piece.
static void usbredir_stream_put(usbredir_stream *st, usbredir_transfer *t, size_t n) {
    size_t from = st->piece.plan.steps[st->step].from + st->done;
    const std::vector<uint8_t> &bytes = st->piece.bytes;
    for (size_t k = 0; k < n; k++)
        t->data.push_back(from + k < bytes.size() ? bytes[from + k] : 0);
}

bool usbredir_stream_serve(usbredir_stream *st, camera *cam, usbredir_transfer *t, uint64_t now,
                           int *result) {
    *result = USBREDIR_XFER_OK;
    if (t->length == 0)
        return true; // takes no packet
    for (;;) {
        if (!st->active && !usbredir_stream_begin(st, cam, t, now))
            return false;
        if (!st->active)
            continue; // a plan without steps
        const bus_step &s = st->piece.plan.steps[st->step];
        if (st->waiting) {
            if (now < st->waitend) {
                // A halted endpoint stalls every transfer, the one it cut
                // into included; a pause leaves it waiting.
                if (s.kind != BUS_HALT)
                    return false;
                *result = USBREDIR_XFER_STALL;
                return true;
            }
            usbredir_stream_advance(st, cam, now);
            continue;
        }
        size_t length = s.kind == BUS_ZLP ? 0 : s.length;
        if (length == 0) {
            usbredir_stream_advance(st, cam, now);
            return true; // a zero-length packet ends the transfer
        }
        while (st->done < length) {
            size_t packet = std::min(BUS_PACKET, length - st->done);
            size_t room = t->length - t->data.size();
            if (packet > room) {
                // Babble: the part that fits is what the host gets; the rest
                // of the request is lost, as dummy_hcd loses it.
                usbredir_stream_put(st, t, room);
                usbredir_stream_advance(st, cam, now);
                *result = USBREDIR_XFER_BABBLE;
                return true;
            }
            usbredir_stream_put(st, t, packet);
            st->done += packet;
            bool ends = packet < BUS_PACKET || t->data.size() == t->length;
            if (st->done == length) {
                usbredir_stream_advance(st, cam, now);
                if (st->error && !st->piece.held) {
                    // The transfer with the last bytes fails; the rest of
                    // the plan (its zero-length packet) is not sent.
                    st->error = false;
                    st->active = false;
                    *result = USBREDIR_XFER_ERROR;
                    return true;
                }
                if (ends)
                    return true;
                break; // on to the next step, in the same transfer
            }
            if (ends)
                return true; // the step goes on in the next transfer
        }
    }
}

uint64_t usbredir_stream_next_event(const usbredir_stream *st, const camera *cam,
                                    const usbredir_transfer *t, uint64_t now) {
    if (st->active)
        return st->waiting ? st->waitend : UINT64_MAX;
    if (!t)
        return UINT64_MAX;
    uint64_t age = now - t->since;
    if (t->data.empty() && age >= USBREDIR_STREAM_GIVING_UP_US && age < USBREDIR_STREAM_GIVEN_UP_US)
        return t->since + USBREDIR_STREAM_GIVEN_UP_US;
    return camera_next_event(cam, now);
}

void usbredir_stream_settle(usbredir_stream *st, camera *cam, uint64_t now) {
    while (st->active && st->waiting && now >= st->waitend)
        usbredir_stream_advance(st, cam, now);
}
