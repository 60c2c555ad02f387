#!/usr/bin/env bash
# Runs a command with the services the tests need, all throwaway: a HOME of its own, a session
# bus with an unlocked Secret Service (gnome-keyring), an X server (Xvfb) and a PostgreSQL
# cluster on loopback. Everything is stopped and removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/tovenal-test.XXXXXX)
chmod 755 "$work"
pg_stop() { :; }
cleanup() { pg_stop; rm -rf "$work"; }
trap cleanup EXIT

# Messages in one language whatever the machine's: the tests compare texts of libpq, the server
# and the tools. A test about the user's language sets its own, in a child.
if [ -n "${LC_ALL:-}" ]; then export LANG="$LC_ALL"; unset LC_ALL; fi
unset LANGUAGE
export LC_MESSAGES=C.UTF-8

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# PostgreSQL: initdb refuses to run as root, so the cluster belongs to the postgres user then.
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -n "$pgbin" ]; then
  as_pg=()
  if [ "$(id -u)" -eq 0 ]; then as_pg=(runuser -u postgres --); mkdir -p "$work/pg"; chown postgres "$work/pg"; fi
  # cluster NAME PORT LC_MESSAGES [VARIABLE=value...]: a throwaway cluster on loopback, its
  # collation fixed too, so the machine's locale changes no result.
  pg_clusters=()
  cluster() {
    local name=$1 port=$2 messages=$3
    shift 3
    "${as_pg[@]}" "$pgbin/initdb" -D "$work/pg/$name" -A trust -U postgres --no-sync -E UTF8 \
      --locale=C.UTF-8 --lc-messages="$messages" >"$work/initdb-$name.log" 2>&1
    "${as_pg[@]}" env "$@" "$pgbin/pg_ctl" -D "$work/pg/$name" -l "$work/pg/$name.log" -w \
      -o "-F -k $work/pg -c listen_addresses=127.0.0.1 -p $port -c lc_messages=$messages" start >/dev/null
    pg_clusters+=("$work/pg/$name")
  }
  pg_stop() {
    for d in "${pg_clusters[@]}"; do "${as_pg[@]}" "$pgbin/pg_ctl" -D "$d" -m immediate stop >/dev/null 2>&1 || true; done
  }
  port=$(free_port)
  cluster data "$port" C
  # A second one that answers in Spanish, as a cluster made on a Spanish desktop does, for the
  # tests about the user's language; Debian's server carries the catalogue, and with LANGUAGE it
  # needs no generated locale.
  es_port=$(free_port)
  cluster es "$es_port" C.UTF-8 LANGUAGE=es
  export TOVENAL_TEST_PG_HOST=127.0.0.1 TOVENAL_TEST_PG_PORT=$port TOVENAL_TEST_PG_ES_PORT=$es_port
  export TOVENAL_TEST_PG_DSN="host=127.0.0.1 port=$port user=postgres dbname=tovenal_test sslmode=disable"
  psql -q -h 127.0.0.1 -p "$port" -U postgres -d postgres -c "CREATE DATABASE tovenal_test" >/dev/null
  # The catalogue schema and its indexes first, then the rows of every other fixture file.
  pg_load() { psql -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres -d tovenal_test -f "$1" >/dev/null; }
  schema="$root/tests/fixtures/pg/schema.sql"
  pg_load "$schema"
  pg_load "$root/sql/catalog_indexes.sql"
  for f in "$root"/tests/fixtures/pg/*.sql; do
    [ "$f" = "$schema" ] || pg_load "$f"
  done
fi

export HOME="$work/home"
mkdir -p "$HOME/Downloads" "$HOME/.local/share"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
export TOVENAL_TEST_WORK="$work"

# One window manager for the whole run, as on a desktop: starting and stopping one per test
# under load once left a test without any.
export with_wm='
  if command -v openbox >/dev/null; then
    openbox --sm-disable >"$TOVENAL_TEST_WORK/openbox.log" 2>&1 & wm=$!
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "#" && break
      sleep 0.1
    done
  fi
  s=0; "$@" || s=$?
  [ -z "${wm:-}" ] || kill "$wm" 2>/dev/null || true
  exit $s
'

# Not exec: the EXIT trap must still stop the cluster and remove the work folder.
status=0
dbus-run-session -- bash -c '
  eval "$(printf "tovenal-test" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  # The daemon takes its bus name after it answers: a client asking sooner has the bus start a
  # second daemon on the half-written keyring.
  for i in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
    sleep 0.05
  done
  export GNOME_KEYRING_CONTROL
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$with_wm" _ "$@"
' _ "$@" || status=$?
exit $status
