#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for KVX_FUZZ_SECONDS (default 10) from its
# seed corpus, as many at once as there are cores. A crash fails the stage; its input is
# left in build-fuzz/crashes/TARGET/ and belongs in tests/fuzz/regressions/TARGET/, which
# the ordinary tests replay. Runs in CI only (CI=true), like the sanitizer stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/steps.sh
if [ "${CI:-}" != true ]; then
  echo "fuzz stage: CI only (run it with CI=true)"
  exit 0
fi
bash scripts/install-deps.sh clang-14 libclang-rt-14-dev
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
seconds=${KVX_FUZZ_SECONDS:-10}
build=build-fuzz

cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE= \
  -DCMAKE_UNITY_BUILD=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
targets=$(cd "$build" && ls -- *_fuzz | sed 's/_fuzz$//')

run() {  # target
  local work="$build/work/$1" crashes="$build/crashes/$1"
  rm -rf "$work" "$crashes"
  mkdir -p "$work" "$crashes"
  "$build/${1}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "tests/fuzz/corpus/$1" \
    >"$build/$1.log" 2>&1
}

failed=0
pids=()
names=()
for target in $targets; do
  run "$target" &
  pids+=($!)
  names+=("$target")
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || { failed=1; echo "fuzz target ${names[0]} failed:"; tail -n 20 "$build/${names[0]}.log"; }
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { failed=1; echo "fuzz target ${names[$i]} failed:"; tail -n 20 "$build/${names[$i]}.log"; }
done

for target in $targets; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log")
  echo "fuzz $target: ${runs:-?} executions in ${seconds} s"
  if ls "$build/crashes/$target/"* >/dev/null 2>&1; then
    failed=1
    grep -E "property broken|ERROR:|SUMMARY" "$build/$target.log" | head -5 || true
    ls "$build/crashes/$target/"
  fi
done
exit "$failed"
