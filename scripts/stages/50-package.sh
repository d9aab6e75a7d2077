#!/usr/bin/env bash
# The Debian package: its desktop entry and AppStream data validate, lintian finds no
# error, apt can resolve its dependencies, and the program unpacked into a scratch root
# (a prefix other than the one it was built for) runs against the demo page under a
# virtual desktop with its icons found. The package is built for a start address on a
# loopback port, so it is removed again at the end: build it for users with
# scripts/package.sh. KVX_PACKAGE_BUILD_DIR is its build folder; with KVX_PACKAGE_INSTALL=1
# (a root of the stage's own, as the Debian 13 stage's) apt installs it and the installed
# program is started (a screenshot of it kept in KVX_PACKAGE_SCREENSHOT, when set), then it
# is purged again.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/steps.sh
bash scripts/install-deps.sh desktop-file-utils appstream lintian dpkg-dev file
build=${KVX_PACKAGE_BUILD_DIR:-build-package}
export KVX_PACKAGE_BUILD_DIR=$build
# The component id is the desktop file's name, "kvx", which AppStream would rather see in
# reverse-DNS form; that advice is the one finding let through.
appstream_ok=(--no-net --override=cid-desktopapp-is-not-rdns=info)

desktop-file-validate packaging/linux/kvx.desktop
appstreamcli validate "${appstream_ok[@]}" packaging/linux/kvx.metainfo.xml

free_port() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
PY
}
# A fixed port keeps the build folder's start address, and so its objects, from run to run.
port=$(free_port "${KVX_PACKAGE_CHECK_PORT:-18766}")

root=$(mktemp -d)
cleanup() {
  rm -rf "$root"
  rm -f "$build"/kvx_*.deb
  if [ "${KVX_PACKAGE_INSTALL:-0}" = 1 ]; then
    dpkg --purge kvx >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

KVX_START_URL="http://127.0.0.1:${port}/kvx" bash scripts/package.sh -DCMAKE_UNITY_BUILD=ON
deb=$(realpath "$(ls "$build"/kvx_*_amd64.deb)")
echo "== lintian $(basename "$deb")"
lintian --fail-on error --display-info "$deb"
quiet "$build/apt-simulate.log" apt-get install --simulate --no-install-recommends "$deb"
echo "apt-get resolves the dependencies: $(dpkg-deb -f "$deb" Depends)"

dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/kvx.desktop"
appstreamcli validate-tree "${appstream_ok[@]}" "$root/usr"
for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256; do
  file -b "$root/usr/share/icons/hicolor/$size/apps/kvx.png" | grep -q "PNG image data, ${size/x/ x }," ||
    { echo "icon $size is missing or of the wrong size" >&2; exit 1; }
done
python3 tests/package/check_installed.py "$root/usr" "$port"

# Another prefix by cmake --install, the way other systems install it.
quiet "$build/install-opt.log" cmake --install "$build" --prefix "$root/opt/kvx"
python3 tests/package/check_installed.py "$root/opt/kvx" "$port"

if [ "${KVX_PACKAGE_INSTALL:-0}" = 1 ]; then
  echo "== apt-get install $(basename "$deb")"
  quiet "$build/apt-install.log" apt-get install -y --no-install-recommends "$deb"
  python3 tests/package/check_installed.py /usr "$port" ${KVX_PACKAGE_SCREENSHOT:+"$KVX_PACKAGE_SCREENSHOT"}
  quiet "$build/dpkg-purge.log" dpkg --purge kvx
fi
