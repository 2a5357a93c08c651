#!/usr/bin/env bash
# Builds the client, starts the fake tenant server with demo data on loopback, and starts the
# client against it. The client's settings and keyring live in .run/ so that signing in once
# and starting again opens the signed-in screen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

build="$root/build-run"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target torvane_desktop fake_tenant_server

port="${TORVANE_DEMO_PORT:-8787}"
"$build/tests/fake_tenant_server" --port "$port" >"$root/.run-server.log" 2>&1 &
server_pid=$!
xvfb_pid=""
trap 'kill $server_pid 2>/dev/null || true; [[ -n "$xvfb_pid" ]] && kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    grep -q "listening" "$root/.run-server.log" 2>/dev/null && break
    sleep 0.1
done

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    Xvfb :77 -screen 0 1440x900x24 >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:77
    echo "no display found: the client runs on the virtual display :77"
fi

cat <<INFO

  Fake tenant server: http://127.0.0.1:$port/torvane  (log: .run-server.log)
  Sign in: click ⚙ (top right), enter the server address and save, then sign in.
    服务器地址  http://127.0.0.1:$port/torvane
    团队标识    star-mfg        账号  admin   密码  demo1234
    (also: star-mfg / lina / demo1234, and the education tenant bright-school / teacher / demo1234)

INFO
bash scripts/with-keyring.sh "$root/.run" "$build/macos/Runner/torvane_desktop" "$@"
