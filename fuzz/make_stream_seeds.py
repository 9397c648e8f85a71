#!/usr/bin/env python3
"""Writes the seed corpus of stream_fuzz into seeds/stream/.

An input is a 32-bit start tick, then read attempts. An attempt is a header
transfer: control byte (bits 0-2 the result: 0 ok, 2 timeout, 4 I/O error,
5 pipe, 6 overflow, 7 no device; bit 3 leaves the byte count unset; bit 4 the
magic follows; bit 5 a 32-bit id follows), length, time (x20 ms, 255 the
timeout), [magic], id pick (bit 7: 0xFFFFFFFF, else bits 0-1), [id], type byte;
then, when the header is a new one, its payload transfer: control byte,
length (0-9 pick a length around the limits, else low byte and a high byte
follow; a low byte of 10 or more), time.

Each command the program sends takes one byte from the back of the input:
bits 0-2 the write's time, bits 3-5 the reply's (x300 ms), bit 6 a failed
reply, bit 7 a failed write.
"""
import os
import struct
import sys

OK, TIMEOUT, IO, NODEV = 0, 2, 4, 7
# Into the directory given, or the checked-in seeds/stream/.
HERE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "seeds", "stream")


def header(fid, ftype=0, size=64, rc=OK, ms=0, magic=None):
    control = rc | 0x20 | (0x10 if magic is not None else 0)
    out = bytes([control, size, ms])
    if magic is not None:
        out += struct.pack("<I", magic)
    return out + bytes([0]) + struct.pack("<I", fid) + bytes([ftype])


def payload(pick=4, rc=OK, ms=1, size=None):
    if size is not None:
        return bytes([rc, size & 0xFF, size >> 8, ms])
    return bytes([rc, pick, ms])


def frame(fid, ftype=0, ms=1):
    return header(fid, ftype) + payload(ms=ms)


def quiet(n):
    return b"".join(bytes([TIMEOUT, 0, 255, 0, 0]) for _ in range(n))


def write(name, body, start=0, tail=b""):
    # Command timings are taken from the back: zeros, commands without delay.
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(struct.pack("<I", start) + body + bytes(8) + tail)


os.makedirs(HERE, exist_ok=True)
# Nine type-1 frames, then type-0 ones: the switch on the tenth.
write("switch", b"".join(frame(i, 1) for i in range(1, 10)) +
      b"".join(frame(i) for i in range(10, 16)))
# The reader's edge cases, one after another.
write("edges",
      header(0xFFFFFFFF) +                        # a repeat before any header
      header(1, size=27) + header(1, size=28) + payload(pick=4) +
      header(1) +                                 # the same header again
      header(2) + payload(pick=3) +               # 38399 bytes
      header(3) + payload(pick=4, rc=TIMEOUT) +   # 38400 bytes with an error
      header(3) +                                 # then a repeat
      header(4) + payload() + header(9, magic=0x1BB1B11A) + header(4) +
      header(5, ftype=2) + payload(pick=7) + header(6, ftype=255) + payload(pick=8) +
      header(7, rc=TIMEOUT, ms=255) + payload() +  # late header, still counted
      header(8, size=10, rc=IO) + header(8, size=0))
# Frames 40 ms apart, a stall of 12 s, frames again, across the counter's wrap;
# the first kick (the second command) takes 2400 ms.
write("stall", b"".join(frame(i, 0, ms=2) for i in range(1, 140)) + quiet(60) +
      b"".join(frame(i, 0, ms=2) for i in range(140, 200)), start=0xFFFFF000,
      tail=bytes([0x0F, 0]))
# The camera unplugged after a few frames.
write("unplugged", b"".join(frame(i) for i in range(1, 5)) +
      b"".join(bytes([NODEV, 0, 0, 0, 0]) for _ in range(40)))
# 430 frames 20 ms apart on ids 0 and 1 by turns: the cadence's FFC(0) on
# frame 410 and FFC(1) on frame 419, and progress lines.
# The FFC(0) takes 2400 ms (the second command, so the second byte from the
# back), which makes a progress line due by the time it returns.
def alternating(n):
    return b"".join(bytes([OK, 64, 0, i % 2, 0]) + payload() for i in range(n))


write("cadence", alternating(430), tail=bytes([0, 0x0F, 0]))
# The same frames with failing commands: the FFC(1) on frame 10 fails its
# write, the FFC(0) on frame 410 its reply; the run goes on by its frames.
write("failing_commands", alternating(430), tail=bytes([0, 0x40, 0x80]))
# A payload of any length, and a header whose byte count is left unset.
write("lengths", header(1) + payload(size=0x960A) + header(2) + payload(size=0x9C3F) +
      bytes([0x28, 64, 0, 0]) + struct.pack("<I", 3) + bytes([0]))
