#!/usr/bin/env bash
# CI on another Debian release than this machine's: a fresh root of RELEASE
# (a debootstrap cached as .ci/clean_root.sh caches it), this tree copied into
# it (build folders and git left out), and there, as root, `.ci/run STEP...`:
# the README's workflows on that release's compilers, libraries, QEMU and
# Wine, each step installing its own packages as on a fresh machine (but for
# recommended packages, below). The root's packages come from the same mirror
# as this machine's; the .debs apt fetches and the clean roots the steps
# unpack are kept in VOBREL_ROOT_CACHE (default /var/cache/vobrel-ci) for the
# next run. Needs root.
# The packages built there are copied to build-RELEASE/ in this tree.
# Usage: .ci/release_root.sh RELEASE STEP...
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
    echo "usage: .ci/release_root.sh RELEASE STEP..." >&2
    exit 2
fi
release=$1
shift
cache=${VOBREL_ROOT_CACHE:-/var/cache/vobrel-ci}
debs=$cache/$release-debs-$(dpkg --print-architecture)

root=$(mktemp -d "/var/tmp/vobrel-$release.XXXXXX")
# shellcheck source=.ci/clean_root.sh
. .ci/clean_root.sh
# Everything mounted under the root, the deepest first (a step stopped midway
# may leave its own clean root's mounts), then the root.
cleanup() {
    local m
    # (the archives kept: those the mirror still has)
    chroot "$root" apt-get -qq autoclean || true
    awk -v r="$root/" 'index($2 "/", r) == 1 { print $2 }' /proc/mounts | sort -r |
        while read -r m; do umount "$m" || umount -l "$m"; done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

# debootstrap for the root, as for the package checks' clean roots.
export DEBIAN_FRONTEND=noninteractive
command -v debootstrap >/dev/null ||
    { apt-get update && apt-get install -y $(sh .ci/packages package_check); } >/dev/null
start=$SECONDS
clean_root_unpack
# POSIX shared memory (Wine, the sanitizers' tools); the root's apt archives
# and its own clean roots' cache on this machine's disk, kept between runs.
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
# sysfs at /sys, read-only, as every machine has it (the stand-in cameras
# refuse to write there, and their tests ask that of /sys).
mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
mkdir -p "$debs/partial" "$root/var/cache/vobrel-ci"
mount --bind "$debs" "$root/var/cache/apt/archives"
mount --bind "$cache" "$root/var/cache/vobrel-ci"
# A root thrown away after the run: dpkg need not sync each file it unpacks.
# Its apt installs no recommended packages: a step has what its lists name
# and what that depends on, and no more (which halves the packages).
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/vobrel-unsafe-io"
echo 'APT::Install-Recommends "false";' >"$root/etc/apt/apt.conf.d/90vobrel-no-recommends"
mkdir "$root/src"
tar --exclude=./.git --exclude='./build*' -cf - . | tar -C "$root/src" -xf -
echo "release root: $release in $root, ready in $((SECONDS - start)) s"

# A fresh machine's environment: root's home, a UTF-8 locale, CI's marker.
# The Windows build takes libusb from this machine's release's source package,
# as the zip that ships does (and Debian 13's is not on every mirror: only
# its .orig tarball is on the one CI reaches).
chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" \
    VOBREL_LIBUSB_WINDOWS_RELEASE="$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)" \
    bash -c 'cd /src && exec bash .ci/run "$@"' run "$@"

# The release's packages the steps built (the program's and the stand-in
# cameras', for each architecture), kept in build-RELEASE/ for the apt
# repository's step.
out=build-$release
rm -rf "$out"
mkdir -p "$out"
find "$root/src" -maxdepth 2 -path "$root/src/build-*/vobrel-*.deb" -exec cp {} "$out/" \;
echo "release root: $(ls "$out" | wc -l) packages of $release in $out/"
