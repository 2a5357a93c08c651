#!/usr/bin/env bash
# Renders screens of the client to PNG files in shots/ (offscreen, no display needed).
# Usage: scripts/screenshot.sh [screen ...]   (default: login login-error server-dialog workbench reply
#        reply-cut sidebar top-menu profile edu-reply edu-exam edu-dashboard preview-document
#        preview-engine preview-image preview-text preview-photo preview-protected approvals tasks
#        inbox intel intel-detail intel-failed login-update workbench-update analyst feedback
#        reception)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
build="$root/build-run"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target torvane_screenshot
mkdir -p shots
screens=("$@")
[[ ${#screens[@]} -gt 0 ]] || screens=(login login-error server-dialog workbench reply reply-cut sidebar
    top-menu profile edu-reply edu-exam edu-dashboard preview-document preview-engine preview-image
    preview-text preview-photo preview-protected approvals tasks inbox intel intel-detail intel-failed
    login-update workbench-update analyst feedback reception)
for s in "${screens[@]}"; do
    QT_QPA_PLATFORM=offscreen "$build/tests/torvane_screenshot" "$s" "shots/$s.png"
done
