#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG (rsvg-convert, Debian package librsvg2-bin).
# Run after changing packaging/com.karvelin.Quenvara.svg and commit the results.
set -euo pipefail
cd "$(dirname "$0")/../packaging"
for size in 48 128 256; do
  mkdir -p "icons/$size"
  rsvg-convert -w "$size" -h "$size" -o "icons/$size/com.karvelin.Quenvara.png" com.karvelin.Quenvara.svg
done
