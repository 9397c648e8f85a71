#!/bin/sh
# The example systemd units (stand_in/doc/*.service) as systemd reads them:
# no key it does not know or value it cannot parse (systemd-analyze verify,
# where this machine lacks only the programs they start), an exposure of
# at most 0.2 in `systemd-analyze security --offline` (the camera as a user
# of its own, in a sandbox), no restart after a wrong invocation (status 2),
# and the last run's log kept when the unit starts again: the unit's own
# lines that move it aside, run twice in a folder of their own. Skips (77)
# without systemd-analyze (package systemd).
# usage: example_units_checked.sh FOLDER
folder=$1
command -v systemd-analyze >/dev/null || {
    echo "systemd-analyze is missing (package systemd): skipped"
    exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
    printf '%s: %s\n' "$unit" "$1"
    failed=1
}

# The unit's values of KEY, one a line.
values() {
    sed -n "s/^$1=//p" "$2"
}

for path in "$folder"/*.service; do
    unit=$(basename "$path")
    said=$(systemd-analyze verify --man=no "$path" 2>&1 | grep -v ': Command .* is not executable: ')
    [ -z "$said" ] || fail "systemd-analyze verify says:
$said"
    if ! systemd-analyze security --offline=true --threshold=2 "$path" >"$work/security" 2>&1; then
        fail "exposure over 0.2: $(tail -n 1 "$work/security")
$(grep '✗' "$work/security")"
    fi
    values RestartPreventExitStatus "$path" | grep -qw 2 ||
        fail "restarts after a wrong invocation: no RestartPreventExitStatus=2"

    # The log named by ExecStart, in a folder of the unit's LogsDirectory.
    log=$(values ExecStart "$path" | sed -n 's/.*--log \([^ ]*\).*/\1/p')
    logs=/var/log/$(values LogsDirectory "$path")
    case $log in
    "$logs"/*) ;;
    *)
        fail "the log $log is not in its LogsDirectory $logs"
        continue
        ;;
    esac
    # Its ExecStartPre lines as the camera's user runs them (not '+'), with
    # systemd's escapes undone and the folder moved here; then as the camera
    # does, a new log.
    values ExecStartPre "$path" | grep -v '^[-@:!]*+' | sed 's/^[-@:!]*//; s/\$\$/$/g; s/%%/%/g' |
        sed "s|$logs|$work/logs|g" >"$work/pre"
    mkdir "$work/logs"
    for run in first second third; do
        while IFS= read -r line; do
            sh -c "$line" || fail "ExecStartPre failed: $line"
        done <"$work/pre"
        [ ! -e "$work/logs/${log##*/}" ] || fail "the $run start leaves the log where the camera writes"
        echo "the $run run" >"$work/logs/${log##*/}"
    done
    kept=$(cat "$work/logs/${log##*/}.1" 2>/dev/null)
    [ "$kept" = "the second run" ] || fail "the last run's log is not kept: ${log##*/}.1 holds '$kept'"
    rm -rf "$work/logs"
done
exit $failed
