#!/usr/bin/env bash
# Draws the application icon, a survey target (quartered disc with cross hairs), and
# writes Telvar.ico with 16, 24, 32, 48 and 256 pixel images: 24 for small icons at 150 %,
# 256 for Explorer's large views (ImageMagick stores that one as PNG, as Windows expects).
# Needs ImageMagick.
# Run it after changing the drawing and commit the new Telvar.ico.
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Drawn large on a 512-pixel canvas and scaled down, so the edges stay smooth.
c=256 r=236 ri=206
red='#c8102e' ink='#1f2a37' white='#ffffff'
convert -size 512x512 xc:none \
  -fill "$ink" -draw "circle $c,$c $((c + r)),$c" \
  -fill "$white" -draw "circle $c,$c $((c + ri)),$c" \
  -fill "$red" \
  -draw "path 'M $c,$c L $((c + ri)),$c A $ri,$ri 0 0,0 $c,$((c - ri)) Z'" \
  -draw "path 'M $c,$c L $((c - ri)),$c A $ri,$ri 0 0,0 $c,$((c + ri)) Z'" \
  -stroke "$ink" -strokewidth 22 -fill none \
  -draw "line $c,$((c - r + 8)) $c,$((c + r - 8))" \
  -draw "line $((c - r + 8)),$c $((c + r - 8)),$c" \
  -stroke none -fill "$ink" -draw "circle $c,$c $((c + 34)),$c" \
  -fill "$white" -draw "circle $c,$c $((c + 14)),$c" \
  "$tmp/big.png"

images=()
for s in 16 24 32 48 256; do
  convert "$tmp/big.png" -filter Lanczos -resize "${s}x${s}" "$tmp/icon-$s.png"
  images+=("$tmp/icon-$s.png")
done
# 8 bits per channel in the PNG image, which every Windows icon decoder reads.
mogrify -depth 8 "$tmp/icon-256.png"
convert "${images[@]}" Telvar.ico
identify Telvar.ico
