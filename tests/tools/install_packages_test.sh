#!/usr/bin/env bash
# install_packages_test.sh INSTALLER WORKDIR: runs the installer on small
# package lists. apt-get and sudo are stand-ins in WORKDIR/bin that log their
# arguments, and apt-get install fails, so nothing is ever installed. "bash"
# and "coreutils" stand for installed packages, "edhost-no-such-package-*"
# for missing ones.
set -uo pipefail
installer=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin"
log=$work/calls.log
# apt-get updates, then fails to install; sudo runs the command it is given.
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get DEBIAN_FRONTEND=\${DEBIAN_FRONTEND-} \$*" >>"$log"
[ "\$1" = update ]
STUB
cat >"$work/bin/sudo" <<STUB
#!/bin/sh
echo "sudo \$*" >>"$log"
exec "\$@"
STUB
chmod +x "$work/bin/apt-get" "$work/bin/sudo"
export PATH="$work/bin:$PATH"

failures=0
check() { # DESCRIPTION CONDITION...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
lines() { [ "$(printf '%s' "$1" | grep -c '')" -eq "$2" ]; }
names() { printf '%s\n' "$1" | grep -qw -- "$2"; }
lacks() { ! names "$1" "$2"; }

run() { # LIST-CONTENT ARGS...: sets out, status
  local content=$1
  shift
  printf '%b' "$content" >"$work/list"
  : >"$log"
  out=$("$installer" --list "$work/list" "$@" 2>&1)
  status=$?
  printf '%s\n' "--- $* [$status]" "$out"
}

missing1=edhost-no-such-package-xyz
missing2=edhost-no-such-package-abc

# --print: one message naming every missing package and no installed one.
run "bash\n$missing1\n# a comment\n\ncoreutils  # the basics\n$missing2\n" --print
check "--print with missing packages exits 1" [ "$status" -eq 1 ]
check "--print says it in one message" lines "$out" 1
check "--print names the first missing package" names "$out" "$missing1"
check "--print names the second missing package" names "$out" "$missing2"
check "--print does not name the installed bash" lacks "$out" bash
check "--print does not name the installed coreutils" lacks "$out" coreutils
check "--print never runs apt-get or sudo" [ ! -s "$log" ]

# Comments and blank lines only around installed packages: nothing to do.
run "# $missing1\nbash # $missing2\n\n   \ncoreutils\n" --print
check "--print with everything installed exits 0" [ "$status" -eq 0 ]
check "--print says there is nothing to install" names "$out" "nothing to install"
check "--print reads no name from a comment" lacks "$out" "$missing1"
check "--print lists nothing when all is installed" lines "$out" 1

# Without --print, nothing installed: the same, and apt-get is not run.
run "bash\n"
check "nothing missing exits 0" [ "$status" -eq 0 ]
check "nothing missing runs no apt-get" [ ! -s "$log" ]

# An install that fails: apt-get is run non-interactively for the missing
# packages only, and the failure is one message naming every one of them.
run "bash\n$missing1\n$missing2\n"
check "a failed install exits non-zero" [ "$status" -ne 0 ]
check "the failure is one message" lines "$(printf '%s\n' "$out" | grep "missing:")" 1
check "the failure names the first missing package" \
  names "$(printf '%s\n' "$out" | grep "missing:")" "$missing1"
check "the failure names the second missing package" \
  names "$(printf '%s\n' "$out" | grep "missing:")" "$missing2"
check "apt-get update is run" grep -q "apt-get DEBIAN_FRONTEND=noninteractive update" "$log"
check "apt-get install -y is run for the missing packages only" \
  grep -qx "apt-get DEBIAN_FRONTEND=noninteractive install -y -q $missing1 $missing2" "$log"
check "apt-get is told nothing of bash" lacks "$(cat "$log")" bash

# Usage errors.
run "bash\n" --bogus
check "an unknown option exits 2" [ "$status" -eq 2 ]
out=$("$installer" --list "$work/no-such-list" 2>&1)
status=$?
check "an unreadable list exits 2" [ "$status" -eq 2 ]

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
