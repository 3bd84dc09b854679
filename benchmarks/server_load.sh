#!/usr/bin/env bash
# Load run of braskfin-server on loopback: /healthz and sync exchanges (push 10 rows, pull) with 64
# connections, against SQLite and against a throw-away PostgreSQL cluster with default durability.
# Usage: benchmarks/server_load.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-30}
server="$build/server/braskfin-server"
load="$build/benchmarks/server_load"
work=$(mktemp -d /tmp/braskfin-load-XXXXXX)
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$work"
    as_pg=(runuser -u postgres --)
fi
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    [ -d "$work/pg" ] && "${as_pg[@]}" "$pgbin/pg_ctl" stop -w -m fast -D "$work/pg" >/dev/null 2>&1 || true
    if [ -n "${KEEP_LOGS:-}" ]; then cp "$work"/*.log /tmp/ 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

run() {
    local name=$1 database=$2 port
    rm -rf "$work/outbox"
    "$server" --listen 127.0.0.1:0 --database "$database" --mail-outbox "$work/outbox" \
        --secret-file "$work/$name.key" --trusted-proxy 127.0.0.1 2>"$work/$name.log" &
    server_pid=$!
    until port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/$name.log" | grep -o '[0-9]*$'); do sleep 0.1; done
    echo "== $name"
    "$load" --mode healthz --port "$port" --connections "${CONNECTIONS:-64}" --seconds "$seconds"
    "$load" --mode sync --port "$port" --outbox "$work/outbox" --connections "${CONNECTIONS:-64}" --seconds "$seconds"
    kill "$server_pid"
    wait "$server_pid" || true
    server_pid=
}

run sqlite "sqlite:$work/load.sqlite"

"${as_pg[@]}" "$pgbin/initdb" -D "$work/pg" -U braskfin -A trust -E UTF8 --no-locale >/dev/null
"${as_pg[@]}" "$pgbin/pg_ctl" start -w -D "$work/pg" -l "$work/pg.log" \
    -o "-k $work -p 5432 -c listen_addresses= -c max_connections=200" >/dev/null
"$pgbin/psql" -X -q -h "$work" -U braskfin -d postgres -c "CREATE DATABASE load"
run postgresql "postgresql:///load?host=$work&port=5432&user=braskfin"
