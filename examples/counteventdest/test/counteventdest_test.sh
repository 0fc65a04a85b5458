#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# counteventdest under an edhost: its count for every destination of the
# sample set is the number of situations that edhost's own
# "list situations --uses" shows, and its refusals have their messages and
# return codes.
#
#   counteventdest_test.sh EDHOST LIBRARY MESSAGE_DIR STORE
#
# STORE is a file (made anew with the sample set) or a PostgreSQL connection
# string (given the sample set unless it is an edhost store already).
set -eu
edhost=$1 library=$2 messages=$3 store=$4
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
case $store in
  *://* | *=*)
    "$edhost" list "$store" >/dev/null 2>&1 || "$edhost" init "$store" --sample >/dev/null
    ;;
  *)
    rm -f "$store" "$store-wal" "$store-shm"
    "$edhost" init "$store" --sample >/dev/null
    ;;
esac
count() { # ARGUMENTS...: runs the command; its output, and its status in $rc
  rc=0
  out=$("$edhost" --store "$store" --plugin "$library" --messages "$messages" \
    counteventdest "$@" 2>&1) || rc=$?
}

ids=$("$edhost" list destinations --format csv "$store" | sed 1d | cut -d, -f1)
[ -n "$ids" ] || fail "the sample store lists no destination"
for id in $ids; do
  expected=$("$edhost" list situations --uses "$id" --format csv "$store" | sed 1d | wc -l)
  count --id "$id"
  case $rc:$out in
    "0:003I $expected situations send their events to event destination "*"(ID $id).") ;;
    *) fail "destination $id: status $rc, '$out'; expected $expected situations" ;;
  esac
done

# Leading zeros are the same destination.
count -i 001
case $rc:$out in 0:"003I "*"(ID 1).") ;; *) fail "-i 001: status $rc, '$out'" ;; esac
# The value joined to the option, as edhost's commands take it.
count --id 1
separate=$out
for word in --id=1 --ID=01 -i1 -i=1; do
  count "$word"
  [ "$rc:$out" = "0:$separate" ] || fail "$word: status $rc, '$out', not '$separate'"
done

# Refusals: each with its message from the command's own file, status 6.
check_refusal() { # NUMBER TEXT ARGUMENTS...
  number=$1 text=$2
  shift 2
  count "$@"
  case $rc:$out in
    "6:$number "*"$text"*) ;;
    *) fail "counteventdest $*: status $rc, '$out'" ;;
  esac
}
check_refusal 001E 'The ID "1000" is not valid' --id 1000
check_refusal 001E 'The ID "-1" is not valid' --id -1
check_refusal 001E 'The ID "" is not valid'
check_refusal 001E 'The ID "+1" is not valid' --id=+1
check_refusal 001E 'The ID " 1" is not valid' --id " 1"
check_refusal 002E 'Event destination 998 does not exist in' --id 998
check_refusal 004E 'does not take "7"' 7

# Its trace lines: the entry, the statements and the exit.
trace=$("$edhost" --store "$store" --plugin "$library" --messages "$messages" \
  --trace flow,detail counteventdest --id 1 2>&1 >/dev/null) || true
for want in "counteventdest" "entry" "Issuing request [SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=1]" \
  "exit, returns 0"; do
  case $trace in *"$want"*) ;; *) fail "the trace lacks '$want': $trace" ;; esac
done
[ "$status" -eq 0 ] && echo "counteventdest: every count and refusal as expected on $store"
exit "$status"
