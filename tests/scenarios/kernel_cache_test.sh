#!/bin/sh
# fetch_kernel.sh keeps each guest architecture's kernel cache to itself: a
# cache that holds another architecture's kernel is refused before anything
# in it is touched (an arm64 fetch into the amd64 cache would put arm64
# modules beside the amd64 kernel), and an architecture without a guest is
# named. No download: every case stops before one.
# Usage: kernel_cache_test.sh HARNESS_DIR WORK_DIR
set -u

harness=$1
work=$2
failures=0

fail() {
    echo "FAIL: $*"
    failures=1
}

# case: the package the cache says it holds (none: no cache), the
# architecture asked for (- for none), the status and the one line expected.
while IFS='|' read -r package arch status line; do
    cache=$work/cache
    rm -rf "$work"
    mkdir -p "$cache/modules"
    echo "$package" >"$cache/package"
    echo kernel >"$cache/vmlinux"
    echo module >"$cache/modules/usbcore.ko"
    ls -lR "$cache" >"$work/before"
    if [ "$arch" = - ]; then
        set --
        label="$package fetched with no architecture"
    else
        set -- "$arch"
        label="$package fetched for $arch"
    fi
    rc=0
    sh "$harness/host/fetch_kernel.sh" "$cache" "$@" >"$work/out" 2>&1 || rc=$?
    expected=$(printf '%s\n' "$line" | sed "s|CACHE|$cache|")
    [ "$rc" = "$status" ] || fail "$label: status $rc, not $status"
    [ "$(cat "$work/out")" = "$expected" ] ||
        fail "$label: said '$(cat "$work/out")', not '$expected'"
    ls -lR "$cache" >"$work/after"
    cmp -s "$work/before" "$work/after" || fail "$label: the cache changed"
done <<'CASES'
linux-image-6.1.0-59-amd64|arm64|1|fetch_kernel.sh: CACHE holds linux-image-6.1.0-59-amd64; the arm64 guest needs a cache of its own
linux-image-6.1.0-59-arm64:arm64|-|1|fetch_kernel.sh: CACHE holds linux-image-6.1.0-59-arm64:arm64; the amd64 guest needs a cache of its own
linux-image-6.1.0-59-arm64:arm64|amd64|1|fetch_kernel.sh: CACHE holds linux-image-6.1.0-59-arm64:arm64; the amd64 guest needs a cache of its own
linux-image-6.1.0-59-amd64|armhf|1|no guest architecture 'armhf' (amd64, arm64)
CASES

[ "$failures" = 0 ] && echo "PASS: the kernel caches keep to their architecture"
exit "$failures"
