#!/usr/bin/env bash
# End-to-end benchmark of "edhost deleteeventdest --id 7 --force" against the
# floor of the store itself: the sqlite3 shell running the same situation
# query (with GLOB for the pattern) and the same UPDATE statements in one
# transaction, on a copy of the same store file.
#
# A store of N situations has N/10 that name destination 7, and 2N/10 more
# that the pattern '*TDST=*7*' selects without naming it.
#
# Usage: run_benchmark.sh EDHOST WORKDIR [SIZES...]   (default sizes: 10000 30000 100000)
set -euo pipefail
edhost=$1
work=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 30000 100000)
runs=${RUNS:-5}
command -v sqlite3 >/dev/null || { echo "needs the sqlite3 shell" >&2; exit 1; }
mkdir -p "$work"

now() { date +%s%N; }

# Median of the arguments, in milliseconds with one decimal.
median_ms() {
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "%.1f", m/1e6}'
}

make_store() {
  local store=$1 n=$2
  rm -f "$store" "$store-wal" "$store-shm"
  "$edhost" init "$store" >/dev/null
  sqlite3 "$store" <<SQL
BEGIN;
INSERT INTO EVNTSERVER (ID, SRVRNAME) VALUES (3, 'Console'), (7, 'Relay'), (12, 'Tickets'),
  (71, 'Archive');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $n - 1)
INSERT INTO TSITDESC (SITNAME, SITINFO)
SELECT printf('Sit_%07d', i),
       CASE i % 10
         WHEN 0 THEN 'SEV=Warning;TFWD=Y;TDST=3,7,12'
         WHEN 1 THEN 'SEV=Warning;TFWD=Y;TDST=3,71,12'
         WHEN 2 THEN 'SEV=Minor;TDST=12;RUN=7'
         ELSE 'SEV=Minor;TFWD=N;TDST=3,12'
       END
FROM n;
COMMIT;
SQL
  # Settle the file: no WAL left over from the load.
  sqlite3 "$store" 'PRAGMA wal_checkpoint(TRUNCATE);' >/dev/null
}

copy_store() { rm -f "$2" "$2-wal" "$2-shm"; cp "$1" "$2"; }

printf '%-11s %-7s %-12s %-12s %-7s %s\n' situations named "edhost ms" "floor ms" ratio \
  "edhost us/situation"
for n in "${sizes[@]}"; do
  base="$work/base-$n.db"
  run="$work/run-$n.db"
  make_store "$base" "$n"

  # The statements the command sends, taken from one traced run.
  copy_store "$base" "$run"
  "$edhost" --store "$run" --trace detail --trace-file "$work/trace-$n.log" \
    deleteeventdest --id 7 --force >/dev/null
  {
    echo "ATTACH DATABASE '$run' AS O4SRV;"
    echo ".output /dev/null"
    echo "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO GLOB '*TDST=*7*';"
    echo "BEGIN;"
    echo "SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=7;"
    echo "DELETE FROM O4SRV.EVNTSERVER WHERE ID=7;"
    grep -o 'Issuing request \[UPDATE .*\]$' "$work/trace-$n.log" |
      sed -e 's/^Issuing request \[//' -e 's/\]$/;/'
    echo "COMMIT;"
  } > "$work/floor-$n.sql"
  named=$(grep -c '^UPDATE' "$work/floor-$n.sql")
  rm -f "$work/trace-$n.log"

  edhost_times=()
  floor_times=()
  for ((r = 0; r < runs; ++r)); do
    copy_store "$base" "$run"
    start=$(now)
    "$edhost" --store "$run" deleteeventdest --id 7 --force >/dev/null
    edhost_times+=($(($(now) - start)))

    copy_store "$base" "$run"
    start=$(now)
    sqlite3 :memory: < "$work/floor-$n.sql"
    floor_times+=($(($(now) - start)))
  done
  e=$(median_ms "${edhost_times[@]}")
  f=$(median_ms "${floor_times[@]}")
  awk -v n="$n" -v k="$named" -v e="$e" -v f="$f" \
    'BEGIN {printf "%-11d %-7d %-12.1f %-12.1f %-7.2f %.2f\n", n, k, e, f, e / f, e * 1000 / n}'
  rm -f "$base" "$run" "$run-wal" "$run-shm" "$work/floor-$n.sql"
done
