#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the sample program on
# the simulated machine. Extra arguments pass to the sample.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"
bash scripts/install-deps.sh
bash scripts/build.sh asan ovra_sample >/dev/null
exec ./build/asan/examples/ovra_sample "$@"
