#!/bin/sh
# packaging/check_reproducible.sh on a small tree whose "build" is a stub
# command: the same bytes pass and say so; other bytes fail after diffoscope's
# report (a stand-in diffoscope on PATH), without the "same bytes" line; a
# failed second build fails and says so.
# Usage: check_reproducible.sh SCRIPT WORKDIR
set -u
script=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tree/out" "$work/bin"
chmod 755 "$work" "$work/tree"
printf 'A\n' >"$work/tree/out/file"
cat >"$work/bin/diffoscope" <<'STUB'
#!/bin/sh
echo "diffoscope report: $*"
exit 1
STUB
chmod 755 "$work/bin/diffoscope"

failed=0
# case NAME STATUS WANT_LINE UNWANTED_LINE BUILD: the script's status and output
# for a second build that runs BUILD (sh -c) in the copy.
case_() {
    name=$1 want_status=$2 want=$3 unwanted=$4 build=$5
    out=$(cd "$work/tree" && PATH="$work/bin:$PATH" sh "$script" out/file sh -c "$build" 2>&1)
    status=$?
    if [ "$status" != "$want_status" ] || ! printf '%s\n' "$out" | grep -q -- "$want" ||
        { [ -n "$unwanted" ] && printf '%s\n' "$out" | grep -q -- "$unwanted"; }; then
        but=""
        [ -z "$unwanted" ] || but=", none with '$unwanted'"
        echo "$name: wanted status $want_status and a line with '$want'$but; got status $status:"
        printf '%s\n' "$out"
        failed=1
    else
        echo "ok: $name (status $status)"
    fi
}
case_ "the same bytes" 0 'out/file: the same bytes from a second build' 'diffoscope' \
    "printf 'A\\n' >out/file"
case_ "other bytes" 1 '^diffoscope report: --no-progress out/file /tmp/.*/out/file$' 'the same bytes' \
    "printf 'B\\n' >out/file"
case_ "a failed second build" 1 'the second build of out/file failed' 'the same bytes' \
    "echo compiler says no; exit 3"
exit "$failed"
