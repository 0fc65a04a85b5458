#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every library command's description against the code: each option, with
# each of its names, is accepted by edhost on a real store and read by the
# library through the fake host; the library reads no other word as an
# option; edhost's help, completion and manual page show exactly the
# description's names.
#
#   describe_sweep_test.sh EDHOST COMPLETION-FILE MANUAL-PAGE OPTION-PROBE LIBRARY...
edhost=$1
completion=$2
page=$3
probe=$4
shift 4
libraries=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store=$work/store.db
"$edhost" init "$store" --sample >/dev/null 2>&1 || { echo "FAIL: init"; exit 1; }
failed=0
fail() { failed=1; printf 'FAIL: %s\n' "$*"; }
lower() { printf '%s\n' "${1,,}"; }

# shellcheck source=/dev/null
source "$completion" || exit 1
mapfile -t commands < <("$edhost" help --commands)
((${#commands[@]} >= 5)) || fail "edhost knows only the commands: ${commands[*]}"

# The manual page's library commands: "NAME USAGE" for each, and "NAME
# OPTION" for each name of each of its options, troff's fonts and escapes
# taken out.
awk '
  /^\.SS Library commands/ { on = 1; next }
  /^\.S[HS]/ { on = 0 }
  !on { next }
  /^\.RS/ { depth++; next }
  /^\.RE/ { depth--; next }
  /^\.TP/ { entry = 1; next }
  entry && depth == 0 && /^\.B / {
    line = substr($0, 4); gsub(/\\f[BIRP]/, "", line); gsub(/\\-/, "-", line)
    split(line, w, " "); command = w[1]; print command " USAGE " line
  }
  entry && depth == 1 {
    line = $0; gsub(/\\f[BIRP]/, "", line); gsub(/\\-/, "-", line); gsub(/"/, " ", line)
    n = split(line, w, /[ ,]+/)
    for (i = 1; i <= n; i++) if (w[i] ~ /^--?[A-Za-z]/) print command " OPTION " w[i]
  }
  { entry = 0 }
' "$page" >"$work/page"
while read -r paged; do
  [[ " ${commands[*]} " == *" $paged "* ]] || fail "the manual page lists $paged, which no library has"
done < <(cut -d' ' -f1 "$work/page" | sort -u)

# Every name of every command, in every case, and words no command has:
# what the library is asked whether it reads.
candidates=(-a -d -h -n -q -s -v -x -y --all --default --help --name --server --yes --properties)
for command in "${commands[@]}"; do
  while read -r name _; do
    candidates+=("$name" "${name^^}" "$(lower "$name")")
  done < <("$edhost" help --options "$command")
done
mapfile -t candidates < <(printf '%s\n' "${candidates[@]}" | sort -u)

for command in "${commands[@]}"; do
  # Its names with their kinds, and the words that give one option of each
  # kind a value.
  names=() kinds=()
  unset part
  declare -A part=()
  value=(DESC=swept)
  [[ $command == create* ]] && value=(NAME=swept)
  while read -r name kind; do
    names+=("$name")
    kinds+=("$kind")
    case $kind in
      destination-id) part[$kind]=${part[$kind]:-"$name 10"} ;;
      property-list) part[$kind]=${part[$kind]:-"$name ${value[0]}"} ;;
      text) part[$kind]=${part[$kind]:-"$name swept"} ;;
    esac
  done < <("$edhost" help --options "$command")
  # shellcheck disable=SC2206
  base=(${part[destination-id]:-} ${part[property-list]:-} ${part[text]:-})
  help=$("$edhost" help "$command")
  [[ $help == *"words of $command"*"unchecked"* ]] && { fail "$command: not described"; continue; }

  # Help: every name, and no option the description lacks.
  for name in "${names[@]}"; do
    [[ $help == *"$name"* ]] || fail "$command: help does not name $name"
  done
  while read -r shown; do
    [[ " ${names[*]} " == *" $shown "* ]] || fail "$command: help names $shown, which it does not have"
  done < <(awk '/^Options:/ { on = 1; next } /^$/ { on = 0 } on && /^ +-/' <<<"$help" |
    sed -E 's/^ +//; s/  .*//; s/,? /\n/g' | grep '^-')

  # Completion: the description's names, then edhost's own, nothing else.
  COMP_WORDS=("$edhost" "$command" -); COMP_CWORD=2; COMPREPLY=()
  _edhost
  offered=" ${COMPREPLY[*]} "
  for name in "${names[@]}"; do
    [[ $offered == *" $name "* ]] || fail "$command: completion does not offer $name"
  done
  for word in "${COMPREPLY[@]}"; do
    case " ${names[*]} " in *" $word "*) continue ;; esac
    "$edhost" --help | grep -q -- "^  $word\b\|, $word\b" ||
      fail "$command: completion offers $word, which is not its"
  done

  # The manual page: the usage line edhost checks the words with, and the
  # same names.
  usage=$("$edhost" --store "$store" "$command" --no-such-option 2>&1 </dev/null |
    sed -n 's/^Usage: edhost \[--store STORE\] //p')
  paged=$(sed -n "s/^$command USAGE //p" "$work/page")
  [[ -n $paged ]] || fail "$command: the manual page does not list it"
  [[ $paged == "$usage" ]] || fail "$command: the manual page's usage '$paged' is not '$usage'"
  mapfile -t pagedNames < <(sed -n "s/^$command OPTION //p" "$work/page")
  [[ "$(printf '%s\n' "${pagedNames[@]}" | sort)" == "$(printf '%s\n' "${names[@]}" | sort)" ]] ||
    fail "$command: the manual page names the options '${pagedNames[*]}', the description '${names[*]}'"

  # Each name, with a value where it takes one, through edhost and the
  # library on a real store: neither refuses it as a word it does not know.
  for i in "${!names[@]}"; do
    name=${names[i]} kind=${kinds[i]}
    # shellcheck disable=SC2206
    case $kind in
      destination-id) words=("$name" 10 ${part[property-list]:-} ${part[text]:-}) ;;
      property-list) words=(${part[destination-id]:-} "$name" "${value[0]}" ${part[text]:-}) ;;
      text) words=(${part[destination-id]:-} ${part[property-list]:-} "$name" swept) ;;
      *) words=("${base[@]}" "$name") ;;
    esac
    out=$("$edhost" --store "$store" --dry-run "$command" "${words[@]}" 2>&1 </dev/null)
    status=$?
    if ((status == 64)) || [[ $out == *"is not an option"* || $out == *"unknown option"* ]]; then
      fail "$command ${words[*]}: refused ($status): $out"
    fi
  done

  # Through the fake host: the library reads exactly the description's
  # names, in any case.
  described=" $(lower "${names[*]}") "
  while read -r verdict word; do
    if [[ $described == *" $(lower "$word") "* ]]; then
      [[ $verdict == read ]] || fail "$command: the library does not read $word, which the description names"
    else
      [[ $verdict == ignored ]] || fail "$command: the library reads $word, which the description lacks"
    fi
  done < <("$probe" "$command" "${libraries[@]}" -- "${base[@]}" -- "${candidates[@]}")

  # The usage text says repeating is allowed only where the description does.
  if [[ $help == *"may be repeated"* ]]; then
    "$edhost" --store "$store" --dry-run "$command" -i 10 -p DESC=a -p TYPE=b </dev/null >/dev/null 2>&1
    (($? == 64)) && fail "$command: help says an option may be repeated, edhost refuses it"
  fi
done
exit $failed
