#!/usr/bin/env bash
# The CPU rotation's tests on the release build (ctest label "rotation"),
# after scripts/build.sh release: the reference tests of media_jpeg_rotate_test
# on the optimised code, the walk tests, and the check of the walk tests'
# filters. The verbose log goes to build/release/rotation-tests.log, where
# each line a test prints carries the test's number ("52: ..."). Printed:
#   - CTest's count, as the other ctest steps print it;
#   - media_jpeg_rotate_test's gtest summary;
#   - the vector codes this processor does not run, read from that program's
#     skip lines that name a code ("this processor does not run the <code>
#     code"), with the number of tests each skipped; "every vector code ran"
#     when there is none;
#   - every other skip of a rotation test, as gtest printed it.
# Exits non-zero when the ctest run fails (the output of each test that did
# not pass is printed, or the log's end when none is named), and when
# media_jpeg_rotate_test did not run and pass in it or printed no gtest
# summary: the walk tests alone do not stand for the reference tests.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"
log=build/release/rotation-tests.log
ctest_status=0
ctest --preset release -L rotation -V >"$log" 2>&1 || ctest_status=$?
python3 - "$log" "$ctest_status" <<'PY'
import re
import sys

REFERENCE = "media_jpeg_rotate_test"
SAY = "rotation tests on the release build: "
SHOWN_LINES = 60

log_path, ctest_failed = sys.argv[1], sys.argv[2] != "0"
lines = open(log_path, errors="replace").read().splitlines()
for line in lines:
    if re.match(r"[0-9]+% tests passed", line):
        print(SAY + line)

# Each test's number and verdict from CTest's result lines
# ("2/4 Test #2: media_jpeg_rotate_test ....   Passed    9.89 sec"), and
# what each test printed, by its number ("2: ...").
names, verdicts, output = {}, {}, {}
for line in lines:
    result = re.match(r"\s*[0-9]+/[0-9]+ Test\s+#([0-9]+): (\S+) \.*\s*(.*?)\s+[0-9.]+ sec$", line)
    if result:
        names[int(result.group(1))] = result.group(2)
        verdicts[result.group(2)] = result.group(3)
    printed = re.match(r"([0-9]+): (.*)$", line)
    if printed:
        output.setdefault(int(printed.group(1)), []).append(printed.group(2))

failed = ctest_failed
not_passed = [number for number in sorted(names) if verdicts[names[number]] != "Passed"]
for number in not_passed:
    print(SAY + f"{names[number]}: {verdicts[names[number]]}; the end of its output:")
    for line in output.get(number, [])[-SHOWN_LINES:]:
        print("  " + line)
if ctest_failed and not not_passed:
    print(SAY + f"ctest failed; the end of {log_path}:")
    for line in lines[-40:]:
        print("  " + line)

# The skips of every test, by gtest's blocks: "[ RUN      ] <test>", the
# lines the test printed, "[  SKIPPED ] <test> (<n> ms)". Those of the
# reference tests whose lines name a code count for that code.
codes = {}  # code -> how many reference tests it skipped
others = []  # every other skip: who skipped what, then the lines gtest printed
summary = None
for number in sorted(names):
    name, test, block = names[number], None, []
    for line in output.get(number, []):
        run = re.match(r"\[ RUN      \] (\S+)", line)
        if run:
            test, block = run.group(1), []
        elif test is None:
            if name == REFERENCE and re.match(r"\[  PASSED  \] [1-9][0-9]* tests?\.", line):
                summary = line
        elif line.startswith(f"[  SKIPPED ] {test} "):
            named = [m.group(1) for m in
                     (re.search(r"this processor does not run the (\S+) code", b) for b in block) if m]
            if name == REFERENCE and named:
                codes[named[0]] = codes.get(named[0], 0) + 1
            else:
                others.append([f"{name} skipped {test}:"] + block + [line])
            test = None
        elif line.startswith("[       OK ] ") or line.startswith("[  FAILED  ] "):
            test = None
        else:
            block.append(line)

if REFERENCE not in verdicts:
    print(SAY + f"{REFERENCE} did not run")
    failed = True
elif verdicts[REFERENCE] != "Passed":
    print(SAY + f"{REFERENCE} did not pass")
    failed = True
elif summary is None:
    print(SAY + f"{REFERENCE} printed no gtest summary")
    failed = True
else:
    print(SAY + f"{REFERENCE}: {summary}")
    for code, skipped in sorted(codes.items()):
        print(SAY + f"this processor does not run the {code} code ({skipped} tests skipped)")
    if not codes:
        print(SAY + "every vector code ran")
for skip in others:
    print(SAY + skip[0])
    for line in skip[1:]:
        print("  " + line)
sys.exit(1 if failed else 0)
PY
