#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmark of edhost export and import against each store's own shell
# moving the same situations as CSV, measured in the same run:
#   import of N situations (default 1,000,000) into a store just made by
#     init, against "sqlite3 .import" of a CSV and psql "\copy ... FROM";
#   export of the store, against "sqlite3 -csv" and psql "\copy ... TO".
# After every import the situation table must hold exactly what the shell's
# load left (same rows, same texts); every export must hold N situations,
# as the shell's CSV holds N lines. A run that fails or differs stops the
# benchmark loudly. Each figure is the minimum, median and maximum of RUNS
# runs (default 5), and the largest peak resident size of the runs (as
# /usr/bin/time reports it).
#
# Usage: exchange_benchmark.sh EDHOST WORKDIR   (EXCHANGE_SIZE, RUNS;
#   EXCHANGE_PG=0 skips PostgreSQL)
set -euo pipefail
edhost=$1
work=$2
# shellcheck source=benchmarks/edhost/common.sh
. "$(dirname "$0")/common.sh"
n=${EXCHANGE_SIZE:-1000000}
printf '%-34s %9s %9s %9s   %9s %9s %9s   %5s %9s %9s\n' case "min ms" median max \
  "shell min" median max ratio "peak KiB" shell
# A line of the table and of the summary: LABEL, the arrays (by name) of
# edhost's and the shell's nanoseconds and peak KiB.
report() {
  local label=$1
  local -n ours=$2
  local -n theirs=$3
  local -n ours_kb=$4
  local -n theirs_kb=$5
  local emin emed emax smin smed smax most_kb shell_kb
  read -r emin emed emax <<<"$(stats_ms "${ours[@]}")"
  read -r smin smed smax <<<"$(stats_ms "${theirs[@]}")"
  most_kb=$(printf '%s\n' "${ours_kb[@]}" | sort -n | tail -n 1)
  shell_kb=$(printf '%s\n' "${theirs_kb[@]}" | sort -n | tail -n 1)
  awk -v l="$label" -v a="$emin" -v b="$emed" -v c="$emax" -v d="$smin" -v m="$smed" \
    -v g="$smax" -v k="$most_kb" -v q="$shell_kb" \
    'BEGIN {printf "%-34s %9.1f %9.1f %9.1f   %9.1f %9.1f %9.1f   %5.2f %9d %9d\n",
            l, a, b, c, d, m, g, b / m, k, q}'
  record_ratio "$label" "$2" "$3" -
}

# The source: N situations with every column, exported once as the file
# and as the shell's CSV of the same rows.
source="$work/exchange-source.db"
rm -f "$source" "$source-wal" "$source-shm"
"$edhost" init "$source" >/dev/null || fail "edhost init"
sqlite3 "$source" <<SQL || fail "loading the store"
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $n - 1)
INSERT INTO TSITDESC (SITNAME, SITINFO, DESCRIPTION, CONDITION, INTERVAL, AUTOSTART)
SELECT printf('Sit_%07d', i), CASE i % 3 WHEN 0 THEN 'SEV=Warning;TFWD=Y;TDST=0'
  WHEN 1 THEN 'SEV=Minor;TDST=0;RUN=7' ELSE 'SEV="Critical";TDST=0' END,
  'Situation ' || i || ' <watched> & "quoted"', 'value above ' || (i % 100), 60 + i % 900,
  CASE i % 2 WHEN 0 THEN 'Y' ELSE 'N' END FROM n;
COMMIT;
.output /dev/null
PRAGMA wal_checkpoint(TRUNCATE);
SQL
file="$work/exchange.json"
csv="$work/exchange.csv"
"$edhost" export "$source" >"$file" || fail "edhost export"
sqlite3 -csv "$source" 'SELECT * FROM TSITDESC ORDER BY SITNAME' >"$csv" || fail "sqlite3 -csv"
[ "$(wc -l <"$csv")" -eq "$n" ] || fail "the CSV does not hold $n lines"
[ "$(grep -c '"SITNAME"' "$file")" -eq "$n" ] || fail "the export does not hold $n situations"

sit_rows() { sqlite3 "$1" 'SELECT * FROM TSITDESC ORDER BY SITNAME' | md5sum; }
fresh() {
  rm -f "$1" "$1-wal" "$1-shm"
  "$edhost" init "$1" >/dev/null || fail "edhost init $1"
}
e=() s=() ekb=() skb=()
for ((r = 0; r < runs; ++r)); do
  fresh "$work/edhost.db"
  timed e ekb "$edhost" --yes import "$file" "$work/edhost.db"
  fresh "$work/shell.db"
  timed s skb sqlite3 "$work/shell.db" ".import --csv $csv TSITDESC"
  [ "$(sit_rows "$work/edhost.db")" = "$(sit_rows "$work/shell.db")" ] ||
    fail "SQLite import: edhost's rows differ from the shell's"
done
report "SQLite import of $n" e s ekb skb
e=() s=() ekb=() skb=()
for ((r = 0; r < runs; ++r)); do
  timed e ekb "$edhost" export "$work/edhost.db"
  [ "$(grep -c '"SITNAME"' "$work/out")" -eq "$n" ] || fail "SQLite export: not $n situations"
  timed s skb sqlite3 -csv "$work/edhost.db" 'SELECT * FROM TSITDESC ORDER BY SITNAME'
  [ "$(wc -l <"$work/out")" -eq "$n" ] || fail "sqlite3 -csv: not $n lines"
done
report "SQLite export of $n" e s ekb skb
rm -f "$work"/edhost.db* "$work"/shell.db*

[ "${EXCHANGE_PG:-1}" != 0 ] || exit 0
pg_start
pg_fresh() {
  pg_drop_store "$1"
  super -d postgres -c "CREATE DATABASE $1 OWNER owner" >/dev/null
  "$edhost" init "$(conn "$1")" >/dev/null || fail "edhost init on PostgreSQL"
}
pg_rows() { super -d "$1" -At -c 'SELECT * FROM o4srv.tsitdesc ORDER BY sitname' | md5sum; }
as_owner=("$bindir/psql" -X -q -v ON_ERROR_STOP=1)
e=() s=() ekb=() skb=()
for ((r = 0; r < runs; ++r)); do
  pg_fresh edhost_run
  timed e ekb "$edhost" --yes import "$file" "$(conn edhost_run)"
  pg_fresh shell_run
  timed s skb "${as_owner[@]}" -d "$(conn shell_run)" -c "\\copy o4srv.tsitdesc FROM '$csv' CSV"
  [ "$(pg_rows edhost_run)" = "$(pg_rows shell_run)" ] ||
    fail "PostgreSQL import: edhost's rows differ from the shell's"
done
report "PostgreSQL import of $n" e s ekb skb
e=() s=() ekb=() skb=()
for ((r = 0; r < runs; ++r)); do
  timed e ekb "$edhost" export "$(conn edhost_run)"
  [ "$(grep -c '"SITNAME"' "$work/out")" -eq "$n" ] || fail "PostgreSQL export: not $n situations"
  timed s skb "${as_owner[@]}" -d "$(conn edhost_run)" \
    -c "\\copy (SELECT * FROM o4srv.tsitdesc ORDER BY sitname) TO STDOUT CSV"
  [ "$(wc -l <"$work/out")" -eq "$n" ] || fail "psql \\copy: not $n lines"
done
report "PostgreSQL export of $n" e s ekb skb
pg_drop_store edhost_run
pg_drop_store shell_run
rm -f "$file" "$csv" "$source" "$source-wal" "$source-shm" "$work/out" "$work/err" "$work/peak"
