#!/usr/bin/env bash
# Renders the icon drawings of art/ into the five ICO files of src/. Each size is drawn
# from the vector source itself (not scaled down from a large bitmap), so the small
# images stay crisp. Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
# Usage: scripts/make_icons.sh [REPO_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
art=$root/art
out=$root/src
for tool in rsvg-convert convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# make_ico DRAWING ICO SIZE...
make_ico() {
  local drawing=$1 ico=$2
  shift 2
  local images=()
  for size in "$@"; do
    local png=$work/$(basename "$drawing" .svg)-$size.png
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio "$art/$drawing" -o "$png"
    images+=("$png")
  done
  # No time stamps or other metadata, so that an unchanged drawing gives the same bytes.
  convert "${images[@]}" -strip -define png:exclude-chunks=date,time "$out/$ico"
  echo "$ico: $(stat -c %s "$out/$ico") bytes"
}

# Largest first: readers that take an ICO's first image then get the full-size one.
all=(256 128 64 48 32 24 16)
make_ico icon.svg icon.ico "${all[@]}"
make_ico icon_notification.svg iconNotification.ico "${all[@]}"
# icon_dark suits dark task bars (a light tile), icon_light suits light ones (a dark tile).
make_ico icon_dark.svg icon_dark.ico "${all[@]}"
make_ico icon_light.svg icon_light.ico "${all[@]}"
make_ico icon.svg favicon.ico 48 32 16
