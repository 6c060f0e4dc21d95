#!/usr/bin/env bash
# Compares the weak dynamic definitions of a library, demangled and sorted,
# with a checked-in list: the stubs a device library may replace.
#   check_weak.sh <nm> <library> <list>
set -euo pipefail
actual="$("$1" -D -C --defined-only "$2" | awk '$2 == "W" || $2 == "V"' | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' | LC_ALL=C sort -u)"
if ! diff -u "$3" <(printf '%s\n' "$actual"); then
  echo "the weak definitions of $2 differ from $3 (- expected, + built)." >&2
  exit 1
fi
