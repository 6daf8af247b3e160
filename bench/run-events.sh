#!/bin/bash
# CSV export speed: quenvara-cli export of the events of a range of days against the sqlite3
# shell's own CSV output of the same statement, side by side, RUNS times each, best kept.
#   bench/run-events.sh BUILD_DIR DATABASE [FROM TO [RUNS]]
# DATABASE is filled by bench_events when it does not exist (200,000 downloads, 20,000,000 events,
# 2,000 units); the default days 2024-01-01..2024-02-06 hold about 1,000,000 of its events.
set -euo pipefail
build=$1 db=$2 from=${3:-2024-01-01} to=${4:-2024-02-06} runs=${5:-3}
[ -e "$db" ] || "$build/bench/bench_events" "$db"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sql=$("$build/bench/bench_events" --sql "$from" "$to")
best() { sort -n | head -1; }
cli=() shell=()
for ((i = 0; i < runs; i++)); do
  s=$(date +%s.%N)
  "$build/src/cli/quenvara-cli" export --db "$db" --from "$from" --to "$to" --csv "$out/cli.csv"
  cli+=("$(echo "$(date +%s.%N) - $s" | bc)")
  s=$(date +%s.%N)
  sqlite3 -csv -header "$db" "$sql" > "$out/shell.csv"
  shell+=("$(echo "$(date +%s.%N) - $s" | bc)")
done
rows=$(($(wc -l < "$out/cli.csv") - 1))
c=$(printf '%s\n' "${cli[@]}" | best)
h=$(printf '%s\n' "${shell[@]}" | best)
echo "rows: $rows ($(stat -c %s "$out/cli.csv") bytes; sqlite3 shell $(stat -c %s "$out/shell.csv") bytes)"
echo "quenvara-cli export: ${c} s   sqlite3 shell: ${h} s   speed ratio (shell time / export time): $(echo "scale=2; $h / $c" | bc)"
