#!/usr/bin/env bash
# A scratch PostgreSQL server for tests: Debian's initdb and pg_ctl in a folder of its own, on a
# free port of 127.0.0.1 and a unix socket in that folder; no system-wide cluster is touched.
#   pg-scratch.sh start STATE_DIR   starts it; STATE_DIR/url holds the connection URL
#   pg-scratch.sh stop STATE_DIR    stops it (bounded) and removes its folder
# Run as root (CI), the server runs as the unprivileged user "postgres" the package creates.
set -euo pipefail

USER_NAME=station
PASSWORD=line-scratch
WAIT_SECONDS=30

bin_dir() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -x "$dir/initdb" ] || { echo "pg-scratch: no PostgreSQL server found (scripts/deps.sh installs it)" >&2; exit 1; }
  echo "$dir"
}

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start() {
  local state=$1 bin cluster port
  bin=$(bin_dir)
  stop_quietly "$state"
  mkdir -p "$state"
  cluster=$(mktemp -d /tmp/pg-scratch.XXXXXX)
  echo "$cluster" >"$state/cluster"
  chmod 0755 "$cluster"
  printf '%s\n' "$PASSWORD" >"$cluster/pwfile"
  [ "$(id -u)" -eq 0 ] && chown -R postgres: "$cluster"
  as_server_user "$bin/initdb" -D "$cluster/data" -U "$USER_NAME" --pwfile="$cluster/pwfile" \
    --auth-host=scram-sha-256 --auth-local=scram-sha-256 -E UTF8 --no-sync >"$cluster/initdb.log" 2>&1 ||
    { cat "$cluster/initdb.log" >&2; exit 1; }
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 20000))
    port_free "$port" || continue
    if as_server_user "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t "$WAIT_SECONDS" \
      -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$cluster -c fsync=off" \
      start >/dev/null; then
      echo "postgresql://$USER_NAME:$PASSWORD@127.0.0.1:$port/postgres" >"$state/url"
      echo "$cluster" >"$state/socket"
      echo "pg-scratch: server on 127.0.0.1:$port ($cluster)"
      return 0
    fi
  done
  cat "$cluster/server.log" >&2 || true
  exit 1
}

stop_quietly() {
  local state=$1 cluster bin
  [ -f "$state/cluster" ] || return 0
  cluster=$(cat "$state/cluster")
  bin=$(bin_dir)
  if [ -d "$cluster/data" ]; then
    as_server_user "$bin/pg_ctl" -D "$cluster/data" -m immediate -w -t "$WAIT_SECONDS" stop >/dev/null 2>&1 || true
  fi
  case "$cluster" in /tmp/pg-scratch.*) rm -rf "$cluster" ;; esac
  rm -f "$state/cluster" "$state/url" "$state/socket"
}

case "${1:-}" in
  start) start "${2:?state folder}" ;;
  stop) stop_quietly "${2:?state folder}" ;;
  *) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
