#!/usr/bin/env python3
"""Writes the seed corpus of usbip_fuzz into seeds/usbip/.

An input is what a USB/IP client sends to vcam, big-endian as on the wire:
the operations before the import (OP_REQ_DEVLIST, OP_REQ_IMPORT of busid
1-1), or the URB commands after it (a 48-byte CMD_SUBMIT or CMD_UNLINK
header, and the data of an OUT submit). The fuzz target feeds each input
twice: once to a session that has not imported the camera, once, in small
pieces, to one that has.
"""
import os
import struct
import sys

# Into the directory given, or the checked-in seeds/usbip/.
HERE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "seeds", "usbip")

VERSION = 0x0111
OP_REQ_DEVLIST, OP_REQ_IMPORT = 0x8005, 0x8003
CMD_SUBMIT, CMD_UNLINK = 1, 2
DEVID = 0x00010002  # bus 1, device 2
OUT, IN = 0, 1
START, FFC1 = bytes.fromhex("73b6b66b"), bytes.fromhex("72b6b66b01000000")


def op(code, body=b""):
    return struct.pack(">HHI", VERSION, code, 0) + body


def submit(seq, direction, ep, length, setup=bytes(8), data=b""):
    # flags, length, start frame, packets, interval, then the setup packet.
    return (struct.pack(">IIIII", CMD_SUBMIT, seq, DEVID, direction, ep) +
            struct.pack(">IIIII", 0, length, 0, 0, 0) + setup + data)


def unlink(seq, victim):
    return struct.pack(">IIIIII", CMD_UNLINK, seq, DEVID, OUT, 0, victim) + bytes(24)


def control(seq, direction, setup, length=0):
    return submit(seq, direction, 0, length, setup=bytes(setup))


def command(seq, packet):
    """A command on 0x03 and the read of its reply on 0x82."""
    return submit(seq, OUT, 3, len(packet), data=packet) + submit(seq + 1, IN, 2, 0x1000)


GET_DESCRIPTOR = control(1, IN, [0x80, 6, 0, 1, 0, 0, 0x12, 0], 0x12)  # the device's, 18 bytes
SET_CONFIGURATION = control(2, OUT, [0, 9, 1, 0, 0, 0, 0, 0])  # configuration 1
# A stream header (64 bytes) and payload (40000) read on 0x81.
FRAME = submit(7, IN, 1, 64) + submit(8, IN, 1, 40000)
SEEDS = {
    "devlist": op(OP_REQ_DEVLIST),
    "import": op(OP_REQ_IMPORT, b"1-1".ljust(32, b"\0")),
    "get_descriptor": GET_DESCRIPTOR,
    "set_configuration": SET_CONFIGURATION,
    "clear_halt": control(11, OUT, [2, 1, 0, 0, 3, 0, 0, 0]),  # endpoint 0x03's halt
    "command_start": command(3, START),
    "command_ffc": command(5, FFC1),
    "stream": command(3, START) + FRAME,
    # A reply read that is unlinked before it is answered.
    "unlink": submit(9, IN, 2, 0x1000) + unlink(10, 9),
}
SEEDS["import_then_stream"] = (SEEDS["import"] + GET_DESCRIPTOR + SET_CONFIGURATION +
                               command(3, START) + FRAME)

os.makedirs(HERE, exist_ok=True)
for name, body in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(body)
