// Vision tasks sent and collected through a channel's task context, next to
// a std::condition_variable counter of the same bound in the same run.
//
//   BM_VpcTasks/L/threads:T      each of T threads sends a burst of 4 tasks
//                                (a slot reserved without limit, the task id
//                                registered, its 3092-byte result stored as
//                                the receive thread stores it) and then
//                                collects them, on one channel of limit L
//                                (items: tasks)
//   BM_CondVarCounter/L/threads:T  the same bursts on a counter bounded by L:
//                                a slot taken under a mutex (waiting on a
//                                condition variable while L are taken) and
//                                given back with a notify (the baseline)
// After the runs the program prints the baseline's time per task and each
// run's time / its baseline's (same limit, same threads).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "hdc/vpc_chan_mgr_hdc.h"

namespace {

// Eight threads with a burst of 4 each hold 32 slots at most: the limit 32
// is reached, never exceeded, so no sender can wait for ever.
constexpr uint32_t kBurst = 4;

// One context per limit, shared by the threads of a run.
ovra::VpcChanContext& ContextOf(uint32_t limit) {
  static std::mutex mutex;
  static std::map<uint32_t, ovra::VpcChanContext*> contexts;
  std::lock_guard<std::mutex> lock(mutex);
  ovra::VpcChanContext*& ctx = contexts[limit];
  if (ctx == nullptr) {
    ovra_bench::QuietMachine();
    ctx = new ovra::VpcChanContext();
    ctx->SetChnQueueThreshold(limit);
  }
  return *ctx;
}

std::atomic<uint32_t> g_nextTaskId{1};

void BM_VpcTasks(benchmark::State& state) {
  ovra::VpcChanContext& ctx = ContextOf(static_cast<uint32_t>(state.range(0)));
  std::vector<uint8_t> payload(ovra::VpcChanContext::kResultPayloadBytes, 0x5A);
  uint32_t ids[kBurst];
  ovra::HistogramAddr body{};
  uint32_t retCode = 0;
  for (auto _ : state) {
    for (uint32_t& id : ids) {
      if (!ctx.WaitForSend(-1)) state.SkipWithError("no slot");
      id = g_nextTaskId.fetch_add(1, std::memory_order_relaxed);
      ctx.InsertTaskID(id);
      std::memcpy(payload.data(), &id, sizeof(id));
      (void)ctx.PushFrame(0, payload.data(), static_cast<uint32_t>(payload.size()));
    }
    for (uint32_t id : ids) {
      if (ctx.PopFrame(id, &retCode, &body, -1) != 0) state.SkipWithError("no result");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBurst);
}
BENCHMARK(BM_VpcTasks)->Arg(32)->Arg(350)->Threads(1)->Threads(8)->UseRealTime();

// A slot counter bounded by its limit.
struct Counter {
  std::mutex mutex;
  std::condition_variable cond;
  uint32_t used = 0;
  uint32_t limit = 0;
  void Take() {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [this] { return used + 1 <= limit; });
    ++used;
  }
  void GiveBack() {
    std::lock_guard<std::mutex> lock(mutex);
    --used;
    cond.notify_one();
  }
};

Counter& CounterOf(uint32_t limit) {
  static std::mutex mutex;
  static std::map<uint32_t, Counter*> counters;
  std::lock_guard<std::mutex> lock(mutex);
  Counter*& counter = counters[limit];
  if (counter == nullptr) {
    counter = new Counter();
    counter->limit = limit;
  }
  return *counter;
}

void BM_CondVarCounter(benchmark::State& state) {
  Counter& counter = CounterOf(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    for (uint32_t i = 0; i < kBurst; ++i) counter.Take();
    for (uint32_t i = 0; i < kBurst; ++i) counter.GiveBack();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBurst);
}
BENCHMARK(BM_CondVarCounter)->Arg(32)->Arg(350)->Threads(1)->Threads(8)->UseRealTime();

// Keeps each run's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const std::string measured = "BM_VpcTasks";
    const std::string baseline = "BM_CondVarCounter";
    for (const auto& entry : times_) {
      if (entry.first.compare(0, measured.size(), measured) != 0) continue;
      const std::string rest = entry.first.substr(measured.size());
      const auto base = times_.find(baseline + rest);
      if (base == times_.end() || base->second <= 0) continue;
      std::printf("baseline %s%s: %.3f us per task\n", baseline.c_str(), rest.c_str(), base->second / kBurst / 1000.0);
      std::printf("%s / counter = %.2f\n", entry.first.c_str(), entry.second / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
