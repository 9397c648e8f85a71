#!/usr/bin/env bash
# CI: the stand-in cameras' package (vobrel-stand-in-cameras) for this
# machine, held to the program's package standard (packaging/deb/check_deb.sh,
# the same bytes from a second build), installed with apt into a clean root of
# this machine's Debian release (its dependencies must resolve from that
# release's archive), its usage where users look (the man pages render
# without warnings, the documentation and the example systemd unit under
# /usr/share/doc, no unit installed or started), its cameras run from it by an
# ordinary user: the usage, vcam answering the stock USB/IP client, and
# usbredir_camera taking connections on its socket until SIGTERM; then purged.
# The clean root is the one .ci/package.sh caches. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

root=$(mktemp -d /tmp/vobrel-root.XXXXXX)
# shellcheck source=.ci/clean_root.sh
. .ci/clean_root.sh
# shellcheck source=.ci/stand_in_runs.sh
. .ci/stand_in_runs.sh
trap clean_root_remove EXIT

fail() {
    echo "stand-in package check: $*" >&2
    exit 1
}

apt-get update
apt-get install -y $(sh .ci/packages build package package_check deb_check reproduce) usbip

rm -f build-package/vobrel-stand-in-cameras_*.deb
cmake --workflow --preset package
debs=(build-package/vobrel-stand-in-cameras_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
sh packaging/deb/check_deb.sh "$deb" || fail "$(basename "$deb") fails the package check"
sh packaging/check_reproducible.sh "$deb" sh -c "cmake --preset package && cmake --build --preset package &&
    cpack --preset package-stand-ins" || fail "a second build of $deb gave other bytes"
dpkg-deb -f "$deb" Depends | grep 'libusbredirparser1' >/dev/null || fail "Depends does not name libusbredirparser1"
ctl=$(mktemp -d)
dpkg-deb -e "$deb" "$ctl"
for f in "$ctl"/*; do
    case ${f##*/} in
    control | md5sums) ;;
    *) fail "it has a maintainer script: ${f##*/}" ;;
    esac
done
rm -rf "$ctl"

# --- A clean root of this release (as .ci/package.sh makes and caches it) -----
clean_root_unpack

asuser() {
    inroot chroot --userspec=tester:tester / "$@"
}

cp "$deb" "$root/tmp/stand-ins.deb"
chmod 644 "$root/tmp/stand-ins.deb"
inroot apt-get update
inroot apt-get install -y --no-install-recommends /tmp/stand-ins.deb man-db
# The ordinary user that runs the cameras below, the usage read for the man
# pages' check among them.
inroot useradd --create-home tester

# --- Where its files land ------------------------------------------------------
doc=/usr/share/doc/vobrel-stand-in-cameras
programs=$(stand_in_programs build-package)
for tool in $programs; do
    [ -x "$root/usr/bin/$tool" ] || fail "no /usr/bin/$tool"
    page=$root/usr/share/man/man1/$tool.1.gz
    [ -f "$page" ] || fail "no man page for $tool"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$tool's man page warns:
$warnings"
    # The synopsis names every option the tool's usage does.
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page")
    usage=$(asuser "/usr/bin/$tool" --help) || fail "$tool --help: status $?"
    options=$(grep -o -e '--[a-z-]*' <<<"$usage" | sort -u || true)
    [ -n "$options" ] || fail "$tool's usage names no option"
    for option in $options; do
        grep -qF -- "$option" <<<"$rendered" ||
            fail "$tool's man page does not name $option"
    done
done
# stand_in/doc/ as it is, the systemd units among the examples and nowhere a
# unit would start.
for f in stand_in/doc/*; do
    [ -f "$f" ] || continue
    case $f in
    *.service) want=$root$doc/examples/$(basename "$f") ;;
    *) want=$root$doc/$(basename "$f") ;;
    esac
    cmp -s "$f" "$want" || fail "$f is not installed as $want"
done
units=$(find "$root/etc/systemd" "$root/usr/lib/systemd" "$root/lib/systemd" -name 'vobrel*' 2>/dev/null || true)
[ -z "$units" ] || fail "a unit is installed where systemd reads it: $units"

# --- Its cameras, run by an ordinary user --------------------------------------
check_stand_in_usages /usr/bin "$programs" asuser
# --version says the version the package carries.
version=$(dpkg-deb -f "$deb" Version)
for tool in $programs; do
    said=$(asuser "/usr/bin/$tool" --version) || fail "$tool --version: status $?"
    [ "$said" = "$tool (vobrel-stand-in-cameras) $version" ] ||
        fail "$tool --version says '$said', the package is $version"
done

# vcam in the root, listed by this machine's usbip client over TCP.
vcam_lists "$root/tmp/vcam-in-root" chroot --userspec=tester:tester "$root" /usr/bin/vcam ||
    fail "the installed vcam did not answer usbip list"

# usbredir_camera takes connections on its socket (the path appears only
# then), and SIGTERM ends it with status 0 and the socket removed.
# (chroot itself in the background, not a function's subshell: $! is the camera.)
chroot --userspec=tester:tester "$root" /usr/bin/usbredir_camera --socket /tmp/cam.sock \
    --log /tmp/cam.log &
pid=$!
n=0
while [ ! -S "$root/tmp/cam.sock" ]; do
    kill -0 "$pid" 2>/dev/null || fail "usbredir_camera ended before taking connections"
    [ $n -lt 100 ] || fail "usbredir_camera did not take connections within 10 s"
    sleep 0.1
    n=$((n + 1))
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || fail "usbredir_camera ended with status $status on SIGTERM"
[ ! -e "$root/tmp/cam.sock" ] || fail "usbredir_camera left its socket behind"
# Its log: the totals line it always ends with, nothing sent before QEMU came.
[ "$(cat "$root/tmp/cam.log")" = "end sent 0 good 0 type0 0 type1 0" ] ||
    fail "usbredir_camera's log reads:
$(cat "$root/tmp/cam.log")"

# --- Remove --------------------------------------------------------------------
inroot apt-get purge -y vobrel-stand-in-cameras
# shellcheck disable=SC2046 # a word for each program
left=$(cd "$root" && ls -d $(printf 'usr/bin/%s ' $programs) "${doc#/}" 2>/dev/null || true)
[ -z "$left" ] || fail "left behind after purge: $left"

echo "stand-in package check: $(basename "$deb") installs, its cameras run as an ordinary user, it purges cleanly"
