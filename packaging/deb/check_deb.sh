#!/bin/sh
# Holds one Debian package of this project to what Debian asks of its own:
# lintian at the pedantic level with no tag at all (an override counts only
# with its reason, in the package), Debian's hardening on every program in it
# (hardening-check, as the release's own programs pass it), valid AppStream
# metadata (appstreamcli), a copyright file in the machine-readable format
# and a changelog whose newest entry is the package's version. Prints what
# it checked, or what failed, and ends with status 1 on any failure.
# Usage: check_deb.sh DEB
# Needs lintian, devscripts (hardening-check), dpkg-dev and appstream.
set -u
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: check_deb.sh DEB (a .deb file)" >&2
    exit 2
fi
deb=$1
name=$(basename "$deb")
failed=0
fail() {
    echo "$name: $*"
    failed=1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# lintian refuses to like root; as root it runs as nobody, on a copy that
# nobody can read wherever the package lies. Its temporary files go to a
# folder of the scratch's own, removed with it (lintian leaves some behind).
chmod 755 "$scratch"
cp "$deb" "$scratch/$name"
chmod 644 "$scratch/$name"
mkdir -m 700 "$scratch/tmp"
if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$scratch/tmp"
fi
as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        HOME=$scratch TMPDIR=$scratch/tmp setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
    else
        TMPDIR=$scratch/tmp "$@"
    fi
}

# Every tag of every level, experimental ones too, fails.
if ! tags=$(cd "$scratch" && as_user lintian --display-experimental --display-info --display-level +pedantic \
    --fail-on error,warning,info,pedantic,experimental "$scratch/$name" 2>&1) || [ -n "$tags" ]; then
    fail "lintian:"
    printf '%s\n' "$tags"
fi

unpacked=$scratch/unpacked
dpkg-deb -x "$deb" "$unpacked" || { fail "dpkg-deb could not unpack it"; exit 1; }
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)

# Every ELF file in the package passes each check of this machine's
# hardening-check that its Debian release's own programs pass on the
# package's architecture (apt, coreutils and libusb-1.0-0 of that release and
# architecture were checked); the checks those fail are left out, each below
# with its reason. The release is this machine's: its lintian and
# hardening-check, and the libraries the package was built against.
# (Stack clash protection: hardening-check finds its instructions only on
# amd64 and says "unknown" elsewhere, which passes, for Debian's programs as
# for these.)
# shellcheck source=/dev/null
release=$(. /etc/os-release && echo "${VERSION_ID:-}")
case $release/$arch in
12/*)
    # Control-flow integrity: Debian 12's dpkg-buildflags has no flag for it
    # and its packages go without (/usr/bin/apt fails it on every
    # architecture). Its hardening-check has no branch protection check.
    skip=--nocfprotection left="control-flow integrity"
    ;;
13/amd64)
    # Control-flow integrity: dpkg-buildflags gives -fcf-protection, but
    # Debian 13's programs carry no IBT/SHSTK property (/usr/bin/apt fails
    # it, and so does a one-line program built with -fcf-protection): the
    # toolchain's, not this package's. Branch protection is arm64's
    # (-mbranch-protection), which no amd64 program has.
    skip="--nocfprotection --nobranchprotection" left="control-flow integrity, branch protection"
    ;;
13/arm64)
    # Control-flow integrity: hardening-check knows only x86's IBT/SHSTK
    # property, so every arm64 program fails it (/usr/bin/apt too). Branch
    # protection is asked: Debian 13's arm64 programs have it (BTI and PAC,
    # from dpkg-buildflags' -mbranch-protection=standard).
    skip=--nocfprotection left="control-flow integrity"
    ;;
13/armhf)
    # Neither exists for 32-bit ARM: no IBT/SHSTK property, and
    # dpkg-buildflags gives no -mbranch-protection (ARMv7 has no BTI or PAC);
    # /usr/bin/apt fails both. (Debian 13's armhf has a 64-bit time_t, from
    # dpkg-buildflags' -D_TIME_BITS=64: neither hardening-check nor lintian
    # asks about it.)
    skip="--nocfprotection --nobranchprotection" left="control-flow integrity, branch protection"
    ;;
*)
    echo "$name: no list of the hardening checks that Debian $release's own $arch packages pass;" \
        "add one to check_deb.sh" >&2
    exit 2
    ;;
esac

elves=0
for f in $(cd "$unpacked" && find . -type f | LC_ALL=C sort); do
    [ "$(od -An -tx1 -N4 "$unpacked/$f" | tr -d ' ')" = 7f454c46 ] || continue
    elves=$((elves + 1))
    # shellcheck disable=SC2086 # skip: a list of options
    if ! report=$(cd "$unpacked" && hardening-check $skip "$f" 2>&1); then
        fail "hardening-check ${f#.}:"
        printf '%s\n' "$report"
    fi
done
[ "$elves" -gt 0 ] || fail "no program in it for hardening-check"

# AppStream metadata as appstreamcli validates it (its infos are not
# failures: a tag Debian 12's appstream does not know yet, say).
for f in "$unpacked"/usr/share/metainfo/*.xml; do
    [ -f "$f" ] || continue
    if ! report=$(appstreamcli validate --no-net "$f" 2>&1); then
        fail "appstreamcli validate ${f#"$unpacked"}:"
        printf '%s\n' "$report"
    fi
done

doc=$unpacked/usr/share/doc/$package
if ! head -n 1 "$doc/copyright" 2>/dev/null |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'; then
    fail "usr/share/doc/$package/copyright is missing or not in the machine-readable format"
fi
newest=$(gzip -dc "$doc/changelog.gz" 2>/dev/null | dpkg-parsechangelog -l- -SVersion 2>/dev/null)
[ "$newest" = "$version" ] ||
    fail "the newest entry of usr/share/doc/$package/changelog.gz is version '$newest', the package $version"

[ "$failed" -eq 0 ] || exit 1
echo "$name: lintian (pedantic) silent, hardening-check (Debian $release $arch; left out: $left) passed on $elves program(s), copyright and changelog $version in place"
