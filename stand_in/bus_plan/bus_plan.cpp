// The packets of each stream piece.
#include "bus_plan.h"

constexpr uint32_t BUS_MAX_NUMBER = 86400000;

static packet_faults *packet(void *opts) {
    return static_cast<packet_faults *>(opts);
}

// The packet faults' options, shown after the camera's.
static constexpr option_row BUS_PLAN_ROWS[] = {
    option_number("babble-header-at", "K", 1, BUS_MAX_NUMBER,
                  [](void *o) { return &packet(o)->babble_header_at; })
        .wanting("a number")
        .new_line(),
    option_number("no-zlp-at", "K", 1, BUS_MAX_NUMBER,
                  [](void *o) { return &packet(o)->no_zlp_at; })
        .wanting("a number"),
    option_number("split-payload-at", "K", 1, BUS_MAX_NUMBER,
                  [](void *o) { return &packet(o)->split_payload_at; })
        .wanting("a number"),
    option_number("halt-stream-at", "K", 1, BUS_MAX_NUMBER,
                  [](void *o) { return &packet(o)->halt_stream_at; })
        .wanting("a number")
        .with_option("halt-ms")
        .new_line(),
    option_number("halt-ms", "N", 0, BUS_MAX_NUMBER, [](void *o) { return &packet(o)->halt_ms; })
        .wanting("a number"),
};

option_table bus_plan_option_table(packet_faults *faults) {
    return {BUS_PLAN_ROWS, sizeof BUS_PLAN_ROWS / sizeof BUS_PLAN_ROWS[0], faults, true};
}

static void bus_plan_add(bus_plan *plan, int kind, size_t from, size_t length, uint32_t ms) {
    plan->steps[plan->count++] = bus_step{kind, from, length, ms};
}

// A transfer of these bytes as the camera ends it: its last packet is short,
// or a zero-length packet follows the last full one.
static void bus_plan_transfer(bus_plan *plan, size_t from, size_t length) {
    bus_plan_add(plan, BUS_WRITE, from, length, 0);
    if (length % BUS_PACKET == 0)
        bus_plan_add(plan, BUS_ZLP, 0, 0, 0);
}

bus_plan bus_plan_piece(const packet_faults &faults, uint32_t frame, bool header, size_t size,
                        int32_t status) {
    bus_plan plan = {};
    if (header) {
        if (frame == faults.halt_stream_at)
            bus_plan_add(&plan, BUS_HALT, 0, 0, faults.halt_ms);
        if (frame == faults.babble_header_at)
            bus_plan_add(&plan, BUS_WRITE, 0, size + BUS_BABBLE_EXTRA,
                         0); // one short packet, too long
        else
            bus_plan_transfer(&plan, 0, size);
        return plan;
    }
    if (status != 0) {
        // The bytes go out, then the endpoint stalls the transfer they are in.
        bus_plan_add(&plan, BUS_WRITE, 0, size, 0);
        bus_plan_add(&plan, BUS_HALT, 0, 0, BUS_CUT_HALT_MS);
        return plan;
    }
    if (frame == faults.no_zlp_at && size % BUS_PACKET == 0) {
        // Full packets only: the host's read waits for more until its timeout.
        bus_plan_add(&plan, BUS_WRITE, 0, size, 0);
        bus_plan_add(&plan, BUS_PAUSE, 0, 0, BUS_NO_ZLP_PAUSE_MS);
        plan.spoils = true;
        return plan;
    }
    if (frame == faults.split_payload_at && size > 1) {
        // Two transfers, each ended by its own short packet: neither is enough.
        size_t first = size / 2;
        if (first % BUS_PACKET == 0)
            first--;
        bus_plan_transfer(&plan, 0, first);
        bus_plan_transfer(&plan, first, size - first);
        plan.spoils = true;
        return plan;
    }
    bus_plan_transfer(&plan, 0, size);
    return plan;
}

// The index of the plan's last write of data; -1 when it has none.
static int bus_plan_last_write(const bus_plan &plan) {
    int last = -1;
    for (int i = 0; i < plan.count; i++)
        if (plan.steps[i].kind == BUS_WRITE)
            last = i;
    return last;
}

bool bus_piece_next(bus_piece *piece, camera *cam, const packet_faults &faults, uint64_t now) {
    // What the camera hands out unasked is a header; a payload waits in its
    // queue behind the header taken before.
    if (!camera_payload_next(cam)) {
        int32_t status = 0;
        if (!camera_stream(cam, now, UINT32_MAX, &piece->bytes, &status))
            return false;
        piece->plan = bus_plan_piece(faults, camera_frames(cam), true, piece->bytes.size(), status);
        piece->held = false;
        return true;
    }
    const camera_piece &next = *camera_peek(cam);
    piece->bytes = next.bytes;
    piece->plan =
        bus_plan_piece(faults, camera_frames(cam), false, piece->bytes.size(), next.status);
    piece->held = true;
    return true;
}

bool bus_piece_out(bus_piece *piece, camera *cam, int step, uint64_t now) {
    if (!piece->held || step < bus_plan_last_write(piece->plan))
        return false;
    const camera_piece &next = *camera_peek(cam);
    bool counted = next.ends == PIECE_GOOD;
    int type = next.type;
    camera_drop(cam, now);
    if (piece->plan.spoils && counted)
        camera_uncount(cam, type);
    piece->held = false;
    return true;
}
