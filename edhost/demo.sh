#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The edhost demo: creates a sample store, lists it, deletes one event
# destination without asking, and lists the store again.
# Usage: demo.sh EDHOST DIRECTORY
set -eu
edhost=$1
dir=$2
mkdir -p "$dir"
store="$dir/demo-store.db"
rm -f "$store" "$store-wal" "$store-shm"

run() {
  printf '\n$ edhost %s\n' "$*"
  "$edhost" "$@"
}

run init "$store" --sample
run list "$store"
run --store "$store" deleteeventdest --id 10 --force
run list "$store"
