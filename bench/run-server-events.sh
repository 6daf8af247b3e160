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
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
[ -e "$file" ] || QT_QPA_PLATFORM=offscreen "$bench" "$file"

dir=$(mktemp -d)
chmod 755 "$dir"
mkdir -p "$dir/data" "$dir/socket"
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres:postgres "$dir/data" "$dir/socket"
  as_owner=(runuser -u postgres --)
fi
"${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U bench --auth=trust -E UTF8 --locale=C >/dev/null
"${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/data/server.log" -w \
  -o "-c listen_addresses='' -k $dir/socket -c max_wal_size=8GB" start >/dev/null
stop() { "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true; rm -rf "$dir"; }
trap stop EXIT
export PGOPTIONS="-c client_min_messages=warning"
psql_() { "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -U bench "$@"; }
uri="postgresql://bench@/events?host=$(python3 -c 'import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1],safe=""))' "$dir/socket")"

psql_ -d postgres -c "CREATE DATABASE events"
start=$(date +%s)
"$cli" copy-db --from "$file" --to "$uri"
echo "copy-db: $(($(date +%s) - start)) s"
psql_ -d events -c "VACUUM ANALYZE"
for ((i = 1; i <= runs; i++)); do
  echo "--- run $i"
  QT_QPA_PLATFORM=offscreen "$bench" "$uri"
done
