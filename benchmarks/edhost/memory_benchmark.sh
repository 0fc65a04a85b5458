#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Peak memory of "edhost deleteeventdest --id 7 --force" per selected row,
# held against the delete command's own peak over the same rows through the
# fake host (library_peak: its values array, one heap block per value, and
# its list of updates) plus the host's allowance of 30 bytes per row.
#
# The store is the end-to-end benchmark's: N situations, 4N/10 of them
# selected by the situation query, N/10 rewritten. edhost's figure is the
# peak resident size of a run (as /usr/bin/time reports it) less that of a
# run on an empty store of the same kind, in bytes per selected row; each
# run's store is checked for the N/10 rewrites.
#
# Usage: memory_benchmark.sh EDHOST LIBRARY_PEAK WORKDIR
#   SIZES (default "1000000"), RUNS (default 3, the median is reported),
#   PG (default 1: also on a PostgreSQL server of the benchmark's own, when
#   the server programs are installed; 0 skips it).
set -euo pipefail
edhost=$1
library_peak=$2
work=$3
read -r -a sizes <<< "${SIZES-1000000}"
runs=${RUNS:-3}
# shellcheck source=benchmarks/edhost/common.sh
. "$(dirname "$0")/common.sh"

situations_sql() {
  local n=$1 table=$2
  cat <<SQL
INSERT INTO $table (SITNAME, SITINFO)
SELECT printf('Sit_%07d', i), CASE i % 10
  WHEN 0 THEN 'SEV=Warning;TFWD=Y;TDST=3,7,12'
  WHEN 1 THEN 'SEV=Warning;TFWD=Y;TDST=3,71,12'
  WHEN 2 THEN 'SEV=Minor;TDST=12;RUN=7'
  WHEN 3 THEN 'SEV=Minor;TDST=17'
  ELSE 'SEV=Minor;TFWD=N;TDST=3,12'
END FROM n;
SQL
}

# The median of the arguments.
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Median peak kilobytes of RUNS runs on a store made anew each time by
# fresh, checked by check.
peak_of() {
  local kbs=() r
  for ((r = 0; r < runs; ++r)); do
    fresh
    kbs+=("$(peak_kb "$edhost" --store "$(store_name)" deleteeventdest --id 7 --force)")
    check
  done
  median "${kbs[@]}"
}

printf '%-10s %-10s %-8s %10s %10s %10s %8s\n' store situations selected "edhost B" \
  "library B" allowance verdict
line() {
  local store=$1 n=$2 kb=$3 empty=$4
  local selected=$((4 * n / 10)) library
  library=$("$library_peak" "$n" | awk '{print $6}')
  local ours=$((((kb - empty) * 1024) / selected))
  local allowed=$((library + 30))
  printf '%-10s %-10d %-8d %10d %10d %10d %8s\n' "$store" "$n" "$selected" "$ours" "$library" \
    "$allowed" "$([ "$ours" -le "$allowed" ] && echo met || echo MISSED)"
}

# --- SQLite -----------------------------------------------------------------
rm -f "$work/empty.db"*
"$edhost" init "$work/empty.db" >/dev/null || fail "edhost init"
sqlite3 "$work/empty.db" "INSERT INTO EVNTSERVER (ID, SRVRNAME) VALUES (7, 'Relay')"
cp "$work/empty.db" "$work/empty-base.db"
fresh() { cp "$base" "$work/run.db"; rm -f "$work/run.db-wal" "$work/run.db-shm"; }
store_name() { echo "$work/run.db"; }
check() {
  local left
  left=$(sqlite3 "$work/run.db" "SELECT count(*) FROM TSITDESC WHERE SITINFO GLOB '*TDST=3,7,12*'")
  [ "$left" -eq 0 ] || fail "a situation still names destination 7"
}
base="$work/empty-base.db"
empty_kb=$(peak_of)
for n in "${sizes[@]}"; do
  base="$work/base-$n.db"
  rm -f "$base"*
  "$edhost" init "$base" >/dev/null || fail "edhost init"
  {
    echo "BEGIN; INSERT INTO EVNTSERVER (ID, SRVRNAME) VALUES (3, 'Console'), (7, 'Relay');"
    echo "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $n - 1)"
    situations_sql "$n" TSITDESC
    echo "COMMIT;"
    echo ".output /dev/null"
    echo "PRAGMA wal_checkpoint(TRUNCATE);"
  } | sqlite3 "$base" || fail "loading the store"
  line SQLite "$n" "$(peak_of)" "$empty_kb"
  rm -f "$base"* "$work/run.db"*
done
rm -f "$work/empty"*

# --- PostgreSQL ---------------------------------------------------------------
[ "${PG:-1}" = 1 ] || exit 0
bindir=$(pg_config --bindir 2>/dev/null || true)
[ -x "$bindir/initdb" ] || bindir=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "(no PostgreSQL server programs: PostgreSQL skipped)"; exit 0; }
for v in $(env | grep -o '^PG[A-Z]*'); do unset "$v"; done
export PGOPTIONS="-c client_min_messages=warning"
export PGPASSFILE=/dev/null/pgpass PGSERVICEFILE=/dev/null/service PGSYSCONFDIR=/dev/null/conf
pgdir=$(mktemp -d /tmp/edm-XXXXXX)
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$pgdir"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
port=$((20000 + ($$ + 7) % 40000))
stop_server() {
  "${as_server[@]}" "$bindir/pg_ctl" -D "$pgdir/data" stop -m immediate >/dev/null 2>&1 || true
  rm -rf "$pgdir"
}
trap stop_server EXIT
"${as_server[@]}" "$bindir/initdb" -D "$pgdir/data" -U bench --auth=trust --encoding=UTF8 \
  --locale=C >/dev/null || fail "initdb"
"${as_server[@]}" "$bindir/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w \
  -o "-c listen_addresses='' -k $pgdir -p $port" start >/dev/null || fail "pg_ctl start"
super() { "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$pgdir" -p "$port" -U bench "$@"; }
conn() { echo "host=$pgdir port=$port dbname=$1 user=owner"; }
super -d postgres -c "CREATE ROLE owner LOGIN CREATEROLE" >/dev/null
make_base() {
  local n=$1
  super -d postgres -c "DROP DATABASE IF EXISTS base" -c "CREATE DATABASE base OWNER owner" >/dev/null
  "$edhost" init "$(conn base)" >/dev/null || fail "edhost init on PostgreSQL"
  {
    echo "INSERT INTO o4srv.evntserver (id, srvrname) VALUES (3, 'Console'), (7, 'Relay');"
    if [ "$n" -gt 0 ]; then
      echo "WITH n(i) AS (SELECT generate_series(0, $n - 1))"
      situations_sql "$n" o4srv.tsitdesc | sed "s/printf('Sit_%07d', i)/'Sit_' || lpad(i::text, 7, '0')/"
    fi
    echo "VACUUM ANALYZE;"
  } | super -d base >/dev/null || fail "loading the PostgreSQL store"
}
fresh() {
  super -d postgres -c "DROP DATABASE IF EXISTS run" -c "CREATE DATABASE run TEMPLATE base OWNER owner" \
    >/dev/null
}
store_name() { conn run; }
check() {
  local left
  left=$(super -d run -At -c "SELECT count(*) FROM o4srv.tsitdesc WHERE sitinfo LIKE '%TDST=3,7,12%'")
  [ "$left" -eq 0 ] || fail "a situation still names destination 7 on PostgreSQL"
}
make_base 0
empty_kb=$(peak_of)
for n in "${sizes[@]}"; do
  make_base "$n"
  line PostgreSQL "$n" "$(peak_of)" "$empty_kb"
done
