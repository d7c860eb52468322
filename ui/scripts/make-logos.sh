#!/usr/bin/env bash
# Draws the page's icon and the two logos into public/ (ImageMagick 6).
set -euo pipefail
cd "$(dirname "$0")/.."
out=public
mkdir -p "$out"

# Icon: a green rounded square holding a down arrow over a tray line.
convert -size 256x256 -depth 8 xc:none \
  -fill '#10b981' -draw 'roundrectangle 8,8 247,247 56,56' \
  -fill '#ffffff' \
  -draw 'roundrectangle 110,52 146,140 14,14' \
  -draw 'polygon 72,124 184,124 128,184' \
  -draw 'roundrectangle 68,196 188,212 8,8' \
  "$out/icon.png"

wordmark() { # $1 text colour, $2 file
  convert -size 520x140 xc:none \
    \( "$out/icon.png" -resize 104x104 \) -geometry +14+18 -composite \
    -font DejaVu-Sans-Bold -pointsize 64 -fill "$1" -kerning -1 \
    -annotate +136+94 'Skelvan' \
    -trim +repage -bordercolor none -border 8 \
    "$2"
}
wordmark '#f8fafc' "$out/logo.png"
wordmark '#0f172a' "$out/logolight.png"
