#!/bin/sh
# Puts Debian's stock kernel for the guest into CACHE: vmlinux (the ELF kernel,
# which QEMU boots straight through PVH, much faster under emulation than
# letting the bzImage unpack itself), the USB/IP host-side modules, the
# device-side ones the gadget camera needs (the gadget core, dummy_hcd,
# gadgetfs), and the drivers of the host controllers QEMU emulates for the
# usbredir cameras (xhci-hcd, xhci-pci, ehci-hcd, ehci-pci).
# For an arm64 guest (ARCH arm64, a cache of its own): Debian's arm64 kernel,
# whose Image QEMU boots as it is, the same modules, and the guest's busybox
# from busybox-static for arm64 (apt needs the arm64 architecture added).
# Nothing is installed on this machine; a cache already filled is reused.
# Build trees share one cache (see harness/README.md), so a fetch holds the
# cache's lock, and a second one waits for it and then finds the cache full.
# Usage: fetch_kernel.sh CACHE [ARCH]
set -eu

cache=$1
. "$(dirname "$0")/guest_arch.sh"
guest_arch "${2:-amd64}"
MODULES="usb-common usbcore usbip-core vhci-hcd udc-core dummy_hcd gadgetfs
    xhci-hcd xhci-pci ehci-hcd ehci-pci"

have_cache() {
    [ -s "$cache/$KERNEL_FILE" ] || return 1
    [ -n "$GUEST_BUSYBOX" ] || [ -s "$cache/busybox" ] || return 1
    for m in $MODULES; do
        [ -s "$cache/modules/$m.ko" ] || return 1
    done
}

kernel_package() {
    apt-cache depends "$KERNEL_PACKAGE" |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}

# The bzImage carries vmlinux as an xz stream after its own decompressor.
extract_vmlinux() {
    off=$(LC_ALL=C grep -obUaP '\xFD7zXZ\x00' "$1" | head -n 1 | cut -d: -f1)
    [ -n "$off" ] || { echo "no xz stream in $1" >&2; return 1; }
    # xz stops at the garbage after the stream and says so; the ELF is complete.
    tail -c +"$((off + 1))" "$1" | xz -dc >"$2" 2>/dev/null || true
    [ "$(head -c 4 "$2" | od -An -c | tr -d ' ')" = '177ELF' ] ||
        { echo "no ELF kernel in $1" >&2; return 1; }
}

copy_module() {
    ko=$(find "$1/lib/modules" -name "$2.ko" -o -name "$2.ko.xz" | head -n 1)
    [ -n "$ko" ] || { echo "module $2 not in the kernel package" >&2; return 1; }
    case $ko in
    *.xz) xz -dc "$ko" >"$3/$2.ko" ;;
    *) cp "$ko" "$3/$2.ko" ;;
    esac
}

# A cache holds one architecture's kernel (the package it came from says
# which): fetching another's into it would mix their modules.
other_arch() {
    [ -f "$cache/package" ] || return 1
    case $(cat "$cache/package") in
    linux-image-*-"$GUEST_ARCH" | linux-image-*-"$GUEST_ARCH:$GUEST_ARCH") return 1 ;;
    esac
    echo "fetch_kernel.sh: $cache holds $(cat "$cache/package"); the $GUEST_ARCH guest needs a cache of its own" >&2
}

other_arch && exit 1
have_cache && exit 0
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
other_arch && exit 1
have_cache && exit 0
pkg=$(kernel_package)
[ -n "$pkg" ] || { echo "no kernel package found (apt-get update?)" >&2; exit 1; }
work=$cache/work
rm -rf "$work"
mkdir -p "$work/deb" "$work/modules" "$cache/modules"
(cd "$work" && apt-get download "$pkg")
dpkg-deb -x "$work"/*.deb "$work/deb"
for m in $MODULES; do
    copy_module "$work/deb" "$m" "$work/modules"
done
# Each module replaced in one step: a build that copies the cache's modules
# meanwhile (it takes no lock) finds each one whole.
mv "$work"/modules/*.ko "$cache/modules/"
case $GUEST_ARCH in
amd64) extract_vmlinux "$(ls "$work"/deb/boot/vmlinuz-*)" "$work/$KERNEL_FILE" ;;
*) cp "$(ls "$work"/deb/boot/vmlinuz-*)" "$work/$KERNEL_FILE" ;;
esac
mv "$work/$KERNEL_FILE" "$cache/$KERNEL_FILE"
if [ -z "$GUEST_BUSYBOX" ]; then
    mkdir "$work/busybox"
    (cd "$work/busybox" && apt-get download "busybox-static:$GUEST_ARCH")
    dpkg-deb -x "$work"/busybox/*.deb "$work/busybox/deb"
    mv "$work/busybox/deb/bin/busybox" "$cache/busybox"
fi
echo "$pkg" >"$cache/package"
rm -rf "$work"
