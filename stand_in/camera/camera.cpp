// The camera's commands, replies and frame stream, with its faults.
#include "camera.h"

#include <cstdio>

// Commands change the camera's state and queue replies, while stream reads pull pieces from a
// queue that is filled one frame at a time, when it is empty and the next header is due. A piece
// leaves that queue through camera_drop, whether camera_stream took its last byte or a transport
// sent it from camera_peek. A piece that ends a frame updates the counts there, and those counts
// set off the disconnect and silence faults. Log lines gather in the camera until camera_take_log
// empties them. camera_init has to run first, and callers pass the time in, so no clock is read
// here.
static void camera_note(camera *cam, const char *line) {
    cam->log += line;
}

void camera_init(camera *cam, const camera_faults &faults, uint32_t rate) {
    *cam = camera{};
    cam->faults = faults;
    cam->rate = rate;
    cam->type = 1;
}

bool camera_takes_command(const camera *cam) {
    return cam->replies.size() < CAM_MAX_REPLIES;
}

// Does not check camera_takes_command itself: a caller that skips that check lets the replies grow
// past CAM_MAX_REPLIES. Each packet gets a number, short or stalled ones included, and stall_cmd
// and no_reply_cmd refer to that number.
int32_t camera_command(camera *cam, const uint8_t *data, size_t len, uint64_t now) {
    uint32_t number = ++cam->commands;
    // A packet shorter than the command word is padded with zeros for the log and the reply; the
    // length checks below keep it from acting as a command.
    uint8_t word[VOBREL_CMD_LEN_WORD] = {};
    for (size_t i = 0; i < VOBREL_CMD_LEN_WORD && i < len; i++)
        word[i] = data[i];
    uint32_t cmd = vobrel_get_u32(word);

    char line[128];
    if (len == VOBREL_CMD_LEN_ARG)
        (void)snprintf(line, sizeof line, "cmd %08x len 8 arg %u sent %u good %u\n", cmd,
                       data[VOBREL_CMD_ARG_OFFSET], cam->sent, cam->good);
    else
        (void)snprintf(line, sizeof line, "cmd %08x len %zu sent %u good %u\n", cmd, len, cam->sent,
                       cam->good);
    camera_note(cam, line);

    // A stalled command is refused: it changes nothing and has no reply.
    if (number == cam->faults.stall_cmd)
        return USB_STATUS_STALL;

    // A start while already streaming changes nothing, so it cannot reset the pace of the frames,
    // but it is still answered.
    if (len >= VOBREL_CMD_LEN_WORD && cmd == VOBREL_CMD_START && !cam->streaming) {
        cam->streaming = true;
        cam->next_header = now;
    } else if (len >= VOBREL_CMD_LEN_WORD && cmd == VOBREL_CMD_STOP) {
        // Only new frames stop: pieces already queued still go out, because camera_stream looks at
        // streaming only when its queue is empty.
        cam->streaming = false;
    } else if (len > VOBREL_CMD_ARG_OFFSET && cmd == VOBREL_CMD_FFC) {
        // FFC(1) switches the stream to type 0 frames, FFC(0) back to type 1.
        cam->type = data[VOBREL_CMD_ARG_OFFSET] == 1 ? 0 : 1;
    }

    // The reply is the command word without its argument. A command whose reply is withheld has
    // still taken effect above.
    if (number != cam->faults.no_reply_cmd)
        cam->replies.push_back(std::vector<uint8_t>(word, word + VOBREL_CMD_LEN_WORD));
    return 0;
}

bool camera_reply(camera *cam, uint32_t maxlen, std::vector<uint8_t> *data) {
    if (cam->replies.empty())
        return false;
    *data = cam->replies.front();
    cam->replies.pop_front();
    // The reply has left the queue already, so bytes beyond maxlen are lost, not kept for the next
    // read.
    if (data->size() > maxlen)
        data->resize(maxlen);
    return true;
}

// Queues the pieces of the next frame and schedules the one after it.
static void camera_begin_frame(camera *cam, uint64_t now) {
    uint32_t id = ++cam->frames;
    const camera_faults &f = cam->faults;

    camera_piece header = {std::vector<uint8_t>(VOBREL_HEADER_SIZE, 0), 0, 0, PIECE_PART,
                           cam->type};
    vobrel_put_header(header.bytes.data(),
                      id == f.bad_magic_at ? CAM_BAD_MAGIC : VOBREL_FRAME_MAGIC, id,
                      static_cast<uint8_t>(cam->type));
    // A frame with a bad magic is its header alone: no payload is queued, so the header itself has
    // to end the frame.
    if (id == f.bad_magic_at) {
        header.ends = PIECE_BAD;
        cam->stream.push_back(header);
    } else {
        cam->stream.push_back(header);
        // A short payload lacks its last byte; a cut one keeps its full length, and its error
        // status comes with the last byte.
        bool is_short = id == f.short_payload_at;
        bool is_cut = id == f.cut_payload_at;
        camera_piece payload = {std::vector<uint8_t>(VOBREL_PAYLOAD_SIZE - (is_short ? 1 : 0), 0),
                                0, is_cut ? USB_STATUS_PROTO : 0,
                                is_short || is_cut ? PIECE_BAD : PIECE_GOOD, cam->type};
        cam->stream.push_back(payload);
    }
    if (id == f.repeat_header_at) {
        // The copy repeats the frame's id and must not end a frame, or the frame would count twice
        // when its magic is bad too.
        header.ends = PIECE_PART;
        cam->stream.push_back(header);
    }

    if (cam->rate == 0) {
        cam->next_header = now;
        return;
    }
    // Keep to the rate; a host that fell behind by a whole frame restarts it.
    uint64_t interval = 1000000 / cam->rate;
    // Adding to the due time, not to now, keeps small delays from piling up. At rate 25 the
    // interval is 40000: a header due at 100000 and read at 103000 puts the next at 140000; read
    // at 145000, it puts the next at 185000.
    cam->next_header += interval;
    if (cam->next_header <= now)
        cam->next_header = now + interval;
}

static void camera_finish_frame(camera *cam, bool good, int type, uint64_t now) {
    cam->sent++;
    if (good) {
        cam->good++;
        cam->good_type[type]++;
    }
    const camera_faults &f = cam->faults;
    if (cam->sent == f.disconnect_at) {
        char line[96];
        (void)snprintf(line, sizeof line, "disconnect sent %u good %u\n", cam->sent, cam->good);
        camera_note(cam, line);
        cam->disconnect = true;
    }
    // Widened before multiplying: 86400000 ms is 86400000000 microseconds, more than 32 bits hold.
    if (cam->sent == f.silent_at)
        cam->quiet_until = now + static_cast<uint64_t>(f.silent_ms) * 1000;
}

bool camera_stream(camera *cam, uint64_t now, uint32_t maxlen, std::vector<uint8_t> *data,
                   int32_t *status) {
    if (now < cam->quiet_until || cam->disconnect)
        return false;
    if (cam->stream.empty()) {
        if (!cam->streaming || now < cam->next_header)
            return false;
        camera_begin_frame(cam, now);
    }
    camera_piece &piece = cam->stream.front();
    // A 38400-byte payload read with maxlen 16384 goes out as 16384, 16384 and 5632 bytes; the
    // first two get status 0, the last the piece's own.
    size_t left = piece.bytes.size() - piece.sent;
    size_t n = left < maxlen ? left : maxlen;
    data->assign(piece.bytes.begin() + static_cast<long>(piece.sent),
                 piece.bytes.begin() + static_cast<long>(piece.sent + n));
    piece.sent += n;
    if (piece.sent < piece.bytes.size()) {
        *status = 0; // the transfer is full; the piece goes on in the next one
        return true;
    }
    *status = piece.status;
    // This destroys what piece refers to, so the data and status are copied out before it.
    camera_drop(cam, now);
    return true;
}

void camera_drop(camera *cam, uint64_t now) {
    int ends = cam->stream.front().ends;
    int type = cam->stream.front().type;
    cam->stream.pop_front();
    if (ends != PIECE_PART)
        camera_finish_frame(cam, ends == PIECE_GOOD, type, now);
}

uint64_t camera_next_event(const camera *cam, uint64_t now) {
    if (cam->disconnect || (cam->stream.empty() && !cam->streaming))
        return UINT64_MAX;
    uint64_t t = now;
    // The next header's time matters only with an empty queue; a quiet period holds back queued
    // pieces too.
    if (cam->stream.empty() && cam->next_header > t)
        t = cam->next_header;
    if (cam->quiet_until > t)
        t = cam->quiet_until;
    return t;
}

void camera_configured(camera *cam) {
    camera_note(cam, "configured 1\n");
}

void camera_clear_halt(camera *cam, uint8_t endpoint) {
    char line[96];
    (void)snprintf(line, sizeof line, "clear-halt %02x sent %u good %u\n", endpoint, cam->sent,
                   cam->good);
    camera_note(cam, line);
}

void camera_end(camera *cam) {
    char line[128];
    (void)snprintf(line, sizeof line, "end sent %u good %u type0 %u type1 %u\n", cam->sent,
                   cam->good, cam->good_type[0], cam->good_type[1]);
    camera_note(cam, line);
}

void camera_retype(camera *cam, uint8_t *header, size_t len) {
    if (len > VOBREL_TYPE_OFFSET)
        header[VOBREL_TYPE_OFFSET] = static_cast<uint8_t>(cam->type);
    // Pieces carry no kind, so a header is known by its size. A payload's type only picks the
    // good_type count, so one that is not good can keep its old type.
    for (camera_piece &p : cam->stream) {
        if (p.bytes.size() == VOBREL_HEADER_SIZE)
            p.bytes[VOBREL_TYPE_OFFSET] = static_cast<uint8_t>(cam->type);
        else if (p.ends == PIECE_GOOD)
            p.type = cam->type;
    }
}

// Call it once, after the frame was counted good under this type, or the unsigned counts can wrap
// below 0. The frame stays in sent.
void camera_uncount(camera *cam, int type) {
    cam->good--;
    cam->good_type[type]--;
}

usb_control_result camera_usb_control(camera *cam, usb_device *dev, const usb_setup &s) {
    usb_control_result r = usb_device_control(dev, s);
    if (r.event == USBEVENT_CONFIGURED)
        camera_configured(cam);
    else if (r.event == USBEVENT_CLEAR_HALT)
        camera_clear_halt(cam, r.endpoint);
    return r;
}

int camera_type(const camera *cam) {
    return cam->type;
}

uint32_t camera_frames(const camera *cam) {
    return cam->frames;
}

// Points into the queue, so the pointer is good only until that piece is dropped.
const camera_piece *camera_peek(const camera *cam) {
    return cam->stream.empty() ? nullptr : &cam->stream.front();
}

bool camera_payload_next(const camera *cam) {
    return !cam->stream.empty() && cam->stream.front().bytes.size() != VOBREL_HEADER_SIZE;
}

size_t camera_replies_waiting(const camera *cam) {
    return cam->replies.size();
}

bool camera_disconnected(const camera *cam) {
    return cam->disconnect;
}

std::string camera_take_log(camera *cam) {
    std::string lines;
    lines.swap(cam->log);
    return lines;
}
