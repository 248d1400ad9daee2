#!/usr/bin/env bash
# Renders the editor's icon into the hicolor sizes the desktop looks for (needs rsvg-convert, from
# librsvg2-bin). Run after changing zorvel-mp3.svg: bash data/icons/make-icons.sh
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" zorvel-mp3.svg -o "zorvel-mp3-$size.png"
done
