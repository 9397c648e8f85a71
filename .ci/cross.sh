#!/usr/bin/env bash
# CI: one ARM target, arm64 or armhf, as doc/arm.md builds it: the
# architecture added and its packages installed from .ci/packages, then
# `cmake --workflow --preset ARCH` (the program, the stand-in cameras and the
# unit tests cross-built, the unit tests run under the user-mode emulator, both
# packages written). Then each package is checked as the amd64 one is
# (packaging/deb/check_deb.sh: lintian, hardening, copyright, changelog), for
# its architecture, its dependencies and its files, and the stand-in cameras
# are run from the unpacked package under the emulator: the usage, and vcam
# answering the stock USB/IP client. (The program itself needs the real
# libusb, which the user-mode emulator cannot start: the arm64 guest runs it.)
# Usage: .ci/cross.sh arm64|armhf. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

arch=${1:-}
case $arch in
arm64) qemu=qemu-aarch64-static machine='ARM aarch64' ;;
armhf) qemu=qemu-arm-static machine='ARM, EABI5' ;;
*)
    echo "usage: .ci/cross.sh arm64|armhf" >&2
    exit 2
    ;;
esac

# shellcheck source=.ci/stand_in_runs.sh
. .ci/stand_in_runs.sh
fail() {
    echo "cross check ($arch): $*" >&2
    exit 1
}

for a in $(sh .ci/packages --architectures "$arch"); do dpkg --add-architecture "$a"; done
apt-get update
apt-get install -y $(sh .ci/packages build "$arch" deb_check reproduce) usbip

build=build-$arch
rm -f "$build"/*.deb
cmake --workflow --preset "$arch"

# The packages' version: the upstream one with this release's suffix.
version=$(sed -n 's/^VOBREL_DEB_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
program=$build/vobrel-ffc-test_${version}_$arch.deb
stand_ins=$build/vobrel-stand-in-cameras_${version}_$arch.deb
[ "$(ls "$build"/*.deb)" = "$(printf '%s\n%s' "$program" "$stand_ins" | LC_ALL=C sort)" ] ||
    fail "expected $program and $stand_ins, found: $(ls "$build"/*.deb)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# check_package DEB DEPENDS_PATTERN FILE...: held to the amd64 package's
# standard, for ARCH, with its dependencies by dpkg-shlibdeps and exactly the
# files of the amd64 package (FILE...: the programs in /usr/bin).
check_package() {
    local deb=$1 depends=$2
    shift 2
    sh packaging/deb/check_deb.sh "$deb" || fail "$(basename "$deb") fails the package check"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not for $arch"
    dpkg-deb -f "$deb" Depends | grep -E "$depends" >/dev/null ||
        fail "$(basename "$deb"): Depends does not name $depends: $(dpkg-deb -f "$deb" Depends)"
    local dir
    dir=$work/$(dpkg-deb -f "$deb" Package)
    dpkg-deb -x "$deb" "$dir"
    for p; do
        file -b "$dir/usr/bin/$p" | grep -F "$machine" >/dev/null ||
            fail "$(basename "$deb"): /usr/bin/$p is not an $arch program: $(file -b "$dir/usr/bin/$p")"
    done
}
check_package "$program" 'libusb-1\.0-0' vobrel-ffc-test
programs=$(stand_in_programs "$build")
# shellcheck disable=SC2086 # a word for each program
check_package "$stand_ins" 'libusbredirparser1' $programs

# The same bytes from a second build elsewhere (the programs and packages only).
for deb in "$program" "$stand_ins"; do
    sh packaging/check_reproducible.sh "$deb" sh -c "cmake --preset $arch -DVOBREL_TESTS=OFF &&
        cmake --build --preset $arch && cpack --preset $arch && cpack --preset $arch-stand-ins" ||
        fail "a second build of $deb gave other bytes"
done

# The same files as this machine's packages of the same tree, when those are
# built (.ci/package.sh), but for lintian's overrides of one architecture.
files() {
    dpkg-deb -c "$1" | awk '{print $1, $6}' | grep -v -e ' ./usr/share/lintian/'
}
for deb in "$program" "$stand_ins"; do
    native=build-package/$(basename "${deb%_"$arch".deb}")_$(dpkg --print-architecture).deb
    [ -f "$native" ] || continue
    [ "$(files "$deb")" = "$(files "$native")" ] ||
        fail "$(basename "$deb") does not hold the files of $(basename "$native"):
$(diff <(files "$native") <(files "$deb"))"
done

# The stand-in cameras from the package, under the emulator: each prints its
# usage for --help and for a command line it does not take, and vcam serves
# its camera.
cams=$work/vobrel-stand-in-cameras/usr/bin
check_stand_in_usages "$cams" "$programs" "$qemu"
vcam_lists "$work/vcam" "$qemu" "$cams/vcam" || fail "the packaged vcam did not answer usbip list"

echo "cross check ($arch): $(basename "$program") and $(basename "$stand_ins") pass; the cameras run under $qemu"
