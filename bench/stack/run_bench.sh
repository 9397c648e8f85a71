#!/bin/sh
# The real-stack benchmark: the shipped program, the raw-libusb floor and the
# pyusb loop, alternating, each against a fresh vcam at full speed, through
# libusb, usbfs, usbcore and vhci-hcd in one boot of the guest (harness/).
# Prints the table of frames per second and CPU per frame of each loop.
# Usage: run_bench.sh BUILD_DIR [--real-time] [--runs N] [--kinds LIST]
#                     [--kernel DIR] [--check]
#   BUILD_DIR  a build tree with the program, vcam and bench/stack's tools
#              (its guest image is declared in bench/stack/CMakeLists.txt)
#   --real-time  guest time runs with the host's clock, instead of counting
#              instructions (deterministic, the default)
#   --runs N   rounds, each one run of every loop (default 3)
#   --kinds LIST  which loops, comma-separated, the program first
#              (default program,floor,pyusb)
#   --kernel DIR  where the guest's kernel is cached (default: the build
#              tree's, VOBREL_KERNEL_CACHE)
#   --check    fail unless the program's loop CPU per frame is within 3 % of
#              the floor's and its frame rate at least 98 % of the floor's
#              (deterministic mode only)
# BENCH_PYTHON names another interpreter with pyusb than /usr/bin/python3.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
harness=$here/../../harness/host
# Debian's interpreter, for which python3-usb installs pyusb.
python=${BENCH_PYTHON:-/usr/bin/python3}

usage() {
    sed -n '/^# Usage:/,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd)
shift
mode=deterministic
runs=3
kinds=program,floor,pyusb
kernel=
check=
while [ $# -gt 0 ]; do
    case $1 in
    --real-time) mode=real-time ;;
    --runs) runs=${2:?}; shift ;;
    --kinds) kinds=${2:?}; shift ;;
    --kernel) kernel=${2:?}; shift ;;
    --check) check=--check ;;
    *) usage ;;
    esac
    shift
done
case $runs in '' | *[!0-9]* | 0) usage ;; esac
for kind in $(echo "$kinds" | tr , ' '); do
    case $kind in program | floor | pyusb) ;; *) usage ;; esac
done

missing() {
    echo "run_bench: $1 (apt-get install $2)" >&2
    exit 1
}
command -v qemu-system-x86_64 >/dev/null 2>&1 || missing "qemu-system-x86_64 not found" qemu-system-x86
command -v cpio >/dev/null 2>&1 || missing "cpio not found" cpio
[ -x /bin/busybox ] || missing "/bin/busybox not found" busybox-static
[ -x /usr/sbin/usbip ] || missing "usbip not found" usbip
[ -x "$python" ] || missing "$python not found" python3
if [ -n "$check" ] && [ "$mode" != deterministic ]; then
    echo "run_bench: --check needs the deterministic mode (real time varies too much)" >&2
    exit 2
fi
case ,$kinds, in
*,pyusb,*)
    "$python" -c 'import usb.core' 2>/dev/null || missing "pyusb not found for $python" python3-usb
    ;;
esac

image=$build/guest/stack_bench
[ -f "$image/contents" ] ||
    { echo "run_bench: $build has no benchmark image (configure it with VOBREL_BENCH or VOBREL_E2E)" >&2; exit 1; }
[ -n "$kernel" ] || kernel=$(sed -n '/^--kernel$/{n;p;}' "$image/contents" | tail -n 1)
# The Debian release whose kernel the tree's guests boot (VOBREL_GUEST_RELEASE).
release=$(sed -n '/^--release$/{n;p;}' "$image/contents" | tail -n 1)

work=$build/bench/stack/guest
mkdir -p "$work"

# The kernel from Debian's linux-image-amd64, fetched once into its cache.
if ! sh "$harness/fetch_kernel.sh" "$kernel" amd64 "$release" >"$work/kernel.log" 2>&1; then
    cat "$work/kernel.log" >&2
    echo "run_bench: could not fetch the guest's kernel, Debian's linux-image-amd64 (apt-get update?)" >&2
    exit 1
fi
# The benchmark's image (the program, vcam, its programs and guest script),
# with the pyusb loop's interpreter and modules when it runs.
set -- --kernel "$kernel"
case ,$kinds, in
*,pyusb,*)
    # The interpreter in /bin (it finds its library in /usr/lib/python3.11 by
    # its built-in prefix), the modules the loop loads at their own paths,
    # and the libraries of its extension modules (which, added as
    # executables, bring them along).
    stage=$work/python
    rm -rf "$stage"
    (cd "$here" && "$python" -B -S -E python_files.py) >"$work/python_files"
    while read -r f; do
        case $f in
        /usr/lib/python3*) mkdir -p "$stage$(dirname "$f")" && cp -p "$f" "$stage$f" ;;
        *) set -- "$@" --executable "$f" ;;
        esac
        case $f in *.so) set -- "$@" --executable "$f" ;; esac
    done <"$work/python_files"
    for d in "$stage"/usr/lib/*; do
        set -- "$@" --file "$d" "${d#"$stage"}"
    done
    ;;
esac
sh "$harness/build_image.sh" "$image" "$@"

# Guest time from the instruction count: one instruction is one nanosecond,
# and an idle guest sleeps until its next timer as it would on hardware.
clock=
[ "$mode" = deterministic ] && clock="-icount shift=0,sleep=on"
res=$work/results
rm -rf "$res"
mkdir -p "$res"
echo "run_bench: $runs rounds of $kinds, $mode, in one boot of the guest" >&2
rc=0
# shellcheck disable=SC2086
timeout -k 5 3600 sh "$harness/boot_guest.sh" "$image" stack_bench vcam \
    "file:$res/console.txt" "file:$res/results.txt" "file:$res/stdout.txt" \
    "bench_runs=$runs" "bench_kinds=$kinds" -- $clock || rc=$?
if ! grep -q '^@@ end' "$res/results.txt" 2>/dev/null; then
    echo "run_bench: the guest ended (qemu status $rc) without sending its results" >&2
    tail -n 20 "$res/console.txt" >&2
    exit 1
fi
"$python" -B "$here/bench_table.py" --mode "$mode" $check "$res/results.txt"
