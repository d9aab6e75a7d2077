#!/usr/bin/env bash
# Builds the Debian package build-package/kvx_<version>_amd64.deb: a release build of the
# program (no tests) with Debian's hardening flags, packed by CPack with its dependencies
# worked out from the binary. KVX_START_URL, when set, is the start address the package is
# built for (else the project's default). Arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
# CPack finds the programs to give dpkg-shlibdeps (dpkg-dev) with file.
bash scripts/install-deps.sh dpkg-dev file
build=${KVX_PACKAGE_BUILD_DIR:-build-package}
if [ -n "${KVX_START_URL:-}" ]; then
  start_url=(-DKVX_START_URL="$KVX_START_URL")
else
  start_url=(-UKVX_START_URL)
fi
# Debian's hardening flags (all of them) without -g: the package is stripped anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cxxflags=${cxxflags//-g /}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVX_BUILD_TESTS=OFF \
  -DKVX_TEST_HOOKS=OFF -DCMAKE_INSTALL_PREFIX=/usr "${start_url[@]}" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "$@"
cmake --build "$build" -j "${KVX_BUILD_JOBS:-6}"
(cd "$build" && cpack -G DEB)
ls "$build"/kvx_*.deb
