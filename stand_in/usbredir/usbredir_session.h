// The camera as a usbredir "usb host": the protocol's side that owns the
// device, with QEMU's usb-redir device on the other end of the connection.
// libusbredirparser speaks the protocol; this file answers its packets with
// the camera library: control transfers by the camera's USB device, bulk
// transfers on 0x03 and 0x82 by the camera, on 0x81 by the camera's pieces
// at the packet level (usbredir_stream.h). No sockets here: bytes go in
// through usbredir_session_feed and the answers collect in `out`, so that
// the tests can play QEMU's side with the same library. Times are in
// microseconds of a monotonic clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <usbredirparser.h>

#include "bus_plan.h"
#include "camera.h"
#include "usb_device.h"
#include "usbredir_stream.h"

// Results of feeding bytes or running the timers.
constexpr int USBREDIR_OK = 0;    // everything received is handled; more may follow
constexpr int USBREDIR_CLOSE = 1; // the camera left the bus: close once `out` is written
constexpr int USBREDIR_ERROR = 2; // bad input: `error` says what; close once `out` is written

constexpr uint32_t USBREDIR_MAX_COMMAND = 65536; // longest OUT transfer taken on 0x03
// The longest packet the camera takes: a command of USBREDIR_MAX_COMMAND
// bytes behind its bulk header (a control OUT's data is shorter). A longer
// one is refused from its header, before its body is read.
constexpr uint32_t USBREDIR_MAX_PACKET =
    USBREDIR_MAX_COMMAND + sizeof(usb_redir_bulk_packet_header);
constexpr size_t USBREDIR_MAX_PENDING = 1024; // IN transfers waiting on one endpoint
// Commands on 0x03 wait while the camera's reply buffer is full, as a device
// NAKs them. A command past either bound is bad input: the read that would
// free them comes behind it on the socket, so waiting would be for ever.
constexpr size_t USBREDIR_MAX_HELD = 1024;
constexpr size_t USBREDIR_MAX_HELD_BYTES = 1 << 20;

struct usbredir_held {
    uint64_t id;
    std::vector<uint8_t> data;
};

// The packet the parser reads, as the camera follows it through the bytes
// it hands over: the header (its type and length) is checked before the
// parser has its last byte.
struct usbredir_frame {
    uint8_t header[sizeof(usb_redir_header)];
    size_t got;         // bytes of the header so far
    uint32_t body_left; // bytes of the packet after its header, not handed over yet
};

struct usbredir_session {
    usbredirparser *parser;
    const uint8_t *in; // the bytes being fed, for the parser's reads
    size_t inleft;
    usbredir_frame frame;
    std::vector<uint8_t> out; // bytes to send
    uint64_t now;             // of the feed or tick under way
    usb_device dev;
    camera cam;
    usbredir_stream stream;
    std::deque<usbredir_transfer> streamxfers; // IN transfers on 0x81
    std::deque<usbredir_transfer> replyxfers;  // IN transfers on 0x82
    std::deque<usbredir_held> held;            // commands not taken yet
    size_t held_bytes;
    bool connected;    // QEMU's hello came, and the device is announced to it
    bool configured;   // SET_CONFIGURATION 1 has been seen
    bool disconnected; // the camera has left the bus
    bool failed;
    std::string error;                 // why, when failed
    std::vector<std::string> warnings; // the parser's, for the error stream
};

// The capabilities the camera offers QEMU in its hello.
void usbredir_session_caps(uint32_t caps[USB_REDIR_CAPS_SIZE]);

// The session's parser is made here and its hello queued in `out`, offering
// `caps` (USB_REDIR_CAPS_SIZE words; the camera's own when null, the tests
// offer others); usbredir_session_end frees it. The session must not move in
// between.
void usbredir_session_init(usbredir_session *s, const camera_faults &faults,
                           const packet_faults &packet, const usbredir_faults &own, uint32_t rate,
                           bool no_interface, const uint32_t *caps = nullptr);
void usbredir_session_end(usbredir_session *s);

// Takes n more bytes from QEMU and handles every complete packet.
int usbredir_session_feed(usbredir_session *s, const uint8_t *data, size_t n, uint64_t now);

// Answers the waiting transfers that can be answered at this time.
int usbredir_session_tick(usbredir_session *s, uint64_t now);

// After QEMU's end of the connection has gone (reset: by a reset): "" when
// it went between packets, or the line that names the packet it cut off,
// e.g. "usbredir_camera: connection closed inside a bulk_packet (20 bytes
// left)": a failure, as bad input is.
std::string usbredir_session_cut(const usbredir_session *s, bool reset);

// When usbredir_session_tick next has something to do; UINT64_MAX for nothing.
uint64_t usbredir_session_next_event(const usbredir_session *s, uint64_t now);
