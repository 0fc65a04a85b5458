#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The documents that list the command libraries edhost is installed with
# name every one of the build's: the README, edhost(1) (in its load order)
# and edhost-plugin(7).
#
#   doclists_test.sh SOURCE_DIR COMMANDS
#
# COMMANDS: the build's library commands, separated by ";" or blanks, in
# the order edhost loads them.
src=$1
read -r -a commands <<<"${2//;/ }"
failed=0
fail() {
  failed=1
  printf 'FAIL: %s\n' "$*"
}
for command in "${commands[@]}"; do
  grep -q "\`lib$command\.so\`" "$src/README.md" || fail "README.md does not name lib$command.so"
  grep -q "lib$command\.so" "$src/edhost/doc/edhost-plugin.7" ||
    fail "edhost-plugin.7 does not name lib$command.so"
done
# edhost(1): the libraries of COMMAND LIBRARIES, in the order loaded.
listed=$(sed -n '/^\.SH "COMMAND LIBRARIES"/,/^\.SH /p' "$src/edhost/doc/edhost.1" |
  awk '/installed with/ { on = 1; next } on && /^every file/ { exit }
       on && /^\.[RB]+ / { for (i = 2; i <= NF; i++) if ($i ~ /^[A-Za-z_][A-Za-z0-9_]*$/) { print $i; break } }' |
  tr '\n' ' ')
[[ $listed == "${commands[*]} " ]] ||
  fail "edhost.1 lists the installed libraries as '$listed', not '${commands[*]}'"
exit "$failed"
