#!/usr/bin/env bash
# Compiles the version resource of KVX.exe and checks every field of it, read back
# from the compiled resource, and that it carries the application manifest.
# Usage: version_resource.sh REPO_ROOT
set -euo pipefail
root=${1:?usage: $0 REPO_ROOT}
windres=x86_64-w64-mingw32-windres
command -v "$windres" >/dev/null || { echo "missing $windres" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$windres" --include-dir "$root/src" -i "$root/adapters/win32/version.rc" -o "$work/version.res" -O res
"$windres" -i "$work/version.res" -O rc >"$work/version.txt"
# One field per line, spaces squeezed, as windres writes it back.
sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]\+/ /g' "$work/version.txt" | grep -v '^$' \
  >"$work/fields.txt"

failed=0
expect() {
  if ! grep -qxF -- "$1" "$work/fields.txt"; then
    echo "missing: $1" >&2
    failed=1
  fi
}
expect 'FILEVERSION 1, 0, 0, 0'
expect 'PRODUCTVERSION 1, 0, 0, 0'
expect 'FILEFLAGSMASK 0x3f'
expect 'FILEOS 0x4'
expect 'FILETYPE 0x1'
expect 'BLOCK "040904B0"'
expect 'VALUE "Translation", 0x409, 1200'

# windres leaves out FILEFLAGS when it is 0.
if grep -q '^FILEFLAGS ' "$work/fields.txt"; then
  echo "unexpected: $(grep '^FILEFLAGS ' "$work/fields.txt")" >&2
  failed=1
fi

cat >"$work/strings.want" <<'TABLE'
VALUE "CompanyName", "KVX"
VALUE "FileDescription", "KVX Desktop Client"
VALUE "FileVersion", "1.0.0"
VALUE "InternalName", "KVX"
VALUE "OriginalFilename", "KVX.exe"
VALUE "ProductName", "KVX"
VALUE "ProductVersion", "1.0.0"
TABLE
grep '^VALUE ' "$work/fields.txt" | grep -v '^VALUE "Translation"' | sort >"$work/strings.got"
if ! diff -u "$work/strings.want" "$work/strings.got" >&2; then
  echo "the string table differs (want -, got +)" >&2
  failed=1
fi
if [ "$(grep -c '^BLOCK "StringFileInfo"' "$work/fields.txt")" != 1 ] ||
   [ "$(grep -c '^BLOCK "[0-9A-Fa-f]\{8\}"' "$work/fields.txt")" != 1 ]; then
  echo "expected exactly one string table" >&2
  failed=1
fi

# The application manifest rides in the same file (the Win32 tests read its content back
# from the running program).
if ! grep -q '^1 24 ' "$work/fields.txt"; then
  echo "missing: the application manifest (resource 1 of type 24)" >&2
  failed=1
fi

[ "$failed" = 0 ] && echo "version resource: ok"
exit "$failed"
