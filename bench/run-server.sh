#!/usr/bin/env bash
# Import into a PostgreSQL server: the program's import of a 1,000,000-record log against psql's
# \copy of the very rows it stored (from a CSV file, into an empty database with the same tables and
# indexes), side by side on a server of this script's own (initdb in a temporary folder, a Unix
# socket, stopped at the end). Goal: the import at most 1.5 x the \copy.
# Usage: bench/run-server.sh BUILD_DIR [RECORDS] [RUNS]
set -euo pipefail
build=${1:-build}
records=${2:-1000000}
runs=${3:-3}

cmake --build "$build" -j2 --target bench_import quenvara-cli >/dev/null
bench="$build/bench/bench_import"
cli="$build/src/cli/quenvara-cli"
. "$(dirname "$0")/pgserver.sh"

log="$dir/ABCDE4242_200101.fls"
"$bench" generate "$log" "$records"
columns="download, logevent, eventstring, datetime, limitvalue, limitengset"
field() { sed -n "s/.*[ ^]$1=\([0-9.]*\).*/\1/p; s/^$1=\([0-9.]*\).*/\1/p" | head -n1; }

results="$dir/results"
: >"$results"
for ((i = 1; i <= runs; i++)); do
  psql_ -d postgres -c "DROP DATABASE IF EXISTS imported" -c "DROP DATABASE IF EXISTS copied" \
    -c "CREATE DATABASE imported" -c "CREATE DATABASE copied"
  line=$("$bench" import "$log" "$(uri imported)")
  imported=$(field seconds <<<"$line")
  # The same rows as CSV, into an empty database whose tables the program made.
  psql_ -d imported -c "\\copy (SELECT $columns FROM eventtable ORDER BY rowid) TO '$dir/events.csv' CSV"
  "$cli" units --db "$(uri copied)" list >/dev/null
  start=$(date +%s.%N)
  psql_ -d copied -c "BEGIN" -c "\\copy eventtable ($columns) FROM '$dir/events.csv' CSV" -c "COMMIT"
  copied=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
  rows=$(psql_ -d imported -A -t -c "SELECT COUNT(*) FROM eventtable")
  echo "run $i  import: ${imported} s   psql \\copy: ${copied} s   (${rows} events)"
  echo "$imported $copied" >>"$results"
done
awk -v n="$records" '
  { if (!i || $1 < imp) imp = $1; if (!i || $2 < cp) cp = $2; i++ }
  END {
    printf "\n%d records into a server database; best of the runs\n", n
    printf "import %.3f s, psql \\copy %.3f s: %.2f x (goal <= 1.50): %s\n", imp, cp, imp / cp, (imp / cp <= 1.5 ? "met" : "MISSED")
  }' "$results"
