#!/usr/bin/env bash
# Import benchmark: the importer against the plain sqlite3 floor on the same 1,000,000-record log.
# Usage: bench/run.sh BUILD_DIR [RECORDS] [RUNS]
# Goals: import time <= 1.5 x the floor; peak memory <= log file size + 64 MiB.
# Each program is run RUNS times, alternating, and the best time counts (the machine may be busy);
# CPU time is shown beside wall time because it suffers least from other work on the machine.
set -euo pipefail
build=${1:-build}
records=${2:-1000000}
runs=${3:-3}

cmake --build "$build" -j2 --target bench_import bench_import_baseline >/dev/null
bench="$build/bench/bench_import"
baseline="$build/bench/bench_import_baseline"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
log="$dir/ABCDE4242_200101.fls"
"$bench" generate "$log" "$records"

field() { sed -n "s/.*[ ^]$1=\([0-9.]*\).*/\1/p; s/^$1=\([0-9.]*\).*/\1/p" | head -n1; }

results="$dir/results"
: >"$results"
for ((i = 1; i <= runs; i++)); do
  rm -f "$dir"/*.vuz "$dir"/*.vuz-journal
  b=$("$baseline" "$log" "$dir/baseline.vuz")
  m=$("$bench" import "$log" "$dir/import.vuz")
  v=$("$bench" import "$log" "$dir/views.vuz" --views)
  echo "run $i  baseline:           $b"
  echo "run $i  importer:           $m"
  echo "run $i  importer, views on: $v"
  for kind in baseline importer views; do
    case $kind in baseline) line=$b ;; importer) line=$m ;; views) line=$v ;; esac
    echo "$kind $(field seconds <<<"$line") $(field cpu_seconds <<<"$line") $(field peak_rss_kib <<<"$line")" >>"$results"
  done
done

bytes=$(stat -c %s "$log")
awk -v bytes="$bytes" -v n="$records" '
  { if (!($1 in wall) || $2 < wall[$1]) wall[$1] = $2
    if (!($1 in cpu) || $3 < cpu[$1]) cpu[$1] = $3
    if ($4 > rss[$1]) rss[$1] = $4 }
  END {
    lim = bytes / 1024 + 64 * 1024
    printf "\n%d records, log file %.1f MiB; best of the runs\n", n, bytes / 1048576
    printf "%-22s %8s %8s %10s %10s %12s\n", "", "wall s", "CPU s", "wall ratio", "CPU ratio", "peak RSS MiB"
    split("baseline importer views", order, " ")
    names["baseline"] = "baseline (C, sqlite3)"; names["importer"] = "importer"; names["views"] = "importer, views open"
    for (k = 1; k <= 3; k++) {
      x = order[k]
      printf "%-22s %8.3f %8.3f %10.2f %10.2f %12.1f\n", names[x], wall[x], cpu[x], wall[x] / wall["baseline"],
             cpu[x] / cpu["baseline"], rss[x] / 1024
    }
    r = wall["importer"] / wall["baseline"]
    printf "\ntime:   importer %.2f x baseline (goal <= 1.50): %s\n", r, (r <= 1.5 ? "met" : "MISSED")
    m = rss["importer"] > rss["views"] ? rss["importer"] : rss["views"]
    printf "memory: importer peak %.1f MiB (goal <= %.1f MiB = file + 64 MiB): %s\n", m / 1024, lim / 1024,
           (m <= lim ? "met" : "MISSED")
  }' "$results"
