// The usbredir "usb host" side of one connection, on libusbredirparser.
#include "usbredir_session.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr const char *USBREDIR_VERSION_STRING = "usbredir_camera 1";
constexpr uint8_t USBREDIR_EP0_MAX_PACKET = 64;

static usbredir_session *usbredir_of(void *priv) {
    return static_cast<usbredir_session *>(priv);
}

// Bad input, every line of it with the one prefix: the first reason is
// kept, the rest of the connection is not served.
static void usbredir_fail(usbredir_session *s, const std::string &why) {
    if (s->failed)
        return;
    s->failed = true;
    s->error = "usbredir_camera: bad input from QEMU: " + why;
}

// A byte as two hexadecimal digits, as the messages write endpoints.
static std::string usbredir_hex(uint8_t byte) {
    char text[3];
    (void)snprintf(text, sizeof text, "%02x", byte);
    return text;
}

// ---- the parser's input and output

static void usbredir_parser_log(void *priv, int level, const char *msg) {
    usbredir_session *s = usbredir_of(priv);
    if (level == usbredirparser_error)
        usbredir_fail(s, msg);
    else if (level == usbredirparser_warning)
        s->warnings.push_back(std::string("usbredir_camera: warning: ") + msg);
}

// The packet types by name, for the messages; the data packets' from 100.
static const char *const USBREDIR_CONTROL_PACKETS[] = {
    "hello",
    "device_connect",
    "device_disconnect",
    "reset",
    "interface_info",
    "ep_info",
    "set_configuration",
    "get_configuration",
    "configuration_status",
    "set_alt_setting",
    "get_alt_setting",
    "alt_setting_status",
    "start_iso_stream",
    "stop_iso_stream",
    "iso_stream_status",
    "start_interrupt_receiving",
    "stop_interrupt_receiving",
    "interrupt_receiving_status",
    "alloc_bulk_streams",
    "free_bulk_streams",
    "bulk_streams_status",
    "cancel_data_packet",
    "filter_reject",
    "filter_filter",
    "device_disconnect_ack",
    "start_bulk_receiving",
    "stop_bulk_receiving",
    "bulk_receiving_status",
};
static const char *const USBREDIR_DATA_PACKETS[] = {
    "control_packet", "bulk_packet", "iso_packet", "interrupt_packet", "buffered_bulk_packet",
};

static std::string usbredir_packet_name(uint32_t type) {
    constexpr size_t controls =
        sizeof USBREDIR_CONTROL_PACKETS / sizeof USBREDIR_CONTROL_PACKETS[0];
    constexpr size_t data = sizeof USBREDIR_DATA_PACKETS / sizeof USBREDIR_DATA_PACKETS[0];
    if (type < controls)
        return USBREDIR_CONTROL_PACKETS[type];
    if (type >= usb_redir_control_packet && type - usb_redir_control_packet < data)
        return USBREDIR_DATA_PACKETS[type - usb_redir_control_packet];
    return "packet of type " + std::to_string(type);
}

// The packet header's size as the parser reads it: ids are 64 bits once both
// sides have said in their hellos that they take them, 32 before QEMU's. Asked
// of the parser's own state, so that the caps it settled on are the ones
// counted here; the library gives no header length itself, and a test frames
// QEMU's packets under each side's choice to hold the two together.
static size_t usbredir_header_size(const usbredir_session *s) {
    usbredirparser *p = s->parser;
    bool wide = usbredirparser_have_peer_caps(p) &&
                usbredirparser_have_cap(p, usb_redir_cap_64bits_ids) &&
                usbredirparser_peer_has_cap(p, usb_redir_cap_64bits_ids);
    return wide ? sizeof(usb_redir_header) : sizeof(usb_redir_header) - sizeof(uint32_t);
}

// A packet's header, before the parser reads on: QEMU's hello comes first,
// and no packet is longer than the camera could take. Its type and length
// are where both header layouts have them.
static bool usbredir_header_taken(usbredir_session *s, const uint8_t *header) {
    uint32_t type;
    uint32_t length;
    memcpy(&type, header + offsetof(usb_redir_header, type), sizeof type);
    memcpy(&length, header + offsetof(usb_redir_header, length), sizeof length);
    if (!s->connected && type != usb_redir_hello) {
        usbredir_fail(s, usbredir_packet_name(type) + " before its hello");
        return false;
    }
    if (length > USBREDIR_MAX_PACKET) {
        usbredir_fail(s, "packet of " + std::to_string(length) +
                             " bytes, longer than any the camera takes (" +
                             std::to_string(USBREDIR_MAX_PACKET) + ")");
        return false;
    }
    s->frame.body_left = length;
    return true;
}

// The fed bytes to the parser, a packet's header only up to its end: the
// camera checks the header whole before the parser has it, so that a packet
// the camera refuses is never taken in, nor its body waited for.
static int usbredir_parser_read(void *priv, uint8_t *data, int count) {
    usbredir_session *s = usbredir_of(priv);
    if (s->failed)
        return 0; // nothing past the bad packet is QEMU's request any more
    usbredir_frame &f = s->frame;
    size_t n = std::min(s->inleft, static_cast<size_t>(count));
    if (f.body_left > 0) {
        n = std::min(n, static_cast<size_t>(f.body_left));
        f.body_left -= static_cast<uint32_t>(n);
    } else {
        size_t size = usbredir_header_size(s);
        n = std::min(n, size - f.got);
        memcpy(f.header + f.got, s->in, n);
        f.got += n;
        if (f.got == size) {
            f.got = 0;
            if (!usbredir_header_taken(s, f.header))
                return 0;
        }
    }
    memcpy(data, s->in, n);
    s->in += n;
    s->inleft -= n;
    return static_cast<int>(n); // 0: nothing more for now
}

static int usbredir_parser_write(void *priv, uint8_t *data, int count) {
    usbredir_session *s = usbredir_of(priv);
    s->out.insert(s->out.end(), data, data + count);
    return count;
}

static void usbredir_flush(usbredir_session *s) {
    while (usbredirparser_has_data_to_write(s->parser) > 0)
        if (usbredirparser_do_write(s->parser) != 0)
            break;
}

// ---- the device as QEMU learns of it

// The index of an endpoint in the ep_info arrays: OUT 0-15, IN 16-31.
static int usbredir_ep_index(uint8_t address) {
    return ((address & USB_DIR_IN) >> 3) | (address & USB_ENDPOINT_NUMBER_MASK);
}

static uint8_t usbredir_interface(const usbredir_session *s) {
    return s->dev.no_interface ? USB_DEVICE_INTERFACE_MISSING : VOBREL_INTERFACE;
}

static void usbredir_announce(usbredir_session *s) {
    usb_redir_interface_info_header interfaces = {};
    interfaces.interface_count = 1;
    interfaces.interface[0] = usbredir_interface(s);
    interfaces.interface_class[0] = USB_CLASS_VENDOR_SPEC;
    usbredirparser_send_interface_info(s->parser, &interfaces);

    usb_redir_ep_info_header eps = {};
    memset(eps.type, usb_redir_type_invalid, sizeof eps.type);
    for (uint8_t control : {uint8_t{0x00}, uint8_t{USB_DIR_IN}}) {
        eps.type[usbredir_ep_index(control)] = usb_redir_type_control;
        eps.max_packet_size[usbredir_ep_index(control)] = USBREDIR_EP0_MAX_PACKET;
    }
    for (uint8_t bulk : {VOBREL_EP_COMMAND, VOBREL_EP_REPLY, VOBREL_EP_STREAM}) {
        int i = usbredir_ep_index(bulk);
        eps.type[i] = usb_redir_type_bulk;
        eps.interface[i] = usbredir_interface(s);
        eps.max_packet_size[i] = VOBREL_MAX_PACKET;
    }
    usbredirparser_send_ep_info(s->parser, &eps);

    // The device descriptor's class is per interface.
    usb_redir_device_connect_header connect = {};
    connect.speed = usb_redir_speed_high;
    connect.vendor_id = VOBREL_VENDOR_ID;
    connect.product_id = VOBREL_PRODUCT_ID;
    connect.device_version_bcd = USB_DEVICE_BCD;
    usbredirparser_send_device_connect(s->parser, &connect);
    s->connected = true;
}

static void usbredir_on_hello(void *priv, usb_redir_hello_header *) {
    usbredir_announce(usbredir_of(priv));
}

// ---- requests QEMU turns into packets of their own

// A standard request as the camera's USB device answers it.
static usb_control_result usbredir_request(usbredir_session *s, uint8_t type, uint8_t request,
                                           uint16_t value, uint16_t index, uint16_t length) {
    usb_setup setup = {type, request, value, index, length};
    usb_control_result r = camera_usb_control(&s->cam, &s->dev, setup);
    s->configured |= r.event == USBEVENT_CONFIGURED;
    return r;
}

static uint8_t usbredir_status(int32_t status) {
    return status == 0 ? usb_redir_success : usb_redir_stall;
}

static void usbredir_on_reset(void *priv) {
    // A bus reset leaves the device unconfigured; the camera goes on.
    usbredir_of(priv)->dev.config = 0;
}

static void usbredir_on_set_configuration(void *priv, uint64_t id,
                                          usb_redir_set_configuration_header *h) {
    usbredir_session *s = usbredir_of(priv);
    usb_control_result r = usbredir_request(s, (USB_DIR_OUT | USB_TYPE_STANDARD | USB_RECIP_DEVICE),
                                            USB_REQ_SET_CONFIGURATION, h->configuration, 0, 0);
    usb_redir_configuration_status_header status = {usbredir_status(r.status), s->dev.config};
    usbredirparser_send_configuration_status(s->parser, id, &status);
}

static void usbredir_on_get_configuration(void *priv, uint64_t id) {
    usbredir_session *s = usbredir_of(priv);
    usb_redir_configuration_status_header status = {usb_redir_success, s->dev.config};
    usbredirparser_send_configuration_status(s->parser, id, &status);
}

static void usbredir_on_set_alt_setting(void *priv, uint64_t id,
                                        usb_redir_set_alt_setting_header *h) {
    usbredir_session *s = usbredir_of(priv);
    usb_control_result r =
        usbredir_request(s, (USB_DIR_OUT | USB_TYPE_STANDARD | USB_RECIP_INTERFACE),
                         USB_REQ_SET_INTERFACE, h->alt, h->interface, 0);
    usb_redir_alt_setting_status_header status = {usbredir_status(r.status), h->interface, h->alt};
    usbredirparser_send_alt_setting_status(s->parser, id, &status);
}

static void usbredir_on_get_alt_setting(void *priv, uint64_t id,
                                        usb_redir_get_alt_setting_header *h) {
    usbredir_session *s = usbredir_of(priv);
    usb_control_result r =
        usbredir_request(s, (USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIP_INTERFACE),
                         USB_REQ_GET_INTERFACE, 0, h->interface, 1);
    uint8_t alt = r.data.empty() ? 0 : r.data[0];
    usb_redir_alt_setting_status_header status = {usbredir_status(r.status), h->interface, alt};
    usbredirparser_send_alt_setting_status(s->parser, id, &status);
}

// ---- what the camera does not have: a peer that asks for it is not QEMU
// serving this camera

static void usbredir_no_iso(void *priv) {
    usbredir_fail(usbredir_of(priv), "isochronous transfers asked for: the camera has only "
                                     "bulk endpoints");
}

static void usbredir_on_start_iso(void *priv, uint64_t, usb_redir_start_iso_stream_header *) {
    usbredir_no_iso(priv);
}

static void usbredir_on_stop_iso(void *priv, uint64_t, usb_redir_stop_iso_stream_header *) {
    usbredir_no_iso(priv);
}

static void usbredir_on_iso_packet(void *priv, uint64_t, usb_redir_iso_packet_header *,
                                   uint8_t *data, int) {
    usbredirparser_free_packet_data(usbredir_of(priv)->parser, data);
    usbredir_no_iso(priv);
}

static void usbredir_no_interrupt(void *priv) {
    usbredir_fail(usbredir_of(priv), "interrupt transfers asked for: the camera has only bulk "
                                     "endpoints");
}

static void usbredir_on_start_interrupt(void *priv, uint64_t,
                                        usb_redir_start_interrupt_receiving_header *) {
    usbredir_no_interrupt(priv);
}

static void usbredir_on_stop_interrupt(void *priv, uint64_t,
                                       usb_redir_stop_interrupt_receiving_header *) {
    usbredir_no_interrupt(priv);
}

static void usbredir_on_interrupt_packet(void *priv, uint64_t, usb_redir_interrupt_packet_header *,
                                         uint8_t *data, int) {
    usbredirparser_free_packet_data(usbredir_of(priv)->parser, data);
    usbredir_no_interrupt(priv);
}

static void usbredir_no_streams(void *priv) {
    usbredir_fail(usbredir_of(priv), "bulk streams asked for: the camera is a high-speed device");
}

static void usbredir_on_alloc_streams(void *priv, uint64_t, usb_redir_alloc_bulk_streams_header *) {
    usbredir_no_streams(priv);
}

static void usbredir_on_free_streams(void *priv, uint64_t, usb_redir_free_bulk_streams_header *) {
    usbredir_no_streams(priv);
}

static void usbredir_no_receiving(void *priv) {
    usbredir_fail(usbredir_of(priv), "bulk receiving asked for, which the camera did not offer");
}

static void usbredir_on_start_receiving(void *priv, uint64_t,
                                        usb_redir_start_bulk_receiving_header *) {
    usbredir_no_receiving(priv);
}

static void usbredir_on_stop_receiving(void *priv, uint64_t,
                                       usb_redir_stop_bulk_receiving_header *) {
    usbredir_no_receiving(priv);
}

static void usbredir_on_buffered_packet(void *priv, uint64_t,
                                        usb_redir_buffered_bulk_packet_header *, uint8_t *data,
                                        int) {
    usbredirparser_free_packet_data(usbredir_of(priv)->parser, data);
    usbredir_no_receiving(priv);
}

static void usbredir_on_filter_reject(void *) {}

static void usbredir_on_filter_filter(void *, usbredirfilter_rule *rules, int) {
    free(rules); // the camera applies no filter of QEMU's
}

static void usbredir_on_disconnect_ack(void *) {}

// ---- control transfers

static void usbredir_on_control(void *priv, uint64_t id, usb_redir_control_packet_header *h,
                                uint8_t *data, int) {
    usbredir_session *s = usbredir_of(priv);
    usbredirparser_free_packet_data(s->parser, data); // no request of the camera's has OUT data
    // Endpoint 0 is the only control endpoint QEMU was told of; on a bus a
    // setup sent to another would get no answer at all.
    if ((h->endpoint & USB_ENDPOINT_NUMBER_MASK) != 0) {
        usbredir_fail(s, "control request " + usbredir_hex(h->requesttype) + "." +
                             usbredir_hex(h->request) + " on endpoint " +
                             usbredir_hex(h->endpoint) + ", which is not a control endpoint");
        return;
    }
    bool in = (h->requesttype & USB_DIR_IN) != 0;
    if (in != ((h->endpoint & USB_DIR_IN) != 0)) {
        usbredir_fail(s, "control request " + usbredir_hex(h->requesttype) + "." +
                             usbredir_hex(h->request) + " against its endpoint " +
                             usbredir_hex(h->endpoint));
        return;
    }
    usb_control_result r =
        usbredir_request(s, h->requesttype, h->request, h->value, h->index, h->length);
    usb_redir_control_packet_header answer = *h;
    answer.status = usbredir_status(r.status);
    if (in) {
        if (r.data.size() > h->length)
            r.data.resize(h->length);
        answer.length = static_cast<uint16_t>(r.data.size());
        usbredirparser_send_control_packet(s->parser, id, &answer, r.data.data(),
                                           static_cast<int>(r.data.size()));
        return;
    }
    answer.length = r.status == 0 ? h->length : 0;
    usbredirparser_send_control_packet(s->parser, id, &answer, nullptr, 0);
}

// ---- bulk transfers

static void usbredir_send_bulk(usbredir_session *s, uint64_t id, uint8_t endpoint, uint8_t status,
                               const std::vector<uint8_t> &data, uint32_t length) {
    usb_redir_bulk_packet_header h = {};
    h.endpoint = endpoint;
    h.status = status;
    h.length = static_cast<uint16_t>(length);
    h.length_high = static_cast<uint16_t>(length >> 16);
    usbredirparser_send_bulk_packet(s->parser, id, &h, const_cast<uint8_t *>(data.data()),
                                    static_cast<int>(data.size()));
}

static void usbredir_command(usbredir_session *s, uint64_t id, const std::vector<uint8_t> &data) {
    int32_t status = camera_command(&s->cam, data.data(), data.size(), s->now);
    usbredir_send_bulk(s, id, VOBREL_EP_COMMAND, usbredir_status(status), {},
                       status == 0 ? static_cast<uint32_t>(data.size()) : 0);
}

// Whether a command of n bytes can be held. Past the bounds the session
// cannot wait: the 0x82 read that would free the camera's replies, which on
// USB comes on a pipe of its own, comes on this socket behind the commands.
static bool usbredir_has_room(const usbredir_session *s, size_t n) {
    return s->held.size() < USBREDIR_MAX_HELD && s->held_bytes + n <= USBREDIR_MAX_HELD_BYTES;
}

static bool usbredir_run_held(usbredir_session *s);

// Gives the waiting 0x82 reads the camera's replies, and the held commands
// the room that makes.
static void usbredir_answer_replies(usbredir_session *s) {
    std::vector<uint8_t> reply;
    do {
        while (!s->replyxfers.empty() &&
               camera_reply(&s->cam, s->replyxfers.front().length, &reply)) {
            usbredir_send_bulk(s, s->replyxfers.front().id, VOBREL_EP_REPLY, usb_redir_success,
                               reply, static_cast<uint32_t>(reply.size()));
            s->replyxfers.pop_front();
        }
        // A reply read makes room for a held command, whose reply may be
        // read by a transfer already waiting.
    } while (usbredir_run_held(s));
}

static void usbredir_on_bulk(void *priv, uint64_t id, usb_redir_bulk_packet_header *h,
                             uint8_t *data, int data_len) {
    usbredir_session *s = usbredir_of(priv);
    std::vector<uint8_t> bytes(data, data + data_len);
    usbredirparser_free_packet_data(s->parser, data);
    uint32_t length = h->length | static_cast<uint32_t>(h->length_high) << 16;
    if (h->stream_id != 0) {
        usbredir_fail(s, "bulk stream " + std::to_string(h->stream_id) + " on endpoint " +
                             usbredir_hex(h->endpoint) + ": the camera has no streams");
        return;
    }
    if (h->endpoint == VOBREL_EP_COMMAND) {
        if (length > USBREDIR_MAX_COMMAND) {
            usbredir_fail(s, "command of " + std::to_string(length) + " bytes, more than " +
                                 std::to_string(USBREDIR_MAX_COMMAND));
            return;
        }
        // Reads that came before this command take their replies first.
        if (!usbredir_has_room(s, bytes.size()))
            usbredir_answer_replies(s);
        if (s->held.empty() && camera_takes_command(&s->cam)) {
            usbredir_command(s, id, bytes);
            return;
        }
        if (!usbredir_has_room(s, bytes.size())) {
            usbredir_fail(s, "commands sent without reading their replies: " +
                                 std::to_string(camera_replies_waiting(&s->cam)) +
                                 " replies unread on 0x82 and " + std::to_string(s->held.size()) +
                                 " commands (" + std::to_string(s->held_bytes) +
                                 " bytes) held on 0x03, no room for another");
            return;
        }
        s->held_bytes += bytes.size();
        s->held.push_back(usbredir_held{id, std::move(bytes)});
        return;
    }
    std::deque<usbredir_transfer> *queue = nullptr;
    if (h->endpoint == VOBREL_EP_REPLY)
        queue = &s->replyxfers;
    else if (h->endpoint == VOBREL_EP_STREAM)
        queue = &s->streamxfers;
    if (!queue) {
        usbredir_fail(s, "bulk transfer on endpoint " + usbredir_hex(h->endpoint) +
                             ", which the camera does not have");
        return;
    }
    if (queue->size() >= USBREDIR_MAX_PENDING) {
        usbredir_fail(s, "more than " + std::to_string(USBREDIR_MAX_PENDING) +
                             " transfers waiting on endpoint " + usbredir_hex(h->endpoint));
        return;
    }
    queue->push_back(usbredir_transfer{id, length, s->now, {}});
}

// A transfer QEMU gives up ends as cancelled; what the camera put into it is
// lost. One already answered needs nothing.
static void usbredir_on_cancel(void *priv, uint64_t id) {
    usbredir_session *s = usbredir_of(priv);
    auto match = [id](const usbredir_transfer &t) { return t.id == id; };
    for (auto *queue : {&s->streamxfers, &s->replyxfers}) {
        auto t = std::find_if(queue->begin(), queue->end(), match);
        if (t == queue->end())
            continue;
        uint8_t endpoint = queue == &s->streamxfers ? VOBREL_EP_STREAM : VOBREL_EP_REPLY;
        queue->erase(t);
        usbredir_send_bulk(s, id, endpoint, usb_redir_cancelled, {}, 0);
        return;
    }
    auto c = std::find_if(s->held.begin(), s->held.end(),
                          [id](const usbredir_held &h) { return h.id == id; });
    if (c != s->held.end()) {
        s->held_bytes -= c->data.size();
        s->held.erase(c);
        usbredir_send_bulk(s, id, VOBREL_EP_COMMAND, usb_redir_cancelled, {}, 0);
    }
}

// ---- the session

void usbredir_session_caps(uint32_t caps[USB_REDIR_CAPS_SIZE]) {
    memset(caps, 0, USB_REDIR_CAPS_SIZE * sizeof caps[0]);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_connect_device_version);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_ep_info_max_packet_size);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_64bits_ids);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_32bits_bulk_length);
}

void usbredir_session_init(usbredir_session *s, const camera_faults &faults,
                           const packet_faults &packet, const usbredir_faults &own, uint32_t rate,
                           bool no_interface, const uint32_t *caps) {
    *s = usbredir_session{};
    s->dev = usb_device{no_interface, 0};
    camera_init(&s->cam, faults, rate);
    usbredir_stream_init(&s->stream, packet, own);

    usbredirparser *p = usbredirparser_create();
    s->parser = p;
    p->priv = s;
    p->log_func = usbredir_parser_log;
    p->read_func = usbredir_parser_read;
    p->write_func = usbredir_parser_write;
    p->hello_func = usbredir_on_hello;
    p->reset_func = usbredir_on_reset;
    p->set_configuration_func = usbredir_on_set_configuration;
    p->get_configuration_func = usbredir_on_get_configuration;
    p->set_alt_setting_func = usbredir_on_set_alt_setting;
    p->get_alt_setting_func = usbredir_on_get_alt_setting;
    p->start_iso_stream_func = usbredir_on_start_iso;
    p->stop_iso_stream_func = usbredir_on_stop_iso;
    p->start_interrupt_receiving_func = usbredir_on_start_interrupt;
    p->stop_interrupt_receiving_func = usbredir_on_stop_interrupt;
    p->alloc_bulk_streams_func = usbredir_on_alloc_streams;
    p->free_bulk_streams_func = usbredir_on_free_streams;
    p->start_bulk_receiving_func = usbredir_on_start_receiving;
    p->stop_bulk_receiving_func = usbredir_on_stop_receiving;
    p->cancel_data_packet_func = usbredir_on_cancel;
    p->filter_reject_func = usbredir_on_filter_reject;
    p->filter_filter_func = usbredir_on_filter_filter;
    p->device_disconnect_ack_func = usbredir_on_disconnect_ack;
    p->control_packet_func = usbredir_on_control;
    p->bulk_packet_func = usbredir_on_bulk;
    p->iso_packet_func = usbredir_on_iso_packet;
    p->interrupt_packet_func = usbredir_on_interrupt_packet;
    p->buffered_bulk_packet_func = usbredir_on_buffered_packet;

    // The parser takes its caps as a writable array; it keeps a copy.
    uint32_t offered[USB_REDIR_CAPS_SIZE];
    if (caps)
        memcpy(offered, caps, sizeof offered);
    else
        usbredir_session_caps(offered);
    usbredirparser_init(p, USBREDIR_VERSION_STRING, offered, USB_REDIR_CAPS_SIZE,
                        usbredirparser_fl_usb_host);
    usbredir_flush(s);
}

void usbredir_session_end(usbredir_session *s) {
    if (s->parser)
        usbredirparser_destroy(s->parser);
    s->parser = nullptr;
}

// Gives the camera the held commands, oldest first, while it has room; true
// when it took any.
static bool usbredir_run_held(usbredir_session *s) {
    bool ran = false;
    while (!s->held.empty() && camera_takes_command(&s->cam)) {
        usbredir_held c = std::move(s->held.front());
        s->held.pop_front();
        s->held_bytes -= c.data.size();
        usbredir_command(s, c.id, c.data);
        ran = true;
    }
    return ran;
}

static uint8_t usbredir_stream_status(int result) {
    switch (result) {
    case USBREDIR_XFER_STALL:
        return usb_redir_stall;
    case USBREDIR_XFER_BABBLE:
        return usb_redir_babble;
    case USBREDIR_XFER_ERROR:
        return usb_redir_ioerror;
    default:
        return usb_redir_success;
    }
}

static void usbredir_answer(usbredir_session *s) {
    usbredir_answer_replies(s);
    usbredir_stream_settle(&s->stream, &s->cam, s->now);
    while (!s->streamxfers.empty() && !s->disconnected) {
        usbredir_transfer &t = s->streamxfers.front();
        int result = USBREDIR_XFER_OK;
        if (!usbredir_stream_serve(&s->stream, &s->cam, &t, s->now, &result))
            break;
        usbredir_send_bulk(s, t.id, VOBREL_EP_STREAM, usbredir_stream_status(result), t.data,
                           static_cast<uint32_t>(t.data.size()));
        s->streamxfers.pop_front();
    }
    // The camera leaves the bus once the frame it went with is out.
    if (camera_disconnected(&s->cam) && usbredir_stream_idle(&s->stream) && !s->disconnected) {
        usbredirparser_send_device_disconnect(s->parser);
        s->disconnected = true;
    }
}

static int usbredir_result(usbredir_session *s) {
    usbredir_flush(s);
    if (s->failed)
        return USBREDIR_ERROR;
    return s->disconnected ? USBREDIR_CLOSE : USBREDIR_OK;
}

int usbredir_session_feed(usbredir_session *s, const uint8_t *data, size_t n, uint64_t now) {
    s->now = now;
    s->in = data;
    s->inleft = n;
    while (s->inleft > 0 && !s->failed) {
        int rc = usbredirparser_do_read(s->parser);
        if (rc == usbredirparser_read_parse_error)
            usbredir_fail(s, "a packet the protocol does not allow");
        else if (rc != 0)
            usbredir_fail(s, "a packet the parser could not read");
    }
    s->in = nullptr;
    s->inleft = 0;
    // Every packet before a bad one gets what is ready for it.
    if (s->connected)
        usbredir_answer(s);
    return usbredir_result(s);
}

int usbredir_session_tick(usbredir_session *s, uint64_t now) {
    s->now = now;
    if (!s->failed && s->connected)
        usbredir_answer(s);
    return usbredir_result(s);
}

std::string usbredir_session_cut(const usbredir_session *s, bool reset) {
    const usbredir_frame &f = s->frame;
    if (f.got == 0 && f.body_left == 0)
        return "";
    std::string what;
    size_t left;
    if (f.got > 0) {
        what = "a packet header";
        left = usbredir_header_size(s) - f.got;
    } else {
        uint32_t type;
        memcpy(&type, f.header + offsetof(usb_redir_header, type), sizeof type);
        what = "a " + usbredir_packet_name(type);
        left = f.body_left;
    }
    return std::string("usbredir_camera: connection ") + (reset ? "reset" : "closed") + " inside " +
           what + " (" + std::to_string(left) + " bytes left)";
}

uint64_t usbredir_session_next_event(const usbredir_session *s, uint64_t now) {
    if (s->disconnected || s->failed)
        return UINT64_MAX;
    const usbredir_transfer *t = s->streamxfers.empty() ? nullptr : &s->streamxfers.front();
    return usbredir_stream_next_event(&s->stream, &s->cam, t, now);
}
