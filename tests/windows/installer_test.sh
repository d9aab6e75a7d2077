#!/usr/bin/env bash
# The NSIS script under Wine, on what the Windows test build really made (its icons; no
# KVX.exe can be built here and none is faked): a silent per-user install, an upgrade in
# place by a later version, and the silent uninstall.
# Usage: installer_test.sh SOURCE_DIR BUILD_DIR WINE_RUNNER WINEPREFIX
set -euo pipefail
root=${1:?usage: $0 SOURCE_DIR BUILD_DIR WINE_RUNNER WINEPREFIX}
build=${2:?}
run=${3:?}
export WINEPREFIX=${4:?}
work=$build/installer-test
rm -rf "$work"
mkdir -p "$work/1.0.0/src" "$work/1.0.1/src"
cp "$build"/src/*.ico "$work/1.0.0/src/"
# The later version leaves out one icon: an upgrade in place must not keep it.
cp "$build"/src/icon.ico "$work/1.0.1/src/"
for version in 1.0.0 1.0.1; do
  makensis -V2 -WX -DKVX_DIR="$work/$version" -DKVX_VERSION=$version -DKVX_QT_VERSION=6.8.3 \
    -DKVX_PACKAGE_WITHOUT_PROGRAM \
    -DOUTFILE="$work/KVX-$version-setup.exe" "$root/packaging/windows/kvx.nsi" >/dev/null
done

"$run" "$WINEPREFIX" cmd /c echo >/dev/null  # the prefix exists from here on
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
inst=$user_dir/AppData/Local/Programs/KVX
link="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KVX.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KVX'
scheme='HKCU\Software\Classes\kvx'

# A clean start, whatever an earlier run in this prefix left.
"$run" "$WINEPREFIX" reg delete "$key" /f >/dev/null 2>&1 || true
"$run" "$WINEPREFIX" reg delete "$scheme" /f >/dev/null 2>&1 || true
rm -rf "$inst" "$link" "$user_dir/Own"

failed=0
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failed=1; fi
}
reg_value() { "$run" "$WINEPREFIX" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n {print $3}'; }
# The uninstaller runs a copy of itself and returns at once; the copy deletes the folder.
wait_gone() {
  for _ in $(seq 100); do
    [ -e "$1" ] || return 0
    sleep 0.2
  done
  return 1
}

# A folder of the user's own is refused: the uninstaller would delete it whole.
own=$user_dir/Own
mkdir -p "$own"
echo mine > "$own/notes.txt"
status=0
"$run" "$WINEPREFIX" "$work/KVX-1.0.0-setup.exe" /S "/D=C:\\users\\$(basename "$user_dir")\\Own" || status=$?
check "a folder that holds other files is refused" test "$status" -ne 0 -a ! -e "$own/Uninstall.exe"
check "the refused folder keeps its files" test "$(cat "$own/notes.txt")" = mine
check "a refused install leaves no apps list entry" test -z "$(reg_value DisplayVersion)"

"$run" "$WINEPREFIX" "$work/KVX-1.0.0-setup.exe" /S
check "1.0.0 installs its files per user" test -f "$inst/src/icon.ico" -a -f "$inst/src/icon_dark.ico"
check "1.0.0 installs its uninstaller" test -f "$inst/Uninstall.exe"
check "the Start menu has an entry" test -f "$link"
check "the apps list shows 1.0.0" test "$(reg_value DisplayVersion)" = 1.0.0
# The command that opens kvx: links names the installed program and passes the link.
scheme_command() { "$run" "$WINEPREFIX" reg query "$scheme\shell\open\command" /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'; }
scheme_flag() { "$run" "$WINEPREFIX" reg query "$scheme" /v "URL Protocol" 2>/dev/null | tr -d '\r' | grep -c 'URL Protocol'; }
check "kvx: links open the installed program" \
  test "$(scheme_command)" = "\"C:\\users\\$(basename "$user_dir")\\AppData\\Local\\Programs\\KVX\\KVX.exe\" \"%1\""
check "the kvx key is a URL scheme" test "$(scheme_flag)" = 1

"$run" "$WINEPREFIX" "$work/KVX-1.0.1-setup.exe" /S
check "1.0.1 replaces 1.0.0 in place" test -f "$inst/src/icon.ico" -a ! -e "$inst/src/icon_dark.ico"
check "the apps list shows 1.0.1" test "$(reg_value DisplayVersion)" = 1.0.1
check "one KVX entry in the apps list" \
  test "$("$run" "$WINEPREFIX" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' | tr -d '\r' | grep -c '\\KVX$')" = 1

"$run" "$WINEPREFIX" "$inst/Uninstall.exe" /S
check "the uninstaller removes the folder" wait_gone "$inst"
check "the uninstaller removes the Start menu entry" test ! -e "$link"
check "the uninstaller removes the apps list entry" test -z "$(reg_value DisplayVersion)"
check "the uninstaller removes the kvx: scheme" test -z "$(scheme_command)"

rm -rf "$work" "$own"
exit "$failed"
