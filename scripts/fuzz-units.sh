#!/usr/bin/env bash
# Prints how many units each fuzz test ran, from the last CTest run's log of a
# build tree: scripts/fuzz-units.sh [build dir, default build/asan]. CTest
# shows no output of a passing test, so the counts that the fuzz targets print
# at their end (-print_final_stats=1) are read back from the log it keeps of
# every test. A test that replays a file counts its runs of it (a second run
# when libFuzzer looks for a leak). Prints
# nothing when the log holds no fuzz test; exits non-zero only when there is
# no log at all.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
build="${1:-$ROOT/build/asan}"
log="$build/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ]; then
  echo "fuzz-units: no test log at $log" >&2
  exit 1
fi
# A test's block opens with "<i>/<n> Test: <name>"; its output follows.
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
  /^stat::number_of_executed_units:/ { units[name] = $2; next }
  /^stat::average_exec_per_sec:/ { rate[name] = $2; next }
  END {
    count = 0
    for (n in units) names[++count] = n
    if (count == 0) exit 0
    # Sorted by name, so that runs compare line by line.
    for (i = 2; i <= count; ++i) {
      key = names[i]
      for (j = i - 1; j >= 1 && names[j] > key; --j) names[j + 1] = names[j]
      names[j + 1] = key
    }
    print "Fuzz units executed (stat::number_of_executed_units, units a second):"
    for (i = 1; i <= count; ++i) printf "  %-40s %10d %8d/s\n", names[i], units[names[i]], rate[names[i]]
  }
' "$log"
