"""The floor's loop written with pyusb, as a Python user would write it: the
same start-up commands, pauses and timeouts, then the header and payload
reads of each frame for a given number of whole frames.

Usage: python3 pyusb_loop.py FRAMES
"""
import sys

# The guest runs the interpreter without site (-S), so Debian's packages are
# not on the path by themselves.
sys.path.append("/usr/lib/python3/dist-packages")

import array  # noqa: E402
import time  # noqa: E402

import usb.backend.libusb1  # noqa: E402
import usb.core  # noqa: E402
import usb.util  # noqa: E402

VENDOR_ID = 0x833C
EP_COMMAND, EP_REPLY, EP_STREAM = 0x03, 0x82, 0x81
CMD_TIMEOUT_MS = 2000
CMD_REPLY_SIZE = 4096
FRAME_TIMEOUT_MS = 200
HEADER_SIZE, HEADER_MIN = 64, 28
PAYLOAD_SIZE, PAYLOAD_MIN = 40000, 38400
MARK_FRAME = 10

# Word, length, pause after it in ms.
STARTUP = [
    (0x6BB6B66B, 4, 0),
    (0x6BB6B66C, 4, 0),
    (0x6BB6B66F, 4, 0),
    (0x6BB6B672, 8, 100),
    (0x6BB6B672, 8, 300),
    (0x6BB6B673, 4, 700),
]
CMD_STOP = 0x6BB6B674


def command(dev, word, length):
    packet = word.to_bytes(4, "little") + bytes(length - 4)
    dev.write(EP_COMMAND, packet, CMD_TIMEOUT_MS)
    dev.read(EP_REPLY, CMD_REPLY_SIZE, CMD_TIMEOUT_MS)


def read_frames(dev, frames):
    header = array.array("B", bytes(HEADER_SIZE))
    payload = array.array("B", bytes(PAYLOAD_SIZE))
    done = 0
    while done < frames:
        try:
            if dev.read(EP_STREAM, header, FRAME_TIMEOUT_MS) < HEADER_MIN:
                continue
            if dev.read(EP_STREAM, payload, FRAME_TIMEOUT_MS) < PAYLOAD_MIN:
                continue
        except usb.core.USBError:
            continue
        done += 1
        if done == MARK_FRAME:
            print("  frame 10: pyusb", flush=True)
    print(f"DONE: {done} frames", flush=True)


def main():
    if len(sys.argv) != 2 or int(sys.argv[1]) <= MARK_FRAME:
        sys.exit(f"usage: pyusb_loop.py FRAMES (more than {MARK_FRAME})")
    # By its soname: the guest has no ldconfig cache for pyusb to search.
    backend = usb.backend.libusb1.get_backend(find_library=lambda name: "libusb-1.0.so.0")
    dev = usb.core.find(idVendor=VENDOR_ID, backend=backend)
    if dev is None:
        print("no device", flush=True)
        sys.exit(1)
    for config in (2, 1):
        # pyusb refuses a configuration the device does not describe.
        try:
            dev.set_configuration(config)
        except (ValueError, usb.core.USBError):
            pass
    usb.util.claim_interface(dev, 0)
    for word, length, pause_ms in STARTUP:
        command(dev, word, length)
        if pause_ms:
            time.sleep(pause_ms / 1000)
    read_frames(dev, int(sys.argv[1]))
    command(dev, CMD_STOP, 4)
    usb.util.dispose_resources(dev)


if __name__ == "__main__":
    main()
