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
# RELEASE is the Debian release whose kernel it is (bookworm: 6.1, trixie:
# 6.12), by default this machine's own, fetched with this machine's apt.
# Another release's comes through an apt configuration of the fetch's own
# (its sources list, package lists and archive cache in CACHE/work, the
# Debian archive keyring), so this machine's apt is left as it was.
# Nothing is installed on this machine; a cache already filled is reused.
# Build trees share one cache (see harness/README.md), so a fetch holds the
# cache's lock, and a second one waits for it and then finds the cache full.
# Usage: fetch_kernel.sh CACHE [ARCH [RELEASE]]
set -eu

cache=$1
. "$(dirname "$0")/guest_arch.sh"
guest_arch "${2:-amd64}"
own_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
release=${3:-$own_release}
case $release in
bookworm | trixie) ;;
*)
    echo "no guest kernel release '$release' (bookworm, trixie)" >&2
    exit 1
    ;;
esac
MODULES="usb-common usbcore usbip-core vhci-hcd udc-core dummy_hcd gadgetfs
    xhci-hcd xhci-pci ehci-hcd ehci-pci"

fail() {
    echo "fetch_kernel.sh: $*" >&2
    exit 1
}

have_cache() {
    [ -s "$cache/$KERNEL_FILE" ] || return 1
    [ -n "$GUEST_BUSYBOX" ] || [ -s "$cache/busybox" ] || return 1
    for m in $MODULES; do
        [ -s "$cache/modules/$m.ko" ] || return 1
    done
    # A cache filled before caches were kept per release is filled again.
    [ "$(cat "$cache/release" 2>/dev/null)" = "$release" ]
}

# A cache holds one architecture's and one release's kernel (the package it
# came from and its release file say which): fetching another's into it would
# mix their modules.
other_kernel() {
    [ -f "$cache/package" ] || return 1
    held=$(cat "$cache/package")
    case $held in
    linux-image-*-"$GUEST_ARCH" | linux-image-*-"$GUEST_ARCH:$GUEST_ARCH") ;;
    *)
        echo "fetch_kernel.sh: $cache holds $held; the $GUEST_ARCH guest needs a cache of its own" >&2
        return 0
        ;;
    esac
    [ -f "$cache/release" ] || return 1
    held_release=$(cat "$cache/release")
    [ "$held_release" != "$release" ] || return 1
    echo "fetch_kernel.sh: $cache holds $held_release's $held; $release's kernel needs a cache of its own" >&2
}

# apt-get and apt-cache as this machine has them for its own release, and
# for another one with a configuration of their own in $work/apt; one option
# a line.
apt_options() {
    # Root's download goes to a folder apt's own user cannot reach (a home of
    # mode 700); apt would fall back to root with a warning, so it is told.
    if [ "$(id -u)" = 0 ]; then printf '%s\n' -o APT::Sandbox::User=root; fi
    if [ "$release" = "$own_release" ]; then return; fi
    d=$work/apt
    printf '%s\n' -o "Dir::Etc::SourceList=$d/sources.list" -o "Dir::Etc::SourceParts=$d/sources.list.d" \
        -o "Dir::State=$d/state" -o "Dir::State::Lists=$d/lists" -o "Dir::State::status=$d/status" \
        -o "Dir::Cache=$d/cache" -o "APT::Architecture=$GUEST_ARCH" -o "APT::Architectures=$GUEST_ARCH" \
        -o Acquire::Languages=none
}
apt_run() {
    tool=$1
    shift
    # shellcheck disable=SC2046 # split at the lines only
    (IFS='
' && "$tool" $(apt_options) "$@")
}

# The other release's package lists, from the mirror this machine's own
# release comes from (Debian's own if none is found).
private_apt() {
    d=$work/apt
    mkdir -p "$d/sources.list.d" "$d/state" "$d/lists/partial" "$d/cache/archives/partial"
    : >"$d/status"
    # shellcheck disable=SC2016 # apt expands it
    mirror=$(apt-get indextargets --format '$(REPO_URI)' "Codename: $own_release" "Component: main" \
        "Identifier: Packages" 2>/dev/null | head -n 1)
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${mirror:-http://deb.debian.org/debian/} $release main" \
        >"$d/sources.list"
    apt_run apt-get -qq update
}

kernel_package() {
    apt_run apt-cache depends "$KERNEL_PACKAGE" |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}

# The bytes of FILE from OFFSET on, COUNT of them: in hex, and as a
# little-endian number.
hex_at() { od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'; }
number_at() {
    od -An -tu1 -v -j "$2" -N "$3" "$1" |
        awk 'BEGIN { m = 1 } { for (i = 1; i <= NF; i++) { v += $i * m; m *= 256 } } END { printf "%.0f\n", v }'
}

# What a compressed stream is, by its first bytes (the formats Linux packs a
# kernel in).
stream_format() {
    case $1 in
    fd377a585a00*) echo xz ;;
    28b52ffd*) echo zstd ;;
    1f8b*) echo gzip ;;
    425a68*) echo bzip2 ;;
    5d0000*) echo lzma ;;
    894c5a4f*) echo lzo ;;
    02214c18*) echo lz4 ;;
    *) echo "unknown (bytes $1)" ;;
    esac
}

# The bzImage carries vmlinux compressed after its own decompressor: the boot
# header says where (payload_offset at 0x248 from the protected-mode code,
# which follows setup_sects + 1 sectors, and payload_length at 0x24c), and
# the payload's last 4 bytes are vmlinux's size. Debian 12 packs it with xz,
# Debian 13 with zstd.
extract_vmlinux() {
    [ "$(hex_at "$1" 514 4)" = 48647253 ] || fail "$1 is no bzImage (no HdrS at 0x202)"
    sectors=$(number_at "$1" 497 1)
    [ "$sectors" != 0 ] || sectors=4
    off=$(((sectors + 1) * 512 + $(number_at "$1" 584 4)))
    length=$(number_at "$1" 588 4)
    format=$(stream_format "$(hex_at "$1" "$off" 6)")
    case $format in
    xz | zstd)
        tool_package=$format
        [ "$format" != xz ] || tool_package=xz-utils
        command -v "$format" >/dev/null 2>&1 ||
            fail "$1: its kernel is a $format stream, and $format is not installed (apt-get install $tool_package)"
        tail -c +"$((off + 1))" "$1" | head -c "$((length - 4))" | "$format" -dc >"$2" ||
            fail "$1: its $format stream does not unpack"
        ;;
    *) fail "$1: the kernel is packed as $format; xz and zstd are read" ;;
    esac
    [ "$(hex_at "$2" 0 4)" = 7f454c46 ] || fail "$1: its $format stream holds no ELF kernel"
    [ "$(wc -c <"$2")" = "$(number_at "$1" $((off + length - 4)) 4)" ] ||
        fail "$1: the kernel unpacked is not of the size its bzImage says"
}

# Debian's arm64 vmlinuz (12's and 13's) is the plain Image, which QEMU boots.
copy_image() {
    [ "$(hex_at "$1" 56 4)" = 41524d64 ] && { cp "$1" "$2"; return; }
    if [ "$(hex_at "$1" 0 2)" = 4d5a ] && [ "$(hex_at "$1" 4 4)" = 7a696d67 ]; then
        fail "$1 is an EFI zboot image, not the plain arm64 Image the harness boots"
    fi
    fail "$1 is no arm64 Image (no ARMd at 0x38; it begins $(hex_at "$1" 0 8)), nor $(stream_format "$(hex_at "$1" 0 6)")"
}

# Debian 12 keeps the modules in /lib/modules, 13 in /usr/lib/modules; both
# compress them with xz (zstd and none read too).
copy_module() {
    ko=$(find "$1/lib/modules" "$1/usr/lib/modules" \( -name "$2.ko" -o -name "$2.ko.xz" -o -name "$2.ko.zst" \) \
        2>/dev/null | head -n 1)
    [ -n "$ko" ] || fail "module $2 not in the kernel package"
    case $ko in
    *.xz) xz -dc "$ko" >"$3/$2.ko" ;;
    *.zst) zstd -qdc "$ko" >"$3/$2.ko" ;;
    *) cp "$ko" "$3/$2.ko" ;;
    esac
}

other_kernel && exit 1
have_cache && exit 0
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
other_kernel && exit 1
have_cache && exit 0
work=$cache/work
rm -rf "$work"
mkdir -p "$work/deb" "$work/modules" "$cache/modules"
if [ "$release" != "$own_release" ]; then
    echo "fetch_kernel.sh: reading Debian $release's package list for $GUEST_ARCH (about 10 MB)"
    private_apt || fail "could not read Debian $release's package list"
fi
pkg=$(kernel_package)
[ -n "$pkg" ] || fail "no kernel package found (apt-get update?)"
size=$(apt_run apt-cache show --no-all-versions "$pkg" 2>/dev/null | awk '$1 == "Size:" { print int($2 / 1000000); exit }')
echo "fetch_kernel.sh: downloading Debian $release's $pkg (${size:-?} MB) once into $cache, for every build tree"
(cd "$work" && apt_run apt-get -qq download "$pkg")
dpkg-deb -x "$work"/*.deb "$work/deb"
for m in $MODULES; do
    copy_module "$work/deb" "$m" "$work/modules"
done
# Each module replaced in one step: a build that copies the cache's modules
# meanwhile (it takes no lock) finds each one whole.
mv "$work"/modules/*.ko "$cache/modules/"
case $GUEST_ARCH in
amd64) extract_vmlinux "$(ls "$work"/deb/boot/vmlinuz-*)" "$work/$KERNEL_FILE" ;;
*) copy_image "$(ls "$work"/deb/boot/vmlinuz-*)" "$work/$KERNEL_FILE" ;;
esac
mv "$work/$KERNEL_FILE" "$cache/$KERNEL_FILE"
if [ -z "$GUEST_BUSYBOX" ]; then
    mkdir "$work/busybox"
    (cd "$work/busybox" && apt_run apt-get -qq download "busybox-static:$GUEST_ARCH")
    dpkg-deb -x "$work"/busybox/*.deb "$work/busybox/deb"
    # Debian 13's packages keep their programs in /usr/bin, 12's in /bin.
    busybox=
    for b in "$work"/busybox/deb/bin/busybox "$work"/busybox/deb/usr/bin/busybox; do
        [ -n "$busybox" ] || [ ! -f "$b" ] || busybox=$b
    done
    [ -n "$busybox" ] || fail "busybox-static:$GUEST_ARCH has no /bin/busybox nor /usr/bin/busybox"
    mv "$busybox" "$cache/busybox"
fi
echo "$pkg" >"$cache/package"
echo "$release" >"$cache/release"
rm -rf "$work"
