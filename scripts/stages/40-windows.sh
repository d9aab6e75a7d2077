#!/usr/bin/env bash
# The Windows stage: the core, adapters/win32, adapters/curl and the unit tests
# cross-built with MinGW-w64 and run under Wine through CTest, the Win32 tests in real
# windows on a Wine desktop under Xvfb, and the installer script's install, upgrade and
# uninstall. Builds in build-windows/ (KVX_WINDOWS_BUILD_DIR); the Windows libcurl made
# there is kept for the next run. Set KVX_WINDOWS_STAGE=0 to leave the stage out.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/steps.sh
if [ "${KVX_WINDOWS_STAGE:-1}" = 0 ]; then
  echo "windows stage: left out (KVX_WINDOWS_STAGE=0)"
  exit 0
fi
bash scripts/install-deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 lld wine wine64 nsis dpkg-dev make xvfb xauth

top=${KVX_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$top"
top=$(cd "$top" && pwd)
build=$top/build
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
tests=$jobs
[ "$tests" -gt 3 ] && tests=3

bash cmake/windows-deps.sh "$top/deps"
bash cmake/windows-libsodium.sh "$top/deps"
# Optimised (-O3), as a release is built: the tests run on what ships, and warnings that
# only the optimiser finds (maybe-uninitialized) fail the build here too.
quiet "$top/configure.log" cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DKVX_WINDOWS_DEPS="$top/deps" -DKVX_WITH_QT=OFF -DKVX_TEST_HOOKS=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_UNITY_BUILD=ON

# The build's own Wine prefix (the toolchain's emulator uses it): every program on one
# virtual desktop, whose notification area the tests use, at 144 DPI (150 %).
export WINEPREFIX=$build/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
display=""
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
# Xvfb takes a free display itself and writes its number once it listens: a display
# picked by looking for a free one can be taken by another run between the look and the
# start, and this stage then went on with the other run's X server, whose end broke the
# fresh prefix's boot (wineboot failed, its output thrown away).
: >"$top/xvfb.display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$top/xvfb.display" >"$top/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  display=$(sed -n 's/^\([0-9][0-9]*\)$/:\1/p' "$top/xvfb.display")
  [ -n "$display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$display" ] ||
  { echo "windows stage: Xvfb did not start:" >&2; tail -n 20 "$top/xvfb.log" >&2; exit 1; }
export DISPLAY=$display
mkdir -p "$WINEPREFIX"
# A server of this prefix that an interrupted run left behind knows an X server that is gone.
wineserver -k 2>/dev/null || true
wineserver -p
quiet "$top/wineboot.log" wine wineboot -i
# reg tells its errors on standard output, too.
reg_add() { quiet "$top/reg.log" wine reg add "$@" /f; }
reg_add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
reg_add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768
reg_add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144
# As for a user whose name is not ASCII: the temporary folder and the program's data
# folder (%APPDATA%) have Cyrillic, Latin-1 and emoji characters in their path.
unicode_home='C:\users\Public\Временные Ünï 📂'
mkdir -p "$WINEPREFIX/drive_c/users/Public/Временные Ünï 📂/"{Temp,Roaming}
for name in TEMP TMP; do
  reg_add 'HKCU\Environment' /v "$name" /d "$unicode_home\Temp"
done
reg_add 'HKCU\Environment' /v APPDATA /d "$unicode_home\Roaming"
reg_add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
  /v AppData /t REG_EXPAND_SZ /d "$unicode_home\Roaming"
export KVX_UNICODE_FOLDERS=1

cmake --build "$build" -j "$jobs"
KVX_EXPECTED_DPI=144 ctest --test-dir "$build" --output-on-failure -j "$tests"
