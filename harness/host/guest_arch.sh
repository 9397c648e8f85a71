# The guest's architecture, as Debian names it: amd64 (the default) or arm64.
# Sourced by fetch_kernel.sh, build_image.sh and boot_guest.sh; guest_arch
# ARCH sets what differs between them:
#   KERNEL_PACKAGE  Debian's kernel metapackage, as apt-get names it here
#   KERNEL_FILE     the kernel in the cache and the image, as QEMU boots it
#   GUEST_BUSYBOX   the busybox the image holds; empty: fetched into the cache
#   GUEST_USBIP     Debian's usbip client for the image; empty: none
#   QEMU_SYSTEM     the QEMU that boots it, with its machine
# and guest_libraries FILE lists the shared libraries FILE loads, as ldd does
# (failing if FILE is not an executable of the architecture).
# An arm64 guest runs on this machine's arm64 libraries (multiarch: libc6,
# libstdc++6, libusb-1.0-0 for arm64), listed by their own loader under the
# user-mode emulator: ldd reads only this machine's own architecture.

guest_arch() {
    case $1 in
    amd64)
        KERNEL_PACKAGE=linux-image-amd64
        KERNEL_FILE=vmlinux
        GUEST_BUSYBOX=/bin/busybox
        GUEST_USBIP=/usr/sbin/usbip
        QEMU_SYSTEM="qemu-system-x86_64"
        ;;
    arm64)
        KERNEL_PACKAGE=linux-image-arm64:arm64
        KERNEL_FILE=Image
        GUEST_BUSYBOX=
        GUEST_USBIP=
        # A core without pointer authentication: its emulation costs much.
        QEMU_SYSTEM="qemu-system-aarch64 -M virt -cpu cortex-a57"
        ;;
    *)
        echo "no guest architecture '$1' (amd64, arm64)" >&2
        return 1
        ;;
    esac
    GUEST_ARCH=$1
}

guest_libraries() {
    # ldd fails on a static executable, which needs nothing.
    if [ "$GUEST_ARCH" = "$(dpkg --print-architecture)" ]; then
        ldd "$1" || true
        return
    fi
    case $GUEST_ARCH in
    arm64) qemu-aarch64-static /lib/ld-linux-aarch64.so.1 --list "$1" ;;
    *) echo "no way to list the libraries of $GUEST_ARCH executables here" >&2; return 1 ;;
    esac
}
