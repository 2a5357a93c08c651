#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
# Usage: scripts/fuzz.sh <target> [seconds] [extra libFuzzer flags]   e.g. scripts/fuzz.sh fuzz_sse 300
# Without a target it lists them. Findings (crash-*, leak-*) land in fuzz/findings/. Builds with
# FUZZ_JOBS parallel jobs (default 2: the machine is shared).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
if ! command -v clang++-14 >/dev/null && ! command -v clang++ >/dev/null; then
    apt-get install -y -qq clang-14 libclang-rt-14-dev >/dev/null
fi
cxx=$(command -v clang++-14 || command -v clang++)
build="$root/build-fuzz"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
    -DTORVANE_BUILD_FUZZ=ON -DTORVANE_BUILD_TESTS=OFF >/dev/null
if [[ $# -eq 0 ]]; then
    ls "$root"/fuzz/fuzz_*.cpp | xargs -n1 basename | sed 's/\.cpp$//'
    exit 0
fi
target=$1; seconds=${2:-60}; shift $(( $# >= 2 ? 2 : 1 ))
cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target "$target"
mkdir -p "$root/fuzz/findings" "$build/corpus/$target"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$root/fuzz/lsan_suppressions.txt" \
    "$build/fuzz/$target" -max_total_time="$seconds" \
    -artifact_prefix="$root/fuzz/findings/" "$build/corpus/$target" "$@"
