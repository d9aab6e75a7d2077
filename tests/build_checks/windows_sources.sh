#!/usr/bin/env bash
# Checks that every Windows-only source compiles, with the project's warnings as errors.
# Usage: windows_sources.sh REPO_ROOT
set -euo pipefail
root=${1:?usage: $0 REPO_ROOT}
cxx=x86_64-w64-mingw32-g++
command -v "$cxx" >/dev/null || { echo "missing $cxx" >&2; exit 1; }

shopt -s nullglob
sources=("$root"/platform/win32/*.cpp)
[ ${#sources[@]} -gt 0 ] || { echo "no sources in $root/platform/win32" >&2; exit 1; }

failed=0
for source in "${sources[@]}"; do
  if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I "$root" "$source"; then
    echo "ok: ${source#"$root"/}"
  else
    echo "FAILED: ${source#"$root"/}" >&2
    failed=1
  fi
done
exit "$failed"
