// QEMU's side of usbredir, as its usb-redir device speaks it, for driving
// usbredir_camera's session without sockets: libusbredirparser as the
// "guest", with the capabilities QEMU 7.2 announces, over byte buffers. What
// the camera sends is collected by kind; a hook sees every answer as it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <usbredirparser.h>

// The endpoint a configuration's or an alternate setting's status is
// answered on, for the answer hook: none.
constexpr uint8_t FAKE_QEMU_NO_ENDPOINT = 0xFF;

// An answer QEMU received for a data packet.
struct fake_qemu_answer {
    uint64_t id;
    uint8_t endpoint;
    uint8_t status;
    uint32_t length; // as the header says
    std::vector<uint8_t> data;
};

// Called for every answer to something QEMU asked: a data packet's, with the
// length its header says and the bytes that came, or a configuration's or
// alternate setting's status (FAKE_QEMU_NO_ENDPOINT, no length, no data).
using fake_qemu_answer_hook = void (*)(void *ctx, uint64_t id, uint8_t endpoint, uint32_t length,
                                       size_t datalen);

struct fake_qemu {
    usbredirparser *parser = nullptr;
    std::vector<uint8_t> tocamera;   // what QEMU's parser wrote, not taken yet
    std::vector<uint8_t> fromcamera; // the camera's bytes, from readpos on not read yet
    size_t readpos = 0;

    bool hello = true;   // off: no hello, as a peer that sends packets before its hello
    bool ids64 = true;   // off: a peer that does not offer 64-bit ids
    bool bulk32 = true;  // off: nor 32-bit bulk lengths (the older, shorter bulk header)
    bool collect = true; // keep the answers below (off: only the hook sees them)
    fake_qemu_answer_hook on_answer = nullptr;
    void *ctx = nullptr;

    std::vector<std::string> order; // the control packets, by name
    usb_redir_device_connect_header device = {};
    usb_redir_interface_info_header interfaces = {};
    usb_redir_ep_info_header eps = {};
    std::vector<usb_redir_configuration_status_header> configs;
    std::vector<usb_redir_alt_setting_status_header> alts;
    std::vector<fake_qemu_answer> controls;
    std::vector<fake_qemu_answer> bulks;
    bool disconnected = false;
    std::string parsererror; // the parser's last error, sending or reading
    bool readerror = false;  // the parser refused what the camera sent
    bool reading = false;    // in fake_qemu_take
};

// A parser with QEMU 7.2's capabilities; its hello (unless q->hello is off)
// waits in q->tocamera once fake_qemu_flush runs.
void fake_qemu_init(fake_qemu *q);
void fake_qemu_end(fake_qemu *q);

// Everything QEMU's parser has to write, into q->tocamera.
void fake_qemu_flush(fake_qemu *q);

// The camera's bytes through QEMU's parser, every one read; false when it
// refused them (q->readerror stays set).
bool fake_qemu_take(fake_qemu *q, const uint8_t *data, size_t size);
