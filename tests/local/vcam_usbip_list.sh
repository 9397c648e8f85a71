#!/bin/sh
# The stock USB/IP client lists vcam's camera: busid 1-1, vendor 833c. Only
# in the whole suite, whose configure wants the usbip package.
vcam=$1
PATH=$PATH:/usr/sbin
if ! command -v usbip >/dev/null 2>&1; then
    echo "usbip is not installed (apt-get install usbip)"
    exit 1
fi
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT

# A port from this process's id; the next one if it is taken.
port=$((20000 + $$ % 20000))
tries=0
while :; do
    "$vcam" --listen "127.0.0.1:$port" 2>"$dir/err" &
    pid=$!
    # Wait for it to listen, or to give up on the port.
    n=0
    while [ $n -lt 50 ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        if usbip --tcp-port "$port" list -r 127.0.0.1 >"$dir/out" 2>&1; then
            break 2
        fi
        sleep 0.1
        n=$((n + 1))
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    tries=$((tries + 1))
    if [ $tries -ge 10 ]; then
        echo "vcam did not come up:"
        cat "$dir/err" "$dir/out" 2>/dev/null
        exit 1
    fi
    port=$((port + 1))
done

cat "$dir/out"
if ! grep -q '^ *1-1: .*(833c:0100)$' "$dir/out"; then
    echo "the camera is not in the list"
    exit 1
fi
if ! grep -q '(ff/00/00)' "$dir/out"; then
    echo "the vendor-class interface is not in the list"
    exit 1
fi
