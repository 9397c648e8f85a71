#!/bin/sh
# The Windows build fetches the source of the Linux build's libusb, at the
# version installed for this machine's own architecture. On a multiarch
# machine (libusb-1.0-0-dev installed for arm64 or armhf too) a query by the
# bare package name printed every installed version run together and asked
# apt for a version that does not exist. Runs build_libusb_windows.sh on a
# dpkg database of its own (DPKG_ADMINDIR, read by the real dpkg-query) with a
# stand-in apt-get that refuses every source, and checks the source it asked
# for, in the exact lines the script prints. Asked for another Debian
# release's libusb, it asks for that release's newest source and gives apt the
# machine's entries with that release's suites in place of its own.
# Usage: libusb_windows_multiarch.sh BUILD_LIBUSB_WINDOWS_SH WORKDIR
set -eu
script=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin"

native=$(dpkg --print-architecture)
foreign=arm64
[ "$native" != arm64 ] || foreign=armhf

# The stand-in keeps the source entries it is given (Dir::Etc::SourceParts).
cat >"$work/bin/apt-get" <<'APT'
#!/bin/sh
for a; do
    case $a in
    Dir::Etc::SourceParts=*) cat "${a#*=}"/* >"$(dirname "$0")/../given-sources" ;;
    esac
done
for a; do
    case $a in
    update) exit 0 ;;
    source) echo "stand-in apt-get: $*" | sed 's/.* source /source /'; exit 100 ;;
    esac
done
exit 0
APT
chmod 755 "$work/bin/apt-get"

# entry ARCH VERSION: libusb-1.0-0-dev installed for ARCH at VERSION.
entry() {
    printf 'Package: libusb-1.0-0-dev\nStatus: install ok installed\nPriority: optional\n'
    printf 'Section: libdevel\nMaintainer: libusb maintainers <libusb@example.org>\n'
    printf 'Architecture: %s\nMulti-Arch: same\nSource: libusb-1.0\nVersion: %s\n' "$1" "$2"
    printf 'Description: userspace USB programming library development files\n\n'
}

failed=0
# check NAME WANT_SOURCE ENTRIES...: with the ENTRIES (ARCH=VERSION) installed,
# the script asks apt for WANT_SOURCE.
check() {
    name=$1 want=$2
    shift 2
    db=$work/$name/dpkg
    mkdir -p "$db/info" "$db/updates"
    printf '%s\n%s\n' "$native" "$foreign" >"$db/arch"
    : >"$db/status"
    for e; do entry "${e%%=*}" "${e#*=}" >>"$db/status"; done
    cache=$work/$name/cache
    set +e
    got=$(DPKG_ADMINDIR=$db PATH="$work/bin:$PATH" sh "$script" "$cache" x86_64-w64-mingw32 cc \
        ${release:+"$release"} 2>&1)
    rc=$?
    set -e
    expected="libusb for Windows: deriving a deb-src entry from the machine's apt sources
libusb for Windows: apt-get update (source indexes)
libusb for Windows: apt-get source $want
libusb for Windows: the step 'apt-get source $want' failed; its output is in $cache/build.log
==== deriving a deb-src entry from the machine's apt sources
==== apt-get update (source indexes)
==== apt-get source $want
source --download-only $want"
    if [ "$got" != "$expected" ] || [ "$rc" != 1 ]; then
        printf 'FAIL %s: status %s, printed:\n%s\nwanted status 1 and:\n%s\n' "$name" "$rc" "$got" "$expected"
        failed=1
    else
        echo "ok $name: $want"
    fi
}

check native_and_foreign_alike libusb-1.0=2:1.0.26-1 "$native=2:1.0.26-1" "$foreign=2:1.0.26-1"
check foreign_newer libusb-1.0=2:1.0.26-1 "$native=2:1.0.26-1" "$foreign=2:1.0.27-1"
check native_only libusb-1.0=2:1.0.26-1 "$native=2:1.0.26-1"
check foreign_only libusb-1.0 "$foreign=2:1.0.26-1"

# Another release (one that is not this machine's): its newest source, and
# each of the machine's entries once, with no suite of the machine's own left.
release=forky
check another_release libusb-1.0 "$native=2:1.0.26-1"
own=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
entries() { grep -hE '^[[:space:]]*deb(-src)?[[:space:]]|^Suites:' "$@" 2>/dev/null | wc -l; }
machine=$(entries /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
given=$(entries "$work/given-sources")
if [ "$given" != "$machine" ] || [ "$machine" = 0 ] || grep -qw "$own" "$work/given-sources" ||
    ! grep -qw "$release" "$work/given-sources"; then
    printf 'FAIL another_release: %s of the machine'"'"'s %s entries given, as:\n' "$given" "$machine"
    cat "$work/given-sources"
    failed=1
else
    echo "ok another_release: $given entries, on $release"
fi
exit $failed
