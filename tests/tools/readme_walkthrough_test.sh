#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# readme_walkthrough_test.sh README BUILDDIR: runs the indented shell blocks
# of the README's "Using edhost" section, top to bottom with set -e, as a new
# user runs them in a fresh clone after tools/setup demo: in a new directory
# whose build/default is BUILDDIR, with HOME there and no EDHOST_* or PG*
# variable set. Blocks that install or set up are left out.
#
# The blocks of a PostgreSQL section run against a server of the test's own,
# configured as Debian configures its cluster: peer authentication on the
# Unix socket, passwords (SCRAM) on TCP from this machine, TLS. A line that
# starts with `sudo -u postgres` is the database administrator's: the login
# account's shell expands it, and its command runs as the server's
# superuser, with the environment that sudo leaves. The blocks under a
# heading that says "shared server" are another user's (bob's), in a home of
# his own. What stands in for Debian's cluster, its accounts and host names
# is printed as "substituted:" lines. Under root the accounts are real,
# throwaway ones (useradd, removed at the end); otherwise the test's own
# account is the login account and reaches the superuser through a map in
# pg_ident.conf. Without the server programs the PostgreSQL blocks are
# skipped, except under CI=true.
set -uo pipefail
readme=$1
builddir=$(cd "$2" && pwd) || exit 1
section="Using edhost"
# What the README's createuser --pwprompt is answered: the password that its
# password file holds.
password=its-password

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
chmod 755 "$work"
pgdir=
asServer=()
accounts=()
cleanup() {
  if [ -n "$pgdir" ]; then
    (cd / && "${asServer[@]}" "$pgbin/pg_ctl" stop -D "$pgdir/data" -m immediate -w >/dev/null 2>&1)
    rm -rf "$pgdir"
  fi
  local account
  for account in "${accounts[@]}"; do
    userdel "$account" >/dev/null 2>&1 || echo "could not remove the account $account" >&2
    if getent group "$account" >/dev/null; then groupdel "$account" >/dev/null 2>&1; fi
  done
  if [ "$failures" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "the walk-through's directory is kept: $work" >&2
  fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The blocks' lines, one each: BLOCK, README line, heading and text,
# separated by the unit separator (a heading, "### TITLE" or "### TITLE /
# #### TITLE", may be empty, a text may hold tabs). Indented blocks follow a
# blank line; fenced shell blocks count too.
sep=$'\x1f'
awk -v section="## $section" -v OFS="$sep" '
  /^## / { inside = ($0 == section); next }
  !inside { next }
  /^### / { title = substr($0, 5); heading = title; inblock = 0; blank = 1; next }
  /^#### / { heading = title " / " substr($0, 6); inblock = 0; blank = 1; next }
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

# What each block is: skipped (installs or sets up), pg or plain. sudo is
# the database administrator's only as `sudo -u postgres`.
declare -A kind start heading text
for ((b = 1; b <= count; b++)); do
  start[$b]=$(awk -F "$sep" -v b="$b" '$1 == b { print $2; exit }' "$work/blocks")
  heading[$b]=$(awk -F "$sep" -v b="$b" '$1 == b { print $3; exit }' "$work/blocks")
  text[$b]=$(awk -F "$sep" -v b="$b" '$1 == b { print substr($0, length($1 $2 $3) + 4) }' \
    "$work/blocks")
  if sed -E 's/^sudo -u postgres //' <<<"${text[$b]}" |
    grep -Eq '(^|[[:space:];&|(])(tools/setup|apt|apt-get|sudo)([[:space:]]|$)|cmake --(workflow|install)'; then
    kind[$b]=skipped
  elif [[ ${heading[$b]} == *PostgreSQL* ]]; then
    kind[$b]=pg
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

# The accounts. Under root: throwaway ones, named after this run's process
# (left-overs of a run that was killed are removed first): the server's
# account, which is its superuser as postgres is Debian's; the login
# account; bob's. Otherwise the test's own account is the login account and
# bob's, and the superuser a role that it may log in as.
login=$(id -un)
bob=$login
superuser=walkthrough_admin
asLogin=()
asBob=()
whyNoAccounts=
loginHome=$work/u
bobHome=$work/b
serverHome=$work/p
mkdir -m 755 "$loginHome" "$bobHome" "$serverHome"
if [ "$(id -u)" -eq 0 ]; then
  prefix=edwalk
  for tool in setpriv useradd userdel; do
    command -v "$tool" >/dev/null || whyNoAccounts="running as root, without $tool (util-linux, passwd)"
  done
  if [ -z "$whyNoAccounts" ]; then
    # A killed run's server, whose directory its account's home names,
    # is stopped before its account goes.
    for stale in $(getent passwd | cut -d: -f1 | grep -E "^${prefix}[0-9]+[pub]\$"); do
      pid=${stale#"$prefix"}
      kill -0 "${pid%?}" 2>/dev/null && continue
      staleHome=$(getent passwd "$stale" | cut -d: -f6)
      if [ -f "$staleHome/server" ]; then
        read -r staleBin staleDir <"$staleHome/server"
        (cd / && setpriv --reuid="$stale" --regid="$stale" --init-groups -- \
          "$staleBin/pg_ctl" stop -D "$staleDir/data" -m immediate -w >/dev/null 2>&1)
        rm -rf "$staleDir"
      fi
      userdel "$stale" >/dev/null 2>&1
      case $staleHome in "${TMPDIR:-/tmp}"/readme-walkthrough-*/?) rm -rf "${staleHome%/?}" ;; esac
    done
    for role in p u b; do
      account=$prefix$$$role
      # useradd waits for no one: a concurrent run holding the lock on the
      # account files makes it fail at once, so it tries again.
      for try in 1 2 3 4 5 6 7 8 9 10; do
        useradd --system --no-create-home --home-dir "$work/$role" --shell /bin/sh --user-group \
          "$account" >"$work/useradd.log" 2>&1 && break
        sleep 0.5
      done
      if ! getent passwd "$account" >/dev/null; then
        whyNoAccounts="useradd $account failed: $(cat "$work/useradd.log")"
        break
      fi
      accounts+=("$account")
      chown "$account:$account" "$work/$role"
    done
  fi
  if [ -z "$whyNoAccounts" ]; then
    superuser=${prefix}$$p
    login=${prefix}$$u
    bob=${prefix}$$b
    asServer=(setpriv --reuid="$superuser" --regid="$superuser" --init-groups --)
    asLogin=(setpriv --reuid="$login" --regid="$login" --init-groups --)
    asBob=(setpriv --reuid="$bob" --regid="$bob" --init-groups --)
    # A build that only root may reach (a clone in /root) is run by root,
    # which is then the login account and bob's.
    if ! "${asLogin[@]}" test -x "$builddir/edhost"; then
      login=root bob=root asLogin=() asBob=()
      echo "the build $builddir cannot be run by other accounts: root runs the login account's commands"
    fi
  else
    login=root
    bob=root
  fi
fi
for home in "$loginHome" "$bobHome"; do
  mkdir -p "$home/build"
  ln -s "$builddir" "$home/build/default"
done
chown -R "$login:" "$loginHome"
chown -R "$bob:" "$bobHome"

# The PostgreSQL server, when a block needs it: initdb's and pg_ctl's
# directory from pg_config, else the newest /usr/lib/postgresql/*/bin.
pgWhy=
needServer=0
for ((b = 1; b <= count; b++)); do
  [ "${kind[$b]}" = pg ] && needServer=1
done
tls=0
startServer() {
  pgbin=$(pg_config --bindir 2>/dev/null)
  if [ ! -x "$pgbin/initdb" ]; then
    pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  fi
  if [ -z "$pgbin" ] || [ ! -x "$pgbin/initdb" ] || [ ! -x "$pgbin/pg_ctl" ]; then
    pgWhy="no PostgreSQL server programs (initdb, pg_ctl; Debian package postgresql)"
    return 1
  fi
  if [ -n "$whyNoAccounts" ]; then
    pgWhy=$whyNoAccounts
    return 1
  fi
  # Short: the socket's path must fit in 107 bytes.
  pgdir=$(mktemp -d /tmp/pgw-XXXXXX)
  chmod 755 "$pgdir"
  echo "$pgbin $pgdir" >"$serverHome/server"
  [ ${#asServer[@]} -eq 0 ] || chown "$superuser:$superuser" "$pgdir"
  if ! (cd "$pgdir" && "${asServer[@]}" "$pgbin/initdb" -D "$pgdir/data" -U "$superuser" \
    --auth-local=peer --auth-host=scram-sha-256 --encoding=UTF8 --locale=C --no-sync \
    >"$pgdir/initdb.log" 2>&1); then
    pgWhy="initdb failed: $(cat "$pgdir/initdb.log")"
    return 1
  fi
  # Debian's pg_hba.conf, its superuser's name in place of postgres; without
  # accounts of its own, the test's account may also be the superuser.
  local map=
  if [ ${#asServer[@]} -eq 0 ]; then
    map=" map=walkthrough"
    printf 'walkthrough %s %s\nwalkthrough %s %s\n' "$login" "$login" "$login" "$superuser" \
      >"$pgdir/data/pg_ident.conf"
  fi
  hba="local   all             $superuser                                peer$map
local   all             all                                     peer$map
host    all             all             127.0.0.1/32            scram-sha-256
host    all             all             ::1/128                 scram-sha-256
local   replication     all                                     peer$map
host    replication     all             127.0.0.1/32            scram-sha-256
host    replication     all             ::1/128                 scram-sha-256"
  printf '%s\n' "$hba" >"$pgdir/data/pg_hba.conf"
  # TLS with a self-signed certificate for localhost, as Debian's cluster
  # has one for the machine's name.
  local options="-c listen_addresses=localhost -k '$pgdir' -c fsync=off"
  if command -v openssl >/dev/null &&
    (cd "$pgdir" && "${asServer[@]}" openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
      -nodes -keyout "$pgdir/server.key" -out "$pgdir/server.crt" -days 2 -subj /CN=localhost \
      -addext subjectAltName=DNS:localhost >"$pgdir/openssl.log" 2>&1 && chmod 600 "$pgdir/server.key"); then
    options+=" -c ssl=on -c ssl_cert_file='$pgdir/server.crt' -c ssl_key_file='$pgdir/server.key'"
    tls=1
  elif [ "${CI-}" = true ]; then
    pgWhy="no TLS certificate for the server (openssl): $(cat "$pgdir/openssl.log" 2>/dev/null)"
    return 1
  fi
  # A port that another server took is tried again with the next one.
  local try
  for try in 0 1 2 3 4; do
    pgport=$((20000 + ($$ * 7 + try * 997) % 40000))
    if (cd "$pgdir" && "${asServer[@]}" "$pgbin/pg_ctl" start -w -D "$pgdir/data" -l "$pgdir/server.log" \
      -o "$options -p $pgport" >/dev/null 2>&1); then
      return 0
    fi
    grep -q 'could not \(bind\|create\)\|already in use' "$pgdir/server.log" 2>/dev/null || break
  done
  pgWhy="the server did not start: $(cat "$pgdir/server.log" 2>/dev/null)"
  return 1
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

# What the PostgreSQL blocks' lines get in place of Debian's, in order.
from=()
to=()
if [ "$server" -eq 1 ]; then
  # The server is as strict as Debian's: on the socket an account is its
  # own role only, on TCP a role needs its password.
  if [ ${#asServer[@]} -gt 0 ] &&
    "${asLogin[@]}" env PGHOST="$pgdir" PGPORT="$pgport" psql -X -w -d postgres -U "$superuser" \
      -c 'SELECT 1' >/dev/null 2>&1; then
    fail "the login account may log in as the superuser on the socket: the server is not configured as Debian's"
  fi
  if "${asLogin[@]}" env PGPORT="$pgport" psql -X -w -h localhost -d postgres -U "$superuser" \
    -c 'SELECT 1' >/dev/null 2>&1; then
    fail "the superuser may log in on TCP without a password: the server is not configured as Debian's"
  fi
  from+=(db.example.net)
  to+=(localhost)
  if [ "$tls" -eq 0 ]; then
    from+=(sslmode=verify-full)
    to+=(sslmode=prefer)
  fi
  echo "substituted: Debian's cluster: a server of this test's own, $pgbin, its socket in $pgdir (PGHOST, for /var/run/postgresql), port $pgport (PGPORT, for 5432), TCP on localhost"
  if [ ${#asServer[@]} -gt 0 ]; then
    echo "substituted: the account postgres, which runs the server and is its superuser: the throwaway account $superuser; the login account: $login (USER, HOME $loginHome); bob's account: $bob (HOME $bobHome)"
    echo "substituted: Debian's pg_hba.conf, $superuser in place of postgres:"
  else
    echo "substituted: the account postgres: the superuser role $superuser, which this test's account $login may log in as through pg_ident.conf; the login account and bob's: $login (HOME $loginHome, and $bobHome for bob)"
    echo "substituted: Debian's pg_hba.conf, with map=walkthrough on its local lines, and pg_ident.conf: walkthrough $login $login, walkthrough $login $superuser:"
  fi
  sed 's/^/  /' <<<"$hba"
  if [ ${#asServer[@]} -gt 0 ]; then runAs="as $superuser"; else runAs="as $login, the role $superuser"; fi
  echo "substituted: sudo -u postgres COMMAND: COMMAND as expanded by the login account's shell, run $runAs in a new session with PATH, HOME $serverHome, USER, LOGNAME, PGHOST, PGPORT, PGDATABASE=postgres (Debian's superuser has a database of its name)$([ ${#asServer[@]} -gt 0 ] || echo ", PGUSER=$superuser"), its questions answered with $password"
  echo "substituted: in the PostgreSQL blocks, db.example.net: localhost"
  if [ "$tls" -eq 1 ]; then
    echo "substituted: the server's certificate: a self-signed one for localhost made by openssl, in bob's ~/.postgresql/root.crt"
    mkdir -p "$bobHome/.postgresql"
    cp "$pgdir/server.crt" "$bobHome/.postgresql/root.crt"
    chown -R "$bob:" "$bobHome/.postgresql"
  else
    echo "substituted: TLS is not exercised (no openssl): the server has none, and sslmode=verify-full is sslmode=prefer"
  fi
fi

# The walk-through as scripts that run one after the other, each as one
# account: a new script starts when the account changes, and after each
# line that starts with `sudo -u postgres`. That line ends its script: the
# script's `sudo` writes the expanded command, which then runs as the
# superuser. A script's exported variables and directory go on to the next
# one of the same home. Each block's lines keep their distance from one
# another, so that a line of a script maps to a line of the README by the
# block's offset.
answers=$work/answers
for _ in 1 2 3 4 5 6 7 8; do echo "$password"; done >"$answers"
state=$work/state
mkdir -m 777 "$state"
header='trap '\''status=$?; { set +x; } 2>/dev/null; echo "FAILED: README block $block (under \"$heading\"), README.md line $((LINENO + offset)): $BASH_COMMAND (exit status $status)" >&2'\'' ERR
sudo() {
  { set +x; } 2>/dev/null
  if [ "$#" -lt 3 ] || [ "$1" != -u ] || [ "$2" != postgres ]; then
    echo "the walk-through runs sudo only as sudo -u postgres COMMAND" >&2
    return 1
  fi
  shift 2
  { printf "%s\0" "$PWD" "$@"; } >"$walkRequest"
}
walkRequest=$WALK_REQUEST walkState=$WALK_STATE walkHome=$WALK_HOME walkUser=$WALK_USER
unset WALK_REQUEST WALK_STATE WALK_HOME WALK_USER
[ ! -f "$walkState/exports" ] || . "$walkState/exports"
export HOME=$walkHome USER=$walkUser LOGNAME=$walkUser
if [ -f "$walkState/cwd" ]; then cd "$(cat "$walkState/cwd")"; else cd; fi
set -e
PS4='\''+ README.md:$((LINENO + offset)): '\'''
headerLines=$(grep -c '' <<<"$header")
scripts=0
declare -A scriptUser scriptHome scriptSudo
newScript() {
  scripts=$((scripts + 1))
  script=$work/walk$scripts.sh
  scriptUser[$scripts]=$1
  scriptHome[$scripts]=$2
  scriptSudo[$scripts]=
  printf '%s\n' "$header" >"$script"
  lines=$headerLines
  scriptBlock=
}
emit() {
  printf '%s\n' "$@" >>"$script"
  lines=$((lines + $#))
}
endScript() {
  emit "{ set +x; } 2>/dev/null" 'export -p >"$walkState/exports"; pwd >"$walkState/cwd"'
}
startBlock() {
  local b=$1 where="README block $1 (line ${start[$1]}, under \"${heading[$1]}\")"
  emit "block=$b heading=$(printf %q "${heading[$b]}")"
  [ "$scriptBlock" = "$b" ] || emit "echo $(printf %q "== $where")"
  [ "${kind[$b]}" != pg ] || emit "export PGHOST=$pgdir PGPORT=$pgport"
  scriptBlock=$b
}
script=
for ((b = 1; b <= count; b++)); do
  where="README block $b (line ${start[$b]}, under \"${heading[$b]}\")"
  case ${kind[$b]} in
    skipped)
      echo "left out: $where: it installs or sets up"
      continue
      ;;
    pg)
      if [ "$server" -eq 0 ]; then
        echo "skipped: $where: no PostgreSQL server"
        continue
      fi
      ;;
  esac
  user=$login home=$loginHome
  if [[ ${heading[$b]} == *"shared server"* ]]; then user=$bob home=$bobHome; fi
  if [ -z "$script" ] || [ "${scriptUser[$scripts]}" != "$user" ] || [ "${scriptHome[$scripts]}" != "$home" ]; then
    [ -z "$script" ] || endScript
    newScript "$user" "$home"
  fi
  startBlock "$b"
  previous=
  while IFS=$sep read -r _ number _ content; do
    if [ -z "$previous" ]; then
      # The block's first line comes right after this one.
      emit "offset=$((number - lines - 2)); set -x"
    else
      for ((gap = previous + 1; gap < number; gap++)); do emit ""; done
    fi
    if [ "${kind[$b]}" = pg ]; then
      for ((i = 0; i < ${#from[@]}; i++)); do content=${content//"${from[$i]}"/"${to[$i]}"}; done
    fi
    emit "$content"
    previous=$number
    if [[ $content == "sudo -u postgres "* ]]; then
      scriptSudo[$scripts]="$b$sep$number$sep$content"
      endScript
      newScript "$user" "$home"
      scriptBlock=$b
      startBlock "$b"
      previous=
    fi
  done < <(awk -F "$sep" -v b="$b" '$1 == b' "$work/blocks")
  emit "{ set +x; } 2>/dev/null"
done
[ -z "$script" ] || endScript

# Runs script S as its account, then the command its sudo wrote.
runScript() {
  local s=$1 as=() request=$state/request$1
  if [ "${scriptUser[$s]}" = "$bob" ] && [ "$bob" != "$login" ]; then as=("${asBob[@]}"); else as=("${asLogin[@]}"); fi
  [ ! -f "$state/home" ] || [ "$(cat "$state/home")" = "${scriptHome[$s]}" ] || rm -f "$state/cwd"
  if ! (cd "${scriptHome[$s]}" && "${as[@]}" env WALK_HOME="${scriptHome[$s]}" WALK_USER="${scriptUser[$s]}" \
    WALK_STATE="$state" WALK_REQUEST="$request" bash "$work/walk$s.sh" </dev/null); then
    return 1
  fi
  echo "${scriptHome[$s]}" >"$state/home"
  chmod -R a+rwX "$state"
  [ -n "${scriptSudo[$s]}" ] || return 0
  local b number content argv=() status
  IFS=$sep read -r b number content <<<"${scriptSudo[$s]}"
  if [ ! -f "$request" ]; then
    echo "FAILED: README block $b, README.md line $number: $content: it ran no sudo" >&2
    return 1
  fi
  mapfile -d '' argv <"$request"
  local pgenv=(PATH="$PATH" HOME="$serverHome" USER="$superuser" LOGNAME="$superuser" PGHOST="$pgdir" PGPORT="$pgport"
    PGDATABASE=postgres)
  [ ${#asServer[@]} -gt 0 ] || pgenv+=(PGUSER="$superuser")
  (cd "${argv[0]}" && "${asServer[@]}" env -i "${pgenv[@]}" setsid -w "${argv[@]:1}" <"$answers")
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAILED: README block $b (under \"${heading[$b]}\"), README.md line $number: $content (as ${superuser}: ${argv[*]:1}; exit status $status)" >&2
    return 1
  fi
}
walked=1
for ((s = 1; s <= scripts; s++)); do
  if ! runScript "$s"; then
    walked=0
    break
  fi
done
if [ "$walked" -eq 1 ]; then
  echo "ok: the README's blocks ran as written"
else
  fail "the README's walk-through stopped (the failing block and command are shown above)"
fi

# A trace file that an example names must hold the trace lines it promises.
for ((b = 1; b <= count && walked; b++)); do
  [ "${kind[$b]}" = plain ] || continue
  for file in $(grep -Eo -- '--trace-file[ =][^ ]+' <<<"${text[$b]}" | sed -E 's/^--trace-file[ =]//'); do
    if [ -s "$loginHome/$file" ]; then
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
