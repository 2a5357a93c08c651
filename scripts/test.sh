#!/usr/bin/env bash
# Installs what is missing, checks the code style, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs clang-tidy, and runs every test against the real Secret Service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

echo "== style"
if git -C "$root" rev-parse >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t sources < <(find app macos tests bench fuzz -name '*.cpp' -o -name '*.h')
fi
clang-format --dry-run -Werror "${sources[@]}"

echo "== build"
build="$root/build-test"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON -DTORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

echo "== clang-tidy"
python3 scripts/tidy.py "$build" -j "$(nproc)"

echo "== tests"
state=$(mktemp -d /tmp/torvane-test.XXXXXX)
trap 'rm -rf "$state"' EXIT
TORVANE_REQUIRE_KEYCHAIN=1 QT_QPA_PLATFORM=offscreen \
    bash scripts/with-keyring.sh "$state" \
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
