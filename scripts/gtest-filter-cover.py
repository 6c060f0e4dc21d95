#!/usr/bin/env python3
"""Checks that the CTest registrations of one GoogleTest program, each with a
filter of its own, together select every test of the program:

  gtest-filter-cover.py <name> <program> <registrations.json>

The JSON file (written by the configure, cmake/OvraTargets.cmake) holds the
program's registrations: {"registrations": [{"name", "env": ["K=V", ...],
"args": [...]}, ...]}. Under each registration's environment and arguments
the program lists its tests twice (--gtest_list_tests): without the
registration's filter (its --gtest_filter arguments and GTEST_FILTER left
out), and with it, the program itself applying the filter. A test of the
first lists that no registration's second list holds is named on a line of
its own, and the check fails. It fails as well when a listing fails, or when
the program lists no test at all: a check that checked nothing.
"""
import json
import os
import re
import subprocess
import sys

LIST_TIMEOUT_S = 60
# A suite's line ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."); a test's
# line is indented by two spaces ("  Name" or "  Name/0  # GetParam() = ...").
SUITE_LINE = re.compile(r"(\S+\.)(\s+#.*)?")


class ListingFailed(Exception):
    pass


def environment(entries, keep_filter):
    env = dict(os.environ)
    for entry in entries:
        key, _, value = entry.partition("=")
        env[key] = value
    if not keep_filter:
        env.pop("GTEST_FILTER", None)
    return env


def listed(program, args, env):
    """The full names of the tests the program lists with these arguments."""
    command = [program, *args, "--gtest_list_tests"]
    try:
        done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, errors="replace", timeout=LIST_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise ListingFailed(f"{' '.join(command)} did not end within {LIST_TIMEOUT_S} s")
    if done.returncode != 0:
        raise ListingFailed(f"{' '.join(command)} exited {done.returncode}:\n{done.stdout}")
    tests, suite = [], None
    for line in done.stdout.splitlines():
        if line.startswith("  ") and suite is not None:
            tests.append(suite + line.split()[0])
            continue
        opened = SUITE_LINE.fullmatch(line)
        if opened:
            suite = opened.group(1)
    return tests


def main():
    name, program, manifest = sys.argv[1:4]
    with open(manifest) as f:
        registrations = json.load(f)["registrations"]
    if not registrations:
        print(f"{name}: no registration to check")
        return 1
    every, selected, filters = {}, set(), []
    unfiltered_done = set()
    try:
        for reg in registrations:
            args = [a for a in reg["args"] if not a.startswith("--gtest_filter=")]
            key = (tuple(args), tuple(e for e in reg["env"] if not e.startswith("GTEST_FILTER=")))
            if key not in unfiltered_done:
                unfiltered_done.add(key)
                for test in listed(program, args, environment(reg["env"], keep_filter=False)):
                    every.setdefault(test, None)
            selected.update(listed(program, reg["args"], environment(reg["env"], keep_filter=True)))
            shown = [a for a in reg["args"] if a.startswith("--gtest_filter=")]
            shown += [e for e in reg["env"] if e.startswith("GTEST_FILTER=")]
            filters.append(f"{reg['name']} ({' '.join(shown) or 'no filter'})")
    except ListingFailed as failure:
        print(f"{name}: listing the tests failed: {failure}")
        return 1
    if not every:
        print(f"{name}: the program lists no test")
        return 1
    missed = [test for test in every if test not in selected]
    for test in missed:
        print(f"{name}: no registration selects {test}")
    if missed:
        print(f"{name}: the registrations: " + "; ".join(filters))
        return 1
    print(f"{name}: the {len(registrations)} registrations select all {len(every)} tests")
    return 0


if __name__ == "__main__":
    sys.exit(main())
