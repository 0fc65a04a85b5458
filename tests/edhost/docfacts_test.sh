#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The manual pages keep up with what edhost reads and offers:
#   - edhost(1) has a synopsis for every built-in command that `edhost help`
#     lists, and names each among the names a library may not register;
#   - edhost(1)'s ENVIRONMENT and the README name every EDHOST_ variable
#     that edhost's sources read;
#   - edhost-plugin(7) names every attribute of a message file that edhost
#     reads, every kind of option value and every verb.
#
#   docfacts_test.sh SOURCE_DIR EDHOST
src=$1
edhost=$2
page1=$src/edhost/doc/edhost.1
page7=$src/edhost/doc/edhost-plugin.7
failed=0
fail() {
  failed=1
  printf 'FAIL: %s\n' "$*"
}
# The built-ins, from the help: the first word of each line of its list.
builtins=$("$edhost" help | awk '/^Built-in commands:/ { on = 1; next }
  on && /^$/ { exit } on && /^  [a-z]/ { print $1 }')
[ -n "$builtins" ] || fail "edhost help lists no built-in commands"
# The names a library may not register: the list after "named as a
# built-in command", up to "is refused".
reserved=$(sed -n '/named as a built-in command/,/^is refused/p' "$page1")
for builtin in $builtins; do
  awk -v b="$builtin" 'prev == ".SY edhost" && $1 == ".B" && $2 == b { found = 1 }
    { prev = $0 } END { exit !found }' "$page1" || fail "edhost.1 has no synopsis of $builtin"
  grep -Eq "(^|[ \"])$builtin([\" ,)]|$)" <<<"$reserved" ||
    fail "edhost.1 does not name $builtin among the built-in names a library may not register"
done

# The environment variables that edhost reads.
environment=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$page1")
variables=$(grep -rhoE '(getenv|unset)\("EDHOST_[A-Z_]+"\)' "$src/edhost" --include='*.cpp' |
  grep -oE 'EDHOST_[A-Z_]+' | sort -u)
[ -n "$variables" ] || fail "no EDHOST_ variable found in the sources"
for variable in $variables; do
  grep -qx "\.B $variable" <<<"$environment" || fail "edhost.1's ENVIRONMENT does not name $variable"
  grep -q "\`$variable" "$src/README.md" || fail "README.md does not name $variable"
done

# What edhost reads of a message file: the attributes, the kinds of value
# and the verbs.
messages=$src/edhost/services/messages.cpp
attributes=$(grep -oE '(attributeOf|yes)\((node|part), "[a-z-]+"\)' "$messages" |
  grep -oE '"[a-z-]+"' | tr -d '"' | sort -u)
kinds=$(grep -oE 'value [!=]= "[a-z-]+"' "$messages" | grep -oE '"[a-z-]+"' | tr -d '"' | sort -u)
verbs=$(grep -oE '^ +\{"[a-z]+", "[A-Z][a-z]+", "[a-z]+",' "$messages" | grep -oE '^ +\{"[a-z]+"' |
  grep -oE '[a-z]+')
for list in attributes kinds verbs; do
  [ -n "${!list}" ] || fail "no $list found in $messages"
done
for word in $attributes $kinds $verbs; do
  name=${word//-/\\\\-} # as groff source writes it, each "-" as "\-"
  grep -Eq "^\.B[IR]* $name( |$)|(^| )$name=" "$page7" ||
    fail "edhost-plugin.7 does not describe \"$word\" of a message file"
done
exit "$failed"
