#!/usr/bin/env bash
# scripts/format.sh [--check]: formats the files scripts/formatted-files.txt names with
# clang-format (include order included); with --check changes nothing and fails when a file
# is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing (Debian package clang-format)" >&2; exit 2; }
files=()
while read -r path; do
  [[ -z "$path" || "$path" == \#* ]] && continue
  if [ -d "$path" ]; then
    while IFS= read -r f; do files+=("$f"); done < <(git ls-files -- "$path/*.h" "$path/*.cpp" "$path/*.c")
  else
    files+=("$path")
  fi
done < scripts/formatted-files.txt
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
  echo "format check: ${#files[@]} files formatted"
else
  clang-format -i "${files[@]}"
fi
