// The camera library: the stand-in VOBREL camera without a transport. A
// transport brings the host's transfers to the camera and its answers back,
// and adds its own options and loop; everything else is here. Each transport
// is a folder of stand_in/ with one descriptor (transport.h), registered in
// stand_in/CMakeLists.txt.
//
// What a transport calls, in this order:
//
//   1. tool_init("NAME")                        every message carries NAME
//   2. transport_options_parse(TRANSPORT_X, stand_in_transports(), &opts,
//        argc, argv, &error): its descriptor's tables (its own rows,
//        camera_option_table(&opts.camera), bus_plan_option_table() for a
//        packet-level one), every other registered transport's options
//        refused; anything but 0: exit options_exit(rc, error,
//        transport_usage(TRANSPORT_X)) (--help: the usage on stdout, status
//        0; an error: the line and the usage on stderr, TOOL_EXIT_USAGE)
//   3. tool_log_check(&log, opts.camera), then the transport's own arguments,
//      then tool_log_open(&log, opts.camera): -1 from any, exit
//      TOOL_EXIT_USAGE, with nothing written
//   4. tool_catch_signals()                     (+ tool_block_signals for ppoll)
//   5. camera_init(&cam, opts.camera.faults, opts.camera.rate)
//      usb_device dev = {opts.camera.no_interface, 0}
//   6. the transport's loop, until tool_stopped() (looked at on each turn),
//      the host leaves, or camera_disconnected(&cam):
//        control transfers on endpoint 0:
//          usb_device_decode_setup(setup, &s)
//          r = camera_usb_control(&cam, &dev, s)   answers, logs the events;
//            r.event == USBEVENT_CONFIGURED: the host has configured it
//          descriptors for a bus that wants them up front:
//          usb_device_device_descriptor(), usb_device_config_descriptor(),
//          usb_device_endpoint_descriptor()
//        OUT on VOBREL_EP_COMMAND: while camera_takes_command(&cam),
//          camera_command(&cam, data, len, tool_now_us()), else hold it (NAK)
//        IN on VOBREL_EP_REPLY:  camera_reply(&cam, maxlen, &data)
//        IN on VOBREL_EP_STREAM: camera_stream(&cam, now, maxlen, &data, &status)
//          (nothing now: wait until camera_next_event(&cam, now);
//          tool_wait_until turns that into ppoll's timeout); a packet-level
//          transport takes the piece from bus_piece_next instead and tells
//          bus_piece_out each step done (bus_plan.h)
//        after each turn: tool_log_flush(&log, &cam, dev.config != 0)
//   7. camera_end(&cam); tool_log_flush(...); tool_log_close(&log)
//        exit TOOL_EXIT_FAILED on an error (or a failed log), TOOL_EXIT_OK
//        otherwise
//
// Statuses of transfers are USB_STATUS_* (usb_status.h), the camera's wire
// facts VOBREL_* (vobrel_wire.h), USB's own layouts <linux/usb/ch9.h>.
#pragma once

#include "camera.h"
#include "camera_options.h"
#include "camera_tool.h"
#include "transport.h"
#include "usb_device.h"
#include "usb_status.h"
#include "vobrel_wire.h"
