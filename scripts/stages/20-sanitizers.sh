#!/usr/bin/env bash
# The unit, net and qt tests built with AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan, CTest label "asan"), then the unit and net tests with ThreadSanitizer
# (build-tsan, label "tsan"). Any report fails its test. g++ brings the runtimes.
# Runs in CI only (CI=true): on two cores the two builds take longer than the rest of
# the tests together.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/steps.sh
if [ "${CI:-}" != true ]; then
  echo "sanitizer stage: CI only (run it with CI=true)"
  exit 0
fi
bash scripts/install-deps.sh libasan8 libubsan1 libtsan2
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
ctest_jobs=$((jobs > 3 ? 3 : jobs))
supp="$PWD/tests/sanitizers"

# Also in force while the build lists the tests (gtest_discover_tests runs the binaries).
asan_options="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export ASAN_OPTIONS="$asan_options"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

configure() { # folder, sanitizer label, flags
  cmake -S . -B "$1" -G Ninja -DKVX_TEST_HOOKS=ON -DCMAKE_BUILD_TYPE= -DCMAKE_UNITY_BUILD=ON \
    -DCMAKE_PROJECT_INCLUDE="$supp/sanitize.cmake" -DKVX_SANITIZER="$2" \
    -DCMAKE_CXX_FLAGS="-g1 -fno-omit-frame-pointer $3" \
    -DCMAKE_EXE_LINKER_FLAGS="$3"
}

configure build-asan asan "-O0 -fsanitize=address,undefined -fno-sanitize-recover=all"
cmake --build build-asan -j "$jobs" --target kvx_unit_tests kvx_net_tests kvx_qt_tests
ctest --test-dir build-asan -L asan -R '^(unit|net)\.' --output-on-failure -j "$ctest_jobs"
# The web engine's own new-delete-type-mismatch (see tests/sanitizers/lsan.supp).
ASAN_OPTIONS="$asan_options:new_delete_type_mismatch=0" \
  ctest --test-dir build-asan -L asan -R '^qt\.' --output-on-failure -j "$ctest_jobs"

configure build-tsan tsan "-O1 -fsanitize=thread"
cmake --build build-tsan -j "$jobs" --target kvx_unit_tests kvx_net_tests
# Kernels with many bits of mmap randomness break the TSan runtime of gcc 12; running
# without address randomisation avoids that.
setarch "$(uname -m)" -R ctest --test-dir build-tsan -L tsan -R '^(unit|net)\.' \
  --output-on-failure -j "$ctest_jobs"
