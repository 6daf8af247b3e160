#!/usr/bin/env bash
# Writes the signed update control file (Quenvara.INF) for a package to standard output.
# Usage: scripts/make-update-inf.sh --key PRIVATE_KEY.pem VERSION PACKAGE [NOTES_FILE] > Quenvara.INF
# PRIVATE_KEY.pem is the Ed25519 private key whose public half is built into the program
# (QUENVARA_UPDATE_PUBLIC_KEY). The README ("Publishing updates") describes the format, how to make
# the key pair and how to publish; the private key never goes onto the update server.
set -euo pipefail

usage() {
  echo "usage: $0 --key PRIVATE_KEY.pem VERSION PACKAGE [NOTES_FILE]" >&2
  exit 2
}
key=
if [ "${1:-}" = "--key" ] && [ $# -ge 2 ]; then
  key=$2
  shift 2
fi
[ -n "$key" ] || usage
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  usage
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
[ -f "$key" ] || { echo "$0: no key file \"$key\"" >&2; exit 1; }
command -v openssl >/dev/null || { echo "$0: openssl is needed to sign" >&2; exit 1; }

size=$(stat -c %s -- "$package")
sha=$(sha256sum -- "$package" | cut -d' ' -f1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The signed text is the file without its Signature line; that line goes in after SHA256.
head="$work/head" tail="$work/tail"
{
  printf '; Quenvara update control file\r\n'
  printf '[Quenvara]\r\n'
  printf 'Version=%s\r\nFile=%s\r\nSize=%s\r\nSHA256=%s\r\n' "$version" "$name" "$size" "$sha"
} >"$head"
: >"$tail"
if [ -n "$notes" ]; then
  { printf '\r\n[Notes]\r\n'; sed -e 's/\r$//' -e 's/$/\r/' -- "$notes"; } >"$tail"
fi
cat "$head" "$tail" >"$work/signed"
if ! openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/signed" -out "$work/signature" 2>"$work/error"; then
  echo "$0: cannot sign with \"$key\" (an Ed25519 private key in PEM form is needed):" >&2
  cat "$work/error" >&2
  exit 1
fi
signature=$(base64 -w0 <"$work/signature")
cat "$head"
printf 'Signature=%s\r\n' "$signature"
cat "$tail"
