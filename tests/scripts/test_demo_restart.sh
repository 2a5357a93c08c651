#!/usr/bin/env bash
# scripts/start-demo.sh, as scripts/run.sh starts it, on the test build: after one sign-in and a
# Ctrl-C that ends the client and the server, the next start opens the signed-in workbench; a
# start while one runs hands its file to the running client and leaves the server alone.
# Usage: test_demo_restart.sh <source root> <build dir>
set -euo pipefail
source_root=$(realpath "$1")
build=$(realpath "$2")
work=$(mktemp -d)
state="$work/run"
started=()
cleanup() {
    for group in "${started[@]}"; do
        kill -KILL -- "-$group" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export TORVANE_DEMO_PORT=$port QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
export QT_LOGGING_RULES="torvane.preview.debug=true" QT_MESSAGE_PATTERN="%{category}|%{message}"
export ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$source_root/tests/lsan_suppressions.txt"
log="$state/server.log"
limit=300 # seconds: the sanitizer build's client on a busy machine

# Starts a run as a terminal starts run.sh: in a process group of its own, where Ctrl-C is
# not ignored (as it is for a script's background commands); sets $group.
start() {
    local name=$1
    shift
    python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash"] + sys.argv[1:])' "$source_root/scripts/start-demo.sh" "$build" "$state" "$@" \
        >"$work/$name.out" 2>&1 </dev/null &
    group=$!
    started+=("$group")
}
# Waits until the command succeeds; false after $limit seconds.
within_limit() {
    local waited=0
    until "$@"; do
        ((waited++ < limit * 10)) || return 1
        sleep 0.1
    done
}
client_listens() { [[ -S "$state/runtime/torvane_desktop.socket" ]]; }
server_answers() { (: >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
server_gone() { ! server_answers; }
# The client's process in the run's group.
client_in() {
    local stat pid comm group
    for stat in /proc/[0-9]*/stat; do
        read -r pid comm _ _ group _ 2>/dev/null <"$stat" || continue
        if [[ $comm == "(torvane_desktop)" && $group == "$1" ]]; then
            echo "$pid"
        fi
    done
}
logged() { grep -q -- "$1" "$log" 2>/dev/null; }
# Waits for the run to end, and its server with it.
ended() {
    within_limit eval "! kill -0 $1 2>/dev/null" || fail "$2: the run did not end"
    within_limit server_gone || fail "$2: the server still answers after the run ended"
}

# The first start: the login screen, on the demo server.
start first
first=$group
within_limit client_listens || fail "first start: no client: $(cat "$work/first.out")"
logged "GET /torvane/api/chat/sessions" && fail "first start: a workbench opened without a sign-in"
# The sign-in the login screen makes (the token into the state folder's keyring).
bash "$source_root/scripts/with-keyring.sh" "$state" "$build/tests/sign_in_demo_client" \
    "$state/home/.config/Torvane/torvane_desktop.conf" star-mfg lina demo1234 >"$work/sign-in.out" 2>&1 ||
    fail "sign-in: $(cat "$work/sign-in.out")"
# Ctrl-C in the terminal: the whole group gets SIGINT.
kill -INT -- "-$first"
ended "$first" "first start, Ctrl-C"

# The second start restores the session: its profile is read, and the workbench lists its
# conversations.
start second
second=$group
within_limit logged "GET /torvane/api/chat/sessions -> 200" ||
    fail "second start: no signed-in workbench; server: $(cat "$log"); client: $(cat "$work/second.out")"
logged "GET /torvane/api/auth/me -> 200" || fail "second start: the kept session was refused: $(cat "$log")"
logged "GET /torvane/api/auth/me -> 401" && fail "second start: a profile read was refused: $(cat "$log")"

# A start while it runs: the file goes to the running client; the server's log goes on.
before=$(wc -l <"$log")
file="$work/笔记 a.md"
echo "# 笔记" >"$file"
if ! timeout "$limit" bash "$source_root/scripts/start-demo.sh" "$build" "$state" "$file" \
    >"$work/third.out" 2>&1; then
    fail "a start while one runs: $(cat "$work/third.out")"
fi
within_limit grep -qF "torvane.preview|previewing $file" "$work/second.out" ||
    fail "the running client did not open the handed file: $(cat "$work/second.out")"
[[ $(grep -c "listening" "$log") -eq 1 && $(wc -l <"$log") -ge $before ]] ||
    fail "a start while one runs touched the server's log: $(cat "$log")"
server_answers || fail "a start while one runs ended the server"
# The client ends, as when its window is closed; the run ends its server.
client=$(client_in "$second")
if [[ -n "$client" ]]; then
    kill -TERM "$client"
else
    fail "second start: its client is gone"
fi
ended "$second" "second start, client ended"

if [[ $failures -gt 0 ]]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "demo restart: signed in again after the restart; a later start handed its file over"
