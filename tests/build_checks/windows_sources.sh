#!/usr/bin/env bash
# Checks that every Windows-only source compiles with the project's warnings as errors,
# with the MinGW compiler of the posix thread model (the default one has no std::mutex):
# adapters/win32 in full, and each source of adapters/qt, adapters/qtwebengine, adapters/curl and main that has
# a Windows branch, syntax only, against the host's Qt headers.
# Usage: windows_sources.sh REPO_ROOT
set -euo pipefail
root=${1:?usage: $0 REPO_ROOT}
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || { echo "missing $cxx" >&2; exit 1; }

# Only the libraries' own header folders: the host's /usr/include holds glibc's headers,
# which must not reach a Windows compile.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for dir in /usr/include/nlohmann /usr/include/x86_64-linux-gnu/curl /usr/include/curl; do
  [ -d "$dir" ] && [ ! -e "$work/$(basename "$dir")" ] && ln -s "$dir" "$work/$(basename "$dir")"
done
qt=$(pkg-config --variable=includedir Qt6Core 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
qt_flags=(-isystem "$qt")
for module in QtCore QtGui QtNetwork QtWidgets QtWebEngineCore QtWebEngineWidgets QtWebChannel QtDBus; do
  qt_flags+=(-isystem "$qt/$module")
done
# Linux builds of Qt 6.8 leave out the Windows-only header that qwindowdefs.h includes on
# Windows; what it declares (HWND, HDC and the other handles) is windows.h's own.
if [ ! -e "$qt/QtGui/qwindowdefs_win.h" ]; then
  mkdir -p "$work/qt-windows/QtGui"
  echo '#include <windows.h>' >"$work/qt-windows/QtGui/qwindowdefs_win.h"
  qt_flags+=(-isystem "$work/qt-windows")
fi

shopt -s nullglob
sources=("$root"/adapters/win32/*.cpp)
[ ${#sources[@]} -gt 0 ] || { echo "no sources in $root/adapters/win32" >&2; exit 1; }
for source in "$root"/adapters/qt/*.cpp "$root"/adapters/qtwebengine/*.cpp "$root"/adapters/curl/*.cpp "$root"/main/*.cpp; do
  grep -q '_WIN32' "$source" && sources+=("$source")
done

failed=0
for source in "${sources[@]}"; do
  if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE \
      -I "$root" -isystem "$work" "${qt_flags[@]}" "$source"; then
    echo "ok: ${source#"$root"/}"
  else
    echo "FAILED: ${source#"$root"/}" >&2
    failed=1
  fi
done
exit "$failed"
