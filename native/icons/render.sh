#!/usr/bin/env bash
# Re-renders the committed images from icon.svg. Run by hand after editing the
# artwork; the build only embeds the committed files, so librsvg2-bin and
# icnsutils are tools of this script, not build dependencies.
set -euo pipefail
cd "$(dirname "$0")"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

render() { rsvg-convert -w "$1" -h "$1" icon.svg -o "$2"; }
render 32 icons/32x32.png
render 128 icons/128x128.png
render 256 icons/128x128@2x.png
render 1024 icons/icon.png
render 16 "$scratch/16.png"
render 512 "$scratch/512.png"
# The desktop's icon theme (hicolor) sizes, installed beside icon.svg.
mkdir -p hicolor
for size in 16 22 24 32 48 64 128 256 512; do render "$size" "hicolor/${size}x${size}.png"; done
png2icns icons/icon.icns "$scratch/16.png" icons/32x32.png icons/128x128.png \
  icons/128x128@2x.png "$scratch/512.png" icons/icon.png
