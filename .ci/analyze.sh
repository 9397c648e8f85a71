#!/usr/bin/env bash
# Static analysis of every .cpp under src/ and stand_in/: clang-tidy with the
# checks in .clang-tidy and cppcheck, both from the compile commands of a
# build, so each file is analysed with the flags it is built with. Any
# finding fails, and so does a source file that the build does not compile.
# Prints the findings, or one line for each tool saying that there are none.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
apt-get install -y $(sh .ci/packages build analyze)

build=build-analyze
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVOBREL_STAND_INS=ON
cmake --build "$build"

mapfile -t files < <(find src stand_in -type f -name '*.cpp' | LC_ALL=C sort)
missing=0
for f in "${files[@]}"; do
    if ! grep -qF "\"file\": \"$PWD/$f\"" "$build/compile_commands.json"; then
        echo "not compiled by the build, so not analysed: $f"
        missing=1
    fi
done
[ "$missing" -eq 0 ]

# Each file's output apart, shown in order. clang-tidy counts, file by file,
# the warnings that it found and suppressed in code outside the project
# ("46955 warnings generated."): not findings, so those lines are left out.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
tidy=0
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -I{} sh -c \
    'clang-tidy -p "$0" --quiet "$1" >"$2/$(printf %s "$1" | tr / _).log" 2>&1' "$build" {} "$logs" ||
    tidy=$?
cat "$logs"/*.log | grep -Ev '^[0-9]+ warnings? generated\.$' || true
if [ "$tidy" -ne 0 ]; then
    echo "== clang-tidy: findings above"
    exit 1
fi
echo "== clang-tidy: no findings in ${#files[@]} files"

cppcheck --project="$build/compile_commands.json" --std=c++17 \
    --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 --quiet
echo "== cppcheck: no findings"
