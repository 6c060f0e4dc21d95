// Stream fetches and frame sends per second through the encode C API and
// the encode channel router to a video engine that does nothing (H.264
// channels, one per thread), on 1 and 8 threads: each call is the export,
// the router's lookup, a zero-filled legacy record (384 bytes for a fetch,
// 352 for a send) and its conversion. The same run times the baseline of
// such a call on as many threads: a std::mutex lock and unlock (one per
// thread) and a memcpy of the public record's size (456 bytes for a fetch,
// 352 for a send).
//
// Counters: calls_per_s, baseline_per_s and
// ratio = baseline_per_s / calls_per_s (how many baseline operations one
// call costs).
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "api/ovra_export_frame.h"
#include "bench_support.h"
#include "ko_mpi_venc.h"
#include "managers/VencManager.h"

namespace {

constexpr int kCallsPerThread = 20000;
constexpr int32_t kChannels = 8;

// The video engine: answers every fetch and send at once.
class NoOpVideo : public ovra::IVencWrapper {
 public:
  int32_t KO_MPI_VENC_CreateChn(int32_t, const ovra::koVENC_CHN_ATTR_S*) override { return 0; }
  int32_t KO_MPI_VENC_GetStream(int32_t, ovra::koVENC_STREAM_S*, int32_t) override { return 0; }
  int32_t KO_MPI_VENC_SendFrame(int32_t, const ovra::koVIDEO_FRAME_INFO_S*, int32_t) override { return 0; }
};

class RouterFactory : public ovra::WrapperFactory {
 public:
  std::shared_ptr<ovra::IVencWrapper> MakeVencManager() const override {
    ovra::VencManagerSeams seams;
    seams.makeJpegeManager = [] { return nullptr; };
    seams.makeVencWrapper = [] { return std::make_shared<NoOpVideo>(); };
    return std::make_shared<ovra::VencManager>(seams);
  }
};

// The router behind the exports, device 0 initialised, H.264 channels 0 to 7.
ovra::OvraWrapperManager& Installed() {
  static ovra::OvraWrapperManager* manager = [] {
    auto* m = new ovra::OvraWrapperManager(std::make_shared<const RouterFactory>());
    m->InitOvraWrapper();
    ovra::IVencWrapper* venc = m->GetVencWrapper();
    (void)venc->InitVenc(0);
    ko_venc_chn_attr attr{};
    attr.venc_attr.type = KO_PT_H264;
    for (int32_t chn = 0; chn < kChannels; ++chn) (void)venc->ko_mpi_venc_create_chn(chn, &attr, nullptr);
    return m;
  }();
  return *manager;
}

// One benchmark of `call` (thread t's body on channel t) against the
// baseline of a lock and a copy of `copyBytes`.
void RunAgainstBaseline(benchmark::State& state, size_t copyBytes,
                        const std::function<std::function<bool()>(int32_t)>& call) {
  const int threads = static_cast<int>(state.range(0));
  ovra_bench::QuietMachine();
  ovra::ScopedExportManager scope(Installed());

  double seconds = 0.0;
  int64_t calls = 0;
  for (auto _ : state) {
    bool ok = false;
    seconds += ovra_bench::TimeThreads(
        threads, kCallsPerThread, [&](int t) { return call(static_cast<int32_t>(t % kChannels)); }, ok);
    if (!ok) {
      state.SkipWithError("a call failed");
      return;
    }
    calls += static_cast<int64_t>(threads) * kCallsPerThread;
  }
  const double callsPerS = seconds > 0.0 ? static_cast<double>(calls) / seconds : 0.0;

  std::vector<std::mutex> own(kChannels);
  std::vector<std::vector<uint8_t>> from(kChannels, std::vector<uint8_t>(copyBytes, 1));
  std::vector<std::vector<uint8_t>> to(kChannels, std::vector<uint8_t>(copyBytes));
  bool ok = false;
  const double baselineSeconds = ovra_bench::TimeThreads(
      threads, kCallsPerThread,
      [&](int t) -> std::function<bool()> {
        std::mutex* m = &own[static_cast<size_t>(t % kChannels)];
        const uint8_t* src = from[static_cast<size_t>(t % kChannels)].data();
        uint8_t* dst = to[static_cast<size_t>(t % kChannels)].data();
        return [m, src, dst, copyBytes] {
          m->lock();
          std::memcpy(dst, src, copyBytes);
          m->unlock();
          benchmark::DoNotOptimize(dst);
          return true;
        };
      },
      ok);
  const double baselinePerS = baselineSeconds > 0.0 ? threads * kCallsPerThread / baselineSeconds : 0.0;
  state.counters["calls_per_s"] = callsPerS;
  state.counters["baseline_per_s"] = baselinePerS;
  state.counters["ratio"] = callsPerS > 0.0 ? baselinePerS / callsPerS : 0.0;
}

void BM_GetStream(benchmark::State& state) {
  RunAgainstBaseline(state, sizeof(ko_venc_stream), [](int32_t chn) -> std::function<bool()> {
    return [chn] {
      ko_venc_pack pack;
      ko_venc_stream stream;
      std::memset(&stream, 0, sizeof(stream));
      stream.pack = &pack;
      stream.pack_cnt = 1;
      return ko_mpi_venc_get_stream(chn, &stream, 0) == 0;
    };
  });
}

void BM_SendFrame(benchmark::State& state) {
  RunAgainstBaseline(state, sizeof(ovra::koVIDEO_FRAME_INFO_S), [](int32_t chn) -> std::function<bool()> {
    return [chn] {
      ko_video_frame_info frame;
      std::memset(&frame, 0, sizeof(frame));
      return ko_mpi_venc_send_frame(chn, &frame, 0) == 0;
    };
  });
}

BENCHMARK(BM_GetStream)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()->Iterations(5);
BENCHMARK(BM_SendFrame)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
