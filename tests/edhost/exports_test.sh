#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# edhost's dynamic symbol table holds the host interface and nothing of its
# own beside it: every name in the list is exported, and every other name
# edhost defines is one that a library it is linked with defines too (the
# C and C++ runtime's, which the linker exports so that one definition is
# used).
#
#   exports_test.sh EDHOST LIST
edhost=$1
list=$2
status=0
# The list's names: one a line, each closed by ";".
wanted=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z_0-9]*\);[[:space:]]*$/\1/p' "$list" | sort)
defined=$(nm -D --defined-only "$edhost" | awk '{print $3}' | sed 's/@.*//' | sort -u)
for name in $wanted; do
  grep -qx "$name" <<<"$defined" || { echo "FAIL: $name is not exported"; status=1; }
done
runtime=$(ldd "$edhost" | awk '$3 ~ /^\// {print $3}' |
  xargs -r nm -D --defined-only 2>/dev/null | awk '{print $3}' | sed 's/@.*//' | sort -u)
# Names the linker itself defines in every program.
linker='_IO_stdin_used _edata _end __bss_start __data_start data_start _start _init _fini'
for name in $defined; do
  grep -qx "$name" <<<"$wanted" && continue
  [[ " $linker " == *" $name "* ]] && continue
  grep -qx "$name" <<<"$runtime" && continue
  echo "FAIL: edhost exports $name, which is not in the host interface"
  status=1
done
count=$(wc -w <<<"$wanted")
[[ $status == 0 ]] && echo "edhost exports the $count names of the host interface and no other"
exit "$status"
