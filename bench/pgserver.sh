# Sourced by the server benchmarks: starts a PostgreSQL server of the script's own (initdb in a
# temporary folder as the postgres account when run as root, a Unix socket only), stops it and
# removes the folder when the script ends. Extra server settings may be given in PG_EXTRA.
# Gives: $bin (the server's programs), $dir (the folder), psql_ ARGS..., uri DATABASE.
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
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
  -o "-c listen_addresses='' -k $dir/socket ${PG_EXTRA:-}" start >/dev/null
stop() { "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true; rm -rf "$dir"; }
trap stop EXIT
export PGOPTIONS="-c client_min_messages=warning"
psql_() { "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -U bench "$@"; }
uri() { echo "postgresql://bench@/$1?host=$(python3 -c 'import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1],safe=""))' "$dir/socket")"; }
