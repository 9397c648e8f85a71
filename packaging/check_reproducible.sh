#!/bin/sh
# Builds one file of this tree again, in another folder, later, as another
# user, and wants the same bytes: FILE (a path in the tree, already built
# there, such as build-package/vobrel-ffc-test_1.0.0+deb13u1_amd64.deb) is
# built afresh by COMMAND in a copy of the tree without its build folders, as
# nobody when run as root, and the
# two are compared byte for byte. On a difference diffoscope says where.
# Usage: check_reproducible.sh FILE COMMAND [ARGS...]   (from the tree's top)
set -u
if [ $# -lt 2 ] || [ ! -f "$1" ]; then
    echo "usage: check_reproducible.sh FILE COMMAND [ARGS...] (FILE built already, from the tree's top)" >&2
    exit 2
fi
file=$1
shift

copy=$(mktemp -d /tmp/vobrel-rebuild.XXXXXX)
trap 'rm -rf "$copy"' EXIT
chmod 755 "$copy"
tar --exclude='./build' --exclude='./build-*' -cf - . | tar -C "$copy" -xf - || exit 1
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$copy"
    set -- setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
fi
if ! (cd "$copy" && HOME=$copy "$@") >"$copy/rebuild.log" 2>&1; then
    tail -n 30 "$copy/rebuild.log"
    echo "the second build of $file failed"
    exit 1
fi
if ! cmp -s "$file" "$copy/$file"; then
    echo "$file: a second build in $copy gave other bytes:"
    diffoscope --no-progress "$file" "$copy/$file"
    exit 1
fi
echo "$file: the same bytes from a second build in another folder, later, by $(stat -c %U "$copy/$file")"
