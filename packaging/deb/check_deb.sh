#!/bin/sh
# Holds one Debian package of this project to what Debian asks of its own:
# lintian at the pedantic level with no tag at all (an override counts only
# with its reason, in the package), Debian's hardening on every program in it
# (hardening-check), a copyright file in the machine-readable format and a
# changelog whose newest entry is the package's version. Prints what it
# checked, or what failed, and ends with status 1 on any failure.
# Usage: check_deb.sh DEB
# Needs lintian and devscripts (hardening-check), dpkg-dev.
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

# Every ELF file in the package. Control-flow protection is not asked for:
# Debian 12's dpkg-buildflags has no flag for it (its packages go without),
# and hardening-check knows only x86's notes for it, so it would fail every
# arm package.
elves=0
for f in $(cd "$unpacked" && find . -type f | LC_ALL=C sort); do
    [ "$(od -An -tx1 -N4 "$unpacked/$f" | tr -d ' ')" = 7f454c46 ] || continue
    elves=$((elves + 1))
    if ! report=$(cd "$unpacked" && hardening-check --nocfprotection "$f" 2>&1); then
        fail "hardening-check ${f#.}:"
        printf '%s\n' "$report"
    fi
done
[ "$elves" -gt 0 ] || fail "no program in it for hardening-check"

doc=$unpacked/usr/share/doc/$package
if ! head -n 1 "$doc/copyright" 2>/dev/null |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'; then
    fail "usr/share/doc/$package/copyright is missing or not in the machine-readable format"
fi
newest=$(gzip -dc "$doc/changelog.gz" 2>/dev/null | dpkg-parsechangelog -l- -SVersion 2>/dev/null)
[ "$newest" = "$version" ] ||
    fail "the newest entry of usr/share/doc/$package/changelog.gz is version '$newest', the package $version"

[ "$failed" -eq 0 ] || exit 1
echo "$name: lintian (pedantic) silent, hardening-check passed on $elves program(s), copyright and changelog $version in place"
