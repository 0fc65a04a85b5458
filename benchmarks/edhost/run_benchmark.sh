#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# End-to-end benchmark of "edhost deleteeventdest --id 7 --force" against the
# floor of each store itself, on the same data, measured in the same run:
#   SQLite: the sqlite3 shell running the same lookup, delete, situation
#     query (GLOB for the pattern) and UPDATE statements in one transaction;
#   PostgreSQL: psql running the same statements in one transaction, with
#     the store's write lock and dialect, on a server of the benchmark's own.
# edhost runs on the store as init made it, recording its change in the
# history; the floor runs on a copy of it whose situations and destinations
# carry no history triggers (same rows, same indexes). After every run the
# store's destinations and situations must be exactly what the floor left
# (the dumps compared), and edhost's run must have recorded one history row
# per changed row; a run that fails or differs stops the benchmark loudly.
#
# Each size's stores are made once. Before every timed run the run store is
# restored outside the timing, the same way for edhost and the floor: on
# SQLite a copy of the made store's file; on PostgreSQL a database made
# from the made one as its template, then VACUUM ANALYZE and a CHECKPOINT;
# then a pause of SETTLE seconds (default 1). edhost and the floor take
# turns, run after run.
#
# A store of N situations has N/10 that name destination 7, and 3N/10 more
# that the pattern '*TDST=*7*' selects without naming it.
#
# The cost of the history, at HISTORY_SIZES: edhost on the copy without
# history triggers against edhost on the store with them; where edhost
# refuses a store without them (PostgreSQL checks that its triggers are in
# place), the floor on the store with the triggers against the floor without.
#
# Memory: the peak resident size of every run (as /usr/bin/time reports
# it), less the median peak of runs on a store of the same kind without
# situations, in bytes per row that the situation query selected; against
# the library's own peak for the same rows through the fake host
# (LIBRARY_PEAK, the program library_peak built beside edhost).
#
# PostgreSQL is measured over its socket and, with PROXY (the relay
# delay_proxy built beside edhost), over TCP through the relay, which adds
# a millisecond to every round trip as a network would.
#
# Usage: run_benchmark.sh EDHOST WORKDIR [PROXY [LIBRARY_PEAK]]
#   SIZES (default "10000 100000 1000000"), SQLITE_SIZES and PG_SIZES
#   (default SIZES; empty skips the store), PROXY_SIZES (default "100000",
#   whose delete rewrites 10,000 situations), HISTORY_SIZES (default
#   "100000 1000000"), MEMORY_SIZES (default "1000000"), RUNS (default 5), SETTLE, QUICK=1 (see common.sh).
set -euo pipefail
edhost=$1
work=$2
proxy=${3-}
library_peak=${4-}
# shellcheck source=benchmarks/edhost/common.sh
. "$(dirname "$0")/common.sh"
: "${SIZES=10000 100000 1000000}"
read -r -a sqlite_sizes <<<"${SQLITE_SIZES-$SIZES}"
read -r -a pg_sizes <<<"${PG_SIZES-$SIZES}"
read -r -a proxy_sizes <<<"${PROXY_SIZES-100000}"
history_sizes=" ${HISTORY_SIZES-100000 1000000} "
memory_sizes=" ${MEMORY_SIZES-1000000} "
settle=${SETTLE:-1}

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

printf '%-34s %-26s %-26s %6s %6s\n' case "edhost min/median/max ms" "floor min/median/max ms" \
  ratio "B/row"
# A line of the table and of the summary: LABEL, the two arrays of
# nanoseconds (by name), the target ratio (or -), the bytes per row.
report() {
  local -n a_=$2
  local -n b_=$3
  local ours_ms theirs_ms
  ours_ms=$(stats_ms "${a_[@]}")
  theirs_ms=$(stats_ms "${b_[@]}")
  echo "$1|$ours_ms|$theirs_ms|${5--}" |
    awk -F'|' '{split($2, e, " "); split($3, f, " ");
      printf "%-34s %8s %8s %8s %8s %8s %8s %6.2f %6s\n", $1, e[1], e[2], e[3], f[1], f[2], f[3],
             e[2] / f[2], $4}'
  record_ratio "$1" "$2" "$3" "$4"
}

# The kilobytes of peaks, less the empty store's, in bytes per selected row.
per_row_bytes() {
  local empty=$1 rows=$2 kb out=()
  shift 2
  for kb in "$@"; do out+=($((((kb - empty) * 1024) / rows))); done
  echo "${out[@]}"
}

# The library's own peak over the same rows through the fake host, in bytes
# per selected row: min median max of RUNS runs.
library_per_row() {
  local n=$1 r v=()
  for ((r = 0; r < runs; ++r)); do
    v+=("$("$library_peak" "$n")") || fail "library_peak $n"
  done
  stats "${v[@]}" 1
}

# Measures one store kind at n situations against its floor. A store kind
# is these functions: restore KIND (the run store made again from the made
# store with history triggers, KIND hist, or from its copy without them,
# plain), store_name (the run store as edhost is given it), floor_argv (sets
# the array floor to the command line of the floor's statements on the run
# store), dump (the run store's destinations
# and situations), history_rows (the rows of its history). The floor's
# statements are HEAD, then the UPDATEs that a traced run sent.
measure() {
  local label=$1 n=$2 head=$3 empty_kb=${4-}
  restore hist
  "$edhost" --store "$(store_name)" --trace detail --trace-file "$work/trace.log" \
    deleteeventdest --id 7 --force >/dev/null || fail "the traced run on $label"
  {
    printf '%s\n' "$head"
    grep -o 'Issuing request \[UPDATE .*\]$' "$work/trace.log" |
      sed -e 's/^Issuing request \[//' -e 's/\]$/;/'
    echo "COMMIT;"
  } >"$work/floor.sql"
  local selected named
  selected=$(grep -c 'Comparing Situation \[' "$work/trace.log")
  rm -f "$work/trace.log"
  named=$(grep -c '^UPDATE' "$work/floor.sql")
  [ "$named" -eq $((n / 10)) ] ||
    fail "$named UPDATEs at $n situations on $label, expected $((n / 10))"
  [ "$selected" -eq $((4 * n / 10)) ] ||
    fail "$selected rows selected at $n on $label, expected $((4 * n / 10))"
  restore plain
  # The rows that init and the load left in the history.
  local h0
  h0=$(history_rows)
  local floor
  floor_argv
  "${floor[@]}" >/dev/null || fail "the floor on $label"
  dump >"$work/expected.dump"
  [ "$(history_rows)" -eq "$h0" ] || fail "the floor's store without triggers recorded history"
  local expected
  expected=$(md5sum <"$work/expected.dump")

  # Every run's store against the floor's: NAME HISTORY (the history rows
  # the run must have added).
  check() {
    [ "$(dump | md5sum)" = "$expected" ] || {
      dump >"$work/differs.dump"
      diff "$work/expected.dump" "$work/differs.dump" | head -n 5 >&2 || true
      fail "$1's store differs from the floor's at $n situations on $label" \
        "(dumps in $work/expected.dump and $work/differs.dump)"
    }
    local h
    h=$(($(history_rows) - h0))
    [ "$h" -eq "$2" ] || fail "$1 left $h new history rows at $n on $label, expected $2"
  }

  local e=() f=() ek=() fk=() r
  for ((r = 0; r < runs; ++r)); do
    restore hist
    timed e ek "$edhost" --store "$(store_name)" deleteeventdest --id 7 --force
    check edhost $((n / 10 + 1))
    restore plain
    timed f fk "${floor[@]}"
    check "the floor" 0
  done
  local bytes=""
  if [ -n "$empty_kb" ]; then
    bytes=$(stats $(per_row_bytes "$empty_kb" "$selected" "${ek[@]}") 1 | awk '{print $2}')
  fi
  report "$label delete $n" e f "$(target "$label" "$n")" "$bytes"

  case "$memory_sizes" in
    *" $n "*)
      if [ -n "$empty_kb" ] && [ -n "$library_peak" ]; then
        local ours lib
        ours=$(stats $(per_row_bytes "$empty_kb" "$selected" "${ek[@]}") 1)
        lib=$(library_per_row "$((4 * n / 10))")
        record "$label memory at $n, B/selected row" "$ours" "$lib" B/row \
          "$(echo "$ours $lib" | awk '{printf "%.1f", $2 - $5}')" "<= 30"
        printf '%-34s edhost %s B/row, the library through the fake host %s B/row\n' \
          "$label memory at $n" "$ours" "$lib"
      fi
      ;;
  esac

  case "$history_sizes" in *" $n "*) ;; *) return 0 ;; esac
  # The cost of the history.
  restore plain
  local refusal
  if refusal=$("$edhost" --store "$(store_name)" deleteeventdest --id 7 --force 2>&1 >/dev/null); then
    local h=() p=() hk=() pk=()
    for ((r = 0; r < runs; ++r)); do
      restore hist
      timed h hk "$edhost" --store "$(store_name)" deleteeventdest --id 7 --force
      check edhost $((n / 10 + 1))
      restore plain
      timed p pk "$edhost" --store "$(store_name)" deleteeventdest --id 7 --force
      check "edhost without history" 0
    done
    report "$label history: edhost with/without $n" h p -
  else
    local h=() p=() hk=() pk=()
    for ((r = 0; r < runs; ++r)); do
      restore hist
      timed h hk "${floor[@]}"
      check "the floor with history" $((n / 10 + 1))
      restore plain
      timed p pk "${floor[@]}"
      check "the floor" 0
    done
    echo "  (edhost refuses the store without history triggers: ${refusal%%$'\n'*})"
    report "$label history: floor with/without $n" h p -
  fi
  rm -f "$work/floor.sql" "$work/expected.dump" "$work/out" "$work/err"
}

# The target ratio of a delete, by store and size.
target() {
  case "$1 $2" in
    "SQLite 100000" | "SQLite 1000000" | "PostgreSQL 100000") echo "<= 0.7" ;;
    PG+1ms\ *) echo "<= 0.1" ;;
    *) echo - ;;
  esac
}

# --- SQLite -----------------------------------------------------------------
# Makes the store FILE of n situations with edhost init, its rows loaded
# without firing the history triggers (which are dropped for the load and
# made again), checkpointed and analysed.
sqlite_make() {
  local file=$1 n=$2
  rm -f "$file" "$file-wal" "$file-shm"
  "$edhost" init "$file" >/dev/null || fail "edhost init"
  sqlite3 "$file" \
    "SELECT sql || ';' FROM sqlite_schema WHERE type = 'trigger' AND upper(tbl_name) IN ('EVNTSERVER', 'TSITDESC')" \
    >"$work/triggers.sql" || fail "reading the triggers"
  [ -s "$work/triggers.sql" ] || fail "the store made by edhost init has no history triggers"
  sqlite3 "$file" >/dev/null <<SQL || fail "loading the store"
BEGIN;
$(sqlite_drop_triggers)
INSERT INTO EVNTSERVER (ID, SRVRNAME) VALUES (3, 'Console'), (7, 'Relay'), (12, 'Tickets'),
  (71, 'Archive');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $n)
INSERT INTO TSITDESC (SITNAME, SITINFO)
SELECT printf('Sit_%07d', i), $(situation_case) FROM n WHERE i < $n;
$(cat "$work/triggers.sql")
COMMIT;
ANALYZE;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
}
sqlite_drop_triggers() {
  sed -n 's/^CREATE TRIGGER \([A-Za-z0-9_.]*\) .*/DROP TRIGGER \1;/p' "$work/triggers.sql"
}
restore() {
  rm -f "$run" "$run-wal" "$run-shm"
  cp "$([ "$1" = hist ] && echo "$base" || echo "$plain")" "$run"
  sleep "$settle"
}
store_name() { echo "$run"; }
floor_argv() { floor=(sqlite3 :memory: ".read $work/floor.sql"); }
dump() { sqlite3 "$run" "SELECT * FROM EVNTSERVER ORDER BY ID" "SELECT * FROM TSITDESC ORDER BY SITNAME"; }
history_rows() { sqlite3 "$run" "SELECT count(*) FROM EDHOST_HISTORY"; }

# The peak of a delete on a store without situations, median of RUNS runs.
empty_peak() {
  local t=() k=() r
  for ((r = 0; r < runs; ++r)); do
    restore hist
    timed t k "$edhost" --store "$(store_name)" deleteeventdest --id 7 --force
  done
  stats "${k[@]}" 1 | awk '{printf "%d", $2}'
}

if [ ${#sqlite_sizes[@]} -gt 0 ]; then
  base="$work/base.db" plain="$work/plain.db" run="$work/run.db"
  sqlite_make "$base" 0
  cp "$base" "$plain"
  sqlite_empty_kb=$(settle=0 && empty_peak)
  for n in "${sqlite_sizes[@]}"; do
    sqlite_make "$base" "$n"
    cp "$base" "$plain"
    sqlite3 "$plain" "$(sqlite_drop_triggers)" ||
      fail "dropping the triggers of the copy"
    [ "$(sqlite3 "$plain" "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND upper(tbl_name) IN ('EVNTSERVER', 'TSITDESC')")" -eq 0 ] ||
      fail "the copy still has history triggers"
    measure SQLite "$n" "ATTACH DATABASE '$run' AS O4SRV;
.output /dev/null
BEGIN IMMEDIATE;
SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=7;
DELETE FROM O4SRV.EVNTSERVER WHERE ID=7;
SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO GLOB '*TDST=*7*';" "$sqlite_empty_kb"
  done
  rm -f "$base"* "$plain"* "$run"* "$work/triggers.sql"
fi

# --- PostgreSQL ---------------------------------------------------------------
[ ${#pg_sizes[@]} -gt 0 ] || [ ${#proxy_sizes[@]} -gt 0 ] || exit 0
pg_start
# Makes the store of n situations in the database base (and its roles),
# its rows loaded without firing the history triggers, and its copy plain
# without them; both vacuumed and analysed.
pg_make() {
  local n=$1
  pg_drop_store run
  pg_drop_store plain
  pg_drop_store base
  super -d postgres -c "CREATE DATABASE base OWNER owner" >/dev/null
  "$edhost" init "$(conn base)" >/dev/null || fail "edhost init on PostgreSQL"
  super -d base >/dev/null <<SQL || fail "loading the PostgreSQL store"
SET session_replication_role = replica;
INSERT INTO o4srv.evntserver (id, srvrname) VALUES (3, 'Console'), (7, 'Relay'), (12, 'Tickets'),
  (71, 'Archive');
INSERT INTO o4srv.tsitdesc (sitname, sitinfo)
SELECT 'Sit_' || lpad(i::text, 7, '0'), $(situation_case) FROM generate_series(0, $n - 1) AS i;
RESET session_replication_role;
VACUUM ANALYZE;
SQL
  [ "$(super -d base -At -c "SELECT count(*) FROM pg_trigger WHERE tgname = 'edhost_record'")" -eq 2 ] ||
    fail "the PostgreSQL store made by edhost init has not its two history triggers"
  super -d postgres -c "CREATE DATABASE plain TEMPLATE base OWNER owner" >/dev/null
  super -d plain -c "DROP TRIGGER edhost_record ON o4srv.evntserver" \
    -c "DROP TRIGGER edhost_record ON o4srv.tsitdesc" -c "VACUUM ANALYZE" >/dev/null ||
    fail "dropping the history triggers of the copy"
}
restore() {
  super -d postgres -c "DROP DATABASE IF EXISTS run" \
    -c "CREATE DATABASE run TEMPLATE $([ "$1" = hist ] && echo base || echo plain) OWNER owner" \
    >/dev/null || fail "restoring the run database"
  super -d run -c "VACUUM ANALYZE" -c "CHECKPOINT" >/dev/null || fail "VACUUM of the run database"
  sleep "$settle"
}
store_name() { conn run; }
floor_argv() {
  floor=("$bindir/psql" -X -q -v ON_ERROR_STOP=1 -o /dev/null -d "$(conn run)" -f "$work/floor.sql")
}
dump() {
  super -d run -At -c "SELECT * FROM o4srv.evntserver ORDER BY id" \
    -c "SELECT * FROM o4srv.tsitdesc ORDER BY sitname"
}
history_rows() { super -d run -At -c "SELECT count(*) FROM o4srv.edhost_history"; }
pg_head="BEGIN;
SET search_path TO edhost_dialect, pg_catalog;
SET LOCAL lock_timeout = '5s';
LOCK TABLE o4srv.evntserver, o4srv.tsitdesc IN SHARE ROW EXCLUSIVE MODE;
SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=7;
DELETE FROM O4SRV.EVNTSERVER WHERE ID=7;
SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*7*';"

if [ ${#pg_sizes[@]} -gt 0 ]; then
  pg_make 0
  pg_empty_kb=$(settle=0 && empty_peak)
  for n in "${pg_sizes[@]}"; do
    pg_make "$n"
    measure PostgreSQL "$n" "$pg_head" "$pg_empty_kb"
  done
fi

if [ -n "$proxy" ] && [ ${#proxy_sizes[@]} -gt 0 ]; then
  proxy_port=$((port + 1))
  "$proxy" "$proxy_port" "$port" >"$work/proxy.out" &
  proxy_pid=$!
  for _ in $(seq 50); do grep -q ready "$work/proxy.out" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$work/proxy.out" || fail "the relay did not start"
  for n in "${proxy_sizes[@]}"; do
    pg_make "$n"
    via=$proxy_port
    history_sizes=" " memory_sizes=" "
    measure "PG+1ms" "$n" "$pg_head"
    via=
  done
fi
pg_drop_store run
pg_drop_store plain
pg_drop_store base
