#!/usr/bin/env bash
# CI: the six Debian packages of one Debian release, the program's and the
# stand-in cameras' for amd64, arm64 and armhf, built in a clean root of that
# release (.ci/clean_root.sh) against its libraries, by the README's
# workflows: `cmake --workflow --preset package` with both packages held to
# Debian's standard (packaging/deb/check_deb.sh: the release's lintian and
# hardening-check) and built again for the same bytes
# (packaging/check_reproducible.sh), then .ci/cross.sh arm64 and armhf (the
# same checks, the unit tests and the packaged cameras under the emulator).
# The packages are copied to OUTDIR. The tree is copied into the root without
# its build folders and its .git: its time stamp (SOURCE_DATE_EPOCH) is
# worked out here, so the packages are those of this tree's commit.
# The root's downloaded packages are kept in VOBREL_ROOT_CACHE/apt-RELEASE-ARCH
# for the next run.
# Usage: .ci/release_debs.sh RELEASE OUTDIR   (RELEASE: bookworm or trixie). Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ]; then
    echo "usage: .ci/release_debs.sh RELEASE OUTDIR (RELEASE: bookworm or trixie)" >&2
    exit 2
fi
release=$1
case $release in
bookworm | trixie) ;;
*)
    echo "release_debs: no such Debian release here: '$release' (bookworm or trixie)" >&2
    exit 2
    ;;
esac
mkdir -p "$2"
out=$(realpath "$2")
start=$SECONDS

fail() {
    echo "release_debs ($release): $*" >&2
    exit 1
}

# The commit's time, as the package build would take it in this tree.
epoch_script=$(mktemp)
# shellcheck disable=SC2016 # CMake's ${e}
printf 'include(packaging/source_date_epoch.cmake)\nvobrel_source_date_epoch(. e)\nmessage("${e}")\n' \
    >"$epoch_script"
epoch=$(cmake -P "$epoch_script" 2>&1) || fail "no time stamp for this tree: $epoch"
rm -f "$epoch_script"

root=$(mktemp -d /tmp/vobrel-root.XXXXXX)
# shellcheck source=.ci/clean_root.sh
. .ci/clean_root.sh
archives=${VOBREL_ROOT_CACHE:-/var/cache/vobrel-ci}/apt-$release-$(dpkg --print-architecture)
cleanup() {
    if mountpoint -q "$root/var/cache/apt/archives"; then umount "$root/var/cache/apt/archives"; fi
    clean_root_remove
}
trap cleanup EXIT

clean_root_unpack
# No recommended packages in the root: diffoscope-minimal's alone (R, ffmpeg,
# ImageMagick, Mesa, ...) would be most of it, and no check uses them
# (lintian recommends nothing).
echo 'APT::Install-Recommends "false";' >"$root/etc/apt/apt.conf.d/90vobrel-no-recommends"
mkdir -p "$archives/partial"
mount --bind "$archives" "$root/var/cache/apt/archives"

mkdir "$root/src"
tar --exclude='./build' --exclude='./build-*' --exclude='./.git' -cf - . | tar -C "$root/src" -xf -

# In the root: what the workflows need, the amd64 packages, then each ARM
# target. Debian's root has no git, so SOURCE_DATE_EPOCH is given.
# shellcheck disable=SC2016 # expanded in the root
inroot env SOURCE_DATE_EPOCH="$epoch" VOBREL_WERROR=ON \
    CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" bash -c '
set -euo pipefail
cd /src
apt-get update
apt-get install -y $(sh .ci/packages build package deb_check reproduce)
cmake --workflow --preset package
# Every check runs, and each failure is told, before the status says so.
failed=0
for deb in build-package/*.deb; do
    sh packaging/deb/check_deb.sh "$deb" || failed=1
    sh packaging/check_reproducible.sh "$deb" cmake --workflow --preset package || failed=1
done
bash .ci/cross.sh arm64 || failed=1
bash .ci/cross.sh armhf || failed=1
exit $failed
' || fail "the packages did not build or pass their checks in the $release root"

debs=("$root"/src/build-package/*.deb "$root"/src/build-arm64/*.deb "$root"/src/build-armhf/*.deb)
[ "${#debs[@]}" -eq 6 ] || fail "expected six packages, found: ${debs[*]}"
cp "${debs[@]}" "$out/"
echo "release_debs ($release): ${debs[*]##*/} in $out, in $((SECONDS - start)) s"
