#!/usr/bin/env bash
# CI: build the Debian package, hold it to what Debian asks of its own
# (packaging/deb/check_deb.sh), build it again elsewhere for the same bytes
# (packaging/check_reproducible.sh), install it with apt into a clean root of
# this machine's Debian release (so the dependencies derived from the binary
# must resolve from that release's archive), check where its files land,
# that the man page renders without warnings, that the maintainer scripts
# drive udev as intended, and that an ordinary user can run the installed
# program. Needs root.
#
# The freshly bootstrapped root is cached as a tarball in VOBREL_ROOT_CACHE
# (default /var/cache/vobrel-ci), and every run unpacks a pristine copy of it
# (.ci/clean_root.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

stage=$(mktemp -d)
root=$(mktemp -d /tmp/vobrel-root.XXXXXX)
# shellcheck source=.ci/clean_root.sh
. .ci/clean_root.sh
cleanup() {
    clean_root_remove
    rm -rf "$stage"
}
trap cleanup EXIT

fail() {
    echo "package check: $*" >&2
    exit 1
}

apt-get update
apt-get install -y $(sh .ci/packages build package package_check deb_check reproduce)

# --- The package -------------------------------------------------------------
rm -f build-package/vobrel-ffc-test_*.deb
cmake --workflow --preset package
debs=(build-package/vobrel-ffc-test_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"

# What Debian asks of its own packages (lintian, hardening, copyright,
# changelog), then the same bytes from a second build elsewhere.
sh packaging/deb/check_deb.sh "$deb" || fail "$deb is not as Debian's own packages are"
sh packaging/check_reproducible.sh "$deb" cmake --workflow --preset package ||
    fail "a second build of $deb gave other bytes"

dpkg-deb -f "$deb" Depends | grep 'libusb-1\.0-0' >/dev/null || fail "Depends does not name libusb-1.0-0"

ctl=$(mktemp -d)
dpkg-deb -e "$deb" "$ctl"
for script in postinst postrm; do
    [ "$(stat -c %a "$ctl/$script")" = 755 ] || fail "$script is not mode 0755"
done
rm -rf "$ctl"

# --- Installs from source ------------------------------------------------------
# By default the rule goes under the install prefix; VOBREL_UDEV_RULES_DIR
# moves it (e.g. to /etc/udev/rules.d for a /usr/local install) and the man
# page names where it went.
DESTDIR=$stage/default cmake --install build-package --prefix /usr/local
[ -f "$stage/default/usr/local/lib/udev/rules.d/70-vobrel-camera.rules" ] ||
    fail "cmake --install --prefix /usr/local put the rule elsewhere"
cmake -S . -B build-package-etc -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr/local \
    -DVOBREL_UDEV_RULES_DIR=/etc/udev/rules.d
cmake --build build-package-etc
DESTDIR=$stage/etc cmake --install build-package-etc
[ -f "$stage/etc/etc/udev/rules.d/70-vobrel-camera.rules" ] ||
    fail "VOBREL_UDEV_RULES_DIR=/etc/udev/rules.d put the rule elsewhere"
# (in FILES: the NOTES name that path for a rule of one's own anyway)
LC_ALL=C.UTF-8 man -l "$stage/etc/usr/local/share/man/man1/vobrel-ffc-test.1.gz" |
    sed -n '/^FILES$/,/^NOTES$/p' | grep -F '/etc/udev/rules.d/70-vobrel-camera.rules' >/dev/null ||
    fail "the man page of an /etc/udev/rules.d install names another rule path"

# --- A clean root of this release --------------------------------------------
clean_root_unpack

# Stand in for a running udev: the maintainer scripts should reload the rules
# and re-trigger the camera's devices, and not fail the install when udevadm
# fails. It goes where apt's DPkg::Path finds it; udev is not in the root.
stub=$root/usr/sbin/udevadm
[ ! -e "$stub" ] || fail "the root already has a udevadm"
mkdir -p "$root/run/udev"
cat >"$stub" <<'EOF'
#!/bin/sh
echo "$*" >>/tmp/udevadm.log
exit 1
EOF
chmod 755 "$stub"
want_udevadm='control --reload-rules
trigger --subsystem-match=usb --attr-match=idVendor=833c'

check_udevadm() {
    got=$(cat "$root/tmp/udevadm.log" 2>/dev/null || true)
    rm -f "$root/tmp/udevadm.log"
    [ "$got" = "$want_udevadm" ] ||
        fail "$1 ran udevadm as:
$got
wanted:
$want_udevadm"
}

# --- Install -------------------------------------------------------------------
cp "$deb" "$root/tmp/vobrel-ffc-test.deb"
chmod 644 "$root/tmp/vobrel-ffc-test.deb"
inroot apt-get update
inroot apt-get install -y --no-install-recommends /tmp/vobrel-ffc-test.deb
check_udevadm "installing"

rule=$root/usr/lib/udev/rules.d/70-vobrel-camera.rules
page=$root/usr/share/man/man1/vobrel-ffc-test.1.gz
[ -x "$root/usr/bin/vobrel-ffc-test" ] || fail "no /usr/bin/vobrel-ffc-test"
[ -f "$rule" ] || fail "no udev rule in /usr/lib/udev/rules.d"
[ -f "$page" ] || fail "no man page in /usr/share/man/man1"
grep -qx 'SUBSYSTEM=="usb", ATTR{idVendor}=="833c", TAG+="uaccess"' "$rule" ||
    fail "the udev rule does not grant uaccess to vendor 833c"
# uaccess is acted on by 73-seat-late.rules, so the rule must sort before it.
[[ $(basename "$rule") < 73-seat-late.rules ]] || fail "the udev rule sorts after 73-seat-late.rules"

# --- The man page ---------------------------------------------------------------
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings:
$warnings"
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$page")
for want in NAME SYNOPSIS DESCRIPTION OUTPUT 'EXIT STATUS' ENVIRONMENT FILES NOTES 'SEE ALSO'; do
    grep -qx "$want" <<<"$rendered" || fail "man page has no $want section"
done
grep -qF '/usr/lib/udev/rules.d/70-vobrel-camera.rules' <<<"$rendered" ||
    fail "man page does not name the installed udev rule"

# --- The installed program, run by an ordinary user ----------------------------
inroot useradd --create-home tester
[ "$(inroot chroot --userspec=tester:tester / id -u)" != 0 ] || fail "tester is root"
set +e
out=$(inroot chroot --userspec=tester:tester / /usr/bin/vobrel-ffc-test </dev/null 2>&1)
status=$?
set -e
want=$(printf 'VOBREL FFC cadence test (want 1400 frames)\nno device')
[ "$out" = "$want" ] && [ "$status" = 1 ] ||
    fail "installed program printed:
$out
(status $status), wanted:
$want
(status 1)"
# The man page quotes what the program prints.
while IFS= read -r line; do
    grep -qF -- "$line" <<<"$rendered" || fail "man page does not show the line \"$line\""
done <<<"$out"

# --- Remove --------------------------------------------------------------------
inroot apt-get purge -y vobrel-ffc-test
check_udevadm "purging"
for f in "$root/usr/bin/vobrel-ffc-test" "$rule" "$page"; do
    [ ! -e "$f" ] || fail "$f left behind after purge"
done

echo "package check: $(basename "$deb") installs, runs as an ordinary user and purges cleanly"
