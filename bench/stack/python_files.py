"""Lists the files the pyusb loop needs in the guest: the interpreter, the
modules it imports (sources with their compiled caches), the extension
modules it loads, and the landmark by which the interpreter finds its
standard library. The shared libraries that these load are left to ldd. Run with the flags the guest uses
(python3 -B -S -E python_files.py); prints one absolute path a line.
"""
import importlib.util
import os
import sys

import pyusb_loop
import usb.backend.libusb1
import usb.core

# What the loop loads beyond its imports: libusb through ctypes at the first
# lookup, and the modules of an error report.
usb.core.find(idVendor=pyusb_loop.VENDOR_ID,
              backend=usb.backend.libusb1.get_backend(find_library=lambda name: "libusb-1.0.so.0"))
str(usb.core.USBError("timeout", 110, -7))

here = os.path.dirname(os.path.abspath(__file__))
files = {os.path.realpath(sys.executable)}
stdlib = os.path.dirname(os.__file__)
# The interpreter finds its prefix by os.py and its exec prefix by lib-dynload.
files.add(os.path.join(stdlib, "os.py"))
for module in list(sys.modules.values()):
    path = getattr(module, "__file__", None)
    if not path or os.path.dirname(os.path.abspath(path)) == here:
        continue
    files.add(os.path.abspath(path))
    if path.endswith(".py"):
        cached = importlib.util.cache_from_source(path)
        if os.path.exists(cached):
            files.add(cached)
for path in sorted(files):
    print(path)
