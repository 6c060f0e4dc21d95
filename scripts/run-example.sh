#!/usr/bin/env bash
# Installs what is missing, builds the libraries and runs the sample programs
# on the simulated machine: the media library's, then the descriptor media
# library's, then the vision sample, then the scheduler's. Extra arguments
# pass to the first sample.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"
bash scripts/install-deps.sh
bash scripts/build.sh asan ovra_sample tvl_sample vpc_sample tcore_sample >/dev/null
./build/asan/examples/ovra_sample "$@"
echo
./build/asan/examples/tvl_sample
echo
./build/asan/examples/vpc_sample
echo
./build/asan/examples/tcore_sample
