#!/usr/bin/env bash
# Regenerates the committed PNG and ICO files from skelvan.svg.
# Needs ImageMagick with an SVG reader (librsvg2-bin provides rsvg-convert).
set -euo pipefail
cd "$(dirname "$0")"
for size in 32 128 256; do
  convert -background none -density 384 skelvan.svg -resize "${size}x${size}" "PNG32:skelvan-${size}.png"
done
convert -background none -density 384 skelvan.svg -define icon:auto-resize=256,128,64,48,32,16 skelvan.ico
