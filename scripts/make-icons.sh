#!/usr/bin/env bash
# Renders the program's icon, data/icons/io.github.tessmar.TessmarMap.svg, into the PNG sizes
# the desktop's icon theme uses (data/icons/NxN/), which are kept in the repository beside it:
# the build needs no SVG renderer. Run it after changing the SVG. Needs rsvg-convert (Debian
# package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
id=io.github.tessmar.TessmarMap
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "data/icons/${size}x${size}"
    rsvg-convert --width "$size" --height "$size" "data/icons/$id.svg" \
        --output "data/icons/${size}x${size}/$id.png"
done
