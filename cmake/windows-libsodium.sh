#!/usr/bin/env bash
# Adds a static Windows libsodium, built with MinGW from Debian's own libsodium source, to
# the deps folder that windows-deps.sh made (using its private apt configuration). Kept
# between runs.
# Usage: windows-libsodium.sh DEPS_DIR
set -euo pipefail
deps=$(cd "${1:?usage: $0 DEPS_DIR}" && pwd)
[ -e "$deps/.libsodium-complete" ] && { echo "windows deps: libsodium cached in $deps"; exit 0; }
[ -f "$deps/apt/apt.conf" ] || { echo "windows deps: run windows-deps.sh first" >&2; exit 1; }
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
export APT_CONFIG=$deps/apt/apt.conf
mkdir -p "$deps/apt/cache/archives/partial"
src=$deps/src-libsodium
rm -rf "$src"
mkdir -p "$src"
(cd "$src" && apt-get -q source libsodium >/dev/null) ||
  { apt-get -q update >/dev/null && (cd "$src" && apt-get -q source libsodium >/dev/null); }
tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'libsodium-*' | head -n1)
[ -n "$tree" ] || { echo "windows deps: no libsodium source was unpacked" >&2; exit 1; }
echo "windows deps: libsodium from $(basename "$tree") ($(date +%T))"
# Its sources compiled as they stand, with the version header its Windows build carries:
# autotools are not in the source package, and the portable code is all the program uses.
obj=$src/obj
mkdir -p "$obj" "$deps/lib" "$deps/include/sodium"
(cd "$tree" && find src/libsodium -name '*.c' | sort |
  xargs -P "$jobs" -I{} sh -c 'x86_64-w64-mingw32-gcc-posix -O2 -w -DSODIUM_STATIC \
    -DNATIVE_LITTLE_ENDIAN -Ibuilds/msvc -Isrc/libsodium/include/sodium -c "$1" \
    -o "$2/$(echo "$1" | tr / _).o"' _ {} "$obj") >"$deps/libsodium-build.log" 2>&1 ||
  { tail -n 30 "$deps/libsodium-build.log" >&2; exit 1; }
rm -f "$deps/lib/libsodium.a"
x86_64-w64-mingw32-ar rcs "$deps/lib/libsodium.a" "$obj"/*.o
cp "$tree/src/libsodium/include/sodium.h" "$deps/include/"
cp "$tree"/src/libsodium/include/sodium/*.h "$deps/include/sodium/"
cp "$tree/builds/msvc/version.h" "$deps/include/sodium/version.h"
rm -rf "$src" "$deps/apt/cache"
touch "$deps/.libsodium-complete"
echo "windows deps: libsodium ready ($(date +%T))"
