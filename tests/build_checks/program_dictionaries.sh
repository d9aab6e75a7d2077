#!/usr/bin/env bash
# The program's target brings the spell-check dictionaries: a fresh tree whose only goal
# is `kvx` converts them too (they are the engine's, in qtwebengine_dictionaries/).
# Configures only; nothing is built.
# Usage: program_dictionaries.sh REPO_ROOT
set -euo pipefail
root=${1:?usage: $0 REPO_ROOT}
command -v ninja >/dev/null || { echo "missing ninja" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$root" -B "$work" -G Ninja -DKVX_BUILD_TESTS=OFF >"$work/configure.log" 2>&1 \
  || { tail -n 20 "$work/configure.log" >&2; exit 1; }
if grep -q "no spell-check dictionaries" "$work/configure.log"; then
  echo "qwebengine_convert_dict is missing: nothing to check" >&2
  exit 1
fi
commands=$(ninja -C "$work" -t commands kvx)
for dict in en-US ru-RU; do
  if ! grep -q "qtwebengine_dictionaries/$dict.bdic" <<<"$commands"; then
    echo "building kvx does not convert $dict.bdic" >&2
    exit 1
  fi
done
