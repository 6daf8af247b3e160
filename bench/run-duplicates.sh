#!/usr/bin/env bash
# Import speed with duplicate detection: a 1,000,000-record log imported into an empty database,
# into one holding 20,000,000 events of other downloads (of the same unit at other times, and of
# other units at the same times), and into that one when half of the log's events are stored there
# already. Goal: both at most 1.3 x the empty database.
# Usage: bench/run-duplicates.sh BUILD_DIR [RECORDS] [EVENTS] [RUNS]
# The filled database is made once (about a minute and 1.5 GB for 20,000,000 events) and each run
# removes what it added. The best time of the runs counts (the machine may be busy).
set -euo pipefail
build=${1:-build}
records=${2:-1000000}
events=${3:-20000000}
runs=${4:-3}

cmake --build "$build" -j2 --target bench_import >/dev/null
bench="$build/bench/bench_import"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
log="$dir/ABCDE4242_200101.fls"
"$bench" generate "$log" "$records"
echo "filling a database with $events events ..."
"$bench" fill "$dir/big.vuz" "$events"

field() { sed -n "s/.*[ ^]$1=\([0-9.]*\).*/\1/p; s/^$1=\([0-9.]*\).*/\1/p" | head -n1; }

results="$dir/results"
: >"$results"
for ((i = 1; i <= runs; i++)); do
  rm -f "$dir"/empty.vuz "$dir"/empty.vuz-journal
  e=$("$bench" import "$log" "$dir/empty.vuz")
  b=$("$bench" into "$log" "$dir/big.vuz")
  h=$("$bench" into "$log" "$dir/big.vuz" --half)
  echo "run $i  empty database:       $e"
  echo "run $i  filled database:      $b"
  echo "run $i  filled, half there:   $h"
  for kind in empty filled half; do
    case $kind in empty) line=$e ;; filled) line=$b ;; half) line=$h ;; esac
    echo "$kind $(field seconds <<<"$line") $(field cpu_seconds <<<"$line")" >>"$results"
  done
done

awk -v n="$records" -v m="$events" '
  { if (!($1 in wall) || $2 < wall[$1]) wall[$1] = $2
    if (!($1 in cpu) || $3 < cpu[$1]) cpu[$1] = $3 }
  END {
    printf "\n%d records into an empty database and into one of %d events; best of the runs\n", n, m
    printf "%-26s %8s %8s %10s %10s\n", "", "wall s", "CPU s", "wall ratio", "CPU ratio"
    split("empty filled half", order, " ")
    names["empty"] = "empty database"; names["filled"] = "filled database"; names["half"] = "filled, half already there"
    for (k = 1; k <= 3; k++) {
      x = order[k]
      printf "%-26s %8.3f %8.3f %10.2f %10.2f\n", names[x], wall[x], cpu[x], wall[x] / wall["empty"], cpu[x] / cpu["empty"]
    }
    for (k = 2; k <= 3; k++) {
      x = order[k]; r = wall[x] / wall["empty"]
      printf "%s: %.2f x empty (goal <= 1.30): %s\n", names[x], r, (r <= 1.3 ? "met" : "MISSED")
    }
  }' "$results"
