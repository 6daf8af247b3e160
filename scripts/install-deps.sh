#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Does nothing when everything is already present.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
  # The fleet overview charts and saving them as SVG.
  qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
  libsqlite3-dev sqlite3
  # The database server: Qt's driver and libpq for the program, the server itself for the tests.
  libqt6sql6-psql libpq-dev postgresql
  libhidapi-dev libudev-dev libcurl4-openssl-dev libssl-dev openssl
  xvfb xauth xfonts-base fonts-dejavu-core
  poppler-utils python3 python3-pyftpdlib
  clang-format
  # Packaging and its checks: make package, the install-layout test.
  dpkg-dev file lintian desktop-file-utils appstream librsvg2-bin groff-base
)
# Optional extras: clang and its sanitizer/libFuzzer runtime for the fuzz target.
# Installed when available, never required.
optional=(clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}" "${optional[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "Missing packages (${missing[*]}) and not root: install them and try again." >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  # An optional package that cannot be had must not stop the build.
  required_missing=()
  for p in "${missing[@]}"; do
    [[ " ${optional[*]} " == *" $p "* ]] || required_missing+=("$p")
  done
  $SUDO apt-get install -y -qq --no-install-recommends "${required_missing[@]}"
fi
