#!/usr/bin/env bash
# Builds the client, starts the fake tenant server with demo data on loopback, and starts the
# client against it. The client's settings and keyring live in .run/ so that signing in once
# and starting again opens the signed-in screen; until then its login screen opens on the demo
# server (the product's own default address is unchanged).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

build="$root/build-run"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target torvane_desktop fake_tenant_server prepare_demo_client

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

server_url="http://127.0.0.1:$port/torvane"
# Where the client keeps its settings (QSettings of "Torvane"/"torvane_desktop") under the HOME
# that with-keyring.sh gives it. Remembers the demo server unless an account is remembered, and
# selects the education demo teacher's grade unless a grade is stored.
"$build/tests/prepare_demo_client" "$root/.run/home/.config/Torvane/torvane_desktop.conf" "$server_url"

cat <<INFO

  Fake tenant server: $server_url  (log: .run-server.log)
  Sign in with (the server address is already set):
    团队标识  star-mfg    账号  admin    密码  demo1234
  Also: star-mfg / lina / demo1234, and the education tenant bright-school / teacher / demo1234.
  Try the sales assistant (销售助理·小林) for a full reply, and the HR assistant (人事专员·小美)
  for an approval card.
  Files named after the command open in the previewer, e.g. (converted by LibreOffice):
    bash scripts/run.sh tests/support/demo/samples/销售周报.rtf tests/support/demo/samples/入职清单.md

INFO
bash scripts/with-keyring.sh "$root/.run" "$build/macos/Runner/torvane_desktop" "$@"
