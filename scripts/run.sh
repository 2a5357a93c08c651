#!/usr/bin/env bash
# Builds the client and the demo programs, then starts the fake tenant server with demo data on
# loopback and the client against it (scripts/start-demo.sh), their state in .run/. While a
# start runs, another one builds nothing and hands its files to the running client.
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's parallel jobs (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build="$root/build-run"
state="$root/.run"
mkdir -p "$state"

if flock -n "$state/run.lock" true; then
    # Two starts at once build one after the other, not both in the same folder.
    exec {building}>"$state/build.lock"
    flock "$building"
    bash scripts/install-deps.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    jobs=()
    [[ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]] || jobs=(-j "$(nproc)")
    cmake --build "$build" "${jobs[@]}" --target torvane_desktop fake_tenant_server \
        prepare_demo_client
    exec {building}>&-
fi
exec bash scripts/start-demo.sh "$build" "$state" "$@"
