#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# End-to-end benchmark of "edhost deleteeventdest --id 7 --force" against the
# floor of each store itself, on the same data, measured in the same run:
#   SQLite: the sqlite3 shell running the same lookup, delete, situation
#     query (GLOB for the pattern) and UPDATE statements in one transaction;
#   PostgreSQL: psql running the same statements in one transaction, with
#     the store's write lock and dialect, on a server of the benchmark's own.
# After every run the store must be exactly what the floor left (same rows,
# same texts); a run that fails or differs stops the benchmark loudly.
#
# A store of N situations has N/10 that name destination 7, and 3N/10 more
# that the pattern '*TDST=*7*' selects without naming it.
#
# Memory: the peak resident size of one more edhost run (as /usr/bin/time
# reports it), less that of a run on a store without situations, in bytes
# per row that the situation query selected.
#
# PostgreSQL is measured over its socket and, with PROXY (the relay
# delay_proxy built beside edhost), over TCP through the relay, which adds
# a millisecond to every round trip as a network would.
#
# Usage: run_benchmark.sh EDHOST WORKDIR [PROXY]
#   SQLITE_SIZES (default "10000 100000 1000000"), PG_SIZES (default
#   "100000"; empty skips PostgreSQL), PROXY_SIZES (default "100000",
#   whose delete rewrites 10,000 situations), RUNS (default 5).
set -euo pipefail
edhost=$1
work=$2
proxy=${3-}
read -r -a sqlite_sizes <<< "${SQLITE_SIZES-10000 100000 1000000}"
read -r -a pg_sizes <<< "${PG_SIZES-100000}"
read -r -a proxy_sizes <<< "${PROXY_SIZES-100000}"
runs=${RUNS:-5}
# shellcheck source=benchmarks/edhost/common.sh
. "$(dirname "$0")/common.sh"

# The situations' definitions as SQL values, for the generators below.
situation_case() {
  cat <<'SQL'
CASE i % 10
  WHEN 0 THEN 'SEV=Warning;TFWD=Y;TDST=3,7,12'
  WHEN 1 THEN 'SEV=Warning;TFWD=Y;TDST=3,71,12'
  WHEN 2 THEN 'SEV=Minor;TDST=12;RUN=7'
  WHEN 3 THEN 'SEV=Minor;TDST=17'
  ELSE 'SEV=Minor;TFWD=N;TDST=3,12'
END
SQL
}

report() {
  local store=$1 n=$2 named=$3 perRow=$4
  shift 4
  local half=$(($# / 2))
  local e=("${@:1:$half}") f=("${@:$((half + 1))}")
  read -r emin emed emax <<< "$(stats_ms "${e[@]}")"
  read -r fmin fmed fmax <<< "$(stats_ms "${f[@]}")"
  awk -v s="$store" -v n="$n" -v k="$named" -v a="$emin" -v b="$emed" -v c="$emax" \
    -v d="$fmin" -v m="$fmed" -v g="$fmax" -v r="$perRow" \
    'BEGIN {printf "%-10s %-9d %-7d %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f   %5.2f %7d\n",
            s, n, k, a, b, c, d, m, g, b / m, r}'
}

printf '%-10s %-9s %-7s %8s %8s %8s   %8s %8s %8s   %5s %7s\n' store situations named \
  "min ms" "median" "max" "floor min" "median" "max" ratio "B/row"

# --- SQLite -----------------------------------------------------------------
sqlite_state() {
  sqlite3 "$1" "SELECT count(*) FROM EVNTSERVER; SELECT SITNAME || '|' || SITINFO FROM TSITDESC ORDER BY SITNAME;" |
    md5sum
}

# The same run on a store without situations: what is not per row.
rm -f "$work/empty.db"*
"$edhost" init "$work/empty.db" >/dev/null || fail "edhost init"
sqlite3 "$work/empty.db" "INSERT INTO EVNTSERVER (ID, SRVRNAME) VALUES (7, 'Relay')" ||
  fail "loading the empty store"
empty_kb=$(peak_kb "$edhost" --store "$work/empty.db" deleteeventdest --id 7 --force)
rm -f "$work/empty.db"*

# Bytes per selected row of a run's peak, less the empty store's.
per_row() { echo $(((($1 - empty_kb) * 1024) / $2)); }

# Measures one store of n situations against its floor. A store kind is four
# functions: fresh_run (the run store made anew from the base), store_name
# (the store as edhost is given it), floor_run (the floor's statements on
# the run store) and store_state (a digest of the run store's rows). The
# floor's statements are HEAD, then the UPDATEs that a traced run sent.
measure() {
  local label=$1 n=$2 head=$3
  fresh_run
  "$edhost" --store "$(store_name)" --trace detail --trace-file "$work/trace.log" \
    deleteeventdest --id 7 --force >/dev/null || fail "the traced run on $label"
  {
    printf '%s\n' "$head"
    grep -o 'Issuing request \[UPDATE .*\]$' "$work/trace.log" |
      sed -e 's/^Issuing request \[//' -e 's/\]$/;/'
    echo "COMMIT;"
  } > "$work/floor.sql"
  local selected named
  selected=$(grep -c 'Comparing Situation \[' "$work/trace.log")
  rm -f "$work/trace.log"
  named=$(grep -c '^UPDATE' "$work/floor.sql")
  [ "$named" -eq $((n / 10)) ] ||
    fail "$named UPDATEs at $n situations on $label, expected $((n / 10))"
  [ "$selected" -eq $((4 * n / 10)) ] ||
    fail "$selected rows selected at $n on $label, expected $((4 * n / 10))"
  fresh_run
  floor_run || fail "the floor on $label"
  local expected
  expected=$(store_state)

  local edhost_times=() floor_times=() start r kb
  for ((r = 0; r < runs; ++r)); do
    fresh_run
    start=$(now)
    "$edhost" --store "$(store_name)" deleteeventdest --id 7 --force >/dev/null ||
      fail "edhost at $n on $label"
    edhost_times+=($(($(now) - start)))
    [ "$(store_state)" = "$expected" ] || fail "edhost's store differs from the floor's at $n"

    fresh_run
    start=$(now)
    floor_run || fail "the floor at $n on $label"
    floor_times+=($(($(now) - start)))
  done
  fresh_run
  kb=$(peak_kb "$edhost" --store "$(store_name)" deleteeventdest --id 7 --force)
  [ "$(store_state)" = "$expected" ] || fail "the measured run's store differs at $n"
  report "$label" "$n" "$named" "$(per_row "$kb" "$selected")" "${edhost_times[@]}" \
    "${floor_times[@]}"
  rm -f "$work/floor.sql"
}

fresh_run() { cp "$base" "$run"; }
store_name() { echo "$run"; }
floor_run() { sqlite3 :memory: < "$work/floor.sql"; }
store_state() { sqlite_state "$run"; }
for n in "${sqlite_sizes[@]}"; do
  base="$work/base-$n.db"
  run="$work/run-$n.db"
  rm -f "$base" "$base-wal" "$base-shm"
  "$edhost" init "$base" >/dev/null || fail "edhost init"
  sqlite3 "$base" <<SQL || fail "loading the store"
BEGIN;
INSERT INTO EVNTSERVER (ID, SRVRNAME) VALUES (3, 'Console'), (7, 'Relay'), (12, 'Tickets'),
  (71, 'Archive');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $n - 1)
INSERT INTO TSITDESC (SITNAME, SITINFO) SELECT printf('Sit_%07d', i), $(situation_case) FROM n;
COMMIT;
.output /dev/null
PRAGMA wal_checkpoint(TRUNCATE);
SQL
  measure SQLite "$n" "ATTACH DATABASE '$run' AS O4SRV;
.output /dev/null
BEGIN IMMEDIATE;
SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=7;
DELETE FROM O4SRV.EVNTSERVER WHERE ID=7;
SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO GLOB '*TDST=*7*';"
  rm -f "$base" "$run" "$run-wal" "$run-shm"
done

# --- PostgreSQL ---------------------------------------------------------------
[ ${#pg_sizes[@]} -gt 0 ] || exit 0
bindir=$(pg_config --bindir 2>/dev/null || true)
[ -x "$bindir/initdb" ] || bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || fail "no PostgreSQL server programs (Debian package postgresql)"
for v in $(env | grep -o '^PG[A-Z]*'); do unset "$v"; done
export PGOPTIONS="-c client_min_messages=warning"
export PGPASSFILE=/dev/null/pgpass PGSERVICEFILE=/dev/null/service PGSYSCONFDIR=/dev/null/conf
pgdir=$(mktemp -d /tmp/edb-XXXXXX)
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$pgdir"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
port=$((20000 + $$ % 40000))
proxy_pid=
stop_server() {
  [ -z "$proxy_pid" ] || kill "$proxy_pid" 2>/dev/null || true
  "${as_server[@]}" "$bindir/pg_ctl" -D "$pgdir/data" stop -m immediate >/dev/null 2>&1 || true
  rm -rf "$pgdir"
}
trap stop_server EXIT
"${as_server[@]}" "$bindir/initdb" -D "$pgdir/data" -U bench --auth=trust --encoding=UTF8 \
  --locale=C >/dev/null || fail "initdb"
"${as_server[@]}" "$bindir/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w \
  -o "-c listen_addresses='127.0.0.1' -k $pgdir -p $port" start >/dev/null || fail "pg_ctl start"
super() { "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$pgdir" -p "$port" -U bench "$@"; }
# Over the socket, or through the relay while via is set.
via=
conn() {
  if [ -n "$via" ]; then
    echo "host=127.0.0.1 port=$via dbname=$1 user=owner"
  else
    echo "host=$pgdir port=$port dbname=$1 user=owner"
  fi
}
super -d postgres -c "CREATE ROLE owner LOGIN CREATEROLE" >/dev/null
pg_state() {
  super -d "$1" -At -c "SELECT count(*) FROM o4srv.evntserver" \
    -c "SELECT sitname || '|' || sitinfo FROM o4srv.tsitdesc ORDER BY sitname" | md5sum
}
fresh_run() {
  super -d postgres -c "DROP DATABASE IF EXISTS run" -c "CREATE DATABASE run TEMPLATE base OWNER owner" \
    >/dev/null
}
store_name() { conn run; }
floor_run() {
  "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -o /dev/null -d "$(conn run)" -f "$work/floor.sql"
}
store_state() { pg_state run; }

pg_base() {
  local n=$1
  super -d postgres -c "DROP DATABASE IF EXISTS base" -c "CREATE DATABASE base OWNER owner" >/dev/null
  "$edhost" init "$(conn base)" >/dev/null || fail "edhost init on PostgreSQL"
  super -d base >/dev/null <<SQL || fail "loading the PostgreSQL store"
INSERT INTO o4srv.evntserver (id, srvrname) VALUES (3, 'Console'), (7, 'Relay'), (12, 'Tickets'),
  (71, 'Archive');
INSERT INTO o4srv.tsitdesc (sitname, sitinfo)
SELECT 'Sit_' || lpad(i::text, 7, '0'), $(situation_case) FROM generate_series(0, $n - 1) AS i;
VACUUM ANALYZE;
SQL
}
pg_head="BEGIN;
SET search_path TO edhost_dialect, pg_catalog;
SET LOCAL lock_timeout = '5s';
LOCK TABLE o4srv.evntserver, o4srv.tsitdesc IN SHARE ROW EXCLUSIVE MODE;
SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=7;
DELETE FROM O4SRV.EVNTSERVER WHERE ID=7;
SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*7*';"
for n in "${pg_sizes[@]}"; do
  pg_base "$n"
  measure PostgreSQL "$n" "$pg_head"
done

[ -n "$proxy" ] && [ ${#proxy_sizes[@]} -gt 0 ] || exit 0
proxy_port=$((port + 1))
"$proxy" "$proxy_port" "$port" > "$work/proxy.out" &
proxy_pid=$!
for _ in $(seq 50); do grep -q ready "$work/proxy.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/proxy.out" || fail "the relay did not start"
for n in "${proxy_sizes[@]}"; do
  pg_base "$n"
  via=$proxy_port
  measure "PG+1ms" "$n" "$pg_head"
  via=
done
