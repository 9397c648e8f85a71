// The USB/IP server side of one connection.
#include "session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

usbipdevice sessionrecord() {
    usbipdevice r = {};
    const char path[] = "/sys/devices/vcam/usb1/1-1";
    static_assert(sizeof path <= sizeof r.path, "the path fits its field");
    memcpy(r.path, path, sizeof path);
    memcpy(r.busid, SESSION_BUSID, strlen(SESSION_BUSID) + 1); // "1-1" fits its 32 bytes
    r.busnum = SESSION_BUSNUM;
    r.devnum = SESSION_DEVNUM;
    r.speed = SESSION_SPEED_HIGH;
    r.vendor = USBDEV_VENDOR;
    r.product = USBDEV_PRODUCT;
    r.bcddevice = USBDEV_BCD;
    r.configvalue = 0; // not configured until the importer configures it
    r.numconfigs = 1;
    r.numinterfaces = 1;
    r.interfaces[0] = {USBDEV_INTERFACE_CLASS, 0, 0};
    return r;
}

void sessioninit(session *s, const camerafaults &faults, uint32_t rate, bool nointerface,
                 bool imported) {
    s->phase = imported ? PHASE_IMPORTED : PHASE_OPS;
    s->in.clear();
    s->out.clear();
    s->pending.clear();
    s->dev = usbdevice{nointerface, 0};
    camerainit(&s->cam, faults, rate);
    s->configured = false;
    s->error.clear();
}

static int fail(session *s, const char *fmt, uint32_t value) {
    char line[160];
    (void)snprintf(line, sizeof line, fmt, value);
    s->error = line;
    return SESSION_ERROR;
}

static void retsubmit(session *s, uint32_t seqnum, int32_t status, uint32_t actual,
                      const std::vector<uint8_t> *data) {
    usbipheader h = {};
    h.command = USBIP_RET_SUBMIT;
    h.seqnum = seqnum;
    h.status = status;
    h.actual = actual;
    encodeheader(&s->out, h);
    if (data)
        s->out.insert(s->out.end(), data->begin(), data->end());
}

// One list or import operation at p; *used stays 0 while it is incomplete.
static int handleop(session *s, const uint8_t *p, size_t avail, size_t *used) {
    if (avail < USBIP_OP_SIZE)
        return SESSION_OK;
    usbipop op;
    decodeop(p, &op);
    if (op.version != USBIP_VERSION)
        return fail(s, "vcam: unsupported USB/IP version %04x", op.version);
    if (op.code == USBIP_OP_REQ_DEVLIST) {
        encodedevlistreply(&s->out, sessionrecord());
        *used = USBIP_OP_SIZE;
        return SESSION_OK;
    }
    if (op.code != USBIP_OP_REQ_IMPORT)
        return fail(s, "vcam: unknown USB/IP operation %04x", op.code);
    if (avail < USBIP_IMPORT_REQ_SIZE)
        return SESSION_OK;
    char busid[USBIP_BUSID_SIZE + 1] = {};
    memcpy(busid, p + USBIP_OP_SIZE, USBIP_BUSID_SIZE);
    *used = USBIP_IMPORT_REQ_SIZE;
    if (strcmp(busid, SESSION_BUSID) != 0) {
        encodeimportreply(&s->out, nullptr);
        return SESSION_OK;
    }
    usbipdevice record = sessionrecord();
    encodeimportreply(&s->out, &record);
    s->phase = PHASE_IMPORTED;
    return SESSION_OK;
}

static void control(session *s, const usbipheader &h) {
    usbsetup setup;
    usbdevdecodesetup(h.setup, &setup);
    controlresult r = usbdevcontrol(&s->dev, setup);
    if (r.event == USBEVENT_CONFIGURED) {
        s->configured = true;
        cameraconfigured(&s->cam);
    } else if (r.event == USBEVENT_CLEAR_HALT) {
        cameraclearhalt(&s->cam, r.endpoint);
    }
    if (h.direction == USBIP_DIR_OUT) {
        retsubmit(s, h.seqnum, r.status, 0, nullptr);
        return;
    }
    if (r.data.size() > h.length)
        r.data.resize(h.length);
    retsubmit(s, h.seqnum, r.status, static_cast<uint32_t>(r.data.size()), &r.data);
}

static int unlink(session *s, const usbipheader &h) {
    int32_t status = 0; // already answered
    auto it = std::find_if(s->pending.begin(), s->pending.end(),
                           [&](const pendingurb &p) { return p.seqnum == h.unlinkseq; });
    if (it != s->pending.end()) {
        s->pending.erase(it);
        status = USB_STATUS_CONNRESET; // dropped unanswered
    }
    usbipheader r = {};
    r.command = USBIP_RET_UNLINK;
    r.seqnum = h.seqnum;
    r.status = status;
    encodeheader(&s->out, r);
    return SESSION_OK;
}

// The USB address of a transfer's endpoint: its number and direction.
static uint8_t endpointaddress(const usbipheader &h) {
    return static_cast<uint8_t>(h.ep | (h.direction == USBIP_DIR_IN ? USBDEV_DIR_IN : 0));
}

// One URB command at p; *used stays 0 while it is incomplete.
static int handleurb(session *s, const uint8_t *p, size_t avail, size_t *used, uint64_t now) {
    if (avail < USBIP_HEADER_SIZE)
        return SESSION_OK;
    usbipheader h;
    decodeheader(p, &h);
    if (h.command != USBIP_CMD_SUBMIT && h.command != USBIP_CMD_UNLINK)
        return fail(s, "vcam: unknown USB/IP command %08x", h.command);
    if (h.devid != SESSION_DEVID)
        return fail(s, "vcam: no device with devid %08x", h.devid);
    if (h.command == USBIP_CMD_UNLINK) {
        *used = USBIP_HEADER_SIZE;
        return unlink(s, h);
    }

    if (h.direction != USBIP_DIR_OUT && h.direction != USBIP_DIR_IN)
        return fail(s, "vcam: bad direction %u", h.direction);
    if (h.ep != 0 && (h.ep > 0x0F || !usbdevbulkendpoint(endpointaddress(h))))
        return fail(s, "vcam: no such endpoint %u in that direction", h.ep);
    if (h.numpackets != 0 && h.numpackets != 0xFFFFFFFF)
        return fail(s, "vcam: isochronous packets (%u) on a bulk or control endpoint",
                    h.numpackets);
    uint32_t limit = h.direction == USBIP_DIR_OUT ? SESSION_MAX_OUT : SESSION_MAX_IN;
    if (h.length > limit)
        return fail(s, "vcam: transfer length %u too large", h.length);
    if (h.ep == 0) {
        usbsetup setup;
        usbdevdecodesetup(h.setup, &setup);
        bool setupin = (setup.type & 0x80) != 0;
        if (setup.length != 0 && setupin != (h.direction == USBIP_DIR_IN))
            return fail(s, "vcam: control request %02x against the transfer's direction",
                        setup.request);
    }
    size_t total = USBIP_HEADER_SIZE + (h.direction == USBIP_DIR_OUT ? h.length : 0);
    if (avail < total)
        return SESSION_OK;
    *used = total;

    if (h.ep == 0) {
        control(s, h);
        return SESSION_OK;
    }
    if (h.direction == USBIP_DIR_OUT) {
        int32_t status = cameracommand(&s->cam, p + USBIP_HEADER_SIZE, h.length, now);
        retsubmit(s, h.seqnum, status, status == 0 ? h.length : 0, nullptr);
        return SESSION_OK;
    }
    if (s->pending.size() >= SESSION_MAX_PENDING)
        return fail(s, "vcam: more than %u transfers waiting", SESSION_MAX_PENDING);
    s->pending.push_back(pendingurb{h.seqnum, h.ep, h.length, now});
    return SESSION_OK;
}

int sessionfeed(session *s, const uint8_t *data, size_t n, uint64_t now) {
    s->in.insert(s->in.end(), data, data + n);
    size_t pos = 0;
    int rc = SESSION_OK;
    while (rc == SESSION_OK && pos < s->in.size()) {
        const uint8_t *p = s->in.data() + pos;
        size_t avail = s->in.size() - pos;
        size_t used = 0;
        if (s->phase == PHASE_OPS)
            rc = handleop(s, p, avail, &used);
        else
            rc = handleurb(s, p, avail, &used, now);
        if (used == 0)
            break;
        pos += used;
    }
    s->in.erase(s->in.begin(), s->in.begin() + static_cast<long>(pos));
    if (rc != SESSION_OK)
        return rc;
    return sessiontick(s, now);
}

int sessiontick(session *s, uint64_t now) {
    if (s->phase != PHASE_IMPORTED)
        return SESSION_OK;
    std::vector<uint8_t> data;
    for (auto it = s->pending.begin(); it != s->pending.end();) {
        bool answered = false;
        int32_t status = 0;
        if (it->ep == (USBDEV_EP_REPLY & 0x0F)) {
            answered = camerareply(&s->cam, it->length, &data);
        } else if (now - it->since <= CAM_STALE_US) {
            // An older one is left for the host's unlink, so that no frame
            // goes into a transfer the host has already given up on.
            answered = camerastream(&s->cam, now, it->length, &data, &status);
        }
        if (!answered) {
            ++it;
            continue;
        }
        retsubmit(s, it->seqnum, status, static_cast<uint32_t>(data.size()), &data);
        it = s->pending.erase(it);
        if (s->cam.disconnect)
            return SESSION_CLOSE;
    }
    return SESSION_OK;
}

int sessioneof(session *s) {
    if (!s->in.empty())
        return fail(s, "vcam: connection closed inside a message (%u bytes left)",
                    static_cast<uint32_t>(s->in.size()));
    return SESSION_CLOSE;
}

uint64_t sessionnextevent(const session *s, uint64_t now) {
    uint64_t next = UINT64_MAX;
    for (const pendingurb &u : s->pending) {
        if (u.ep != (USBDEV_EP_STREAM & 0x0F) || now - u.since > CAM_STALE_US)
            continue;
        uint64_t t = cameranextevent(&s->cam, now);
        // Past this point the transfer is stale and waits for its unlink.
        if (t <= u.since + CAM_STALE_US && t < next)
            next = t;
    }
    return next;
}
