#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: the toolchain's emulator, so that CTest
# runs the tests through it. Usage: wine-emulator.sh PREFIX PROGRAM [ARGS...]; PREFIX is
# the build's own Wine prefix (made on first use) unless WINEPREFIX is set.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${1:?usage: $0 PREFIX PROGRAM [ARGS...]}}
shift
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts when a prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
