#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmark of what edhost reads and shows against the sqlite3 shell printing
# the same rows, measured in the same run:
#   list at N situations (default 1,000,000): the table through a pipe and
#     --format tsv, against "sqlite3 -separator TAB" selecting every
#     situation; list situations --uses 7 against the shell selecting the
#     situations that name destination 7;
#   small commands on the sample store (list, vieweventdest --id 1) against
#     the shell running a query of the same rows.
# Every run's output is checked: the rows edhost shows must be exactly those
# the shell printed; a run that fails or differs stops the benchmark loudly.
# Each figure is the minimum, median and maximum of RUNS runs (default 5;
# SMALL_RUNS, default 50, for the small commands), and the peak resident
# size of one more run (as /usr/bin/time reports it).
#
# Usage: list_benchmark.sh EDHOST WORKDIR   (LIST_SIZE, RUNS, SMALL_RUNS)
set -euo pipefail
edhost=$1
work=$2
n=${LIST_SIZE:-1000000}
runs=${RUNS:-5}
small_runs=${SMALL_RUNS:-50}
# shellcheck source=benchmarks/edhost/common.sh
. "$(dirname "$0")/common.sh"
store="$work/list-$n.db"
rm -f "$store" "$store-wal" "$store-shm"
"$edhost" init "$store" >/dev/null || fail "edhost init"
sqlite3 "$store" <<SQL || fail "loading the store"
BEGIN;
INSERT INTO EVNTSERVER (ID, SRVRNAME) VALUES (3, 'Console'), (7, 'Relay'), (12, 'Tickets'),
  (71, 'Archive');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $n - 1)
INSERT INTO TSITDESC (SITNAME, SITINFO) SELECT printf('Sit_%07d', i), CASE i % 10
  WHEN 0 THEN 'SEV=Warning;TFWD=Y;TDST=3,7,12'
  WHEN 1 THEN 'SEV=Warning;TFWD=Y;TDST=3,71,12'
  WHEN 2 THEN 'SEV=Minor;TDST=12;RUN=7'
  WHEN 3 THEN 'SEV=Minor;TDST=17'
  ELSE 'SEV=Minor;TFWD=N;TDST=3,12'
END FROM n;
COMMIT;
.output /dev/null
PRAGMA wal_checkpoint(TRUNCATE);
SQL
sample="$work/sample.db"
rm -f "$sample" "$sample-wal" "$sample-shm"
"$edhost" init "$sample" --sample >/dev/null || fail "edhost init --sample"

# The rows of a listing's output, as the shell prints them.
tsv_rows() { tail -n +2 "$1" | cut -f 1,4; }
table_rows() { grep '^  Sit_' "$1" | awk '{print $1 "\t" $NF}'; }
same() { cmp -s "$1" "$2" || fail "$3: edhost's rows differ from the shell's"; }

printf '%-34s %8s %8s %8s   %8s %8s %8s   %5s %8s %8s\n' case "min ms" median max \
  "shell min" median max ratio "peak KiB" "shell"
# One case: LABEL, CHECK (a function given edhost's and the shell's output
# files), the name of an array holding the shell's command line, the number
# of runs, then edhost's arguments.
measure() {
  local label=$1 check=$2 count=$4
  local -n shell=$3
  shift 4
  local e=() s=() r start
  for ((r = 0; r < count; ++r)); do
    start=$(now)
    "$edhost" "$@" > "$work/edhost.out" || fail "edhost $*"
    e+=($(($(now) - start)))
    start=$(now)
    "${shell[@]}" > "$work/shell.out" || fail "the shell: ${shell[*]}"
    s+=($(($(now) - start)))
    "$check" "$work/edhost.out" "$work/shell.out" "$label"
  done
  local ekb skb
  ekb=$(peak_kb "$edhost" "$@")
  skb=$(peak_kb "${shell[@]}")
  read -r emin emed emax <<< "$(stats_ms "${e[@]}")"
  read -r smin smed smax <<< "$(stats_ms "${s[@]}")"
  awk -v l="$label" -v a="$emin" -v b="$emed" -v c="$emax" -v d="$smin" -v m="$smed" \
    -v g="$smax" -v k="$ekb" -v q="$skb" \
    'BEGIN {printf "%-34s %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f   %5.2f %8d %8d\n",
            l, a, b, c, d, m, g, b / m, k, q}'
  rm -f "$work/edhost.out" "$work/shell.out"
}

all=(sqlite3 -separator $'\t' "$store" 'SELECT SITNAME, SITINFO FROM TSITDESC ORDER BY SITNAME')
uses=(sqlite3 -separator $'\t' "$store"
  "SELECT SITNAME, SITINFO FROM TSITDESC WHERE SITINFO = 'SEV=Warning;TFWD=Y;TDST=3,7,12' ORDER BY SITNAME")
sample_all=(sqlite3 "$sample" 'SELECT * FROM EVNTSERVER ORDER BY ID; SELECT SITNAME, SITINFO FROM TSITDESC ORDER BY SITNAME; SELECT * FROM EDHOST_ADMINS')
# The situations whose destination list names 1, by the sample's texts.
sample_view=(sqlite3 "$sample" "SELECT * FROM EVNTSERVER WHERE ID = 1; SELECT 'S|' || SITNAME FROM TSITDESC WHERE ',' || substr(SITINFO, instr(SITINFO, 'TDST=') + 5) || ',' GLOB '*,1[,;]*' AND SITINFO GLOB '*TDST=*' ORDER BY SITNAME")

check_tsv() {
  tsv_rows "$1" > "$1.rows"
  same "$1.rows" "$2" "$3"
  [ "$(wc -l < "$2")" -gt 0 ] || fail "$3: the shell printed no rows"
}
check_table() {
  table_rows "$1" > "$1.rows"
  same "$1.rows" "$2" "$3"
}
measure "list at $n (table, pipe)" check_table all "$runs" list "$store"
measure "list --format tsv at $n" check_tsv all "$runs" list situations --format tsv "$store"
measure "list --uses 7 at $n (table)" check_table uses "$runs" \
  list situations --uses 7 "$store"
measure "list --uses 7 --format tsv at $n" check_tsv uses "$runs" \
  list situations --uses 7 --format tsv "$store"
[ "$("$edhost" list situations --uses 7 --format tsv "$store" | tail -n +2 | wc -l)" -eq $((n / 10)) ] ||
  fail "list --uses 7 did not show $((n / 10)) situations"

check_sample_list() {
  grep -c '^  ' "$1" > "$1.rows"
  [ "$(cat "$1.rows")" -eq "$(($(wc -l < "$2") + 3))" ] ||
    fail "$3: edhost showed $(cat "$1.rows") lines for $(wc -l < "$2") rows"
}
check_view() {
  grep -o '^Situation: .*' "$1" | sed 's/^Situation: //' > "$1.rows"
  grep -o '^S|.*' "$2" | sed 's/^S|//' | same "$1.rows" - "$3"
}
measure "small: list (sample)" check_sample_list sample_all "$small_runs" list "$sample"
measure "small: vieweventdest --id 1 (sample)" check_view sample_view "$small_runs" \
  --store "$sample" vieweventdest --id 1
rm -f "$store" "$store-wal" "$store-shm" "$sample" "$sample-wal" "$sample-shm"
