// The camera's behaviour behind its endpoints: commands in on 0x03, replies
// out on 0x82, the frame stream out on 0x81, and the faults it can be told to
// show. Driven without sockets: a transport hands it OUT data and asks it for
// the answers to IN transfers, with the time in microseconds. The bytes on
// those endpoints are the wire contract's (vobrel_wire.h).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "usb_device.h"
#include "usb_status.h"
#include "vobrel_wire.h"

constexpr uint32_t CAM_BAD_MAGIC = VOBREL_FRAME_MAGIC + 1; // the bad-magic fault's header
constexpr uint64_t CAM_STALE_US = 100000;                  // a stream URB this old gets no data
constexpr size_t CAM_MAX_REPLIES = 4; // replies the camera holds for 0x82 at once

// 0 leaves a fault off; frames and commands are numbered from 1.
struct camera_faults {
    uint32_t silent_at;
    uint32_t silent_ms;
    uint32_t repeat_header_at;
    uint32_t bad_magic_at;
    uint32_t short_payload_at;
    uint32_t cut_payload_at;
    uint32_t stall_cmd;
    uint32_t no_reply_cmd;
    uint32_t disconnect_at;
};

// What finishing a piece of the stream means for the frame counts.
constexpr int PIECE_PART = 0; // more of the frame follows, or not a frame at all
constexpr int PIECE_GOOD = 1; // the frame is complete and good
constexpr int PIECE_BAD = 2;  // the frame is complete and not good

// One transfer's worth of stream data as the camera means it: a header or a
// payload. It may be spread over several IN transfers if they are small.
struct camera_piece {
    std::vector<uint8_t> bytes;
    size_t sent;
    int32_t status; // given with the transfer that takes the last byte
    int ends;       // PIECE_*
    int type;       // of the frame, for PIECE_GOOD
};

// The camera's state. A transport reads it through the functions below only;
// the tests look inside.
struct camera {
    camera_faults faults;
    uint32_t rate; // frames per second, 0: as fast as the host reads
    bool streaming;
    int type; // of the next header
    uint32_t commands;
    uint32_t frames; // frames begun; the next frame's id is frames + 1
    uint32_t sent;   // frames complete
    uint32_t good;
    uint32_t good_type[2];
    std::deque<std::vector<uint8_t>> replies; // waiting for IN transfers on 0x82
    std::deque<camera_piece> stream;          // waiting for IN transfers on 0x81
    uint64_t next_header;                     // no header before this time
    uint64_t quiet_until;                     // no stream data before this time
    bool disconnect;                          // the connection is to be closed now
    std::string log;                          // lines not yet written out
};

void camera_init(camera *cam, const camera_faults &faults, uint32_t rate);

// False while the camera's reply buffer is full: a command on 0x03 is then
// not taken (the device NAKs it) until a reply has been read on 0x82.
bool camera_takes_command(const camera *cam);

// A command packet received on 0x03, taken only when camera_takes_command.
// Result: 0, or USB_STATUS_STALL when the OUT transfer is to be stalled.
int32_t camera_command(camera *cam, const uint8_t *data, size_t len, uint64_t now);

// The answer for an IN transfer of up to maxlen bytes on 0x82: false while no
// reply is waiting.
bool camera_reply(camera *cam, uint32_t maxlen, std::vector<uint8_t> *data);

// The answer for an IN transfer of up to maxlen bytes on 0x81: false while the
// camera has nothing to send at this time.
bool camera_stream(camera *cam, uint64_t now, uint32_t maxlen, std::vector<uint8_t> *data,
                   int32_t *status);

// Takes the piece at the head of the queue (there must be one) as
// camera_stream takes its last byte, without copying its bytes: for a
// transport that has put them on the bus from camera_peek. Its frame counts
// now if it ends one.
void camera_drop(camera *cam, uint64_t now);

// The earliest time at which camera_stream may have something new; UINT64_MAX
// when only a command can change that.
uint64_t camera_next_event(const camera *cam, uint64_t now);

// For a transport that has already taken a header out of the camera but
// could not put it on the bus before a command changed the type: the header
// (len bytes) and every piece still queued get the type the camera streams
// now.
void camera_retype(camera *cam, uint8_t *header, size_t len);

// A frame of the given type that the camera counted good but that the bus
// kept from the host (a packet fault of the transport's) no longer counts.
void camera_uncount(camera *cam, int type);

// Answers a standard request on endpoint 0 as the camera's USB device, and
// logs what it did in the camera (configured, a halt cleared): what every
// transport does with a control transfer.
usb_control_result camera_usb_control(camera *cam, usb_device *dev, const usb_setup &s);

// Events of the USB device that the camera logs.
void camera_configured(camera *cam);
void camera_clear_halt(camera *cam, uint8_t endpoint);
void camera_end(camera *cam);

// The type of frame the camera streams now (0 or 1); a command may change it.
int camera_type(const camera *cam);

// The id of the frame begun last (0 before the first); the pieces queued
// belong to it.
uint32_t camera_frames(const camera *cam);

// The piece the next camera_stream goes on with, or null while none is
// queued (the next call may begin a frame).
const camera_piece *camera_peek(const camera *cam);

// True when the next piece queued is a payload: the header just taken has
// its frame's payload behind it.
bool camera_payload_next(const camera *cam);

// The replies waiting to be read on 0x82 (at most CAM_MAX_REPLIES).
size_t camera_replies_waiting(const camera *cam);

// True once the disconnect fault has come: the transport drops the host.
bool camera_disconnected(const camera *cam);

// The log lines the camera has written since the last call.
std::string camera_take_log(camera *cam);
