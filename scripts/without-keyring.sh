#!/usr/bin/env bash
# Runs a command inside a private D-Bus session where no keyring is unlocked: the Secret Service
# starts on demand (gnome-keyring) but has no login keyring, as on a desktop that never set one
# up. TORVANE_REQUIRE_KEYCHAIN is dropped, so the credential store's tests skip here; they must
# not fail. Usage: without-keyring.sh <command...>
set -euo pipefail
state=$(mktemp -d /tmp/torvane-no-keyring.XXXXXX)
trap 'rm -rf "$state"' EXIT
mkdir -p "$state/home" "$state/runtime"
chmod 700 "$state/runtime"
status=0
env -u TORVANE_REQUIRE_KEYCHAIN -u DISPLAY -u WAYLAND_DISPLAY HOME="$state/home" \
    XDG_RUNTIME_DIR="$state/runtime" XDG_DATA_HOME="$state/home/.local/share" \
    XDG_CONFIG_HOME="$state/home/.config" dbus-run-session -- "$@" || status=$?
exit "$status"
