#!/bin/sh
# Builds libusb-1.0 for Windows from Debian's own source package into CACHE:
# CACHE/prefix/bin/libusb-1.0.dll, its import library, header, pkg-config file and
# licence. Debian packages no Windows libusb, so the source package is fetched
# with apt-get source, through a deb-src entry of this script's own made from
# the machine's apt sources (nothing in /etc/apt is changed), and
# cross-configured with libusb's own configure. A cache already filled is
# reused; CACHE/lock (flock) lets build trees that configure at the same time
# build it once. Every failure names its step.
# With RELEASE (a Debian codename), the newest source package of that release
# instead, from the same mirrors.
# Usage: build_libusb_windows.sh CACHE HOST CC [RELEASE]
set -eu

cache=$1
host=$2
cc=$3
release=${4-}
# The entries' suites of this release renamed to RELEASE's (trixie-security
# to bookworm-security too), or kept.
suites=
if [ -n "$release" ]; then
    own=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
    suites="s/\<$own\>/$release/g"
fi
log=$cache/build.log

have_cache() {
    [ -s "$cache/prefix/bin/libusb-1.0.dll" ] && [ -s "$cache/prefix/lib/libusb-1.0.dll.a" ] &&
        [ -s "$cache/prefix/include/libusb-1.0/libusb.h" ] &&
        [ -s "$cache/prefix/lib/pkgconfig/libusb-1.0.pc" ] && [ -s "$cache/prefix/COPYING" ] &&
        [ -s "$cache/prefix/debian-version" ]
}

fail() {
    echo "libusb for Windows: the step '$1' failed; its output is in $log" >&2
    tail -n 20 "$log" >&2 || true
    exit 1
}

step() {
    echo "libusb for Windows: $1" >&2
    echo "==== $1" >>"$log"
}

mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
have_cache && exit 0
work=$cache/work
rm -rf "$work" "$cache/prefix"
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" \
    "$work/tmp"
: >"$log"
# The build's temporary files go to the work folder, removed at the end:
# mingw-w64's dlltool, which libusb's make runs for the import library, leaves
# two empty files named cc* in the temporary folder.
TMPDIR=$work/tmp
export TMPDIR

# The deb-src twin of every deb entry: deb822 files get "Types: deb-src",
# one-line entries "deb-src" for "deb". Private lists and cache keep the
# machine's apt state as it was.
step "deriving a deb-src entry from the machine's apt sources"
for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed -e 's/^Types:.*$/Types: deb-src/' -e "/^Suites:/{$suites}" "$f" >"$work/apt/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -n -e "/^[[:space:]]*deb[[:space:]]/{$suites}" -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" \
        >"$work/apt/sources.list.d/$(basename "$f").list"
done
ls "$work/apt/sources.list.d"/* >/dev/null 2>&1 || { echo "no apt sources found" >>"$log"; fail "deriving a deb-src entry"; }

apt() {
    apt-get -q -o Dir::Etc::SourceList=/dev/null \
        -o Dir::Etc::SourceParts="$work/apt/sources.list.d" \
        -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" \
        -o APT::Sandbox::User=root "$@"
}

step "apt-get update (source indexes)"
apt update >>"$log" 2>&1 || fail "apt-get update"

# The version of the Linux build's libusb where that is installed, so that
# both builds use the same libusb. Named with the machine's own architecture:
# with the package installed for a second one too (a multiarch machine), the
# bare name prints each installed version, run together.
version=
[ -n "$release" ] ||
    version=$(dpkg-query -W -f '${source:Version}' "libusb-1.0-0-dev:$(dpkg --print-architecture)" 2>/dev/null || true)
source=libusb-1.0${version:+=$version}
step "apt-get source $source"
(cd "$work" && apt source --download-only "$source") >>"$log" 2>&1 || fail "apt-get source $source"

step "unpacking the source package"
dsc=$(ls "$work"/libusb-1.0_*.dsc 2>/dev/null | head -n 1)
[ -n "$dsc" ] || { echo "no .dsc downloaded" >>"$log"; fail "unpacking the source package"; }
dpkg-source -x "$dsc" "$work/src" >>"$log" 2>&1 || fail "unpacking the source package (dpkg-source -x)"

# The DLL's PE header carries a time that binutils takes from
# SOURCE_DATE_EPOCH: the source package's own date, as in a Debian build, so
# that every build of this version gives the same DLL.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$work/src/debian/changelog" -STimestamp) ||
    fail "unpacking the source package (no date in debian/changelog)"
export SOURCE_DATE_EPOCH

# Upstream's own warnings flags; CI's -Werror is for this program, not for libusb.
step "configure --host=$host"
mkdir -p "$work/build"
(cd "$work/build" && env -u CFLAGS -u CXXFLAGS -u LDFLAGS -u CPPFLAGS \
    ../src/configure --host="$host" CC="$cc" CFLAGS=-O2 --prefix="$cache/prefix" \
    --enable-shared --disable-static --disable-examples-build --disable-tests-build) \
    >>"$log" 2>&1 || fail "configure --host=$host"

step "make"
(cd "$work/build" && env -u MAKEFLAGS make -j"$(nproc)") >>"$log" 2>&1 || fail "make"

step "make install-strip"
(cd "$work/build" && make install-strip) >>"$log" 2>&1 || fail "make install-strip"

cp "$work/src/COPYING" "$cache/prefix/COPYING"
# Written last: the cache counts as filled only when everything is in place.
sed -n -e 's/^Version:[[:space:]]*//p' "$dsc" >"$cache/prefix/debian-version"
rm -rf "$work"
have_cache || fail "checking the installed files"
echo "libusb for Windows: built $(cat "$cache/prefix/debian-version") into $cache/prefix" >&2
