#!/usr/bin/env bash
# Starts the fake tenant server with demo data on loopback and the client against it, from a
# build that has torvane_desktop, fake_tenant_server and prepare_demo_client (scripts/run.sh
# builds them). The client's settings and keyring and the server's tokens live in the state
# folder, so that signing in once and starting again opens the signed-in screen; until then
# its login screen opens on the demo server (the product's own default address is unchanged).
# When the client ends, so does the server.
# A start while another one with the same state folder runs starts no server: it hands its
# files to the running client, as the client's own later starts do, and ends.
# Usage: start-demo.sh <build dir> <state dir> [file ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
state=$(realpath -m "$2")
shift 2
mkdir -p "$state"

client() {
    bash "$root/scripts/with-keyring.sh" "$state" "$build/macos/Runner/torvane_desktop" "$@"
}

# Held while this start runs; no program it starts inherits it.
exec {lock}>"$state/run.lock"
if ! flock -n "$lock"; then
    exec {lock}>&-
    # The running start's client takes the files; a hand-over needs no window.
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
        export QT_QPA_PLATFORM=offscreen
    fi
    client "$@"
    exit
fi

port="${TORVANE_DEMO_PORT:-8787}"
log="$state/server.log"
"$build/tests/fake_tenant_server" --port "$port" --tokens "$state/tokens.json" \
    >"$log" 2>&1 {lock}>&- &
server_pid=$!
xvfb_pid=""
trap 'kill $server_pid 2>/dev/null || true; [[ -n "$xvfb_pid" ]] && kill $xvfb_pid 2>/dev/null || true' EXIT
until grep -q "listening" "$log" 2>/dev/null; do
    if ! kill -0 "$server_pid" 2>/dev/null; then
        echo "the fake tenant server did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    Xvfb :77 -screen 0 1440x900x24 >/dev/null 2>&1 {lock}>&- &
    xvfb_pid=$!
    export DISPLAY=:77
    echo "no display found: the client runs on the virtual display :77"
fi

server_url="http://127.0.0.1:$port/torvane"
# Where the client keeps its settings (QSettings of "Torvane"/"torvane_desktop") under the HOME
# that with-keyring.sh gives it. Remembers the demo server unless an account is remembered, and
# selects the education demo teacher's grade unless a grade is stored.
"$build/tests/prepare_demo_client" "$state/home/.config/Torvane/torvane_desktop.conf" "$server_url"

cat <<INFO

  Fake tenant server: $server_url  (log: $log)
  Sign in with (the server address is already set):
    团队标识  star-mfg    账号  admin    密码  demo1234
  Also: star-mfg / lina / demo1234, and the education tenant bright-school / teacher / demo1234.
  Try the sales assistant (销售助理·小林) for a full reply, and the HR assistant (人事专员·小美)
  for an approval card.
  Files named after the command open in the previewer, e.g. (converted by LibreOffice):
    bash scripts/run.sh tests/support/demo/samples/销售周报.rtf tests/support/demo/samples/入职清单.md
  The same command while the client runs hands the files to it.

INFO
client "$@" {lock}>&-
