#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and any further
# packages named as arguments (a test stage's own tools). Does nothing when everything
# is present already.
set -euo pipefail
pkgs=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev libqt6webenginecore6-bin
  hunspell-en-us hunspell-ru
  libqt6svg6 qt6-image-formats-plugins
  libxcb1-dev libcurl4-openssl-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  libsodium-dev
  python3 openssl libnss3-tools ca-certificates curl dbus
  xvfb xauth dbus-x11 dunst trayer openbox xclip xdotool x11-utils imagemagick librsvg2-bin
  tesseract-ocr tesseract-ocr-eng poppler-utils tinyproxy
  fontconfig libfontconfig-dev fonts-liberation2
  binutils-mingw-w64-x86-64 g++-mingw-w64-x86-64
  "$@"
)
# Real web applications that the UI tests run as the start address (tests/ui/real_apps.py):
# a notebook server, and a wiki on PHP's built-in server (apache2-bin comes along, with no
# service). Only where the whole UI suite runs: the Debian 13 root runs a pattern without them.
if [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
  pkgs+=(jupyter-notebook dokuwiki php-cli)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
