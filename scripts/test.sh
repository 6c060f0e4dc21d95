#!/usr/bin/env bash
# Installs what is missing, builds the AddressSanitizer + UndefinedBehavior-
# Sanitizer preset and runs the whole test suite; exits non-zero when any
# test fails. The includes of the media library, the descriptor library and
# the scheduler are checked against their layers first
# (scripts/check-layers.py). Stress tests labelled "tsan" also run under
# ThreadSanitizer, before the main suite. Every ctest run fails when it runs
# no test (the test presets' noTestsAction). After the main suite, the number
# of units each libFuzzer run executed is printed from its log, with the
# bytes of every input a run kept as failing (scripts/fuzz-units.sh: a build
# without fuzz runs, or a run without a count, fails the run), and the asan
# build is installed into a temporary prefix and applications are built
# against the installed tree (scripts/check-install.sh). Then the release
# preset's default build (the libraries, the examples and every benchmark
# program) is built and each benchmark runs once as a smoke test
# (scripts/bench-smoke.sh): a benchmark that no longer builds, crashes or
# loses its baseline fails the run, and the CPU rotation's tests run on that
# optimised build (ctest label "rotation", scripts/rotation-tests.sh): a run
# in which the reference tests (media_jpeg_rotate_test) did not run and pass
# fails, and the vector codes this processor does not run are printed.
# Last, every command of the README's block of the sample programs and
# scripts/run-example.sh run from the asan build, each under a time limit
# (scripts/samples.sh ci): a sample that exits non-zero, times out or prints
# a sanitizer report fails the run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"
bash scripts/install-deps.sh

status=0
python3 scripts/check-layers.py || status=1

bash scripts/build.sh tsan ovra_tsan_tests
ctest --preset tsan -L tsan -j "$JOBS" || status=1

bash scripts/build.sh asan
ctest --preset asan -j "$JOBS" || status=1
# How many units each fuzz run executed, read from the run's test log, and
# the failing inputs the runs kept.
bash scripts/fuzz-units.sh build/asan || status=1
bash scripts/check-install.sh asan || status=1

bash scripts/build.sh release
bash scripts/bench-smoke.sh build/release || status=1
# The CPU rotation's reference tests on the optimised build, with the vector
# codes this processor does not run.
bash scripts/rotation-tests.sh || status=1
bash scripts/samples.sh ci || status=1
exit $status
