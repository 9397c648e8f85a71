#!/bin/sh
# Builds a guest image: an initramfs of busybox, the kernel's USB modules,
# Debian's stock USB/IP client (usbip) with the shared libraries it loads, the
# guest's scripts (harness/guest/, harness/wait.sh) and every stand-in
# camera's guest side (harness/cameras/NAME/guest.sh), and what the additions
# put in: the program, the stand-in cameras, the scenarios.
# Usage: build_image.sh IMAGE_DIR [ADDITION...]
# The additions are read from IMAGE_DIR/contents, one word a line (as
# vobrel_guest_image in harness/image.cmake writes it), then from the command
# line:
#   --kernel CACHE      the kernel cache, filled first unless it is already
#                       (fetch_kernel.sh); the last one named counts
#   --arch ARCH         the guest's architecture, amd64 (the default) or
#                       arm64 (harness/host/guest_arch.sh), which the
#                       executables must be built for; the last one counts
#   --release RELEASE   the Debian release whose kernel it boots, bookworm or
#                       trixie (default this machine's own); the last one counts
#   --executable FILE   FILE in /bin, with the shared libraries it loads
#   --scenario PATH     a scenario, run when the kernel command line names it
#                       (e2e_scenario=NAME): a folder NAME with guest.sh and
#                       maybe camera_options, or a guest script NAME.sh; in
#                       the guest it is /e2e/scenarios/NAME/
#   --file FILE PATH    FILE (or a folder) at PATH in the guest
# Writes IMAGE_DIR/initrd.gz, IMAGE_DIR/arch and a link to the cached kernel
# (IMAGE_DIR/vmlinux, for arm64 IMAGE_DIR/Image): boot_guest.sh boots
# IMAGE_DIR. IMAGE_DIR/root is the tree it packed. An amd64 image holds this
# machine's busybox and usbip; an arm64 one the cache's busybox and no usbip.
set -eu

out=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
guest=$here/../guest
root=$out/root
. "$here/guest_arch.sh"

fail() {
    echo "build_image.sh: $*" >&2
    exit 1
}

# Every addition, one word a line.
mkdir -p "$out"
additions=$out/additions
{
    if [ -f "$out/contents" ]; then cat "$out/contents"; fi
    for word in "$@"; do printf '%s\n' "$word"; done
} >"$additions"
kernel=$(sed -n '/^--kernel$/{n;p;}' "$additions" | tail -n 1)
[ -n "$kernel" ] || fail "no --kernel CACHE in $out/contents or on the command line"
mkdir -p "$kernel"
kernel=$(cd "$kernel" && pwd)
arch=$(sed -n '/^--arch$/{n;p;}' "$additions" | tail -n 1)
guest_arch "${arch:-amd64}" || exit 1
release=$(sed -n '/^--release$/{n;p;}' "$additions" | tail -n 1)
usbip=$GUEST_USBIP
if [ -n "$usbip" ] && [ ! -x "$usbip" ]; then
    fail "usbip is not installed: apt-get install usbip"
fi

# An executable and every library it loads, the loader among them, at the
# paths it was linked against. A shared object counts too: Debian installs
# Python's extension modules without the execute bit.
copy_executable() {
    [ -f "$1" ] && { [ -x "$1" ] || [ "${1%.so}" != "$1" ]; } || fail "$1 is not there (build it first)"
    cp "$1" "$root/bin/"
    libraries=$(guest_libraries "$1") || fail "$1 is not an executable for $GUEST_ARCH"
    case $libraries in
    *"not found"*) fail "$1 needs libraries this machine has not got for $GUEST_ARCH:
$(printf '%s\n' "$libraries" | grep 'not found')" ;;
    esac
    printf '%s\n' "$libraries" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' |
        while read -r lib; do
            mkdir -p "$root$(dirname "$lib")"
            cp -L "$lib" "$root$lib"
        done
}

copy_scenario() {
    if [ -d "$1" ]; then
        [ -f "$1/guest.sh" ] || fail "the scenario $1 has no guest.sh"
        dir=$root/e2e/scenarios/$(basename "$1")
        mkdir -p "$dir"
        cp "$1/guest.sh" "$dir/"
        if [ -f "$1/camera_options" ]; then cp "$1/camera_options" "$dir/"; fi
    else
        dir=$root/e2e/scenarios/$(basename "$1" .sh)
        mkdir -p "$dir"
        cp "$1" "$dir/guest.sh"
    fi
}

sh "$here/fetch_kernel.sh" "$kernel" "$GUEST_ARCH" "$release"
rm -rf "$root"
mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/tmp" \
    "$root/lib/modules/e2e" "$root/e2e/scenarios" "$root/var/run"
cp "${GUEST_BUSYBOX:-$kernel/busybox}" "$root/bin/busybox"
cp "$kernel"/modules/*.ko "$root/lib/modules/e2e/"
# It keeps what it attached in /var/run/vhci_hcd; it finds vhci_hcd in sysfs.
if [ -n "$usbip" ]; then copy_executable "$usbip"; fi
cp "$guest/init.sh" "$root/init"
chmod 755 "$root/init"
cp "$guest"/*lib.sh "$here/../wait.sh" "$root/e2e/"
for camera in "$here"/../cameras/*/guest.sh; do
    dir=$root/e2e/cameras/$(basename "$(dirname "$camera")")
    mkdir -p "$dir"
    cp "$camera" "$dir/"
done

while IFS= read -r addition; do
    case $addition in
    --kernel | --arch | --release)
        read -r _
        ;;
    --executable)
        IFS= read -r file
        copy_executable "$file"
        ;;
    --scenario)
        IFS= read -r path
        copy_scenario "$path"
        ;;
    --file)
        IFS= read -r file
        IFS= read -r path
        mkdir -p "$root$(dirname "$path")"
        cp -RL "$file" "$root$path"
        ;;
    *)
        fail "unknown addition '$addition'"
        ;;
    esac
done <"$additions"

(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) | gzip -1 >"$out/initrd.gz.new"
mv "$out/initrd.gz.new" "$out/initrd.gz"
ln -sfn "$kernel/$KERNEL_FILE" "$out/$KERNEL_FILE"
echo "$GUEST_ARCH" >"$out/arch"
