#!/usr/bin/env bash
# Runs every benchmark program of a built release preset once, as a smoke
# test: one repetition of each case, a short minimum time, and a filter to
# one short case (with its baseline) where a program is long. A program
# fails the pass when it was not built, exits non-zero (or runs longer than
# five minutes), reports a run that stopped with an error, or no longer
# prints the figure it measures against its baseline (a ratio that is
# missing, zero or not a number). Exits non-zero when any program fails.
#
#   scripts/bench-smoke.sh [build directory, default build/release]
#
# Every program built from bench/ has a row below: a new program needs one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$ROOT"
build="${1:-build/release}"
logs="$build/bench-smoke"
mkdir -p "$logs"

# A positive number as the programs print it (with an SI suffix or not).
n='[0-9.]*[1-9][0-9.]*[kMGTmun]?'

declare -A filter shows
# row <program> <filter, empty for every case> <what its output must show (ERE)>
row() {
  filter[$1]="$2"
  shows[$1]="$3"
}
row adapter_wrapper_bench '' "ratio=$n"
row engine_bench 'threads:1/streams:1/inline:1' "x_pingpong_p50=$n"
row epoll_bench 'BM_Events_(Ovra|Kernel)/edge:0/channels:1$' '^BM_Events_Kernel/edge:0/channels:1 '
row graph_build_bench '' "ratio=$n"
row graph_kernel_bench 'BM_(ResizeTo640x480|WarpPerspective/w:640/h:480/nearest:1)/' "loop_ratio=$n"
row hdc_post_bench '' "/ baseline = $n"
row hdc_recv_bench '' "^baseline memcpy of [0-9]+ bytes: $n"
row jpeg_header_bench 'width:1920' "^ratio \\(reader time .* min $n"
row jpegd_launch_bench '' "x_pingpong_p50=$n"
row jpegd_parse_bench 'width:1920' "^  BM_ParseStream .* vs full decode $n"
row jpegd_rotate_bench 'w:1920/h:1080/format:4/orientation:[34]/' "^grey half turn w:1920/h:1080: ratio $n against [^ ]+ .* x_copy $n against [^ ]+ "
row jpege_bench '' "ratio=$n"
row load_memory_bench '' "added_peak_rss_MB=$n"
row profiling_bench '' "ratio=$n"
row tcore_buf_bench '' "BM_GuardedList / BM_BareDriver = $n"
row tcore_dump_bench '/65536$' "memcpy / serialise = $n"
row tcore_execution_bench 'BM_MarkStep' "ModelExecute of 1,000 tasks / direct = $n"
row tcore_model_lookup_bench '/(1|64)$' "unowned queue / table = $n"
row tcore_prepare_output_bench '/4096/' "BM_PrepareOutput / BM_Memcpy = $n"
row tcore_start_bench '' "ratio p50 $n"
row tcore_ts_event_bench '' "ratio p50 $n"
row tcore_zero_copy_bench '/4096$' "BM_NonZeroCopyInput / BM_Memcpy = $n"
row tvl_jpeg_info_bench '' "x_baseline=$n"
row tvl_manager_bench '' "^ratio manager fast path / bare acquire load .*: $n"
row tvl_ops_bench '' "ratio_p50=$n"
row tvl_vdec_bench '' "ratio_p50=$n"
row tvl_venc_bench '' "ratio_p50=$n"
row v300_resize_bench '' "x_pingpong_p50=$n"
row vdec_queue_bench '' "^baseline condition-variable round trip: $n"
row vdec_router_bench '' "mutex_ratio=$n"
row venc_chn_search_bench '' "vdec_ratio=$n"
row venc_router_bench '' "ratio=$n"
row vpc_builder_bench '/(0|5)$' '^BM_MemcpyNode/0 '
row vpc_executor_bench 'regions:1$' "ratio=$n"
row vpc_processor_bench 'threads:1/channels:1/' "ratio_p50=$n"
row vpc_public_path_bench 'threads:1/channels:1/' "x_proc_p50=$n"
row vpc_stitch_table_bench 'size:0/run_mode:0' "ratio=$n"
row vpc_task_bench '/32/real_time/threads:1$' "^baseline BM_CondVarCounter/32/real_time/threads:1: $n"
row vpc_warp_lut_bench 'BM_(LutGenerator/type:0/size:0/interpolation:0|GetLutHost/size:0)/' "per_pixel_ratio=$n"

programs=$(find bench -name '*_bench.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
status=0
fail() {
  echo "bench smoke: $1: $2"
  status=1
}
for program in "${!shows[@]}"; do
  grep -qx "$program" <<<"$programs" || fail "$program" "a row without a source in bench/"
done
for program in $programs; do
  if [ -z "${shows[$program]+set}" ]; then
    fail "$program" "no row in scripts/bench-smoke.sh"
    continue
  fi
  exe=$(find "$build/bench" -type f -name "$program" -perm -u+x | head -n 1)
  if [ -z "$exe" ]; then
    fail "$program" "not built"
    continue
  fi
  args=(--benchmark_repetitions=1 --benchmark_min_time=0.05 --benchmark_color=false)
  if [ -n "${filter[$program]}" ]; then args+=("--benchmark_filter=${filter[$program]}"); fi
  log="$logs/$program.log"
  start=$SECONDS
  if ! timeout 300 "$exe" "${args[@]}" >"$log" 2>&1; then
    fail "$program" "exited with an error (see $log)"
    tail -n 20 "$log"
    continue
  fi
  # Some programs' own reporters colour their lines whatever the flag says.
  plain=$(sed 's/\x1b\[[0-9;]*m//g' "$log")
  if grep -q "ERROR OCCURRED" <<<"$plain"; then
    fail "$program" "a run stopped with an error (see $log)"
    grep "ERROR OCCURRED" <<<"$plain"
  elif ! grep -Eq "${shows[$program]}" <<<"$plain"; then
    fail "$program" "its output lacks /${shows[$program]}/ (see $log)"
  else
    echo "bench smoke: $program ok ($((SECONDS - start)) s)"
  fi
done
exit $status
