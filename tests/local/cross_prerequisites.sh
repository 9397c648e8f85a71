#!/bin/sh
# An ARM build's configure names everything that is missing at once, with
# the packages that install it, before CMake looks at a compiler. Shown with
# the shared toolchain half for an architecture this machine has nothing of
# (riscv64) and an emulator that does not exist: every file and program of
# the architecture is listed, in one message and one apt-get line, and CMake
# adds no error of its own. What else is missing depends on the machine (file,
# dpkg-dev or ninja-build on a machine with only the fast loop's packages):
# those lines are left out of the comparison, but the apt-get line must name
# every package of the message, each once, and no other.
# Usage: cross_prerequisites.sh SOURCE_DIR WORKDIR
set -eu
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cat >"$work/riscv64.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(VOBREL_CROSS_HOST riscv64-linux-gnu)
set(VOBREL_CROSS_ARCH riscv64)
set(VOBREL_CROSS_QEMU vobrel-no-such-emulator)
include($src/cmake/linux_cross.cmake)
TOOLCHAIN

set +e
cmake -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$work/riscv64.cmake" -DVOBREL_TESTS=ON \
    >"$work/out" 2>&1
status=$?
set -e
got=$(grep -e riscv64 -e vobrel-no-such-emulator "$work/out" | grep -v -e '^Call Stack' -e 'riscv64.cmake:' |
    sed 's/^ *//' | grep -v '^apt-get install ')
want="The riscv64 build needs what is not on this machine:
riscv64-linux-gnu-g++ (apt: g++-riscv64-linux-gnu)
riscv64-linux-gnu-gcc (apt: gcc-riscv64-linux-gnu)
riscv64-linux-gnu-pkg-config (apt: pkgconf:riscv64)
/usr/lib/riscv64-linux-gnu/pkgconfig/libusb-1.0.pc (apt: libusb-1.0-0-dev:riscv64)
/usr/lib/riscv64-linux-gnu/libstdc++.so.6 (apt: libstdc++6:riscv64)
/usr/lib/riscv64-linux-gnu/pkgconfig/libusbredirparser-0.5.pc (apt: libusbredirparser-dev:riscv64)
/usr/lib/riscv64-linux-gnu/cmake/GTest/GTestConfig.cmake (apt: libgtest-dev:riscv64)
vobrel-no-such-emulator (apt: qemu-user-static)
dpkg --add-architecture riscv64 && apt-get update"
install=$(sed -n 's/^ *apt-get install //p' "$work/out")
want_packages="g++-riscv64-linux-gnu gcc-riscv64-linux-gnu pkgconf:riscv64 libusb-1.0-0-dev:riscv64 libstdc++6:riscv64 libusbredirparser-dev:riscv64 libgtest-dev:riscv64 qemu-user-static"
# The packages the message names, one per line, in its order; the apt-get line's.
named=$(sed -n 's/.*(apt: \(.*\))$/\1/p' "$work/out" | tr ' ' '\n' | awk '!seen[$0]++')
listed=$(printf '%s\n' "$install" | tr ' ' '\n')
missing=""
for p in $want_packages; do
    printf '%s\n' "$listed" | grep -qxF -- "$p" || missing="$missing $p"
done
errors=$(grep -c 'CMake Error' "$work/out" || true)
lines=$(grep -c '^ *apt-get install ' "$work/out" || true)
if [ "$status" = 0 ] || [ "$got" != "$want" ] || [ "$errors" != 1 ] || [ "$lines" != 1 ] ||
    [ -n "$missing" ] || [ "$listed" != "$named" ]; then
    echo "configure (status $status) printed:"
    cat "$work/out"
    echo "wanted one CMake error naming:"
    echo "$want"
    echo "and one apt-get install line of every package it names, each once, with: $want_packages"
    [ -z "$missing" ] || echo "the apt-get line leaves out:$missing"
    exit 1
fi
echo "ok: one message names all of it: apt-get install $install"
