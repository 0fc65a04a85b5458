#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every option of every library command's description, with each of its
# names, is accepted by edhost and by the library on a real store, and
# edhost's help and completion show exactly the description's names.
#
#   describe_sweep_test.sh EDHOST COMPLETION-FILE COMMANDS
#
# COMMANDS: the build's library commands, separated by ";" or blanks.
edhost=$1
completion=$2
commands=${3//;/ }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store=$work/store.db
"$edhost" init "$store" --sample >/dev/null 2>&1 || { echo "FAIL: init"; exit 1; }
failed=0
fail() { failed=1; printf 'FAIL: %s\n' "$*"; }

# shellcheck source=/dev/null
source "$completion" || exit 1
for command in $commands; do
  mapfile -t names < <("$edhost" help --options "$command")
  help=$("$edhost" help "$command")
  [[ $command != listeventdest && ${#names[@]} == 0 ]] && fail "$command: no options described"
  [[ $help == *"words of $command"*"unchecked"* ]] && fail "$command: not described"
  # Completion offers the description's names, then edhost's own.
  COMP_WORDS=("$edhost" "$command" -); COMP_CWORD=2; COMPREPLY=()
  _edhost
  offered=" ${COMPREPLY[*]} "
  for name in "${names[@]}"; do
    [[ $offered == *" $name "* ]] || fail "$command: completion does not offer $name"
    [[ $help == *"$name"* ]] || fail "$command: help does not name $name"
  done
  for word in ${COMPREPLY[*]}; do
    case " ${names[*]} " in *" $word "*) continue ;; esac
    "$edhost" --help | grep -q -- "$word" || fail "$command: completion offers $word, which is not its"
  done
  # Each name, with a value where it takes one, through edhost and the
  # library: neither refuses it as a word it does not know.
  for name in "${names[@]}"; do
    case ${name,,} in
      -i | --id | --serverid | --server*) words=("$name" 10) ;;
      -p | --property) words=(-i 10 "$name" DESC=swept) ;;
      *) words=(-i 10 "$name") ;;
    esac
    [[ $command == createeventdest && ${name,,} != -p && ${name,,} != --property ]] && words+=(-p NAME=swept)
    [[ $command == editeventdest && ${name,,} != -p && ${name,,} != --property ]] && words+=(-p DESC=swept)
    out=$("$edhost" --store "$store" --dry-run "$command" "${words[@]}" 2>&1 </dev/null)
    status=$?
    if ((status == 64)) || [[ $out == *"is not an option"* || $out == *"unknown option"* ]]; then
      fail "$command ${words[*]}: refused ($status): $out"
    fi
  done
  # The usage text says repeating is allowed only where the description does.
  if [[ $help == *"may be repeated"* ]]; then
    "$edhost" --store "$store" --dry-run "$command" -i 10 -p DESC=a -p TYPE=b </dev/null >/dev/null 2>&1
    (($? == 64)) && fail "$command: help says an option may be repeated, edhost refuses it"
  fi
done
exit $failed
