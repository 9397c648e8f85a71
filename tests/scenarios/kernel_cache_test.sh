#!/bin/sh
# fetch_kernel.sh keeps each guest architecture's and each Debian release's
# kernel cache to itself: a cache that holds another architecture's or
# another release's kernel is refused before anything in it is touched (an
# arm64 fetch into the amd64 cache would put arm64 modules beside the amd64
# kernel), an architecture or release without a guest is named, and a full
# cache of the one asked for is used as it is, apt never asked. A cache of
# the earlier layout (no release file) is fetched again. No download: apt-get
# and apt-cache are stand-ins that say nothing and fail, logging each call.
# Usage: kernel_cache_test.sh HARNESS_DIR WORK_DIR
set -u

harness=$1
work=$2
failures=0
own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

fail() {
    echo "FAIL: $*"
    failures=1
}

# What the fetch may not change: every file of the cache but its lock and
# its work folder.
cache_state() {
    (cd "$1" && find . -path ./work -prune -o -type f ! -name lock -print | LC_ALL=C sort | xargs md5sum)
}

# case: the package the cache says it holds, the release its release file
# names (- for none), the architecture and the release asked for (- for
# none; OWN is this machine's release), the status, whether apt is asked
# (0, 1), and the one line expected (CACHE is the cache).
while IFS='|' read -r package held arch release status apt line; do
    rm -rf "$work"
    cache=$work/cache
    mkdir -p "$cache/modules" "$work/bin"
    for tool in apt-get apt-cache; do
        printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
        chmod +x "$work/bin/$tool"
    done
    echo "$package" >"$cache/package"
    [ "$held" = - ] || echo "$held" >"$cache/release"
    echo kernel >"$cache/vmlinux"
    echo kernel >"$cache/Image"
    echo busybox >"$cache/busybox"
    for m in usb-common usbcore usbip-core vhci-hcd udc-core dummy_hcd gadgetfs \
        xhci-hcd xhci-pci ehci-hcd ehci-pci; do
        echo "$m" >"$cache/modules/$m.ko"
    done
    cache_state "$cache" >"$work/before"
    [ "$release" != OWN ] || release=$own
    set --
    [ "$arch" = - ] || set -- "$arch"
    [ "$release" = - ] || set -- "${1:-amd64}" "$release"
    label="a cache of $package (release $held) fetched with '$*'"
    rc=0
    PATH=$work/bin:$PATH sh "$harness/host/fetch_kernel.sh" "$cache" "$@" >"$work/out" 2>&1 || rc=$?
    expected=$(printf '%s\n' "$line" | sed "s|CACHE|$cache|")
    [ "$rc" = "$status" ] || fail "$label: status $rc, not $status"
    [ "$(cat "$work/out")" = "$expected" ] ||
        fail "$label: said '$(cat "$work/out")', not '$expected'"
    asked=0
    [ ! -s "$work/calls" ] || asked=1
    [ "$asked" = "$apt" ] || fail "$label: apt asked $asked, not $apt ($(cat "$work/calls" 2>/dev/null))"
    cache_state "$cache" >"$work/after"
    cmp -s "$work/before" "$work/after" || fail "$label: the cache changed"
done <<CASES
linux-image-6.1.0-59-amd64|bookworm|arm64|-|1|0|fetch_kernel.sh: CACHE holds linux-image-6.1.0-59-amd64; the arm64 guest needs a cache of its own
linux-image-6.1.0-59-arm64:arm64|bookworm|-|-|1|0|fetch_kernel.sh: CACHE holds linux-image-6.1.0-59-arm64:arm64; the amd64 guest needs a cache of its own
linux-image-6.1.0-59-arm64:arm64|-|amd64|-|1|0|fetch_kernel.sh: CACHE holds linux-image-6.1.0-59-arm64:arm64; the amd64 guest needs a cache of its own
linux-image-6.1.0-59-amd64|bookworm|armhf|-|1|0|no guest architecture 'armhf' (amd64, arm64)
linux-image-6.12.117+deb13-amd64|trixie|amd64|bookworm|1|0|fetch_kernel.sh: CACHE holds trixie's linux-image-6.12.117+deb13-amd64; bookworm's kernel needs a cache of its own
linux-image-6.1.0-59-arm64:arm64|bookworm|arm64|trixie|1|0|fetch_kernel.sh: CACHE holds bookworm's linux-image-6.1.0-59-arm64:arm64; trixie's kernel needs a cache of its own
linux-image-6.1.0-59-amd64|bookworm|amd64|sid|1|0|no guest kernel release 'sid' (bookworm, trixie)
linux-image-6.1.0-59-arm64:arm64|bookworm|arm64|bookworm|0|0|
linux-image-6.12.117+deb13-arm64:arm64|trixie|arm64|trixie|0|0|
linux-image-6.1.0-59-amd64|$own|-|-|0|0|
linux-image-6.1.0-59-arm64:arm64|-|arm64|OWN|1|1|fetch_kernel.sh: no kernel package found (apt-get update?)
CASES

[ "$failures" = 0 ] && echo "PASS: the kernel caches keep to their architecture and release"
exit "$failures"
