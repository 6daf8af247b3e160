#!/usr/bin/env bash
# Writes the update control file (Quenvara.INF) for a package to standard output.
# Usage: scripts/make-update-inf.sh VERSION PACKAGE [NOTES_FILE] > Quenvara.INF
# The README ("Publishing updates") describes the format and how to publish.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 VERSION PACKAGE [NOTES_FILE]" >&2
  exit 2
fi
version=$1
package=$2
notes=${3:-}
name=$(basename -- "$package")

if ! [[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]]; then
  echo "$0: \"$version\" is not a version number (digits and dots)" >&2
  exit 1
fi
if ! [[ $name =~ ^[A-Za-z0-9][A-Za-z0-9._+-]{0,127}$ ]] || [[ ${name,,} == *.part ]]; then
  echo "$0: \"$name\" is not a plain package name (letters, digits, . _ - +)" >&2
  exit 1
fi
[ -f "$package" ] || { echo "$0: no file \"$package\"" >&2; exit 1; }

size=$(stat -c %s -- "$package")
sha=$(sha256sum -- "$package" | cut -d' ' -f1)

printf '; Quenvara update control file\r\n'
printf '[Quenvara]\r\n'
printf 'Version=%s\r\nFile=%s\r\nSize=%s\r\nSHA256=%s\r\n' "$version" "$name" "$size" "$sha"
if [ -n "$notes" ]; then
  printf '\r\n[Notes]\r\n'
  sed -e 's/\r$//' -e 's/$/\r/' -- "$notes"
fi
