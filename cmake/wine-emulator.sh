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

# A googletest program prints before anything else, so a run of one that ends in failure
# without a word never reached its main(): Wine did not start it (seen once, on a loaded
# machine). Such a run is tried again, twice at most, saying so.
gtest=""
for arg in "$@"; do
  case $arg in --gtest_*) gtest=1 ;; esac
done
[ -n "$gtest" ] || exec wine "$@"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for try in 1 2 3; do
  status=0
  wine "$@" >"$out" 2>&1 || status=$?
  if [ "$status" = 0 ] || [ -s "$out" ] || [ "$try" = 3 ]; then break; fi
  echo "wine-emulator.sh: $1 ended with status $status and printed nothing; starting it again" >&2
done
cat "$out"
exit "$status"
