#!/bin/sh
# fetch_kernel.sh reads a kernel package as each Debian release packs it, and
# says in one line what it cannot read: small packages made here stand in for
# Debian's, with a bzImage whose vmlinux is an xz (Debian 12) or zstd
# (Debian 13) stream, or one it does not read, an arm64 Image or an EFI zboot
# image, and modules in /lib/modules or /usr/lib/modules, compressed with xz
# or zstd or not at all (and the arm64 guest's busybox in /bin or /usr/bin). apt-get and apt-cache are stand-ins that hand out
# these packages and log each call; another release's fetch must bring its
# own apt configuration and sources list and leave this machine's alone.
# Usage: kernel_fetch_test.sh HARNESS_DIR WORK_DIR
set -u

harness=$1
work=$2
failures=0
own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
other=trixie
[ "$own" != trixie ] || other=bookworm
modules="usb-common usbcore usbip-core vhci-hcd udc-core dummy_hcd gadgetfs xhci-hcd xhci-pci ehci-hcd ehci-pci"

fail() {
    echo "FAIL: $*"
    failures=1
}

# N as 4 little-endian bytes, and those bytes written into FILE at OFFSET.
le32() {
    # shellcheck disable=SC2059 # the format is the bytes
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
poke() { dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }

# A bzImage of 4 setup sectors whose payload, 64 bytes into the
# protected-mode code, is vmlinux packed by the command given, with the
# size appended as Linux's build does; NOHDR leaves the boot header out.
bzimage() {
    out=$1
    shift
    header=1
    if [ "$1" = NOHDR ]; then
        header=
        shift
    fi
    { "$@" <"$work/vmlinux" && le32 "$(wc -c <"$work/vmlinux")"; } >"$work/payload"
    head -c 2048 /dev/zero >"$out"
    if [ -n "$header" ]; then
        printf '\003' | poke "$out" 497
        printf 'HdrS' | poke "$out" 514
        le32 64 | poke "$out" 584
        le32 "$(wc -c <"$work/payload")" | poke "$out" 588
    fi
    { head -c 64 /dev/zero && cat "$work/payload" && head -c 100 /dev/zero; } >>"$out"
}

# The stand-ins: apt-cache names the kernel package and its size, apt-get
# downloads the package asked for from $work/debs and logs the sources list
# it was given.
mkdir -p "$work"
rm -rf "${work:?}"/*
mkdir -p "$work/bin" "$work/debs"
cat >"$work/bin/apt-cache" <<EOF
#!/bin/sh
echo "apt-cache \$*" >>"$work/calls"
case \$* in
*depends*) echo "  Depends: linux-image-test" ;;
*show*) echo "Size: 12345678" ;;
esac
EOF
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>"$work/calls"
for a; do
    case \$a in Dir::Etc::SourceList=*) cat "\${a#*=}" >>"$work/calls" ;; esac
done
case \$* in
*"download busybox-static:arm64") cp "$work/debs/busybox.deb" . ;;
*"download linux-image-test") cp "$work/debs/kernel.deb" . ;;
esac
EOF
chmod +x "$work/bin/apt-cache" "$work/bin/apt-get"

# The kernel's stand-ins: an ELF file, an arm64 Image (ARMd at 0x38), an EFI
# zboot image (MZ, then zimg).
{ printf '\177ELF' && seq 1 3000; } >"$work/vmlinux"
{ head -c 56 /dev/zero && printf 'ARM\144' && seq 1 3000; } >"$work/Image"
{ printf 'MZ\0\0zimg' && seq 1 3000; } >"$work/zboot"

# case: the architecture, the release (OWN: this machine's, OTHER: the other
# one), the kernel (bzImage-xz, bzImage-zstd, bzImage-gzip, no-header, Image,
# zboot), where the modules are and how compressed (xz, zst, plain), and the
# line the fetch ends with after saying what it downloads (- for none: the
# cache is filled).
while IFS='|' read -r arch release kernel moddir compression line; do
    [ "$release" = OWN ] && release=$own
    [ "$release" = OTHER ] && release=$other
    label="$arch $release, $kernel, modules in $moddir ($compression)"
    rm -rf "$work/pkg" "$work/cache" "$work/calls"
    mkdir -p "$work/pkg/DEBIAN" "$work/pkg/boot" "$work/pkg/$moddir/kernel/drivers/usb"
    printf 'Package: linux-image-test\nVersion: 1\nArchitecture: %s\nMaintainer: nobody <nobody@localhost>\nDescription: stand-in\n' \
        "$arch" >"$work/pkg/DEBIAN/control"
    vmlinuz=$work/pkg/boot/vmlinuz-test
    case $kernel in
    bzImage-xz) bzimage "$vmlinuz" xz -c --check=crc32 ;;
    bzImage-zstd) bzimage "$vmlinuz" zstd -q -c ;;
    bzImage-gzip) bzimage "$vmlinuz" gzip -c ;;
    no-header) bzimage "$vmlinuz" NOHDR xz -c ;;
    Image | zboot) cp "$work/$kernel" "$vmlinuz" ;;
    esac
    for m in $modules; do
        ko=$work/pkg/$moddir/kernel/drivers/usb/$m.ko
        echo "module $m" >"$ko"
        case $compression in
        xz) xz "$ko" ;;
        zst) zstd -q --rm "$ko" ;;
        esac
    done
    dpkg-deb --root-owner-group -Zgzip --build "$work/pkg" "$work/debs/kernel.deb" >/dev/null
    # busybox-static: in /bin as Debian 12 has it, in /usr/bin as 13 has,
    # with the modules' folder.
    bin=bin
    [ "$moddir" = lib/modules ] || bin=usr/bin
    rm -rf "$work/busybox"
    mkdir -p "$work/busybox/DEBIAN" "$work/busybox/$bin"
    printf 'Package: busybox-static\nVersion: 1\nArchitecture: arm64\nMaintainer: nobody <nobody@localhost>\nDescription: stand-in\n' \
        >"$work/busybox/DEBIAN/control"
    echo busybox >"$work/busybox/$bin/busybox"
    dpkg-deb --root-owner-group -Zgzip --build "$work/busybox" "$work/debs/busybox.deb" >/dev/null

    cache=$work/cache
    PATH=$work/bin:$PATH sh "$harness/host/fetch_kernel.sh" "$cache" "$arch" "$release" >"$work/out" 2>&1
    rc=$?
    {
        if [ "$release" != "$own" ]; then
            echo "fetch_kernel.sh: reading Debian $release's package list for $arch (about 10 MB)"
        fi
        echo "fetch_kernel.sh: downloading Debian $release's linux-image-test (12 MB) once into $cache, for every build tree"
        if [ "$line" != - ]; then echo "$line" | sed "s|VMLINUZ|$cache/work/deb/boot/vmlinuz-test|"; fi
    } >"$work/expected"
    cmp -s "$work/out" "$work/expected" ||
        fail "$label: said '$(cat "$work/out")', not '$(cat "$work/expected")'"
    if [ "$line" = - ]; then
        [ "$rc" = 0 ] || fail "$label: status $rc, not 0"
        case $arch in
        amd64) cmp -s "$cache/vmlinux" "$work/vmlinux" || fail "$label: vmlinux is not the kernel packed" ;;
        arm64) cmp -s "$cache/Image" "$work/Image" || fail "$label: Image is not the package's" ;;
        esac
        for m in $modules; do
            [ "$(cat "$cache/modules/$m.ko" 2>/dev/null)" = "module $m" ] || fail "$label: $m.ko not in the cache"
        done
        [ "$arch" = amd64 ] || [ "$(cat "$cache/busybox" 2>/dev/null)" = busybox ] ||
            fail "$label: busybox not in the cache"
        [ "$(cat "$cache/package" "$cache/release" 2>/dev/null)" = "linux-image-test
$release" ] || fail "$label: the cache names $(cat "$cache/package" "$cache/release" 2>/dev/null)"
        [ ! -e "$cache/work" ] || fail "$label: the work folder was left in the cache"
    else
        [ "$rc" = 1 ] || fail "$label: status $rc, not 1"
        [ ! -e "$cache/package" ] || fail "$label: the cache names a package, though the fetch failed"
    fi
    # Another release's lists come from a sources list of their own; this
    # machine's own release is fetched with this machine's apt as it is.
    if [ "$release" = "$own" ]; then
        ! grep -q 'Dir::' "$work/calls" || fail "$label: apt was given another configuration for this machine's release"
    else
        grep -q "^deb \[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg\] .* $release main$" "$work/calls" ||
            fail "$label: no sources list naming $release: $(cat "$work/calls")"
        for call in 'apt-get .*update' 'apt-cache .*depends' 'apt-get .*download linux-image-test'; do
            grep "$call" "$work/calls" | grep -q "Dir::Etc::SourceList=.*Dir::State::Lists=.*Dir::Cache=" ||
                fail "$label: '$call' without the fetch's own apt configuration"
        done
    fi
done <<'CASES'
amd64|OWN|bzImage-xz|lib/modules|xz|-
amd64|OTHER|bzImage-zstd|usr/lib/modules|xz|-
amd64|OWN|bzImage-zstd|usr/lib/modules|zst|-
amd64|OWN|bzImage-xz|usr/lib/modules|plain|-
amd64|OWN|bzImage-gzip|lib/modules|xz|fetch_kernel.sh: VMLINUZ: the kernel is packed as gzip; xz and zstd are read
amd64|OWN|no-header|lib/modules|xz|fetch_kernel.sh: VMLINUZ is no bzImage (no HdrS at 0x202)
arm64|OTHER|Image|usr/lib/modules|xz|-
arm64|OWN|Image|lib/modules|xz|-
arm64|OWN|zboot|usr/lib/modules|xz|fetch_kernel.sh: VMLINUZ is an EFI zboot image, not the plain arm64 Image the harness boots
CASES

[ "$failures" = 0 ] && echo "PASS: the kernel packages of both releases read, the others refused in one line"
exit "$failures"
