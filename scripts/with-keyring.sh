#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring, so that the
# credential store is the real Secret Service. Usage: with-keyring.sh <state-dir> <command...>
# The state dir holds HOME and the keyring; reusing it keeps stored secrets between runs.
set -euo pipefail
state=$(realpath -m "$1"); shift
mkdir -p "$state/home" "$state/runtime"
chmod 700 "$state/runtime"
export HOME="$state/home" XDG_RUNTIME_DIR="$state/runtime"
export XDG_DATA_HOME="$state/home/.local/share" XDG_CONFIG_HOME="$state/home/.config"
export TORVANE_KEYRING_PASSWORD="${TORVANE_KEYRING_PASSWORD:-torvane-dev}"
exec dbus-run-session -- bash -c '
    echo -n "$TORVANE_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock >/dev/null
    echo -n "$TORVANE_KEYRING_PASSWORD" | gnome-keyring-daemon --start --components=secrets >/dev/null
    exec "$@"' keyring "$@"
