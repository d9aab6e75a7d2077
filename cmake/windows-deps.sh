#!/usr/bin/env bash
# Makes the Windows builds of the libraries that the cross build links, in one folder
# (the toolchain's KVX_WINDOWS_DEPS): a static libcurl with Schannel from Debian's own
# curl source, GoogleTest from Debian's googletest source, and nlohmann json's headers.
# Kept between runs: a folder that is complete already is left as it is.
# Usage: windows-deps.sh DEPS_DIR
set -euo pipefail
source "$(dirname "$0")/../scripts/steps.sh"
deps=$(mkdir -p "${1:?usage: $0 DEPS_DIR}" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/mingw-w64-x86_64.cmake
[ -e "$deps/.complete" ] && { echo "windows deps: cached in $deps"; exit 0; }
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

# The source entries are the machine's own binary entries, read now: a private apt
# configuration in the deps folder, so nothing of the system's changes.
apt=$deps/apt
rm -rf "$apt"
mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial"
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt/sources.list"
else
  : >"$apt/sources.list"
fi
shopt -s nullglob
for list in /etc/apt/sources.list.d/*.list; do
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >"$apt/sources.list.d/$(basename "$list")"
done
for sources in /etc/apt/sources.list.d/*.sources; do
  sed 's/^Types:.*/Types: deb-src/' "$sources" >"$apt/sources.list.d/$(basename "$sources")"
done
cat >"$apt/apt.conf" <<CONF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State "$apt/state";
Dir::Cache "$apt/cache";
APT::Sandbox::User "$(id -un)";
CONF
export APT_CONFIG=$apt/apt.conf
# A source entry that has no source index (a third-party archive) fails alone.
apt-get -q update || echo "windows deps: some source indexes could not be read" >&2
rm -rf "$deps/src"
mkdir -p "$deps/src"
(cd "$deps/src" && apt-get -q source curl)
curl_src=$(find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name 'curl-*' | head -n1)
[ -n "$curl_src" ] || { echo "windows deps: no curl source was unpacked" >&2; exit 1; }

echo "windows deps: libcurl from $(basename "$curl_src") ($(date +%T))"
# curl's own makefile for MinGW: no configure step, whose hundred checks each compile
# and link a program. HTTP(S) only, as the client uses it.
mkdir -p "$curl_src/lib/x86_64-w64-mingw32"
CC=gcc-posix CROSSPREFIX=x86_64-w64-mingw32- TRIPLET=x86_64-w64-mingw32 \
  make -s -C "$curl_src/lib" -f Makefile.mk -j "$jobs" CFG=-schannel-sspi-ipv6-unicode \
  CFLAGS="-O1 -w -DHTTP_ONLY -DCURL_DISABLE_LDAP" libcurl.a >"$deps/curl-build.log" 2>&1 ||
  { tail -n 30 "$deps/curl-build.log" >&2; exit 1; }
mkdir -p "$deps/lib/cmake/CURL" "$deps/include"
cp "$curl_src/lib/libcurl.a" "$deps/lib/"
cp -r "$curl_src/include/curl" "$deps/include/"
curl_version=$(sed -n 's/^#define LIBCURL_VERSION "\(.*\)"/\1/p' "$curl_src/include/curl/curlver.h")
cat >"$deps/lib/cmake/CURL/CURLConfig.cmake" <<CONF
# libcurl $curl_version, static, Schannel (made by windows-deps.sh).
get_filename_component(_curl_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET CURL::libcurl)
  add_library(CURL::libcurl STATIC IMPORTED)
  set_target_properties(CURL::libcurl PROPERTIES
    IMPORTED_LOCATION "\${_curl_prefix}/lib/libcurl.a"
    INTERFACE_INCLUDE_DIRECTORIES "\${_curl_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;advapi32")
endif()
set(CURL_VERSION "$curl_version")
set(CURL_VERSION_STRING "$curl_version")
CONF
cat >"$deps/lib/cmake/CURL/CURLConfigVersion.cmake" <<CONF
set(PACKAGE_VERSION "$curl_version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
CONF

echo "windows deps: GoogleTest from /usr/src/googletest ($(date +%T))"
quiet "$deps/googletest-build.log" cmake -S /usr/src/googletest -B "$deps/build/googletest" -G Ninja \
  -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKVX_WINDOWS_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps"
quiet "$deps/googletest-build.log" cmake --build "$deps/build/googletest" -j "$jobs"
quiet "$deps/googletest-build.log" cmake --install "$deps/build/googletest"

# Header-only; its package files find the headers relative to themselves.
mkdir -p "$deps/include" "$deps/share/cmake"
cp -r /usr/include/nlohmann "$deps/include/"
cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"

rm -rf "$deps/build" "$deps/src" "$apt/cache"
touch "$deps/.complete"
echo "windows deps: ready in $deps ($(date +%T))"
