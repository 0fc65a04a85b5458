#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The manual page renders without a single warning, through groff and
# through man, at the width of a usual terminal.
#
#   manpage_test.sh PAGE [SECTION...]
#
# The sections are those the page promises (edhost(1)'s by default).
page=$1
shift
sections=("$@")
if [ ${#sections[@]} -eq 0 ]; then
  sections=(NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS STORES ENVIRONMENT TRACING
    '"EXIT STATUS"' FILES EXAMPLES)
fi
status=0
for tool in groff man; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done
run() {
  local out
  out=$("$@" 2>&1 >/dev/null) || { echo "FAIL: $* exited with $?"; status=1; }
  if [[ -n $out ]]; then
    printf 'FAIL: %s warns:\n%s\n' "$*" "$out"
    status=1
  fi
}
run groff -man -ww -z "$page"
MANWIDTH=80 run man --warnings -l "$page"
# Every section the page promises is there.
for section in "${sections[@]}"; do
  grep -q "^\.SH $section\$" "$page" || { echo "FAIL: no section $section"; status=1; }
done
exit "$status"
