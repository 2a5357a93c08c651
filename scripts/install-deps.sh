#!/usr/bin/env bash
# Installs the Debian packages the client, its tests and its tools need. Idempotent; prints
# nothing and calls no apt-get when everything is already there. Names are real packages, never
# virtual ones (those never show as installed, so every run would install again).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format clang-tidy python3 git
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-pdf-dev qt6-image-formats-plugins
    qcoro-qt6-dev libcurl4-openssl-dev nlohmann-json3-dev qtkeychain-qt6-dev
    libmd4c-dev libquazip1-qt6-dev libgl-dev libwebp-dev libpng-dev
    fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core fonts-noto-mono fontconfig
    libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
    dbus dbus-bin dbus-daemon gnome-keyring openssl xvfb desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
