# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# What the end-to-end benchmarks share, sourced by each after it has set
# $work: the shells they need, the work directory made absolute, the sizes
# and run counts, the helpers that fail loudly, read the clock and time a
# run with its peak memory, a PostgreSQL server of the benchmark's own, and
# the summary that every script adds its figures to.
command -v sqlite3 >/dev/null || { echo "benchmark: needs the sqlite3 shell" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "benchmark: needs /usr/bin/time (Debian package time)" >&2; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)

# QUICK=1: small stores and few runs, to see that everything runs; its
# figures say nothing. Every setting below may also be given on its own.
if [ "${QUICK:-0}" = 1 ]; then
  : "${SIZES=1000 10000}" "${PROXY_SIZES=10000}" "${HISTORY_SIZES=10000}"
  : "${LIST_SIZE=10000}" "${EXCHANGE_SIZE=10000}" "${MEMORY_SIZES=10000}"
  : "${RUNS=3}" "${SMALL_RUNS=5}"
fi
runs=${RUNS:-5}
summary="$work/summary.tsv"

fail() { echo "benchmark: FAILED: $*" >&2; exit 1; }
now() { date +%s%N; }

# Minimum, median and maximum of the arguments, divided by the last.
stats() {
  local div=${!#}
  printf '%s\n' "${@:1:$#-1}" | sort -n |
    awk -v d="$div" '{a[NR]=$1} END {printf "%.1f %.1f %.1f", a[1]/d, a[int((NR+1)/2)]/d, a[NR]/d}'
}
stats_ms() { stats "$@" 1e6; }

# One run of the arguments with its output to $work/out and its errors to
# $work/err; it must succeed. Appends the elapsed nanoseconds to the array
# named by $1 and the peak resident KiB (as /usr/bin/time reports it) to the
# array named by $2.
timed() {
  local -n times_=$1
  local -n peaks_=$2
  shift 2
  local start
  start=$(now)
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >"$work/out" 2>"$work/err" ||
    fail "$* ($(tail -n 3 "$work/err"))"
  times_+=($(($(now) - start)))
  peaks_+=("$(tail -n 1 "$work/peak")")
  rm -f "$work/peak"
}

# A line of the summary: LABEL, edhost's min median max, the reference's min
# median max, UNIT, the figure compared with the target (the ratio of the
# medians, or a difference), the target as "<= LIMIT" or "-" (none).
record() {
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$6" >>"$summary"
}
# Records edhost's and the reference's nanoseconds (two arrays, by name)
# against a ratio target: LABEL ARRAY ARRAY LIMIT (or -).
record_ratio() {
  local -n ours_=$2
  local -n theirs_=$3
  local ours_ms theirs_ms
  ours_ms=$(stats_ms "${ours_[@]}")
  theirs_ms=$(stats_ms "${theirs_[@]}")
  record "$1" "$ours_ms" "$theirs_ms" ms \
    "$(echo "$ours_ms $theirs_ms" | awk '{printf "%.2f", $2 / $5}')" "$4"
}

print_summary() {
  [ -s "$summary" ] || return 0
  echo
  echo "Summary (medians compared; min median max of each side; load at the end:" \
    "$(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs)"
  awk -F'\t' '
    BEGIN {
      printf "%-54s %-26s %-26s %-5s %8s %-8s %s\n", "figure", "edhost min/median/max",
             "reference min/median/max", "unit", "value", "target", "met"
      missed = 0
    }
    {
      split($2, e, " "); split($3, r, " ")
      verdict = "-"
      if ($6 != "-") {
        split($6, t, " ")
        verdict = ($5 + 0 <= t[2] + 0) ? "yes" : "NO"
      }
      printf "%-54s %8s %8s %8s %8s %8s %8s %-5s %8s %-8s %s\n", $1, e[1], e[2], e[3],
             r[1], r[2], r[3], $4, $5, $6, verdict
    }' "$summary"
}

# --- PostgreSQL -----------------------------------------------------------
# pg_start: a server of the benchmark's own in a temporary directory (run as
# nobody when the benchmark runs as root), stopped and removed on exit;
# super runs psql as its superuser, conn names a database as the role owner
# (LOGIN CREATEROLE) over the socket, or over TCP to port $via while via is
# set. The environment's PG variables are cleared.
pg_start() {
  bindir=$(pg_config --bindir 2>/dev/null || true)
  [ -x "$bindir/initdb" ] || bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -x "$bindir/initdb" ] || fail "no PostgreSQL server programs (Debian package postgresql)"
  local v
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
  trap pg_stop EXIT
  "${as_server[@]}" "$bindir/initdb" -D "$pgdir/data" -U bench --auth=trust --encoding=UTF8 \
    --locale=C >/dev/null || fail "initdb"
  "${as_server[@]}" "$bindir/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w \
    -o "-c listen_addresses='127.0.0.1' -k $pgdir -p $port" start >/dev/null || fail "pg_ctl start"
  super -d postgres -c "CREATE ROLE owner LOGIN CREATEROLE" >/dev/null
}
pg_stop() {
  [ -z "${proxy_pid-}" ] || kill "$proxy_pid" 2>/dev/null || true
  "${as_server[@]}" "$bindir/pg_ctl" -D "$pgdir/data" stop -m immediate >/dev/null 2>&1 || true
  rm -rf "$pgdir"
}
super() { "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$pgdir" -p "$port" -U bench "$@"; }
via=
conn() {
  if [ -n "$via" ]; then
    echo "host=127.0.0.1 port=$via dbname=$1 user=owner"
  else
    echo "host=$pgdir port=$port dbname=$1 user=owner"
  fi
}
# Drops the database and, once no other database uses them, the roles that
# edhost init made for the store in it: roles belong to the whole cluster
# and outlive DROP DATABASE.
pg_drop_store() {
  local roles=""
  if super -d postgres -At -c "SELECT 1 FROM pg_database WHERE datname = '$1'" | grep -q 1; then
    roles=$(super -d "$1" -At -c "SELECT admin_role || ' ' || owner_role FROM o4srv.edhost_store" \
      2>/dev/null || true)
    super -d postgres -c "DROP DATABASE $1" >/dev/null || fail "DROP DATABASE $1"
  fi
  local role
  for role in $roles; do
    if ! super -d postgres -At -c "SELECT 1 FROM pg_database d WHERE EXISTS (SELECT 1 FROM pg_shdepend s WHERE s.dbid = d.oid AND s.refobjid = '$role'::regrole)" |
      grep -q 1; then
      super -d postgres -c "DROP ROLE IF EXISTS \"$role\"" >/dev/null || fail "DROP ROLE $role"
    fi
  done
}
