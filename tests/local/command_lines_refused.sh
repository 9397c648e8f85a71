#!/bin/sh
# The stand-in cameras on command lines that must be refused: each says one
# line (a bad command line then its usage) and exits with status 2 before
# anything is created, truncated or written; each refuses the other tools'
# options (the exact reasons are the unit tests'); and each answers --help
# with its usage alone and status 0. The tools are every registered
# transport's program; what each takes is read from its usage.
# usage: command_lines_refused.sh VERSION TOOL...
version=$1
shift
tools=$*
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
echo data >file
echo 'earlier log' >old.log
cp old.log want.log
# What another user may have put at a log's or ready file's name.
ln -s old.log link.log
ln -s nothing dangling
mkfifo fifo
files=$(ls -A | tr '\n' ' ')
failed=0

# The usage text a tool prints after a bad command line's line.
usage() {
    "$1" --frobnicate 2>&1 | tail -n +2
}

# The options a tool's usage names, one a line (not --help or --version).
options_of() {
    usage "$1" | grep -o -e '--[a-z-]*' | grep -v -x -e --help -e --version | sort -u
}

# A value an option of that value's name takes: OPTION VALUE_NAME.
sample() {
    case $1 in
    HOST:PORT) echo 127.0.0.1:3240 ;;
    DIR) echo /dev/gadget ;;
    PATH) echo cam.sock ;;
    FILE) echo new.log ;;
    *) echo 2 ;;
    esac
}

# The options a tool cannot start without (shown without brackets in the
# first line of its usage), with sample values: words for set --.
needed() {
    usage "$1" | head -n 1 | sed 's/\[[^]]*\]//g' | tr ' ' '\n' | grep -e '^--' |
        while read -r option; do
            value=$(usage "$1" | grep -o -e "$option [A-Z:]*" | head -n 1 | cut -d' ' -f2)
            printf '%s %s\n' "$option" "$(sample "$value")"
        done
}

# run TOOL ARGS...: its standard error, then "status=N"; bounded, so that a
# start that should have been refused but serves instead fails the case.
run() {
    timeout 10 "$@" 2>&1 >/dev/null
    echo "status=$?"
}

# The folder holds what it held before the case, and old.log is unchanged.
untouched() {
    listing=$(ls -A | tr '\n' ' ')
    if [ "$listing" != "$files" ] || ! cmp -s old.log want.log; then
        printf '%s: files changed: the folder holds "%s"\n' "$1" "$listing"
        failed=1
    fi
}

# compare WHAT GOT WANT
compare() {
    if [ "$2" != "$3" ]; then
        printf '%s: got:\n%s\nwanted:\n%s\n' "$1" "$2" "$3"
        failed=1
    fi
}

# A bad command line, LINE after "TOOL: ": the line, the usage, status 2.
# case_usage LINE ARGS...
case_usage() {
    line=$1
    shift
    for tool in $tools; do
        name=$(basename "$tool")
        got=$(run "$tool" "$@")
        want=$(printf '%s: %s\n%s\nstatus=2' "$name" "$line" "$(usage "$tool")")
        compare "$name $*" "$got" "$want"
        untouched "$name $*"
    done
}

case_usage "--log wants a file" --log ""
case_usage "--ready wants a file" --ready=
case_usage "--log is given twice" --log a.log --log b.log
case_usage "--ready is given twice" --ready r --rate 3 --ready r
case_usage "--rate is given twice" --rate 5 --rat=6
case_usage "--no-interface is given twice" --no-interface --no-i
case_usage "--log wants a file, not the option --no-interface" --log --no-interface
case_usage "--ready wants a file, not the option --" --ready -- x
case_usage "--disconnect-at wants K, not the option --log" --disconnect-at --log old.log

# A file the camera can never write, or must not (a link, a FIFO, a device,
# a kernel file system, the log and ready file one file), refused at start
# with one line and status 2, before the transport looks at its own
# arguments, without blocking (a tool that needs an option to start, as
# usbredir_camera its socket, is given it: a free path, which must not
# appear).
# case_start LINE ARGS...
case_start() {
    line=$1
    shift
    for tool in $tools; do
        name=$(basename "$tool")
        # shellcheck disable=SC2046 # the words of the needed options
        got=$(run "$tool" $(needed "$tool") "$@")
        compare "$name $*" "$got" "$(printf '%s: %s\nstatus=2' "$name" "$line")"
        untouched "$name $*"
    done
}

long=$(printf '%300s' '' | tr ' ' n)
while IFS='|' read -r line log ready; do
    set --
    [ -z "$log" ] || set -- --log "$log"
    [ -z "$ready" ] || set -- "$@" --ready "$ready"
    case_start "$line" "$@"
done <<EOF
cannot write "/dev/full": not a regular file, a terminal or a FIFO|/dev/full|
cannot write "missing/cam.log": No such file or directory|missing/cam.log|
cannot write ".": Is a directory|.|
cannot write "file/cam.log": Not a directory|file/cam.log|
cannot create "missing/ready": No such file or directory||missing/ready
cannot create "./": Is a directory||./
cannot create "file/ready": Not a directory||file/ready
cannot create "missing/ready": No such file or directory|old.log|missing/ready
cannot write "link.log": it is a symbolic link|link.log|
cannot write "dangling": it is a symbolic link|dangling|
cannot create "link.log": it is a symbolic link||link.log
cannot create "dangling": it is a symbolic link||dangling
cannot write "fifo": a FIFO no one reads|fifo|
cannot create "fifo": not a regular file||fifo
cannot write "/proc/cam.log": it is on proc, which holds no files of a tool's|/proc/cam.log|
cannot create "/proc/ready": it is on proc, which holds no files of a tool's||/proc/ready
cannot create "/sys/ready": it is on sysfs, which holds no files of a tool's||/sys/ready
cannot create "$long": File name too long||$long
cannot write "$long/cam.log": File name too long|$long/cam.log|
--log "old.log" and --ready "./old.log" are one file|old.log|./old.log
--log "new.log" and --ready "new.log" are one file|new.log|new.log
EOF
# A newline in a name is shown as \n: it cannot begin a line of its own.
case_start 'cannot write "missing\nvcam: x/cam.log": No such file or directory' \
    --log "$(printf 'missing\nvcam: x/cam.log')"

# --help or -h, whatever else is on the line: exactly the usage on standard
# output (the bytes printed after a bad command line's line), nothing on
# standard error, status 0, nothing created (not the log, the ready file or
# usbredir_camera's socket). case_help ARGS...
outs=$(mktemp -d)
trap 'rm -rf "$work" "$outs"' EXIT
case_help() {
    for tool in $tools; do
        name=$(basename "$tool")
        "$tool" --frobnicate 2>&1 | tail -n +2 >"$outs/want"
        timeout 10 "$tool" "$@" >"$outs/out" 2>"$outs/err"
        status=$?
        if [ "$status" != 0 ] || [ -s "$outs/err" ] || ! cmp -s "$outs/out" "$outs/want"; then
            printf '%s %s: status %s, standard output:\n%s\nstandard error:\n%s\n' \
                "$name" "$*" "$status" "$(cat "$outs/out")" "$(cat "$outs/err")"
            failed=1
        fi
        untouched "$name $*"
    done
}

case_help --help
case_help -h
case_help --log new.log --ready ready --socket cam.sock --help
case_help --log old.log --rate fast --frobnicate extra -h
case_help --log /dev/full --ready missing/ready --help
case_help --log --help

# --version the same way: the package's version alone on standard output.
for tool in $tools; do
    name=$(basename "$tool")
    for args in "--version" "--log new.log --rate fast --version --help"; do
        # shellcheck disable=SC2086 # the words of args
        got=$(timeout 10 "$tool" $args 2>&1; echo "status=$?")
        compare "$name $args" "$got" "$(printf '%s (vobrel-stand-in-cameras) %s\nstatus=0' "$name" "$version")"
        untouched "$name $args"
    done
done

# Every option that only some tools have: each tool whose usage names it
# takes it (the command line goes on to the unknown option after it), every
# other tool refuses it.
all_options=$(for tool in $tools; do options_of "$tool"; done | sort -u)
for option in $all_options; do
    value=
    for tool in $tools; do
        value=$(usage "$tool" | grep -o -e "$option [A-Z:]*" | head -n 1 | cut -d' ' -f2)
        [ -z "$value" ] || break
    done
    for tool in $tools; do
        name=$(basename "$tool")
        if [ -n "$value" ]; then
            set -- "$option" "$(sample "$value")"
        else
            set -- "$option"
        fi
        got=$(run "$tool" "$@" --frobnicate | head -n 1)
        if options_of "$tool" | grep -q -x -e "$option"; then
            want="$name: unknown or incomplete option --frobnicate"
        else
            want="$name: $option is "
            got=$(printf '%s' "$got" | cut -c "1-${#want}")
        fi
        compare "$name $*" "$got" "$want"
        untouched "$name $*"
    done
done
exit $failed
