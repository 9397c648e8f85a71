#include "fake_qemu.h"

#include <algorithm>
#include <cstring>

namespace {

fake_qemu *qemu_of(void *priv) {
    return static_cast<fake_qemu *>(priv);
}

void qemu_log(void *priv, int level, const char *msg) {
    if (level != usbredirparser_error)
        return;
    fake_qemu *q = qemu_of(priv);
    q->parsererror = msg;
    if (q->reading) // the camera's fault; while sending, an operation the parser refused
        q->readerror = true;
}

int qemu_read(void *priv, uint8_t *data, int count) {
    fake_qemu *q = qemu_of(priv);
    size_t n = std::min(q->fromcamera.size() - q->readpos, static_cast<size_t>(count));
    memcpy(data, q->fromcamera.data() + q->readpos, n);
    q->readpos += n;
    return static_cast<int>(n);
}

int qemu_write(void *priv, uint8_t *data, int count) {
    fake_qemu *q = qemu_of(priv);
    q->tocamera.insert(q->tocamera.end(), data, data + count);
    return count;
}

void answered(fake_qemu *q, uint64_t id, uint8_t endpoint, uint32_t length, size_t datalen) {
    if (q->on_answer)
        q->on_answer(q->ctx, id, endpoint, length, datalen);
}

void qemu_hello(void *priv, usb_redir_hello_header *) {
    fake_qemu *q = qemu_of(priv);
    if (q->collect)
        q->order.push_back("hello");
}

// cppcheck-suppress constParameter ; the parser's callback type
void qemu_connect(void *priv, usb_redir_device_connect_header *h) {
    fake_qemu *q = qemu_of(priv);
    if (q->collect) {
        q->order.push_back("device_connect");
        q->device = *h;
    }
}

void qemu_disconnect(void *priv) {
    fake_qemu *q = qemu_of(priv);
    if (q->collect)
        q->order.push_back("device_disconnect");
    q->disconnected = true;
}

// cppcheck-suppress constParameter ; the parser's callback type
void qemu_interfaces(void *priv, usb_redir_interface_info_header *h) {
    fake_qemu *q = qemu_of(priv);
    if (q->collect) {
        q->order.push_back("interface_info");
        q->interfaces = *h;
    }
}

// cppcheck-suppress constParameter ; the parser's callback type
void qemu_eps(void *priv, usb_redir_ep_info_header *h) {
    fake_qemu *q = qemu_of(priv);
    if (q->collect) {
        q->order.push_back("ep_info");
        q->eps = *h;
    }
}

void qemu_config(void *priv, uint64_t id, usb_redir_configuration_status_header *h) {
    fake_qemu *q = qemu_of(priv);
    if (q->collect)
        q->configs.push_back(*h);
    answered(q, id, FAKE_QEMU_NO_ENDPOINT, 0, 0);
}

void qemu_alt(void *priv, uint64_t id, usb_redir_alt_setting_status_header *h) {
    fake_qemu *q = qemu_of(priv);
    if (q->collect)
        q->alts.push_back(*h);
    answered(q, id, FAKE_QEMU_NO_ENDPOINT, 0, 0);
}

void qemu_control(void *priv, uint64_t id, usb_redir_control_packet_header *h, uint8_t *data,
                  int len) {
    fake_qemu *q = qemu_of(priv);
    if (q->collect)
        q->controls.push_back(fake_qemu_answer{id, h->endpoint, h->status, h->length,
                                               std::vector<uint8_t>(data, data + len)});
    answered(q, id, h->endpoint, h->length, static_cast<size_t>(len));
    usbredirparser_free_packet_data(q->parser, data);
}

void qemu_bulk(void *priv, uint64_t id, usb_redir_bulk_packet_header *h, uint8_t *data, int len) {
    fake_qemu *q = qemu_of(priv);
    uint32_t length = h->length | static_cast<uint32_t>(h->length_high) << 16;
    if (q->collect)
        q->bulks.push_back(fake_qemu_answer{id, h->endpoint, h->status, length,
                                            std::vector<uint8_t>(data, data + len)});
    answered(q, id, h->endpoint, length, static_cast<size_t>(len));
    usbredirparser_free_packet_data(q->parser, data);
}

} // namespace

// The capabilities QEMU 7.2's usb-redir announces.
void fake_qemu_init(fake_qemu *q) {
    usbredirparser *p = usbredirparser_create();
    q->parser = p;
    p->priv = q;
    p->log_func = qemu_log;
    p->read_func = qemu_read;
    p->write_func = qemu_write;
    p->hello_func = qemu_hello;
    p->device_connect_func = qemu_connect;
    p->device_disconnect_func = qemu_disconnect;
    p->interface_info_func = qemu_interfaces;
    p->ep_info_func = qemu_eps;
    p->configuration_status_func = qemu_config;
    p->alt_setting_status_func = qemu_alt;
    p->control_packet_func = qemu_control;
    p->bulk_packet_func = qemu_bulk;
    uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    usbredirparser_caps_set_cap(caps, usb_redir_cap_connect_device_version);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_filter);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_ep_info_max_packet_size);
    if (q->ids64)
        usbredirparser_caps_set_cap(caps, usb_redir_cap_64bits_ids);
    if (q->bulk32)
        usbredirparser_caps_set_cap(caps, usb_redir_cap_32bits_bulk_length);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_bulk_receiving);
    usbredirparser_init(p, "qemu 7.2.0", caps, USB_REDIR_CAPS_SIZE,
                        q->hello ? 0 : usbredirparser_fl_no_hello);
}

void fake_qemu_end(fake_qemu *q) {
    if (q->parser)
        usbredirparser_destroy(q->parser);
    q->parser = nullptr;
}

void fake_qemu_flush(fake_qemu *q) {
    while (usbredirparser_has_data_to_write(q->parser))
        usbredirparser_do_write(q->parser);
}

bool fake_qemu_take(fake_qemu *q, const uint8_t *data, size_t size) {
    q->fromcamera.insert(q->fromcamera.end(), data, data + size);
    q->reading = true;
    while (q->readpos < q->fromcamera.size() && !q->readerror)
        if (usbredirparser_do_read(q->parser) != 0)
            q->readerror = true;
    q->reading = false;
    if (q->readpos == q->fromcamera.size()) {
        q->fromcamera.clear();
        q->readpos = 0;
    }
    return !q->readerror;
}
