// JPEG decodes per second and the time from LaunchTask to a fetched result
// (GetResult) through the JPEG decode processor on the simulated device, for
// 1 and 8 threads on one channel or on 8 channels, upright or with a vision
// turn (EXIF orientation 6; the vision manager builds the rotation entry). Each thread parses its stream
// once and launches it again and again; a fetch takes the channel's oldest
// result, so on a shared channel a thread may fetch another's. The same run
// times a condition-variable ping-pong between as many thread pairs, the
// floor of a completion that crosses to another thread and back.
//
// Counters: decodes_per_s, p50_us and p99_us of launch-to-result time,
// pingpong_tasks_per_s and pingpong_p50_us, and the ratios x_pingpong_tput
// (decodes per second / ping-pong round trips per second) and
// x_pingpong_p50 (p50_us / pingpong_p50_us).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "../tests/support/picture_maker.h"
#include "bench_support.h"
#include "engine/Runtime.h"
#include "jpeg/JpegdProcessor.h"

namespace {

using ovra_bench::Clock;
using ovra_bench::Quantile;
constexpr int kDecodesPerThread = 300;
constexpr uint32_t kOutputBytes = 1u << 16;

ovra_test::Bytes Jpeg(uint32_t orientation) {
  ovra_test::JpegRecipe recipe;
  recipe.width = 64;
  recipe.height = 32;
  if (orientation != 0) recipe.app1 = {ovra_test::ExifWithOrientation(orientation)};
  return ovra_test::MakeJpeg(recipe);
}

// A copy of the stream and an output buffer in simulated device memory.
struct ThreadBuffers {
  void* stream = nullptr;
  void* out = nullptr;
  ko_vdec_stream record{};
  ThreadBuffers(const ovra_test::Bytes& bytes) {
    (void)Ovra::Runtime::MallocDevMem(&stream, bytes.size());
    (void)Ovra::Runtime::MallocDevMem(&out, kOutputBytes);
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(stream));
    record.addr = reinterpret_cast<uintptr_t>(stream);
    record.len = static_cast<uint32_t>(bytes.size());
  }
  ~ThreadBuffers() {
    (void)Ovra::Runtime::FreeDevMem(stream);
    (void)Ovra::Runtime::FreeDevMem(out);
  }
};

ovra_bench::Round RoundTrips(Ovra::Jpegd::JpegdProcessor& processor, const std::vector<int32_t>& chns, int threads,
                             const ovra_test::Bytes& jpeg, std::atomic<bool>& failed) {
  // Each lane ends after kDecodesPerThread round trips or the first failure.
  return ovra_bench::TimedLanes(threads, [&](int t, std::vector<double>& latencies) {
    const int32_t chn = chns[static_cast<size_t>(t) % chns.size()];
    ThreadBuffers buffers(jpeg);
    Ovra::Jpegd::JpegdInfo info{};
    if (processor.ParseStream(buffers.record, info) != 0) failed = true;
    for (int i = 0; i < kDecodesPerThread && !failed; ++i) {
      ko_vdec_pic_info pic{};
      pic.vir_addr = reinterpret_cast<uintptr_t>(buffers.out);
      pic.buffer_size = kOutputBytes;
      Ovra::Jpegd::SetPixelFormatBits(pic, KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420);
      ko_video_frame_info frame{};
      const Clock::time_point start = Clock::now();
      if (processor.LaunchTask(chn, &buffers.record, &pic, info, -1) != 0 ||
          processor.GetResult(chn, &frame, nullptr, 10000) != 0) {
        failed = true;
        break;
      }
      latencies.push_back(ovra_bench::MicrosSince(start));
    }
    processor.FreeStreamBufMem(info.hostStreamBuf);
  });
}

void BM_JpegdLaunchRoundTrip(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const uint32_t orientation = state.range(2) != 0 ? 6 : 0;
  ovra_bench::QuietMachine();
  taven_sim::SetCurrentDevice(0);
  std::shared_ptr<Ovra::Jpegd::JpegdProcessor> processor = Ovra::Jpegd::JpegdProcessor::CreateJpegdProcessor();
  if (!processor || processor->Init(0) != 0) {
    state.SkipWithError("no JPEG decode processor");
    return;
  }
  std::vector<int32_t> chns;
  for (int32_t c = 0; c < channels; ++c) {
    if (processor->CreateChn(c, false) != 0 || processor->StartRecvStream(c) != 0) {
      state.SkipWithError("CreateChn failed");
      return;
    }
    chns.push_back(c);
  }
  const ovra_test::Bytes jpeg = Jpeg(orientation);
  std::atomic<bool> failed{false};
  std::vector<double> all;
  int64_t decodes = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    ovra_bench::Round round = RoundTrips(*processor, chns, threads, jpeg, failed);
    seconds += round.seconds;
    all.insert(all.end(), round.latencies_us.begin(), round.latencies_us.end());
    decodes += static_cast<int64_t>(round.latencies_us.size());
  }
  if (failed) state.SkipWithError("a decode failed");
  ovra_bench::Round pingPong = ovra_bench::TimedPingPong(threads, kDecodesPerThread);
  const double p50 = Quantile(all, 0.50);
  const double pingPongP50 = Quantile(pingPong.latencies_us, 0.50);
  const double tput = seconds > 0.0 ? static_cast<double>(decodes) / seconds : 0.0;
  state.counters["decodes_per_s"] = tput;
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = Quantile(all, 0.99);
  state.counters["pingpong_tasks_per_s"] = pingPong.TasksPerSecond();
  state.counters["pingpong_p50_us"] = pingPongP50;
  state.counters["x_pingpong_tput"] = pingPong.TasksPerSecond() > 0.0 ? tput / pingPong.TasksPerSecond() : 0.0;
  state.counters["x_pingpong_p50"] = pingPongP50 > 0.0 ? p50 / pingPongP50 : 0.0;
  for (int32_t chn : chns) (void)processor->DestroyChn(chn);
}
BENCHMARK(BM_JpegdLaunchRoundTrip)
    ->ArgsProduct({{1, 8}, {1, 8}, {0, 1}})
    ->ArgNames({"threads", "channels", "turn"})
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
