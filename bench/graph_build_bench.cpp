// Graph builds per second through the build entry point: each thread builds a
// minimal kernel (one 64-byte entry, no vision processor work) over its own
// context and memory, on 1, 2 and 8 threads. Every build makes a descriptor
// and a kernel object through the registry, whose lock serialises the
// lookups. The same run times the floor of such a serialised lookup:
// std::make_shared of a kernel-sized object under one std::mutex, as many
// times on as many threads.
//
// Counters: builds_per_s, floor_per_s (the baseline) and ratio =
// floor_per_s / builds_per_s (how many floor lookups one build costs).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "graph/OvraKernel.h"
#include "graph/OvraKernelRegister.h"
#include "ovra_graph.h"
#include "taven_sim/graph.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBuildsPerThread = 2000;
constexpr const char* kBenchType = "GraphBenchKernel";

class BenchKernel : public Ovra::OvraKernel {
 public:
  int BuildOvraArgs(const std::shared_ptr<Ovra::OvraOpsDesc>&) override { return 0; }
  int BuildCmdlistBySqeInfo(Ovra::OvraSqeInfoInter& sqeInfo) override {
    std::memset(sqeInfo.sqePtr, 0, kSqeBytes);
    return 0;
  }
};

// An object of the kernel's size, made by the floor.
struct KernelSized {
  unsigned char bytes[sizeof(BenchKernel)] = {};
};

// Seconds for `threads` threads to run `body` kBuildsPerThread times each;
// false when a body failed.
template <typename Body>
bool TimeThreads(int threads, Body body, double& seconds) {
  std::atomic<bool> failed{false};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // Ends after kBuildsPerThread runs or the first failure; joined below.
    workers.emplace_back([&] {
      auto run = body();
      for (int i = 0; i < kBuildsPerThread; ++i) {
        if (!run()) {
          failed = true;
          return;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return !failed;
}

void BM_GraphBuild(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  ovra_bench::QuietMachine();
  static const bool registered = Ovra::RegistOvraKernel(kBenchType, OVRA_KERNEL_CREATOR(BenchKernel));
  (void)registered;

  double buildSeconds = 0.0;
  int64_t builds = 0;
  for (auto _ : state) {
    double seconds = 0.0;
    const bool ok = TimeThreads(
        threads,
        [] {
          // Per thread: its operator, addresses and memory, kept for its runs.
          auto op = std::make_shared<taven_sim::GraphOp>(kBenchType);
          auto addrs = std::make_shared<std::vector<void*>>(2, reinterpret_cast<void*>(0x1000));
          auto entries = std::make_shared<std::vector<uint8_t>>(640);
          auto args = std::make_shared<std::vector<uint8_t>>(64);
          gxrt::OvraContext* context = op->Context();
          return [op, addrs, entries, args, context] {
            OvraSqeInfo info{reinterpret_cast<uint32_t*>(entries->data()), 640, 0, args->data(), 64};
            return Ovra::BuildOvraCmdlistV2(context, *addrs, info) == 0;
          };
        },
        seconds);
    if (!ok) {
      state.SkipWithError("a build failed");
      return;
    }
    buildSeconds += seconds;
    builds += static_cast<int64_t>(threads) * kBuildsPerThread;
  }

  std::mutex floorMutex;
  double floorSeconds = 0.0;
  (void)TimeThreads(
      threads,
      [&floorMutex] {
        return [&floorMutex] {
          std::shared_ptr<KernelSized> made;
          {
            std::lock_guard<std::mutex> lock(floorMutex);
            made = std::make_shared<KernelSized>();
          }
          benchmark::DoNotOptimize(made);
          return true;
        };
      },
      floorSeconds);

  const double buildsPerS = buildSeconds > 0.0 ? static_cast<double>(builds) / buildSeconds : 0.0;
  const double floorPerS = floorSeconds > 0.0 ? threads * kBuildsPerThread / floorSeconds : 0.0;
  state.counters["builds_per_s"] = buildsPerS;
  state.counters["floor_per_s"] = floorPerS;
  state.counters["ratio"] = buildsPerS > 0.0 ? floorPerS / buildsPerS : 0.0;
}
BENCHMARK(BM_GraphBuild)->Arg(1)->Arg(2)->Arg(8)->ArgName("threads")->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
