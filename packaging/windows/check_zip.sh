#!/bin/sh
# The Windows zip as a user gets it: its SHA-256 file beside it matches it;
# unpacked into an empty folder it holds
# one folder with exactly the program, libusb-1.0.dll, libusb's licence, the
# README and run-test.cmd, and the program run from there under RUNNER (Wine)
# prints the banner and "no device", alone and through run-test.cmd. The same
# run without the DLL must fail, which shows that the program found the zip's
# own DLL and nothing from the build tree.
# Usage: check_zip.sh ZIP RUNNER [ARGS...]
set -u
zip=$1
runner=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# The run is from the unpacked folder: a runner given by a path must still be found.
case $runner in
*/*) runner=$(cd "$(dirname "$runner")" && pwd)/$(basename "$runner") ;;
esac
# An empty folder beside the zip (not /tmp, which may forbid running programs).
scratch=$(mktemp -d "$(cd "$(dirname "$zip")" && pwd)/unpacked.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

name=$(basename "$zip" .zip)
case $name in
vobrel-ffc-test-[0-9]*-win64) ;;
*)
    echo "$zip is not named vobrel-ffc-test-VERSION-win64.zip"
    exit 1
    ;;
esac
# The checksum file that is published beside the zip, as sha256sum writes it:
# the zip's SHA-256 and its name.
sum=$zip.sha256
if [ ! -f "$sum" ]; then
    echo "no $(basename "$sum") beside the zip"
    exit 1
fi
want_sum="$(sha256sum <"$zip" | cut -d' ' -f1)  $name.zip"
if [ "$(cat "$sum")" != "$want_sum" ]; then
    printf '%s holds:\n%s\nwanted:\n%s\n' "$(basename "$sum")" "$(cat "$sum")" "$want_sum"
    exit 1
fi
if ! unzip -q "$zip" -d "$scratch/unpacked"; then
    echo "unzip failed on $zip"
    exit 1
fi

want=$(printf '%s\n' "$name/README.txt" "$name/libusb-1.0.dll" "$name/libusb-COPYING.txt" \
    "$name/run-test.cmd" "$name/vobrel-ffc-test.exe")
got=$(cd "$scratch/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$got" != "$want" ]; then
    printf 'the zip holds:\n%s\nwanted:\n%s\n' "$got" "$want"
    exit 1
fi
folder=$scratch/unpacked/$name
if ! grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$folder/libusb-COPYING.txt"; then
    echo "libusb-COPYING.txt is not libusb's LGPL licence text"
    exit 1
fi
if ! grep -q 'WinUSB' "$folder/README.txt" || ! grep -q '0x833C' "$folder/README.txt"; then
    echo "README.txt does not say how to bind WinUSB to the camera (vendor id 0x833C)"
    exit 1
fi
if ! grep -qF "$name.zip.sha256" "$folder/README.txt" || ! grep -q 'Unblock-File' "$folder/README.txt"; then
    echo "README.txt does not say how to check the zip's checksum and take Windows' download mark away"
    exit 1
fi
if ! grep -q 'run-test\.cmd' "$folder/README.txt"; then
    echo "README.txt does not name run-test.cmd"
    exit 1
fi
# cmd misreads a script whose lines do not end in \r\n.
crlf=$(tr -d '\r' <"$folder/run-test.cmd" | sed 's/$/\r/' | od -c)
if [ "$crlf" != "$(od -c "$folder/run-test.cmd")" ]; then
    printf '%s\n' 'the lines of run-test.cmd do not all end in \r\n'
    exit 1
fi

# From inside the folder, as a user runs it in a console there.
cd "$folder" || exit 1
if ! sh "$here/check_program.sh" ./vobrel-ffc-test.exe "$runner" "$@"; then
    echo "the program unpacked from $zip did not run as it should"
    exit 1
fi
if ! sh "$here/check_run_script.sh" "$folder" 1 \
    "$(printf 'VOBREL FFC cadence test (want 1400 frames)\nno device')" "$runner" "$@"; then
    echo "run-test.cmd unpacked from $zip did not run the program as it should"
    exit 1
fi
rm libusb-1.0.dll
if sh "$here/check_program.sh" ./vobrel-ffc-test.exe "$runner" "$@" >/dev/null; then
    echo "the program ran without libusb-1.0.dll beside it: it found another one"
    exit 1
fi
echo "$zip unpacked and ran on its own"
