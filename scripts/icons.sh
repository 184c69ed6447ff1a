#!/usr/bin/env bash
# Renders the program's icon, data/icons/org.gx4120.Utility.svg, into the PNG
# sizes that are installed and built into the program. Run it after changing
# the SVG and commit the PNGs: the build itself needs no SVG renderer. The
# PNGs are stored unfiltered, which decodes fastest (the window opens with
# every size decoded).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
. ../../scripts/deps.sh
gx_install_missing librsvg2-bin python3
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" org.gx4120.Utility.svg -o "${size}x${size}/org.gx4120.Utility.png"
    python3 ../../scripts/png-refilter.py "${size}x${size}/org.gx4120.Utility.png"
done
