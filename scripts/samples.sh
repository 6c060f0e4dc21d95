#!/usr/bin/env bash
# The sample programs' commands, as the README's block "The sample programs"
# writes them: the one list that the README, scripts/run-example.sh and CI
# read.
#
#   bash scripts/samples.sh readme         prints the README's block
#   bash scripts/samples.sh check-readme   fails when the README's block differs
#   bash scripts/samples.sh example [args] runs run-example.sh's set (the
#                                          extra arguments go to the first)
#   bash scripts/samples.sh example-targets  the build targets of that set
#   bash scripts/samples.sh ci             the README check, the block's build
#                                          command, run-example.sh, then every
#                                          other command of the block, each
#                                          sample's output shown only when it
#                                          fails
#
# Each command runs from the project's root as the README writes it (its
# output line-buffered, so that the samples' lines and the libraries' lines on
# stderr keep their order), under a time limit of 30 s, and fails on a
# non-zero exit, the time limit or a sanitizer report in its output; a line
# on stderr says which and how long it took. The other commands still run,
# and the script then exits 1.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"

BUILD="bash scripts/build.sh asan ovra_sample vpc_sample tvl_sample tvl_vdec_sample tvl_venc_sample jpegd_sample tcore_sample"
SAMPLES=(
  './build/asan/examples/ovra_sample      # system, layout and graph calls; a graph "Resize" built and launched'
  'TAVEN_SIM_CHIP_TYPE=2 ./build/asan/examples/ovra_sample   # media service start and stop against the simulated agent'
  './build/asan/examples/vpc_sample       # a 1920x1080 crop-resize through the vision C API, then a refused call'
  'LD_LIBRARY_PATH=build/asan/platform/adapter/full TAVEN_SIM_CHIP_TYPE=7 TAVEN_SIM_RUN_MODE=0 ./build/asan/examples/vpc_sample   # on the device, over the adapter'"'"'s test build'
  './build/asan/examples/jpegd_sample     # a small JPEG decoded through the decode C API, then a 4:2:0 frame encoded on a pooled JPEG channel (chip type 8: the refusals)'
  './build/asan/examples/tvl_sample       # descriptors and an image channel of the descriptor media library, a resize and a JPEG decode on it'
  'TAVEN_SIM_OVRA_VERSION=200003 TAVEN_SIM_RUN_MODE=0 ./build/asan/examples/tvl_sample'
  'TAVEN_SIM_OVRA_VERSION=300004 TAVEN_SIM_CHIP_TYPE=7 ./build/asan/examples/tvl_sample   # engine 300, over the bridges'
  './build/asan/examples/tvl_vdec_sample  # a video-decode channel with the application'"'"'s report thread'
  './build/asan/examples/tvl_venc_sample  # four pictures encoded on a version-200 device, streams printed from the report thread'
  './build/asan/examples/tcore_sample     # a model run on the scheduler'"'"'s workers, then once in call mode, through its C API'
)
# run-example.sh's set, in its order: entries of SAMPLES.
EXAMPLE_SET=(0 5 2 10)
LIMIT_S=30
SANITIZER_REPORT='(ERROR|WARNING): [A-Za-z]+Sanitizer|SUMMARY: [A-Za-z]+Sanitizer|runtime error: '

readme_block() {
  printf '%s\n' "$BUILD" "${SAMPLES[@]}"
}

# The lines of the README's block: the sh block after the paragraph that
# opens with "The sample programs".
check_readme() {
  local found
  found="$(awk '/^The sample programs/ {p = 1; next} p && /^```sh$/ {q = 1; next} q && /^```$/ {exit} q' README.md)"
  if [ "$found" != "$(readme_block)" ]; then
    echo "README.md: the block of the sample programs differs from scripts/samples.sh:" >&2
    diff <(printf '%s\n' "$found") <(readme_block) >&2 || true
    return 1
  fi
}

# The command of a line of the block, without its comment.
command_of() {
  local command="${1%%#*}"
  printf '%s' "${command%"${command##*[! ]}"}"
}

# Runs one line of the block with the extra arguments; `quiet` keeps the
# output unless the command fails.
run_one() {
  local quiet="$1" line="$2"
  shift 2
  local command out rc start ms verdict=""
  command="$(command_of "$line")"
  out="$(mktemp)"
  start="$(date +%s%N)"
  set +e
  if [ "$quiet" = quiet ]; then
    timeout --foreground -k 5 "$LIMIT_S" stdbuf -oL bash -c "$command"' "$@"' sample "$@" >"$out" 2>&1
    rc=$?
  else
    timeout --foreground -k 5 "$LIMIT_S" stdbuf -oL bash -c "$command"' "$@"' sample "$@" 2>&1 | tee "$out"
    rc=${PIPESTATUS[0]}
  fi
  set -e
  ms=$((($(date +%s%N) - start) / 1000000))
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    verdict="timed out after ${LIMIT_S} s"
  elif [ "$rc" -ne 0 ]; then
    verdict="exit $rc"
  elif grep -qE "$SANITIZER_REPORT" "$out"; then
    verdict="sanitizer report"
  fi
  if [ -n "$verdict" ]; then
    [ "$quiet" = quiet ] && cat "$out"
    printf 'sample FAILED (%s, %d ms): %s\n' "$verdict" "$ms" "$command" >&2
  else
    printf 'sample ok (%d ms): %s\n' "$ms" "$command" >&2
  fi
  rm -f "$out"
  [ -z "$verdict" ]
}

run_example_set() {
  local status=0 first=1 i
  for i in "${EXAMPLE_SET[@]}"; do
    [ "$first" -eq 1 ] || echo
    if [ "$first" -eq 1 ]; then
      run_one shown "${SAMPLES[$i]}" "$@" || status=1
    else
      run_one shown "${SAMPLES[$i]}" || status=1
    fi
    first=0
  done
  return $status
}

# The executables of run-example.sh's set, its build targets.
example_targets() {
  local i command
  for i in "${EXAMPLE_SET[@]}"; do
    command="$(command_of "${SAMPLES[$i]}")"
    printf '%s\n' "${command##*/}"
  done
}

run_ci() {
  local status=0 i j skip log
  check_readme || status=1
  bash -c "$BUILD" >/dev/null
  # run-example.sh as the README's first command runs it; its samples'
  # output only when it fails.
  log="$(mktemp)"
  if bash scripts/run-example.sh >"$log" 2>&1; then
    grep '^sample ok' "$log" >&2 || true
  else
    cat "$log"
    status=1
  fi
  rm -f "$log"
  for i in "${!SAMPLES[@]}"; do
    skip=0
    for j in "${EXAMPLE_SET[@]}"; do [ "$i" -eq "$j" ] && skip=1; done
    [ "$skip" -eq 1 ] || run_one quiet "${SAMPLES[$i]}" || status=1
  done
  return $status
}

case "${1:-}" in
  readme) readme_block ;;
  check-readme) check_readme ;;
  example) shift; run_example_set "$@" ;;
  example-targets) example_targets ;;
  ci) run_ci ;;
  *)
    echo "usage: $0 readme|check-readme|example [args]|example-targets|ci" >&2
    exit 2
    ;;
esac
