// The bridge creates' free-channel searches of the two channel routers:
// the encode router's FindFreeChn (each entry locked while it is looked at)
// and the decode router's FindUnusedChnl (an unlocked look first), each
// followed by DelChnl of the number it took, with 0, 127 or 255 lower
// entries taken, from 1 and 8 threads on chip type 5, against the same
// search over 256 std::atomic<int32_t> (a compare-and-swap at the first
// free word, then a store back) in the same run.
//
// Counters per search (wall time over all threads' searches): venc_ns,
// vdec_ns and atomic_ns; venc_ratio and vdec_ratio against atomic_ns; and
// venc_misses, the
// searches that found every entry taken (with 255 taken, the other threads
// find none while one holds the last; a miss is refused with a line and a
// report, as the router answers it).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "managers/VdecManager.h"
#include "managers/VencManager.h"

namespace {

constexpr int32_t kFree = 2001;
constexpr int kSearchesPerThread = 20000;

// Runs `search` kSearchesPerThread times on each of `threads` threads;
// nanoseconds per search.
template <typename Search>
double TimeSearches(int threads, Search&& search) {
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      taven_sim::SetCurrentDevice(0);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int i = 0; i < kSearchesPerThread; ++i) search();
    });
  }
  const auto start = std::chrono::steady_clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread& w : workers) w.join();
  const double ms = ovra_bench::MsSince(start);
  return ms * 1e6 / (static_cast<double>(threads) * kSearchesPerThread);
}

void BM_FreeChannelSearch(benchmark::State& state) {
  const int32_t taken = static_cast<int32_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  if (!ovra_bench::UseMachine(5, 1)) {
    state.SkipWithError("platform record");
    return;
  }
  ovra::VencManagerSeams seams;
  seams.makeJpegeManager = [] { return std::shared_ptr<ovra::JpegeManager>(); };
  seams.makeVencWrapper = [] { return std::shared_ptr<ovra::IVencWrapper>(); };
  ovra::VencManager router(seams);
  if (router.InitVencAttr(0) != 0) {
    state.SkipWithError("table");
    return;
  }
  for (int32_t chn = 0; chn < taken; ++chn) (void)router.AddChnl(chn, KO_PT_H264);
  ovra::VdecManagerSeams vdecSeams;
  vdecSeams.makeJpegdManager = [] { return std::shared_ptr<ovra::JpegdManager>(); };
  vdecSeams.makeVdecWrapper = [] { return std::shared_ptr<ovra::IVdecWrapper>(); };
  ovra::VdecManager decoder(vdecSeams);
  if (decoder.InitVdecAttr(0) != 0) {
    state.SkipWithError("decode table");
    return;
  }
  for (int32_t chn = 0; chn < taken; ++chn) (void)decoder.AddChnl(chn, KO_PT_H264);

  std::array<std::atomic<int32_t>, 256> words;
  for (size_t i = 0; i < words.size(); ++i) {
    words[i].store(static_cast<int32_t>(i) < taken ? KO_PT_H264 : kFree);
  }

  double routerNs = 0.0;
  double decoderNs = 0.0;
  double atomicNs = 0.0;
  std::atomic<uint64_t> misses{0};
  for (auto _ : state) {
    routerNs = TimeSearches(threads, [&] {
      int32_t chn = -1;
      if (router.FindFreeChn(chn, KO_PT_JPEG) == 0) {
        (void)router.DelChnl(chn);
      } else {
        misses.fetch_add(1, std::memory_order_relaxed);
      }
      benchmark::DoNotOptimize(chn);
    });
    // A search that found every entry taken was refused and reported.
    taven_sim::ResetCaptures();
    decoderNs = TimeSearches(threads, [&] {
      int32_t chn = -1;
      if (decoder.FindUnusedChnl(chn, KO_PT_JPEG) == 0) (void)decoder.DelChnl(chn);
      benchmark::DoNotOptimize(chn);
    });
    taven_sim::ResetCaptures();
    atomicNs = TimeSearches(threads, [&] {
      for (std::atomic<int32_t>& word : words) {
        int32_t expected = kFree;
        if (word.load(std::memory_order_relaxed) == kFree &&
            word.compare_exchange_strong(expected, KO_PT_JPEG, std::memory_order_acq_rel)) {
          word.store(kFree, std::memory_order_release);
          break;
        }
      }
    });
  }
  state.counters["venc_ns"] = routerNs;
  state.counters["vdec_ns"] = decoderNs;
  state.counters["atomic_ns"] = atomicNs;
  state.counters["venc_ratio"] = atomicNs > 0.0 ? routerNs / atomicNs : 0.0;
  state.counters["vdec_ratio"] = atomicNs > 0.0 ? decoderNs / atomicNs : 0.0;
  state.counters["venc_misses"] = static_cast<double>(misses.load());
}
BENCHMARK(BM_FreeChannelSearch)
    ->Args({0, 1})
    ->Args({127, 1})
    ->Args({255, 1})
    ->Args({0, 8})
    ->Args({127, 8})
    ->Args({255, 8})
    ->ArgNames({"taken", "threads"})
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
