#!/usr/bin/env bash
# Renders screens of the client to PNG files in shots/ (offscreen, no display needed).
# Usage: scripts/screenshot.sh [--size WxH] [screen ...]
#   (default: every screen that `torvane_screenshot --list` names, in a 1280x820 window)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
size=()
if [[ ${1:-} == --size ]]; then
    size=(--size "$2")
    shift 2
fi
bash scripts/install-deps.sh
build="$root/build-run"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target torvane_screenshot
mkdir -p shots
screens=("$@")
[[ ${#screens[@]} -gt 0 ]] || mapfile -t screens < <(QT_QPA_PLATFORM=offscreen "$build/tests/torvane_screenshot" --list)
for s in "${screens[@]}"; do
    QT_QPA_PLATFORM=offscreen "$build/tests/torvane_screenshot" "${size[@]}" "$s" "shots/$s.png"
done
