#!/usr/bin/env bash
# The window's steps (bench_events) on a PostgreSQL server database: starts a server of this
# script's own (initdb in a temporary folder, a Unix socket, stopped and removed at the end), copies
# a filled database file into it with quenvara-cli copy-db (about 5-10 minutes for 20,000,000
# events), lets the server gather its statistics and runs bench_events RUNS times against it.
# Usage: bench/run-server-events.sh BUILD_DIR DATABASE_FILE [RUNS]
# DATABASE_FILE is filled by bench_events first when it does not exist (200,000 downloads,
# 20,000,000 events, 2,000 units). Goal: every Events page step under 200 ms, the Fleet Overview
# under 1 s.
set -euo pipefail
build=${1:?usage: bench/run-server-events.sh BUILD_DIR DATABASE_FILE [RUNS]}
file=${2:?usage: bench/run-server-events.sh BUILD_DIR DATABASE_FILE [RUNS]}
runs=${3:-3}

cmake --build "$build" -j2 --target bench_events quenvara-cli >/dev/null
bench="$build/bench/bench_events"
cli="$build/src/cli/quenvara-cli"
[ -e "$file" ] || QT_QPA_PLATFORM=offscreen "$bench" "$file"
PG_EXTRA="-c max_wal_size=8GB"
. "$(dirname "$0")/pgserver.sh"
uri=$(uri events)

psql_ -d postgres -c "CREATE DATABASE events"
start=$(date +%s)
"$cli" copy-db --from "$file" --to "$uri"
echo "copy-db: $(($(date +%s) - start)) s"
psql_ -d events -c "VACUUM ANALYZE"
for ((i = 1; i <= runs; i++)); do
  echo "--- run $i"
  QT_QPA_PLATFORM=offscreen "$bench" "$uri"
done
