#!/usr/bin/env bash
# The update end to end under Wine: KVX 1.0.0 installed by its NSIS installer (its KVX.exe
# the program's Windows core with an entry point of its own, update_probe/) finds a signed
# feed on a loopback server, downloads and verifies the 1.0.1 installer, ends, and the
# installer runs silently over it and starts 1.0.1; then a 1.0.2 installer that fails
# leaves 1.0.1 as it was, and its next start logs why; the policy key turns it all off.
# Usage: update_test.sh SOURCE_DIR BUILD_DIR WINE_RUNNER WINEPREFIX PROBE_1.0.0 PROBE_1.0.1 PROBE_1.0.2
set -euo pipefail
root=${1:?usage: $0 SOURCE_DIR BUILD_DIR WINE_RUNNER WINEPREFIX PROBE...}
build=${2:?}
run=${3:?}
export WINEPREFIX=${4:?}
probes=("${5:?}" "${6:?}" "${7:?}")
versions=(1.0.0 1.0.1 1.0.2)
work=$build/update-test
rm -rf "$work"
mkdir -p "$work/serve"

for i in 0 1 2; do
  v=${versions[$i]}
  mkdir -p "$work/$v/src"
  cp "$build/src/icon.ico" "$work/$v/src/"
  cp "${probes[$i]}" "$work/$v/KVX.exe"
  fail=()
  [ "$v" = 1.0.2 ] && fail=(-DKVX_TEST_FAIL_AFTER_FILES)
  makensis -V2 -WX -DKVX_DIR="$work/$v" -DKVX_VERSION="$v" "${fail[@]}" \
    -DOUTFILE="$work/serve/KVX-$v-setup.exe" "$root/packaging/windows/kvx.nsi" >/dev/null
done

"$run" "$WINEPREFIX" cmd /c echo >/dev/null
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
inst=$user_dir/AppData/Local/Programs/KVX
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KVX'
policy='HKLM\Software\Policies\KVX'
"$run" "$WINEPREFIX" reg delete "$key" /f >/dev/null 2>&1 || true
"$run" "$WINEPREFIX" reg delete "$policy" /f >/dev/null 2>&1 || true
rm -rf "$inst" "$inst.previous" "$WINEPREFIX/drive_c/kvx-update-test"

server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$work/serve" "$port" 2>"$work/served.log" >/dev/null &
server_pid=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/" >/dev/null && break; sleep 0.1; done

sign=$root/scripts/sign-release.sh
public=$(bash "$sign" keygen "$work/key.pem")
publish() {  # version: the feed offers that version's installer
  bash "$sign" sign "$work/key.pem" "$work/serve/KVX-$1-setup.exe" \
    "http://127.0.0.1:$port/KVX-$1-setup.exe" "$1" 1.0.0 "$work/serve" 1 >/dev/null 2>&1
}

failed=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failed=1; fi
}
file_version() {  # the FileVersion text of the version record of an executable
  python3 - "$1" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
at = data.find("FileVersion".encode("utf-16-le") + b"\0\0")
m = re.match(rb"(?:\0\0)*((?:[^\0]\0)+)", data[at + 24:]) if at >= 0 else None
print(m.group(1).decode("utf-16-le") if m else "")
PY
}
log_has() { grep -qF -- "$2" "$WINEPREFIX/drive_c/kvx-update-test/$1/probe.log" 2>/dev/null; }
wait_log() {  # data folder, line
  for _ in $(seq 600); do log_has "$1" "$2" && return 0; sleep 0.1; done
  return 1
}
update() {  # data folder: the installed KVX.exe checks the feed and, if offered, restarts
  # In the install folder, as the Start menu entry starts it.
  (cd "$inst" && KVX_PROBE_DATA="C:\\kvx-update-test\\$1" KVX_PROBE_FEED="http://127.0.0.1:$port/feed.json" \
    KVX_PROBE_KEY=$public "$run" "$WINEPREFIX" "$inst/KVX.exe" update >/dev/null)
}

"$run" "$WINEPREFIX" "$work/serve/KVX-1.0.0-setup.exe" /S
check "1.0.0 is installed" test "$(file_version "$inst/KVX.exe")" = 1.0.0

publish 1.0.1
update first
check "1.0.0 verified the 1.0.1 installer and offered it" \
  log_has first "[1.0.0] tray entry: Restart to update to 1.0.1"
check "1.0.0 started the installer" log_has first "[1.0.0] Update: starting the installer of version 1.0.1"
check "the installer started 1.0.1, which logs the update" wait_log first "[1.0.1] Update installed: version 1.0.1"
check "the installed executable's version record is 1.0.1" test "$(file_version "$inst/KVX.exe")" = 1.0.1
gone() {  # path: waits until it is gone (the installer may still hold its file a moment)
  for _ in $(seq 600); do [ ! -e "$1" ] && return 0; sleep 0.1; done
  return 1
}
check "the kept installer is gone after the update" \
  gone "$WINEPREFIX/drive_c/kvx-update-test/first/updates/KVX-1.0.1-setup.exe"

publish 1.0.2
update second
check "1.0.1 took the 1.0.2 installer" log_has second "[1.0.1] Update: starting the installer of version 1.0.2"
check "the failed installer started 1.0.1 again, which logs why" \
  wait_log second "[1.0.1] Update to version 1.0.2 failed: the installer did not install it, version 1.0.1 is still installed"
check "the installer's reason is in that line" \
  log_has second "is still installed (the installer says: the files could not be written into C:\\users\\"
check "the installed executable is still 1.0.1" test "$(file_version "$inst/KVX.exe")" = 1.0.1
check "the installation is whole" test -f "$inst/Uninstall.exe" -a -f "$inst/src/icon.ico" -a ! -e "$inst.previous"
check "the apps list still shows 1.0.1" \
  test "$("$run" "$WINEPREFIX" reg query "$key" /v DisplayVersion | tr -d '\r' | awk '$1 == "DisplayVersion" {print $3}')" = 1.0.1

"$run" "$WINEPREFIX" reg add "$policy" /v DisableUpdates /t REG_DWORD /d 1 /f >/dev/null
served=$(wc -l <"$work/served.log")
update third
check "the policy key turns updates off" log_has third "Update check: updates are turned off by your organisation"
check "with the policy nothing is asked of the server" test "$(wc -l <"$work/served.log")" = "$served"
"$run" "$WINEPREFIX" reg delete "$policy" /f >/dev/null

"$run" "$WINEPREFIX" "$inst/Uninstall.exe" /S
for _ in $(seq 100); do [ -e "$inst" ] || break; sleep 0.2; done
if [ "$failed" = 0 ]; then rm -rf "$work" "$WINEPREFIX/drive_c/kvx-update-test"; fi
exit "$failed"
