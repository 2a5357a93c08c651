#!/usr/bin/env bash
# The workbench soak (bench/bench_soak.cpp), run by hand: the Release build for the resident
# memory figures and, side by side, the sanitizer build for LeakSanitizer's verdict at its exit.
# Both run offscreen for the same time against a fake server of their own.
#   scripts/soak.sh [minutes=30] [release build=build-release] [sanitizer build=build-test]
# Build bench_soak in both first (configure with -DTORVANE_BUILD_BENCH=ON). The logs go to
# soak-release.log and soak-sanitizer.log in the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
release=${2:-$root/build-release}
sanitizer=${3:-$root/build-test}
for build in "$release" "$sanitizer"; do
    [[ -x $build/bench/bench_soak ]] || { echo "no $build/bench/bench_soak: build it first" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen
QT_LOGGING_RULES='*.debug=false' "$release/bench/bench_soak" "$minutes" >soak-release.log 2>&1 &
release_pid=$!
ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS="suppressions=$root/tests/lsan_suppressions.txt" \
    "$sanitizer/bench/bench_soak" "$minutes" >soak-sanitizer.log 2>&1 &
sanitizer_pid=$!
release_rc=0
sanitizer_rc=0
wait "$release_pid" || release_rc=$?
wait "$sanitizer_pid" || sanitizer_rc=$?
echo "== release (exit $release_rc)"
grep -E '^(slope|resident)' soak-release.log || tail -5 soak-release.log
echo "== sanitizer (exit $sanitizer_rc)"
if grep -q 'LeakSanitizer' soak-sanitizer.log; then
    grep -A3 'LeakSanitizer' soak-sanitizer.log
elif grep -q 'ERROR: AddressSanitizer' soak-sanitizer.log; then
    grep -A5 'ERROR: AddressSanitizer' soak-sanitizer.log
else
    echo "LeakSanitizer: no leaks reported"
fi
[[ $release_rc == 0 && $sanitizer_rc == 0 ]]
