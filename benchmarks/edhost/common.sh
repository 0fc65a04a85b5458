# SPDX-License-Identifier: Apache-2.0
# What the end-to-end benchmarks share, sourced by each after it has set
# $work: the shells they need, the work directory made absolute, and the
# helpers that fail loudly, read the clock and summarise the runs.
command -v sqlite3 >/dev/null || { echo "benchmark: needs the sqlite3 shell" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "benchmark: needs /usr/bin/time (Debian package time)" >&2; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)

fail() { echo "benchmark: FAILED: $*" >&2; exit 1; }
now() { date +%s%N; }

# Minimum, median and maximum of the arguments, in milliseconds.
stats_ms() {
  printf '%s\n' "$@" | sort -n |
    awk '{a[NR]=$1} END {printf "%.1f %.1f %.1f", a[1]/1e6, a[int((NR+1)/2)]/1e6, a[NR]/1e6}'
}

# Peak resident kilobytes of one run of the arguments, which must succeed.
peak_kb() {
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || fail "the measured run: $*"
  tail -n 1 "$work/peak"
  rm -f "$work/peak"
}
