// Cost of bringing the scheduler up and of one sub-event through a worker.
//  - An online start of the facade with 64 workers (run mode 1, whose stop
//    joins them; the stop is not timed) against 64 bare thread creations and
//    joins in the same run.
//  - A sub-event submitted straight to the driver until a worker's handler
//    returned (p50 and p99, 1 and 8 workers) against the condition-variable
//    ping-pong of pingpong.h.
// The program prints each ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_interface_process.h"
#include "events/tcoresd_worker.h"
#include "managers/tcoresd_drv_manager.h"
#include "pingpong.h"
#include "taven_sim/esched.h"
#include "taven_sim/sim.h"
#include "tcore_bench_support.h"

namespace {

using ovra_bench::Clock;
using TcoreSchedule::TcoreEventManager;

constexpr int kWorkers = 64;
constexpr int kRounds = 2000;

double g_startUs = 0.0;
double g_threadsUs = 0.0;

void BM_OnlineStart64Workers(benchmark::State& state) {
  ovra_bench::QuietScheduler();
  TcoreSchedule::TcoreScheduleInterface& facade = TcoreSchedule::TcoreScheduleInterface::GetInstance();
  double total = 0.0;
  for (auto _ : state) {
    TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
    const Clock::time_point begin = Clock::now();
    if (facade.InitTCOREScheduler({0}, 1, "", 0, 0, true, "") != 0) state.SkipWithError("start failed");
    const double us = ovra_bench::MicrosSince(begin);
    state.SetIterationTime(us / 1e6);
    total += us;
    state.PauseTiming();
    (void)facade.StopTCOREScheduler({0}, 1);
    state.ResumeTiming();
  }
  g_startUs = total / static_cast<double>(state.iterations());
  state.counters["workers"] = static_cast<double>(TcoreSchedule::TcoreDrvManager::GetInstance().GetTcoreNum());
}
BENCHMARK(BM_OnlineStart64Workers)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_Bare64ThreadsCreateJoin(benchmark::State& state) {
  double total = 0.0;
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < kWorkers; ++i) threads.emplace_back([] { benchmark::ClobberMemory(); });
    for (std::thread& thread : threads) thread.join();
    const double us = ovra_bench::MicrosSince(begin);
    state.SetIterationTime(us / 1e6);
    total += us;
  }
  g_threadsUs = total / static_cast<double>(state.iterations());
  if (g_threadsUs > 0.0) state.counters["start_over_threads"] = g_startUs / g_threadsUs;
}
BENCHMARK(BM_Bare64ThreadsCreateJoin)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

uint64_t ProcessedSubEvents() {
  uint64_t sum = 0;
  for (uint32_t row = 0; row < TcoreSchedule::kStatRows; ++row) {
    sum += TcoreEventManager::GetInstance().Processed(row, EVENT_TCORE_SUB);
  }
  return sum;
}

// Latencies of `rounds` sub-events, each submitted once the previous one was
// handled, on `workers` workers of device 0.
std::vector<double> SubEventRoundTrips(uint32_t workers, int rounds) {
  std::vector<double> out;
  if (!ovra_bench::StartWorkers(workers)) return out;
  const TcoreSchedule::TCORESubEventInfo info{0, 0, 0, 0};
  for (int i = 0; i < rounds; ++i) {
    event_summary summary = TcoreSchedule::MakeSubEventSummary(
        reinterpret_cast<const char*>(&info), sizeof(info), TcoreSchedule::TCORE_SUB_EVENT_UPDATE_PROF_MODE, 0);
    const uint64_t before = ProcessedSubEvents();
    const Clock::time_point start = Clock::now();
    if (halEschedSubmitEvent(0, &summary) != 0) break;
    // Bounded: a handled event shows within one worker wait.
    for (int spin = 0; ProcessedSubEvents() == before && spin < 100000000; ++spin) std::this_thread::yield();
    out.push_back(ovra_bench::MicrosSince(start));
  }
  ovra_bench::StopWorkers();
  return out;
}

void BM_SubEventToWorker(benchmark::State& state) {
  const uint32_t workers = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    std::vector<double> sub = SubEventRoundTrips(workers, kRounds);
    std::vector<double> pingpong = ovra_bench::PingPong(1, kRounds);
    const double subP50 = ovra_bench::Quantile(sub, 0.5);
    const double subP99 = ovra_bench::Quantile(sub, 0.99);
    const double ppP50 = ovra_bench::Quantile(pingpong, 0.5);
    const double ppP99 = ovra_bench::Quantile(pingpong, 0.99);
    state.counters["sub_p50_us"] = subP50;
    state.counters["sub_p99_us"] = subP99;
    state.counters["pingpong_p50_us"] = ppP50;
    state.counters["pingpong_p99_us"] = ppP99;
    std::printf("sub-event on %u workers: p50 %.1f us, p99 %.1f us; ping-pong p50 %.1f us, p99 %.1f us; "
                "ratio p50 %.2f, p99 %.2f\n",
                workers, subP50, subP99, ppP50, ppP99, ppP50 > 0 ? subP50 / ppP50 : 0.0,
                ppP99 > 0 ? subP99 / ppP99 : 0.0);
  }
}
BENCHMARK(BM_SubEventToWorker)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_threadsUs > 0.0) {
    std::printf("start with 64 workers: %.1f us; 64 bare threads created and joined: %.1f us; ratio %.2f\n",
                g_startUs, g_threadsUs, g_startUs / g_threadsUs);
  }
  benchmark::Shutdown();
  return 0;
}
