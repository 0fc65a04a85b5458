#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# readme_walkthrough_test.sh README BUILDDIR: runs the indented shell blocks
# of the README's "Using edhost" section, top to bottom in one bash with
# set -e, as a new user runs them in a fresh clone after tools/setup demo: in
# a new directory whose build/default is BUILDDIR, with HOME there and no
# EDHOST_* or PG* variable set. Blocks that install or set up are left out.
# The blocks of a PostgreSQL section run against a server of the test's own
# (Unix socket only), named by PGHOST and PGPORT; a block that runs no edhost
# is the database administrator's and runs as the server's superuser. Without
# the server programs those blocks are skipped, except under CI=true.
set -uo pipefail
readme=$1
builddir=$(cd "$2" && pwd) || exit 1
section="Using edhost"
superuser=walkthrough_admin

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Everything EDHOST_* and PG* goes: the README's examples set what they need.
for name in $(compgen -e); do
  case $name in EDHOST_* | PG*) unset "$name" ;; esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/readme-walkthrough-XXXXXX")
pgdir=
serverAs=()
cleanup() {
  if [ -n "$pgdir" ]; then
    (cd / && "${serverAs[@]}" "$pgbin/pg_ctl" stop -D "$pgdir/data" -m immediate -w >/dev/null 2>&1)
    rm -rf "$pgdir"
  fi
  if [ "$failures" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "the walk-through's directory is kept: $work" >&2
  fi
}
trap cleanup EXIT

# The blocks' lines, one each: BLOCK, README line, heading and text,
# separated by the unit separator (a heading may be empty, a text may hold
# tabs). Indented blocks follow a blank line; fenced shell blocks count too.
sep=$'\x1f'
awk -v section="## $section" -v OFS="$sep" '
  /^## / { inside = ($0 == section); next }
  !inside { next }
  /^### / { heading = substr($0, 5); inblock = 0; blank = 1; next }
  fenced {
    if ($0 ~ /^```/) { fenced = 0 } else { print n, NR, heading, $0 }
    next
  }
  /^```(sh|bash|shell)?[[:space:]]*$/ { fenced = 1; n++; inblock = 0; next }
  /^[[:space:]]*$/ { blank = 1; next }
  /^    / {
    if (!inblock && blank) { n++; inblock = 1 }
    if (inblock) { print n, NR, heading, substr($0, 5) }
    blank = 0
    next
  }
  { inblock = 0; blank = 0 }
' "$readme" >"$work/blocks"

count=$(cut -d "$sep" -f1 "$work/blocks" | sort -un | grep -c '')
if [ "$count" -eq 0 ]; then
  fail "no shell blocks in the section \"$section\" of $readme"
  exit 1
fi

# What each block is: skipped (installs or sets up), pg, pgadmin or plain.
declare -A kind start heading text
for ((b = 1; b <= count; b++)); do
  start[$b]=$(awk -F "$sep" -v b="$b" '$1 == b { print $2; exit }' "$work/blocks")
  heading[$b]=$(awk -F "$sep" -v b="$b" '$1 == b { print $3; exit }' "$work/blocks")
  text[$b]=$(awk -F "$sep" -v b="$b" '$1 == b { print substr($0, length($1 $2 $3) + 4) }' \
    "$work/blocks")
  if grep -Eq '(^|[[:space:];&|(])(tools/setup|apt|apt-get|sudo)([[:space:]]|$)|cmake --(workflow|install)' \
    <<<"${text[$b]}"; then
    kind[$b]=skipped
  elif [[ ${heading[$b]} == *PostgreSQL* ]]; then
    if grep -Eq '(^|[[:space:]/])edhost([[:space:]]|$)' <<<"${text[$b]}"; then
      kind[$b]=pg
    else
      kind[$b]=pgadmin
    fi
  else
    kind[$b]=plain
  fi
done

# No example may name a destination that an earlier one deleted from the
# store (since the last init): it would fail, or show nothing, for a user.
declare -A deletedBy
while IFS=$sep read -r b number _ line; do
  [ "${kind[$b]}" = skipped ] && continue
  if grep -Eq '(^|[[:space:]/])edhost([[:space:]].*)?[[:space:]]init([[:space:]]|$)' <<<"$line"; then
    deletedBy=()
  fi
  for id in $(grep -Eo -- '--(id|uses)[ =][0-9]+' <<<"$line" | grep -Eo '[0-9]+$'); do
    if [ -n "${deletedBy[$id]-}" ]; then
      fail "README.md line $number names destination $id, which line ${deletedBy[$id]} deleted: $line"
    fi
  done
  if grep -q 'deleteeventdest' <<<"$line" && ! grep -q -- '--dry-run' <<<"$line"; then
    for id in $(grep -Eo -- '--id[ =][0-9]+' <<<"$line" | grep -Eo '[0-9]+$'); do
      deletedBy[$id]=$number
    done
  fi
done <"$work/blocks"

# The PostgreSQL server, when a block needs it: initdb's and pg_ctl's
# directory from pg_config, else the newest /usr/lib/postgresql/*/bin.
pgWhy=
needServer=0
for ((b = 1; b <= count; b++)); do
  case ${kind[$b]} in pg | pgadmin) needServer=1 ;; esac
done
startServer() {
  pgbin=$(pg_config --bindir 2>/dev/null)
  if [ ! -x "$pgbin/initdb" ]; then
    pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  fi
  if [ -z "$pgbin" ] || [ ! -x "$pgbin/initdb" ] || [ ! -x "$pgbin/pg_ctl" ]; then
    pgWhy="no PostgreSQL server programs (initdb, pg_ctl; Debian package postgresql)"
    return 1
  fi
  # The server refuses to run as root: then it runs as nobody.
  if [ "$(id -u)" -eq 0 ]; then
    if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
      pgWhy="running as root, without setpriv or the account nobody to run the server as"
      return 1
    fi
    serverAs=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  fi
  # Short: the socket's path must fit in 107 bytes.
  pgdir=$(mktemp -d /tmp/pgw-XXXXXX)
  [ ${#serverAs[@]} -eq 0 ] || chown nobody:nogroup "$pgdir"
  pgport=$((20000 + $$ % 40000))
  if ! (cd "$pgdir" && "${serverAs[@]}" "$pgbin/initdb" -D "$pgdir/data" \
    --auth=trust -U "$superuser" --encoding=UTF8 --locale=C --no-sync >"$pgdir/initdb.log" 2>&1); then
    pgWhy="initdb failed: $(cat "$pgdir/initdb.log")"
    return 1
  fi
  if ! (cd "$pgdir" && "${serverAs[@]}" "$pgbin/pg_ctl" start -w -D "$pgdir/data" -l "$pgdir/server.log" \
    -o "-c listen_addresses='' -k '$pgdir' -p $pgport -c fsync=off" >/dev/null 2>&1); then
    pgWhy="the server did not start: $(cat "$pgdir/server.log" 2>/dev/null)"
    return 1
  fi
}
server=0
if [ "$needServer" -eq 1 ]; then
  if startServer; then
    server=1
  elif [ "${CI-}" = true ]; then
    fail "the PostgreSQL blocks need a server: $pgWhy"
  else
    echo "skipped: the README's PostgreSQL blocks: $pgWhy"
  fi
fi

# The walk-through as one script. Each block's lines keep their distance
# from one another, so that a line of the script maps to a line of the
# README by the block's offset.
script=$work/walkthrough.sh
cat >"$script" <<'HEADER'
trap 'status=$?; { set +x; } 2>/dev/null; echo "FAILED: README block $block (under \"$heading\"), README.md line $((LINENO + offset)): $BASH_COMMAND (exit status $status)" >&2' ERR
set -e
PS4='+ README.md:$((LINENO + offset)): '
HEADER
lines=3
emit() {
  printf '%s\n' "$@" >>"$script"
  lines=$((lines + $#))
}
for ((b = 1; b <= count; b++)); do
  where="README block $b (line ${start[$b]}, under \"${heading[$b]}\")"
  case ${kind[$b]} in
    skipped)
      echo "left out: $where: it installs or sets up"
      continue
      ;;
    pg | pgadmin)
      if [ "$server" -eq 0 ]; then
        echo "skipped: $where: no PostgreSQL server"
        continue
      fi
      emit "export PGHOST=$pgdir PGPORT=$pgport"
      if [ "${kind[$b]}" = pgadmin ]; then emit "export PGUSER=$superuser"; fi
      ;;
  esac
  emit "block=$b heading=$(printf %q "${heading[$b]}")" "echo $(printf %q "== $where")"
  # The block's first line comes right after this one.
  emit "offset=$((start[$b] - lines - 2)); set -x"
  previous=
  while IFS=$sep read -r _ number _ content; do
    if [ -n "$previous" ]; then
      for ((gap = previous + 1; gap < number; gap++)); do emit ""; done
    fi
    emit "$content"
    previous=$number
  done < <(awk -F "$sep" -v b="$b" '$1 == b' "$work/blocks")
  emit "{ set +x; } 2>/dev/null"
  if [ "${kind[$b]}" = pgadmin ]; then emit "unset PGUSER"; fi
done

mkdir -p "$work/home/build"
ln -s "$builddir" "$work/home/build/default"
walked=0
if (cd "$work/home" && HOME=$work/home bash "$script" </dev/null); then
  echo "ok: the README's blocks ran as written"
  walked=1
else
  fail "the README's walk-through stopped (the failing block and command are shown above)"
fi

# A trace file that an example names must hold the trace lines it promises.
for ((b = 1; b <= count && walked; b++)); do
  [ "${kind[$b]}" = plain ] || continue
  for file in $(grep -Eo -- '--trace-file[ =][^ ]+' <<<"${text[$b]}" | sed -E 's/^--trace-file[ =]//'); do
    if [ -s "$work/home/$file" ]; then
      echo "ok: README block $b wrote trace lines to $file"
    else
      fail "README block $b (line ${start[$b]}) names --trace-file $file, and nothing was written to it"
    fi
  done
done

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
