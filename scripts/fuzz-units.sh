#!/usr/bin/env bash
# Prints how many units each libFuzzer run of a build tree executed in the
# last CTest run, and the inputs the runs kept as failing:
#   scripts/fuzz-units.sh [build dir, default build/asan]
# The runs are the build's tests labelled "fuzz" whose command holds
# -print_final_stats=1 (listed by ctest --show-only). CTest shows no output of
# a passing test, so the counts that the runs print at their end are read
# back from the log it keeps of every test. A test that replays a file counts
# its runs of it (a second run when libFuzzer looks for a leak).
# Then, for each file in a run's -artifact_prefix folder (the input of a
# crash, a leak, a time-out or a slow unit), its name and size, and its bytes
# as base64 up to 4 KiB, so that a failing input can be replayed from the log
# alone.
# Exits non-zero when there is no log, when the build registers no libFuzzer
# run, or when a listed run printed no count: a fuzz suite left out of the
# build, or a run that did not run, fails the test run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
build="${1:-$ROOT/build/asan}"
python3 - "$build" "$build/Testing/Temporary/LastTest.log" <<'PY'
import base64
import json
import os
import re
import subprocess
import sys

SHOWN_BYTES = 4096

build, log_path = sys.argv[1], sys.argv[2]
if not os.path.isfile(log_path):
    print("fuzz-units: no test log at " + log_path, file=sys.stderr)
    sys.exit(1)
with open(log_path, "rb") as log:
    log_bytes = log.read()
# A test's block opens with "<i>/<n> Test: <name>"; its output follows.
units, rate = {}, {}
name = None
for line in log_bytes.decode(errors="replace").splitlines():
    opened = re.match(r"^[0-9]+/[0-9]+ Test: (\S+)", line)
    if opened:
        name = opened.group(1)
    elif line.startswith("stat::number_of_executed_units:"):
        units[name] = int(line.split()[1])
    elif line.startswith("stat::average_exec_per_sec:"):
        rate[name] = int(line.split()[1])

# Listing the tests starts a log of its own in place of the run's, which is
# written back.
try:
    listed = subprocess.run(["ctest", "--test-dir", build, "-L", "fuzz", "--show-only=json-v1"],
                            check=True, stdout=subprocess.PIPE, text=True).stdout
finally:
    with open(log_path, "wb") as log:
        log.write(log_bytes)
runs = {}
for test in json.loads(listed).get("tests", []):
    command = test.get("command", [])
    if "-print_final_stats=1" not in command:
        continue  # the seed and folder fixtures print no count
    prefix = next((a[len("-artifact_prefix="):] for a in command if a.startswith("-artifact_prefix=")), None)
    runs[test["name"]] = prefix
if not runs:
    print("fuzz-units: the build registers no libFuzzer run (no test labelled fuzz runs with "
          "-print_final_stats=1): is OVRA_BUILD_FUZZ on?", file=sys.stderr)
    sys.exit(1)

# Sorted by name, so that runs compare line by line.
print("Fuzz units executed (stat::number_of_executed_units, units a second):")
missing = []
for run in sorted(runs):
    if run in units:
        print("  %-40s %10d %8d/s" % (run, units[run], rate.get(run, 0)))
    else:
        print("  %-40s   no count" % run)
        missing.append(run)

kept = []
for run in sorted(runs):
    folder = runs[run]
    if folder and os.path.isdir(folder):
        kept += [(run, os.path.join(folder, f)) for f in sorted(os.listdir(folder))]
if kept:
    print("Fuzz inputs kept (crash, leak, time-out, slow unit), each replayed by <target> <file>:")
    for run, path in kept:
        data = open(path, "rb").read()
        print("  %s: %s, %d bytes" % (run, path, len(data)))
        if len(data) <= SHOWN_BYTES:
            print("    base64: " + base64.b64encode(data).decode())
        else:
            print("    (over %d bytes: base64 not shown)" % SHOWN_BYTES)
else:
    print("Fuzz inputs kept: none")

if missing:
    print("fuzz-units: no count in %s for %s (the run did not run, or printed no final stats)"
          % (log_path, ", ".join(missing)), file=sys.stderr)
    sys.exit(1)
PY
