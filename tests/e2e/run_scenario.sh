#!/bin/sh
# Boots the guest on one scenario, collects what it sends out and checks it.
# Usage: run_scenario.sh IMAGE_DIR KERNEL_CACHE SCENARIO [SECONDS]
# SECONDS bounds the whole guest run (default 180); a guest that does not
# power off within it fails the scenario.
set -eu

image=$1
kernel=$2
name=$3
bound=${4:-180}
here=$(cd "$(dirname "$0")" && pwd)
res=$image/results/$name

boot_guest() {
    timeout -k 5 "$bound" qemu-system-x86_64 -nodefaults -nographic -no-reboot \
        -m 512M -monitor none \
        -kernel "$kernel/vmlinux" -initrd "$image/initrd.gz" \
        -append "console=ttyS0 quiet panic=-1 e2e_scenario=$name" \
        -serial "file:$res/console.txt" \
        -serial "file:$res/results.txt" \
        -serial "file:$res/stdout.txt"
}

# Splits the results into one file per section.
split_results() {
    awk -v dir="$res" '
        /^@@ / { file = dir "/" $2; printf "" > file; next }
        file != "" { print > file }' "$res/results.txt"
}

show_guest() {
    echo "--- guest console (tail):"
    tail -n 20 "$res/console.txt"
    for f in note camlog dmesg; do
        [ -s "$res/$f" ] || continue
        echo "--- $f (tail):"
        tail -n 30 "$res/$f"
    done
    echo "--- program output:"
    cat "$res/stdout.txt"
}

rm -rf "$res"
mkdir -p "$res"
rc=0
boot_guest || rc=$?
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "FAIL $name: the guest did not power off within $bound s"
    split_results
    show_guest
    exit 1
fi
split_results
if [ ! -e "$res/end" ]; then
    echo "FAIL $name: the guest ended (qemu status $rc) without sending its results"
    show_guest
    exit 1
fi

. "$here/check_lib.sh"
. "$here/scenarios/$name.sh"
scenario_check
if [ "$failed" -ne 0 ]; then
    echo "FAIL $name (results in $res)"
    show_guest
    exit 1
fi
echo "PASS $name"
