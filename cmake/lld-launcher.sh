#!/usr/bin/env bash
# Linker launcher of the MinGW toolchain. The compiler was built with GNU ld's path fixed
# (it ignores -fuse-ld=lld), so its link step is pointed at a collect2 that runs ld.lld.
set -euo pipefail
exec "$@" -B "$(dirname "$(readlink -f "$0")")/mingw-lld/"
