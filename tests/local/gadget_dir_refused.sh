#!/bin/sh
# gadget_camera on folders that are not a mounted gadgetfs: each is refused
# with one line and status 2 at once, and nothing in it or in the log given
# is written, created or truncated.
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir plain
echo data >plain/victim.txt
echo data >file
cp plain/victim.txt want.txt
fstype=$(stat -f -c %t plain)
failed=0

echo 'earlier log' >old.log
cp old.log want.log

# case DIR, then its wanted message, then more options
check() {
    dir=$1
    want=$2
    shift 2
    got=$(timeout 10 "$exe" --gadget-dir "$dir" "$@" 2>&1 >/dev/null; echo "status=$?")
    want=$(printf '%s\nstatus=2' "$want")
    if [ "$got" != "$want" ]; then
        printf '%s: got:\n%s\nwanted:\n%s\n' "$dir" "$got" "$want"
        failed=1
    fi
    listing=$(ls -A plain)
    if [ "$listing" != victim.txt ] || ! cmp -s plain/victim.txt want.txt ||
        ! cmp -s file want.txt || ! cmp -s old.log want.log; then
        printf '%s: files changed: plain holds "%s"\n' "$dir" "$listing"
        failed=1
    fi
}

check plain "gadget_camera: \"plain\" is not a mounted gadgetfs (its file system is 0x$fstype): nothing there is touched"
check plain/ "gadget_camera: \"plain/\" is not a mounted gadgetfs (its file system is 0x$fstype): nothing there is touched"
check file "gadget_camera: \"file\": Not a directory"
check missing "gadget_camera: \"missing\": No such file or directory"
# The folder is refused before the log is opened: an earlier log keeps its
# lines, and a log inside the refused folder is not made.
check plain "gadget_camera: \"plain\" is not a mounted gadgetfs (its file system is 0x$fstype): nothing there is touched" --log old.log
check plain "gadget_camera: \"plain\" is not a mounted gadgetfs (its file system is 0x$fstype): nothing there is touched" --log plain/cam.log --ready plain/ready
exit $failed
