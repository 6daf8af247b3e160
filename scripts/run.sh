#!/usr/bin/env bash
# Starts the program; without a display it runs inside a virtual X server.
set -euo pipefail
build=${1:-build}
exe="$build/src/app/quenvara"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe"
fi
echo "No display found: starting Quenvara inside a virtual X server (xvfb-run)."
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$exe"
