#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# install_packages_test.sh INSTALLER WORKDIR: runs the installer on small
# package lists. apt-get and sudo are stand-ins in WORKDIR/bin that log their
# arguments, and apt-get install fails (but for postgresql-common), so nothing
# is ever installed. "bash" and "coreutils" stand for installed packages,
# "edhost-no-such-package-*" for missing ones; dpkg-query's stand-in calls
# the packages named in WORKDIR/absent missing, and id's says the user
# FAKE_UID when that is set.
set -uo pipefail
installer=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin"
log=$work/calls.log
# apt-get updates, then fails to install anything but postgresql-common;
# sudo runs the command it is given.
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get DEBIAN_FRONTEND=\${DEBIAN_FRONTEND-} \$*" >>"$log"
[ "\$1" = update ] || [ "\$*" = "install -y -q --no-install-recommends postgresql-common" ]
STUB
cat >"$work/bin/sudo" <<STUB
#!/bin/sh
echo "sudo \$*" >>"$log"
exec "\$@"
STUB
real_dpkg_query=$(command -v dpkg-query)
cat >"$work/bin/dpkg-query" <<STUB
#!/bin/sh
for name; do :; done
if grep -qx -- "\$name" "$work/absent" 2>/dev/null; then exit 1; fi
exec "$real_dpkg_query" "\$@"
STUB
real_id=$(command -v id)
cat >"$work/bin/id" <<STUB
#!/bin/sh
if [ -n "\${FAKE_UID-}" ] && [ "\$*" = -u ]; then echo "\$FAKE_UID"; exit 0; fi
exec "$real_id" "\$@"
STUB
chmod +x "$work/bin/apt-get" "$work/bin/sudo" "$work/bin/dpkg-query" "$work/bin/id"
export PATH="$work/bin:$PATH"
export INSTALL_PACKAGES_CREATECLUSTER_CONF=$work/createcluster.conf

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
check "apt-get install -y is run for the missing packages only, without recommended ones" \
  grep -qx "apt-get DEBIAN_FRONTEND=noninteractive install -y -q --no-install-recommends $missing1 $missing2" "$log"
check "the failure shows the command as root, without sudo" \
  names "$out" "install them with: apt-get install --no-install-recommends $missing1"
check "apt-get is told nothing of bash" lacks "$(cat "$log")" bash

# Sections: a job takes its own and every one above it; names before the
# first section belong to every job.
sections="bash\n[demo]\n$missing1 # demo's\n[test]\n# test's\n$missing2\n[ci]\nedhost-no-such-package-ci\n"
run "$sections" --print demo
check "demo's section: exits 1" [ "$status" -eq 1 ]
check "demo's section names demo's package" names "$out" "$missing1"
check "demo's section leaves out test's package" lacks "$out" "$missing2"
check "demo's section leaves out ci's package" lacks "$out" edhost-no-such-package-ci
run "$sections" --print test
check "test's section adds test's package to demo's" \
  sh -c 'printf "%s" "$1" | grep -qw -- "$2" && printf "%s" "$1" | grep -qw -- "$3"' sh "$out" "$missing1" "$missing2"
check "test's section leaves out ci's package" lacks "$out" edhost-no-such-package-ci
run "$sections" --print ci
check "ci's section has all three" names "$out" edhost-no-such-package-ci
run "$sections" --print
check "without a job, every section" names "$out" edhost-no-such-package-ci
run "$sections" --print "#"
check "a job that is no section exits 2" [ "$status" -eq 2 ]
run "$sections" --print nosuchjob
check "an unknown job exits 2" [ "$status" -eq 2 ]
check "an unknown job is named with the list's jobs" names "$out" "demo test ci"
run "$sections" --print demo test
check "two jobs are a usage error" [ "$status" -eq 2 ]

# postgresql-common goes first, alone, and is told to create no cluster
# before the server packages come.
printf 'postgresql-common\n' >"$work/absent"
printf '# comment\n#create_main_cluster = true\nstart_conf = auto\n' >"$work/createcluster.conf"
run "$missing1\npostgresql-common\n$missing2\n"
installs=$(grep " install " "$log")
check "postgresql-common is installed alone, first" \
  [ "$(printf '%s\n' "$installs" | head -n 1)" = \
  "apt-get DEBIAN_FRONTEND=noninteractive install -y -q --no-install-recommends postgresql-common" ]
check "the rest follows without postgresql-common" \
  [ "$(printf '%s\n' "$installs" | sed -n 2p)" = \
  "apt-get DEBIAN_FRONTEND=noninteractive install -y -q --no-install-recommends $missing1 $missing2" ]
check "createcluster.conf says create_main_cluster = false" \
  grep -qx "create_main_cluster = false" "$work/createcluster.conf"
check "createcluster.conf keeps its other settings" grep -qx "start_conf = auto" "$work/createcluster.conf"
check "createcluster.conf has no other create_main_cluster line" \
  [ "$(grep -c create_main_cluster "$work/createcluster.conf")" -eq 1 ]
# A conf without the line gets it.
printf 'start_conf = auto\n' >"$work/createcluster.conf"
run "postgresql-common\n"
check "a conf without the setting gets it" grep -qx "create_main_cluster = false" "$work/createcluster.conf"
# An installed postgresql-common's conf is the administrator's: untouched.
: >"$work/absent"
printf '#create_main_cluster = true\n' >"$work/createcluster.conf"
run "postgresql-common\n$missing1\n"
check "an installed postgresql-common's conf is left alone" \
  grep -qx "#create_main_cluster = true" "$work/createcluster.conf"

# Not root, with sudo: apt-get runs through sudo, and the failure shows the
# command with sudo.
export FAKE_UID=1000
run "bash\n$missing1\n"
check "not root: apt-get runs through sudo" \
  grep -q "^sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing1$" "$log"
check "not root: the failure shows the command with sudo" \
  names "$out" "install them with: sudo apt-get install --no-install-recommends $missing1"

# Not root and no sudo: nothing is run; the message says root is needed,
# names the packages and shows the command with sudo.
nosudo=$work/nosudo-bin
mkdir -p "$nosudo"
for tool in bash env sh grep sed dirname cat head; do
  ln -sf "$(command -v "$tool")" "$nosudo/$tool"
done
ln -sf "$work/bin/apt-get" "$nosudo/apt-get"
ln -sf "$work/bin/id" "$nosudo/id"
ln -sf "$work/bin/dpkg-query" "$nosudo/dpkg-query"
printf 'bash\n[demo]\n%s\n[test]\n%s\n' "$missing1" "$missing2" >"$work/list"
: >"$log"
out=$(PATH=$nosudo "$installer" --list "$work/list" test 2>&1)
status=$?
printf '%s\n' "--- no sudo [$status]" "$out"
check "no root, no sudo: exits 1" [ "$status" -eq 1 ]
check "no root, no sudo: says it needs root" names "$out" "needs root"
check "no root, no sudo: names the first missing package" names "$out" "$missing1"
check "no root, no sudo: names the second missing package" names "$out" "$missing2"
check "no root, no sudo: shows the command with sudo" names "$out" "sudo $installer test"
check "no root, no sudo: runs no apt-get" [ ! -s "$log" ]
unset FAKE_UID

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
