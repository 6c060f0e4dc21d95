#!/usr/bin/env bash
# Configures and builds one preset: scripts/build.sh <preset> [targets...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
preset="${1:-asan}"
shift || true
cd "$ROOT"
extra=()
if [ "${CI:-}" = "true" ]; then
  extra+=(-DOVRA_WERROR=ON)
fi
cmake --preset "$preset" "${extra[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build --preset "$preset" -j "$JOBS" --target "$@"
else
  cmake --build --preset "$preset" -j "$JOBS"
fi
