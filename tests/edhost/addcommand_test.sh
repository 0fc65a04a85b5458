#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A command is added with one folder under commands/ and its name in
# commands/commands.list, and nothing else. In a copy of the sources, the
# view command is copied under another name that way; the copy's build then
# has the new command in edhost's help, its own help, the bash completion,
# the check of its words before the library runs, a run on a store, and the
# run-time install component that the package is made of.
#
#   addcommand_test.sh SOURCE_DIR CMAKE GENERATOR C_COMPILER CXX_COMPILER
set -u
src=$1
cmake=$2
generator=$3
cc=$4
cxx=$5
name=peekeventdest
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  failed=1
  printf 'FAIL: %s\n' "$*"
}
# Stops at once, with the log of the step that failed.
step() { # LOG COMMAND...
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    cat "$log"
    printf 'FAIL: %s\n' "$*"
    exit 1
  }
}

# The sources as they are (in a checkout: committed or not, ignored files
# left out), without any build tree.
copy=$work/src
mkdir -p "$copy"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar -c --null -T -) | tar -x -C "$copy"
else
  tar -C "$src" --exclude=./build -c . | tar -x -C "$copy"
fi

# The new command: one folder and one line.
cp -r "$copy/commands/vieweventdest" "$copy/commands/$name"
for file in "$copy/commands/$name"/*vieweventdest*; do
  base=${file##*/}
  mv "$file" "$copy/commands/$name/${base//vieweventdest/$name}"
done
sed -i "s/vieweventdest/$name/g; s/VIEWEVENTDEST/${name^^}/g" "$copy/commands/$name"/*
echo "$name" >>"$copy/commands/commands.list"

# The smallest build that has it: no tests, no benchmarks, no optimisation.
build=$work/build
step "$work/configure.log" "$cmake" -S "$copy" -B "$build" -G "$generator" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE= \
  -DDED_BUILD_TESTS=OFF -DDED_BUILD_BENCHMARKS=OFF -DCMAKE_INSTALL_PREFIX=/usr
step "$work/build.log" "$cmake" --build "$build" --target edhost --parallel 6
edhost=$build/edhost

# Help: listed with its description's summary, and its own help.
"$edhost" --help | grep -q "^  $name  *show an event destination" ||
  fail "edhost --help does not list $name with its summary"
help=$("$edhost" help "$name" 2>&1)
[[ $help == *"Usage: edhost [--store STORE] $name --id"* ]] || fail "edhost help $name: $help"
[[ $help == *"unchecked"* ]] && fail "edhost help $name: its words are not known"

# The check of its words, before the library runs.
store=$work/store.db
step "$work/init.log" "$edhost" init "$store" --sample
out=$("$edhost" --store "$store" "$name" --bogus 2>&1)
status=$?
[[ $status == 64 && $out == *"edhost $name: unknown option --bogus"* ]] ||
  fail "$name --bogus: status $status, $out"
out=$("$edhost" --store "$store" "$name" --id 1 2>&1)
status=$?
[[ $status == 0 && $out == *"Operations console"* ]] || fail "$name --id 1: status $status, $out"

# The completion, as the build made it: the name, and its options.
# shellcheck source=/dev/null
source "$build/edhost.build/doc/edhost.bash-completion" || fail "the completion does not load"
COMP_WORDS=("$edhost" peek)
COMP_CWORD=1
COMPREPLY=()
_edhost
[[ " ${COMPREPLY[*]} " == *" $name "* ]] || fail "completion of 'peek' offers ${COMPREPLY[*]}"
COMP_WORDS=("$edhost" "$name" -)
COMP_CWORD=2
COMPREPLY=()
_edhost
[[ " ${COMPREPLY[*]} " == *" --id "* ]] || fail "completion of $name's options offers ${COMPREPLY[*]}"

# The run-time component, which the edhost package holds: the library in
# edhost's directory, its message file, and the completion that offered it.
root=$work/root
DESTDIR=$root step "$work/install.log" "$cmake" --install "$build" --component runtime
manifest=$build/install_manifest_runtime.txt
grep -q "/edhost/lib$name\.so$" "$manifest" || fail "the runtime component lacks lib$name.so"
grep -q "/usr/share/edhost/messages/zix${name}Err\.xml$" "$manifest" ||
  fail "the runtime component lacks zix${name}Err.xml"
cmp -s "$root/usr/share/bash-completion/completions/edhost" "$build/edhost.build/doc/edhost.bash-completion" ||
  fail "the installed completion is not the one that offered $name"
exit "$failed"
