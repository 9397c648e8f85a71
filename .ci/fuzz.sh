#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and runs each one for a bounded time
# from its checked-in seeds; any crash, sanitizer report or model mismatch
# fails. The targets run side by side, each for FUZZ_SECONDS (60 unless
# set), so that the fuzz run takes that long on any number of cores.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
apt-get install -y $(sh .ci/packages build fuzz)

# The checked-in seeds are exactly what their generators write.
for generator in fuzz/make_*_seeds.py; do
    name="${generator#fuzz/make_}"
    name="${name%_seeds.py}"
    fresh="build-fuzz/fresh-seeds/$name"
    rm -rf "$fresh"
    mkdir -p "$fresh"
    python3 "$generator" "$fresh"
    diff -r "$fresh" "fuzz/seeds/$name" || {
        echo "fuzz/seeds/$name differs from what $generator writes"
        exit 1
    }
done

cmake --preset fuzz
cmake --build --preset fuzz

mapfile -t targets < build-fuzz/fuzz/targets.txt
each="${FUZZ_SECONDS:-60}"
pids=()
for target in "${targets[@]}"; do
    [ -n "$target" ] || continue
    seeds="fuzz/seeds/${target%_fuzz}"
    corpus="build-fuzz/corpus/${target%_fuzz}"
    artifacts="build-fuzz/artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    echo "== $target: ${each}s from $seeds"
    # New inputs go to the build's corpus; the checked-in seeds stay as they
    # are. Each target's output goes to its log: its figures are printed
    # when it ends, and its last lines if it failed.
    "build-fuzz/fuzz/$target" -max_total_time="$each" -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$corpus" "$seeds" >"build-fuzz/$target.log" 2>&1 &
    pids+=("$target:$!")
done
failed=0
for entry in "${pids[@]}"; do
    target="${entry%%:*}"
    log="build-fuzz/$target.log"
    rc=0
    wait "${entry#*:}" || rc=$?
    # The figures of the run; the whole output stays in its log.
    # (A target that died at once printed none of them: no grep hit is no error.)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$({ grep -E '^#[0-9]+' "$log" || true; } | tail -n 1 |
        sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1, ft \2/p')
    corpus=$(find "build-fuzz/corpus/${target%_fuzz}" -type f | wc -l)
    findings=$(find "build-fuzz/artifacts/$target" -type f | wc -l)
    echo "== $target: ${execs:-?} executions, coverage ${cov:-?}, corpus of $corpus inputs," \
        "$findings findings (the whole output: $log)"
    if [ "$rc" -ne 0 ]; then
        echo "== $target: FAILED (status $rc); the end of its output:"
        tail -n 60 "$log"
        ls -l "build-fuzz/artifacts/$target"
        failed=1
    fi
done
exit "$failed"
