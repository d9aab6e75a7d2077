#!/usr/bin/env bash
# The floors hold: no include runs up, no two folders of one floor include each other and
# no folder of the core includes the start-up (scripts/include_graph.py --check). Each of
# the three faults is also planted in a small tree, to see that the check refuses it.
# Usage: include_graph.sh REPO_ROOT
set -euo pipefail
root=${1:?usage: $0 REPO_ROOT}
graph="$root/scripts/include_graph.py"

python3 "$graph" --root "$root" --check >/dev/null \
  || { python3 "$graph" --root "$root" --verbose >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{base,app,bridge,startup}
# Each case: the include lines of base/b.h, app/a.h, bridge/c.h and startup/s.h, and
# whether the check passes.
failed=0
while IFS='|' read -r base app bridge startup expected; do
  printf '%s\n' "$base" >"$work/base/b.h"
  printf '%s\n' "$app" >"$work/app/a.h"
  printf '%s\n' "$bridge" >"$work/bridge/c.h"
  printf '%s\n' "$startup" >"$work/startup/s.h"
  if python3 "$graph" --root "$work" --check >/dev/null; then got=pass; else got=fail; fi
  if [ "$got" != "$expected" ]; then
    echo "expected $expected, got $got: base '$base', app '$app', bridge '$bridge', startup '$startup'" >&2
    failed=1
  fi
done <<'EOF'
|#include "base/b.h"|#include "app/a.h"|#include "bridge/c.h"|pass
#include "app/a.h"||||fail
|#include "bridge/c.h"|#include "app/a.h"||fail
||#include "startup/s.h"||fail
EOF
exit $failed
