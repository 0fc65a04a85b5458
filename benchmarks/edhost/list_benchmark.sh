#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmark of what edhost reads and shows against the store's own shell
# printing the same rows, measured in the same run, on both stores:
#   list at N situations (default 1,000,000): the table through a pipe and
#     --format tsv, against "sqlite3 -separator TAB" or "psql -At" selecting
#     every situation; list situations --uses 7 against the shell selecting
#     the situations that name destination 7;
#   small commands on the sample store (list, vieweventdest --id 1) against
#     the shell running a query of the same rows.
# Every run's output is checked: the rows edhost shows must be exactly those
# the shell printed; a run that fails or differs stops the benchmark loudly.
# Each figure is the minimum, median and maximum of RUNS runs (default 5;
# SMALL_RUNS, default 50, for the small commands), elapsed time and peak
# resident size (as /usr/bin/time reports it) of every run.
#
# Usage: list_benchmark.sh EDHOST WORKDIR   (LIST_SIZE, RUNS, SMALL_RUNS,
#   LIST_PG=0 skips PostgreSQL, QUICK=1: see common.sh)
set -euo pipefail
edhost=$1
work=$2
# shellcheck source=benchmarks/edhost/common.sh
. "$(dirname "$0")/common.sh"
n=${LIST_SIZE:-1000000}
small_runs=${SMALL_RUNS:-50}

# The rows of a listing's output, as the shell prints them.
tsv_rows() { tail -n +2 "$1" | cut -f 1,4; }
table_rows() { grep '^  Sit_' "$1" | awk '{print $1 "\t" $NF}'; }
same() { cmp -s "$1" "$2" || fail "$3: edhost's rows differ from the shell's"; }

printf '%-40s %-26s %-26s %5s %-18s %s\n' case "edhost min/median/max ms" \
  "shell min/median/max ms" ratio "peak KiB (median)" shell
# One case: LABEL, CHECK (a function given edhost's and the shell's output
# files), the name of an array holding the shell's command line, the number
# of runs, the target ratio, the peak target in MiB (or -), then edhost's
# arguments.
measure() {
  local label=$1 check=$2 count=$4 ratio_target=$5 peak_target=$6
  local -n shell=$3
  shift 6
  local e=() s=() ek=() sk=() r
  for ((r = 0; r < count; ++r)); do
    timed e ek "$edhost" "$@"
    mv "$work/out" "$work/edhost.out"
    timed s sk "${shell[@]}"
    mv "$work/out" "$work/shell.out"
    "$check" "$work/edhost.out" "$work/shell.out" "$label"
  done
  local em sm ekb skb
  em=$(stats_ms "${e[@]}")
  sm=$(stats_ms "${s[@]}")
  ekb=$(stats "${ek[@]}" 1)
  skb=$(stats "${sk[@]}" 1)
  echo "$label|$em|$sm|$ekb|$skb" | awk -F'|' '{split($2, e, " "); split($3, s, " ");
    split($4, k, " "); split($5, q, " ");
    printf "%-40s %8s %8s %8s %8s %8s %8s %5.2f %-18d %d\n", $1, e[1], e[2], e[3], s[1], s[2],
           s[3], e[2] / s[2], k[2], q[2]}'
  record_ratio "$label" e s "$ratio_target"
  if [ "$peak_target" != - ]; then
    local emib smib
    emib=$(stats "${ek[@]}" 1024)
    smib=$(stats "${sk[@]}" 1024)
    record "$label: peak MiB" "$emib" "$smib" MiB "$(echo "$emib" | awk '{print $2}')" \
      "<= $peak_target"
  fi
  rm -f "$work/edhost.out"* "$work/shell.out"*
}

check_tsv() {
  tsv_rows "$1" >"$1.rows"
  same "$1.rows" "$2" "$3"
  [ "$(wc -l <"$2")" -gt 0 ] || fail "$3: the shell printed no rows"
}
check_table() {
  table_rows "$1" >"$1.rows"
  same "$1.rows" "$2" "$3"
}
check_sample_list() {
  grep -c '^  ' "$1" >"$1.rows"
  [ "$(cat "$1.rows")" -eq "$(($(wc -l <"$2") + 3))" ] ||
    fail "$3: edhost showed $(cat "$1.rows") lines for $(wc -l <"$2") rows"
}
check_view() {
  grep -o '^Situation: .*' "$1" | sed 's/^Situation: //' >"$1.rows"
  grep -o '^S|.*' "$2" | sed 's/^S|//' | same "$1.rows" - "$3"
}

# Every case on one store kind: LABEL, the store of n situations and the
# sample store as edhost names them, and the shell's command lines in the
# arrays all, uses, sample_all and sample_view.
measure_store() {
  local kind=$1 store=$2 sample=$3
  measure "$kind list at $n (table, pipe)" check_table all "$runs" "<= 2" 50 list "$store"
  measure "$kind list --format tsv at $n" check_tsv all "$runs" "<= 2" 50 \
    list situations --format tsv "$store"
  measure "$kind list --uses 7 at $n (table)" check_table uses "$runs" "<= 2" 50 \
    list situations --uses 7 "$store"
  measure "$kind list --uses 7 --format tsv at $n" check_tsv uses "$runs" "<= 2" 50 \
    list situations --uses 7 --format tsv "$store"
  [ "$("$edhost" list situations --uses 7 --format tsv "$store" | tail -n +2 | wc -l)" -eq $((n / 10)) ] ||
    fail "$kind list --uses 7 did not show $((n / 10)) situations"
  measure "$kind small: list (sample)" check_sample_list sample_all "$small_runs" "<= 1.2" - \
    list "$sample"
  measure "$kind small: vieweventdest --id 1 (sample)" check_view sample_view "$small_runs" \
    "<= 1.2" - --store "$sample" vieweventdest --id 1
}

situations() {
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

# --- SQLite ---------------------------------------------------------------
store="$work/list-$n.db"
rm -f "$store" "$store-wal" "$store-shm"
"$edhost" init "$store" >/dev/null || fail "edhost init"
sqlite3 "$store" <<SQL || fail "loading the store"
BEGIN;
INSERT INTO EVNTSERVER (ID, SRVRNAME) VALUES (3, 'Console'), (7, 'Relay'), (12, 'Tickets'),
  (71, 'Archive');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $n - 1)
INSERT INTO TSITDESC (SITNAME, SITINFO) SELECT printf('Sit_%07d', i), $(situations) FROM n;
COMMIT;
.output /dev/null
PRAGMA wal_checkpoint(TRUNCATE);
SQL
sample="$work/sample.db"
rm -f "$sample" "$sample-wal" "$sample-shm"
"$edhost" init "$sample" --sample >/dev/null || fail "edhost init --sample"

all=(sqlite3 -separator $'\t' "$store" 'SELECT SITNAME, SITINFO FROM TSITDESC ORDER BY SITNAME')
uses=(sqlite3 -separator $'\t' "$store"
  "SELECT SITNAME, SITINFO FROM TSITDESC WHERE SITINFO = 'SEV=Warning;TFWD=Y;TDST=3,7,12' ORDER BY SITNAME")
sample_all=(sqlite3 "$sample" 'SELECT * FROM EVNTSERVER ORDER BY ID; SELECT SITNAME, SITINFO FROM TSITDESC ORDER BY SITNAME; SELECT * FROM EDHOST_ADMINS')
# The situations whose destination list names 1, by the sample's texts.
view_query="SELECT * FROM EVNTSERVER WHERE ID = 1; SELECT 'S|' || SITNAME FROM TSITDESC WHERE ',' || substr(SITINFO, instr(SITINFO, 'TDST=') + 5) || ',' GLOB '*,1[,;]*' AND SITINFO GLOB '*TDST=*' ORDER BY SITNAME"
sample_view=(sqlite3 "$sample" "$view_query")
measure_store SQLite "$store" "$sample"
rm -f "$store" "$store-wal" "$store-shm" "$sample" "$sample-wal" "$sample-shm"

# --- PostgreSQL -------------------------------------------------------------
[ "${LIST_PG:-1}" != 0 ] || exit 0
pg_start
for db in list sample; do
  super -d postgres -c "CREATE DATABASE $db OWNER owner" >/dev/null
done
"$edhost" init "$(conn list)" >/dev/null || fail "edhost init on PostgreSQL"
"$edhost" init --sample "$(conn sample)" >/dev/null || fail "edhost init --sample on PostgreSQL"
super -d list >/dev/null <<SQL || fail "loading the PostgreSQL store"
SET session_replication_role = replica;
INSERT INTO o4srv.evntserver (id, srvrname) VALUES (3, 'Console'), (7, 'Relay'), (12, 'Tickets'),
  (71, 'Archive');
INSERT INTO o4srv.tsitdesc (sitname, sitinfo)
SELECT 'Sit_' || lpad(i::text, 7, '0'), $(situations) FROM generate_series(0, $n - 1) AS i;
RESET session_replication_role;
VACUUM ANALYZE;
SQL
as_owner=("$bindir/psql" -X -q -At -F $'\t')
all=("${as_owner[@]}" -d "$(conn list)" -c 'SELECT sitname, sitinfo FROM o4srv.tsitdesc ORDER BY sitname')
uses=("${as_owner[@]}" -d "$(conn list)" -c "SELECT sitname, sitinfo FROM o4srv.tsitdesc WHERE sitinfo = 'SEV=Warning;TFWD=Y;TDST=3,7,12' ORDER BY sitname")
sample_all=("${as_owner[@]}" -d "$(conn sample)" -c 'SELECT * FROM o4srv.evntserver ORDER BY id'
  -c 'SELECT sitname, sitinfo FROM o4srv.tsitdesc ORDER BY sitname'
  -c 'SELECT r.rolname FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member WHERE m.roleid = (SELECT admin_role FROM o4srv.edhost_store)::regrole')
sample_view=("${as_owner[@]}" -d "$(conn sample)" -c 'SELECT * FROM o4srv.evntserver WHERE id = 1'
  -c "SELECT 'S|' || sitname FROM o4srv.tsitdesc WHERE ',' || substr(sitinfo, strpos(sitinfo, 'TDST=') + 5) || ',' ~ ',1[,;]' AND strpos(sitinfo, 'TDST=') > 0 ORDER BY sitname COLLATE \"C\"")
measure_store PostgreSQL "$(conn list)" "$(conn sample)"
pg_drop_store list
pg_drop_store sample
