#!/usr/bin/env bash
# Compares a library's dynamic symbols, demangled and sorted, with a
# checked-in list; with --update it rewrites the list instead.
#   check_symbols.sh <nm> <library> <list> <update-target> [--update]
set -euo pipefail
nm_tool="$1"
library="$2"
list="$3"
update_target="$4"
actual="$("$nm_tool" -D -C --defined-only "$library" | sed -E 's/^[0-9a-fA-F]+ [A-Za-z] //' | LC_ALL=C sort -u)"
if [ "${5:-}" = "--update" ]; then
  printf '%s\n' "$actual" >"$list"
  echo "wrote $(wc -l <"$list") symbols to $list"
  exit 0
fi
if ! diff -u "$list" <(printf '%s\n' "$actual"); then
  echo "the dynamic symbols of $library differ from $list (- expected, + built)." >&2
  echo "If the change is intended, rebuild the list: cmake --build --preset <preset> --target $update_target" >&2
  exit 1
fi
