#!/usr/bin/env bash
# Installs what is missing, builds the libraries and runs the sample programs
# on the simulated machine: the media library's, then the descriptor media
# library's, then the vision sample, then the scheduler's (the set and the
# commands are scripts/samples.sh's). Extra arguments pass to the first
# sample. Each runs under a time limit; the script exits non-zero when one
# of them fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"
bash scripts/install-deps.sh
mapfile -t targets < <(bash scripts/samples.sh example-targets)
bash scripts/build.sh asan "${targets[@]}" >/dev/null
bash scripts/samples.sh example "$@"
