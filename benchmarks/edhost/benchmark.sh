#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every end-to-end benchmark of edhost in one run, then one summary of all
# their figures with the target next to each and whether it is met. Any
# benchmark that fails stops the run with a non-zero status.
#
# Usage: benchmark.sh EDHOST WORKDIR PROXY [LIBRARY_PEAK]
#   the settings of each script (QUICK=1 for a smoke run; see common.sh)
set -euo pipefail
edhost=$1
work=$2
proxy=$3
library_peak=${4-}
# shellcheck source=benchmarks/edhost/common.sh
. "$(dirname "$0")/common.sh"
# The scripts run from a copy, which a change to the sources during a long
# run does not disturb.
here="$work/scripts"
rm -rf "$here"
mkdir -p "$here"
cp "$(dirname "$0")"/*.sh "$here"
rm -f "$summary"
echo "== delete (load at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs)"
"$here/run_benchmark.sh" "$edhost" "$work" "$proxy" "$library_peak"
echo "== list and small commands"
"$here/list_benchmark.sh" "$edhost" "$work"
echo "== import and export"
"$here/exchange_benchmark.sh" "$edhost" "$work"
print_summary
if grep -q $'\t<= ' "$summary" && print_summary | grep -q ' NO$'; then
  echo "benchmark: some targets are not met (NO above)"
fi
