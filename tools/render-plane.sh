#!/usr/bin/env bash
# Renders web/characters/plane/plane-qvra.png from plane-qvra.svg (needs ImageMagick).
# The output is committed, so a build never needs this. It is drawn at three times its size and
# scaled down for smooth edges: 512 x 340, RGBA, 8 bits per channel, not interlaced, no
# timestamps (the same source gives the same bytes).
set -euo pipefail
cd "$(dirname "$0")/../web/characters/plane"
convert -background none -density 288 MSVG:plane-qvra.svg -resize '512x340!' -depth 8 \
  -strip -define png:color-type=6 -define png:exclude-chunks=date,time -interlace none \
  PNG32:plane-qvra.png
