#!/usr/bin/env bash
# Installs what is missing, builds the test build and runs every test suite. The UI
# tests start their own virtual desktops (Xvfb, DBus session, dunst, trayer) and test
# servers, and stop them again. Further stages (scripts/stages/*.sh, in name order) run
# after the main suites; each installs its own tools and builds in a folder of its own.
# Arguments go to the main suites' ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/install-deps.sh
build=${KVX_TEST_BUILD_DIR:-build-test}
# CI builds every folder once, from nothing: there a unity build (sources compiled in
# batches) halves the build time on two cores. Builds on a developer's machine stay file by
# file, which rebuilds faster after an edit and catches a missing include.
unity=${KVX_UNITY_BUILD:-OFF}
[ "${CI:-}" = true ] && unity=${KVX_UNITY_BUILD:-ON}
# CI makes the Debian 13 stage's root while the main build runs: its downloads wait on the
# network, not on the cores.
prepared=""
if [ "${CI:-}" = true ] && [ "${KVX_TEST_STAGES:-1}" != 0 ] && [ "${KVX_DEBIAN13_STAGE:-1}" != 0 ] &&
  [ -e scripts/stages/60-debian13.sh ]; then
  mkdir -p build-debian13
  bash scripts/stages/60-debian13.sh --prepare >build-debian13/prepare.log 2>&1 &
  prepared=$!
  # A failure of the main suites ends the run only once the root is no longer being written.
  trap '[ -z "$prepared" ] || wait "$prepared" 2>/dev/null || true' EXIT
fi
# CI's build, made and run once, also goes without debug information: on two cores that
# is a minute less. A developer's build keeps it.
flags=()
[ "${CI:-}" = true ] && flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
cmake -S . -B "$build" -G Ninja -DKVX_TEST_HOOKS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_UNITY_BUILD="$unity" "${flags[@]}"
cmake --build "$build"
echo "== main build: ${SECONDS} s since the start"
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
skip=()
# The Windows-only sources are checked against Qt 6.8's headers (the Windows release's) in
# the Debian 13 stage; where that stage runs, their check against this Qt is left to it.
[ -n "$prepared" ] && skip=(-E '^build\.windows_sources$')
ctest --test-dir "$build" --output-on-failure -j "$jobs" "${skip[@]}" "$@"
echo "== main suites: ${SECONDS} s since the start"
if [ -n "$prepared" ]; then
  status=0
  wait "$prepared" || status=$?
  prepared=""
  cat build-debian13/prepare.log
  [ "$status" = 0 ] || { echo "debian13 stage: making the root failed" >&2; exit 1; }
  export KVX_DEBIAN13_PREPARED=1
fi
if [ "${KVX_TEST_STAGES:-1}" != 0 ]; then
  for stage in scripts/stages/*.sh; do
    [ -e "$stage" ] || continue
    echo "== stage $(basename "$stage" .sh)"
    status=0
    bash "$stage" || status=$?
    [ "$status" = 0 ] || { echo "stage $(basename "$stage" .sh) failed (status $status)" >&2; exit "$status"; }
    echo "== stage $(basename "$stage" .sh): done, ${SECONDS} s since the start"
  done
fi
