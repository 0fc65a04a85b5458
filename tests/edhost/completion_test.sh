#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What the bash completion of edhost offers, word by word. A stand-in edhost
# answers "list destinations --format tsv" for the stores it knows, so that
# the destination IDs show which store the completion asked about.
#
# The library commands and their option lists come from the real edhost, as
# its libraries register them and their descriptions give them.
#
#   completion_test.sh COMPLETION-FILE EDHOST COMMANDS
#
# COMMANDS: the build's library commands, separated by ";" or blanks.
completion=$1
export EDHOST_REAL=$2
library_commands=${3//;/ }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/edhost" <<'STANDIN'
#!/usr/bin/env bash
case "${EDHOST_STORE-}|$*" in
  *"|help --options "* | *"|help --commands") exec "$EDHOST_REAL" "$@" ;;
  *"|--store good.db list destinations --format tsv")
    printf 'id\tname\ttype\n1\tone\tT\n10\tten\tT\n' ;;
  *"|--store my store.db list destinations --format tsv") printf 'id\tname\n4\tfour\n' ;;
  "env.db|list destinations --format tsv") printf 'id\tname\n7\tseven\n' ;;
  *"|--store good.db history --limit 20 --format tsv")
    printf 'change\ttime\n12\tt\n9\tt\n' ;;
  # Rows, then a failure: the completion offers none of them.
  *"|--store broken.db list destinations --format tsv") printf 'id\tname\n3\tthree\n'; exit 69 ;;
  *) echo "edhost: no store" >&2; exit 66 ;;
esac
STANDIN
chmod +x "$work/edhost"
edhost=$work/edhost

# shellcheck source=/dev/null
source "$completion" || exit 1

passed=0
failed=0
# check EXPECTED WORD...: completes the last word of the line WORD... (split
# as bash splits it, "=" a word of its own) and compares the offers.
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _edhost 2>"$work/stderr"
  local got="${COMPREPLY[*]}"
  if [[ $got == "$expected" && ! -s $work/stderr ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: %s\n  expected: %s\n  got:      %s\n' "${*:2}" "$expected" "$got"
    cat "$work/stderr"
  fi
}

commands="init list grant revoke upgrade history undo export import help $library_commands"
host='--store --dry-run --format --keep-going --yes --no-input --plugin --messages --trace --trace-file -h --help --version'
properties='NAME= SERVERNAME= DESC= DESCRIPTION= TYPE= SERVERTYPE= DEFAULT= DEFAULTSERVER= HOST1= HOST2= HOST3= HOST4= HOST5= HOST6= HOST7= HOST8='

# Commands and edhost's options.
check "$commands" "$edhost" ''
check 'deleteeventdest' "$edhost" de
check 'help' "$edhost" --dry-run he
check '--dry-run' "$edhost" --dr
check '--trace --trace-file' "$edhost" --t
check "$commands" "$edhost" --store good.db ''
check "$commands" "$edhost" --store = good.db ''
check 'flow' "$edhost" --trace fl
check 'flow,error' "$edhost" --trace flow,e
check 'none' "$edhost" --trace = n
check 'deleteeventdest' "$edhost" help del

# A command's options, then edhost's.
check "-i --id --serverId -f --force $host" "$edhost" deleteeventdest ''
check '--serverId --store' "$edhost" deleteeventdest --s
check '--force --format' "$edhost" deleteeventdest -i 5 --fo
check "-i --id --serverId $host" "$edhost" vieweventdest ''
check "$host" "$edhost" listeventdest ''
check '--sample' "$edhost" init --sa
check '--format' "$edhost" list --f
check '--force --format' "$edhost" --store good.db grant alice --f

# Destination IDs after an ID option, from the store of the line or of
# EDHOST_STORE; nothing when edhost fails.
check '1 10' "$edhost" --store good.db deleteeventdest --id ''
check '1 10' "$edhost" --store good.db deleteeventdest -i 1
check '10' "$edhost" --store good.db deleteeventdest --serverId 10
check '1 10' "$edhost" deleteeventdest --store good.db -i ''
check '1 10' "$edhost" --store = good.db deleteeventdest --ID ''
check '1 10' "$edhost" --trace flow --store good.db editeventdest -I ''
check '1 10' "$edhost" --store good.db deleteeventdest --id =
check '10' "$edhost" --store good.db deleteeventdest --id = 10
check '1 10' "$edhost" --store "'good.db'" vieweventdest -i ''
check '4' "$edhost" --store 'my\ store.db' vieweventdest -i ''
check '4' "$edhost" --store '"my store.db"' vieweventdest -i ''
check '1 10' "$edhost" --store good.db list --uses ''
export EDHOST_STORE=env.db
check '7' "$edhost" deleteeventdest -i ''
unset EDHOST_STORE
check '' "$edhost" deleteeventdest -i ''
check '' "$edhost" --store broken.db deleteeventdest -i ''
check '' "$edhost" --store missing.db createeventdest --id ''
# --serverId names the ID of every command that takes one.
check '1 10' "$edhost" --store good.db vieweventdest --serverId ''

# Property names in a property list, whatever the case typed.
check "$properties" "$edhost" createeventdest -p ''
check 'HOST1= HOST2= HOST3= HOST4= HOST5= HOST6= HOST7= HOST8=' "$edhost" createeventdest -p NAME=x ho
check 'DESC= DESCRIPTION=' "$edhost" editeventdest -i 5 --PROPERTY desc
check '' "$edhost" createeventdest -p NAME=
check "-i --id --serverId -p --property -f --force $host" "$edhost" createeventdest -p NAME=x -
check "-i --id --serverId -f --force $host" "$edhost" deleteeventdest -p ''

# The list built-in: sections once, and --format values.
check 'destinations situations admins' "$edhost" list ''
check 'situations' "$edhost" list s
check 'situations admins' "$edhost" list destinations ''
check '' "$edhost" list admins destinations situations ''
check 'table json csv tsv' "$edhost" list --format ''
check 'table tsv' "$edhost" list destinations --format = t
check 'json' "$edhost" --format j
check 'csv' "$edhost" deleteeventdest -i 5 --format c

# history's options and undo's changes, the newest first as history lists
# them; nothing when edhost fails.
check "--since --account --command --limit --prune-before ${host/ -h / }" "$edhost" history --
check '--prune-before --plugin' "$edhost" history --p
check '12 9' "$edhost" --store good.db undo ''
check '9' "$edhost" undo --store good.db 9
check '' "$edhost" --store broken.db undo ''

# After "--" only a command name, and nothing once there is one.
check "$commands" "$edhost" -- ''
check '' "$edhost" deleteeventdest -i 5 -- ''
check '' "$edhost" deleteeventdest -i 5 -- --d
check '' "$edhost" --store good.db deleteeventdest -- -i ''

echo "$passed passed, $failed failed"
((failed == 0))
