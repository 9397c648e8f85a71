#!/bin/sh
# The time stamp of the packages' files (packaging/source_date_epoch.cmake):
# SOURCE_DATE_EPOCH from the environment wins; else the date of the newest
# changelog entry, in a checkout as in a tree without git. A git on PATH that
# answers for a checkout with a commit time of its own must change nothing.
# Usage: source_date_epoch.sh CMAKE SOURCE_DIR WORKDIR
set -u
cmake=$1
src=$2
work=$3
rm -rf "$work"
mkdir -p "$work/tree/packaging/deb" "$work/bin"

# A git that says the tree is its checkout, last committed at 1111111111.
cat >"$work/bin/git" <<'GIT'
#!/bin/sh
for a; do
    case $a in
    --show-toplevel) echo "$TREE"; exit 0 ;;
    --format=*) echo 1111111111; exit 0 ;;
    esac
done
exit 0
GIT
chmod 755 "$work/bin/git"
mkdir "$work/tree/.git"

# Two entries: the newest one's date counts (2021-06-01 08:00:00 UTC).
cat >"$work/tree/packaging/deb/changelog" <<'LOG'
vobrel-ffc-test (1.1.0) unstable; urgency=medium

  * Newer.

 -- Someone <someone@example.org>  Tue, 01 Jun 2021 10:00:00 +0200

vobrel-ffc-test (1.0.0) unstable; urgency=medium

  * Older.

 -- Someone <someone@example.org>  Fri, 01 Jan 2021 00:00:00 +0000
LOG
cat >"$work/epoch.cmake" <<CMAKE
include($src/packaging/source_date_epoch.cmake)
vobrel_source_date_epoch(\${tree} epoch)
message("epoch=\${epoch}")
CMAKE

failed=0
# check NAME WANT [VAR=VALUE...]: the epoch worked out with those variables.
check() {
    name=$1
    want=$2
    shift 2
    got=$(env -u SOURCE_DATE_EPOCH PATH="$work/bin:$PATH" TREE="$work/tree" "$@" \
        "$cmake" -Dtree="$work/tree" -P "$work/epoch.cmake" 2>&1)
    if [ "$got" != "epoch=$want" ]; then
        echo "$name: wanted epoch=$want, got:"
        echo "$got"
        failed=1
    else
        echo "ok: $name: $want"
    fi
}
check "SOURCE_DATE_EPOCH set" 1234567890 SOURCE_DATE_EPOCH=1234567890
check "SOURCE_DATE_EPOCH set to 0" 0 SOURCE_DATE_EPOCH=0
check "a checkout, git on PATH" 1622534400
rm -r "$work/tree/.git" "$work/bin/git"
check "a tree without git" 1622534400

# A changelog without a trailer line is an error that names the file.
printf 'vobrel-ffc-test (1.0.0) unstable; urgency=medium\n' >"$work/tree/packaging/deb/changelog"
if out=$("$cmake" -Dtree="$work/tree" -P "$work/epoch.cmake" 2>&1) ||
    ! printf '%s\n' "$out" | grep -q 'packaging/deb/changelog: no trailer line with a date'; then
    echo "a changelog without a date: wanted an error naming it, got:"
    echo "$out"
    failed=1
else
    echo "ok: a changelog without a date is an error"
fi
exit "$failed"
