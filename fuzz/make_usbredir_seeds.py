#!/usr/bin/env python3
"""Writes the seed corpus of usbredir_fuzz into seeds/usbredir/.

An input is a list of operations, not protocol bytes: the fuzz target has
QEMU's side of the protocol (libusbredirparser) make the packets. Each
operation is a byte (its number modulo 12) and its arguments, 16-bit ones
little-endian:
   0 length        a bulk IN transfer on the stream endpoint 0x81
   1 length        a bulk IN transfer on the reply endpoint 0x82
   2 n bytes...    a bulk OUT transfer of n bytes on the command endpoint 0x03
   3 type request value index length [OUT data]   a control transfer
   4 k             cancel the k-th transfer asked for
   5 value         SET_CONFIGURATION      6  GET_CONFIGURATION
   7 interface alt SET_INTERFACE          8  a bus reset
   9 steps         (steps + 1) * 10 ms pass
  10 n bytes...    n raw bytes, as no parser would write them (the last one)
  11 endpoint length   a bulk transfer on any endpoint
"""
import os
import struct
import sys

# Into the directory given, or the checked-in seeds/usbredir/.
HERE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "seeds", "usbredir")

STREAM, REPLY, COMMAND, CONTROL, CANCEL, CONFIG, GET_CONFIG, ALT, RESET, TIME, RAW, ANY = range(12)


def stream(length):
    return struct.pack("<BH", STREAM, length)


def reply():
    return struct.pack("<BH", REPLY, 4096)


def command(word, arg=None):
    data = struct.pack("<I", word) + (bytes([arg, 0, 0, 0]) if arg is not None else b"")
    return bytes([COMMAND, len(data)]) + data + reply()


def control(rtype, request, value, index, length, data=b""):
    return struct.pack("<BBBHHB", CONTROL, rtype, request, value, index, length) + data


def wait(steps):
    return bytes([TIME, steps])


def frame(payload_reads=(40000,)):
    return stream(64) + b"".join(stream(n) for n in payload_reads)


START, FFC = 0x6BB6B673, 0x6BB6B672
SETUP = (command(0x6BB6B66B) + command(0x6BB6B66C) + command(0x6BB6B66F) + command(FFC, 0) +
         command(FFC, 0) + command(START))

SEEDS = {
    # What the kernel asks while it enumerates and configures the camera.
    "enumerate": (control(0x80, 6, 0x0100, 0, 18) + control(0x80, 6, 0x0200, 0, 9) +
                  control(0x80, 6, 0x0200, 0, 39) + control(0x80, 6, 0x0300, 0, 255) +
                  control(0x80, 6, 0x0302, 0x0409, 255) + control(0x80, 6, 0x0600, 0, 10) +
                  bytes([CONFIG, 1, GET_CONFIG]) + bytes([ALT, 0, 0, ALT, 0, 1])),
    # The program's start-up and frames 1 to 8, with the camera's faults in
    # them, an FFC(1) between two frames and a quiet stretch.
    "program_run": (bytes([CONFIG, 2, CONFIG, 1]) + SETUP + frame() + frame() + frame() +
                    wait(30) + frame() + frame() + command(FFC, 1) + frame() + frame() +
                    frame() + wait(10) + frame()),
    # A payload read as EHCI splits it, in qTDs of its own.
    "qtds": bytes([CONFIG, 1]) + command(START) + frame((20480, 19520)) + frame((20480, 19520)),
    # Transfers the host gives up, and clear-halts.
    "cancels": (bytes([CONFIG, 1]) + stream(64) + reply() + bytes([CANCEL, 0, CANCEL, 1]) +
                command(START) + frame() + stream(64) + wait(20) + bytes([CANCEL, 5]) +
                control(0x02, 1, 0, 0x81, 0) + control(0x02, 1, 0, 0x03, 0) + bytes([RESET])),
    # Commands while the replies are unread, then read.
    "held": bytes([CONFIG, 1]) + b"".join(bytes([COMMAND, 4]) + struct.pack("<I", START)
                                          for _ in range(8)) + reply() * 8,
    # What no peer should send.
    "bad_endpoint": bytes([CONFIG, 1]) + struct.pack("<BBH", ANY, 0x85, 64),
    "control_out_data": control(0x40, 1, 0, 0, 4, b"\x01\x02\x03\x04"),
    "garbage": bytes([CONFIG, 1, RAW, 16]) + bytes(range(0x60, 0x70)),
    # A packet header saying a 127 MiB command follows, refused from the header.
    "oversized_packet": (bytes([CONFIG, 1, RAW, 26]) + struct.pack("<IIQ", 101, 10 + (127 << 20), 9) +
                         struct.pack("<BBHIH", 0x03, 0, 0, 0, 127 << 4)),
}


def main():
    os.makedirs(HERE, exist_ok=True)
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


main()
