#!/usr/bin/env bash
# The desktop entry through which the desktop hands opened files to the client passes
# desktop-file-validate.
# Usage: test_desktop_entry.sh <source root>
set -euo pipefail
entry="$(realpath "$1")/macos/Runner/torvane_desktop.desktop"
if ! command -v desktop-file-validate >/dev/null; then
    echo "FAIL: desktop-file-validate is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
desktop-file-validate "$entry"
echo "desktop entry valid"
