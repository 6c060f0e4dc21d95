// Cost of a task-scheduler kernel event: a "recordNotify" logic kernel whose
// notify nobody waits on, submitted to the driver until a worker has
// acknowledged it, with 1 and 8 workers of device 0:
//  - round trips one at a time (p50 and p99) against the condition-variable
//    ping-pong of pingpong.h with one pair;
//  - a burst of events, at most 64 unacknowledged (events per second until
//    the last acknowledgement), against ping-pongs of as many pairs as
//    workers making as many round trips in all.
// The program prints each ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "events/tcoresd_event_manager.h"
#include "pingpong.h"
#include "taven_sim/esched.h"
#include "taven_sim/sim.h"
#include "tcore_bench_support.h"

namespace {

using ovra_bench::Clock;

constexpr int kRounds = 2000;
constexpr uint64_t kBurst = 4000;
constexpr uint64_t kWindow = 64;
// Bounded waits: a handled event shows within one worker wait.
constexpr int kSpinLimit = 100000000;

const char kKernelName[] = "recordNotify";
const uint32_t kNotifyId = 5000;  // outside the notify manager: no waiter

// The kernel event's message: type 0, the kernel's name and its block.
std::vector<char> KernelMessage() {
  std::vector<char> msg(80, 0);
  const uint64_t name = reinterpret_cast<uintptr_t>(kKernelName);
  const uint64_t block = reinterpret_cast<uintptr_t>(&kNotifyId);
  std::memcpy(msg.data() + 24, &name, sizeof(name));
  std::memcpy(msg.data() + 40, &block, sizeof(block));
  return msg;
}

uint64_t Acks() { return taven_sim::CallCount("halEschedAckEvent"); }

bool WaitAcks(uint64_t target) {
  for (int spin = 0; Acks() < target; ++spin) {
    if (spin >= kSpinLimit) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Figures {
  std::vector<double> latencies;
  double burstPerSecond = 0.0;
};

// Starts `workers` workers, measures, and joins them.
Figures KernelEvents(uint32_t workers) {
  Figures out;
  if (!ovra_bench::StartWorkers(workers)) return out;
  std::vector<char> msg = KernelMessage();
  event_summary summary{};
  summary.event_id = TcoreSchedule::TCORE_EVENT_TS_TQSK;
  summary.msg = msg.data();
  summary.msg_len = static_cast<uint32_t>(msg.size());
  for (int i = 0; i < kRounds; ++i) {
    const uint64_t before = Acks();
    const Clock::time_point start = Clock::now();
    if (halEschedSubmitEvent(0, &summary) != 0 || !WaitAcks(before + 1)) break;
    out.latencies.push_back(ovra_bench::MicrosSince(start));
  }
  // The burst keeps at most kWindow events unacknowledged (the driver's
  // queue is bounded; a refused submission waits for the workers).
  const uint64_t before = Acks();
  const Clock::time_point begin = Clock::now();
  uint64_t sent = 0;
  for (int spin = 0; sent < kBurst && spin < kSpinLimit; ++spin) {
    if (sent - (Acks() - before) >= kWindow || halEschedSubmitEvent(0, &summary) != 0) {
      std::this_thread::yield();
      continue;
    }
    ++sent;
  }
  if (sent == kBurst && WaitAcks(before + sent)) {
    out.burstPerSecond = static_cast<double>(sent) / (ovra_bench::MicrosSince(begin) / 1e6);
  }
  ovra_bench::StopWorkers();
  return out;
}

void BM_KernelEventAcknowledged(benchmark::State& state) {
  const uint32_t workers = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    Figures ts = KernelEvents(workers);
    if (ts.latencies.size() != static_cast<size_t>(kRounds) || ts.burstPerSecond <= 0.0) {
      state.SkipWithError("events were not acknowledged");
      return;
    }
    std::vector<double> pingpong = ovra_bench::PingPong(1, kRounds);
    const ovra_bench::Round pairs = ovra_bench::TimedPingPong(static_cast<int>(workers), static_cast<int>(kBurst / workers));
    const double p50 = ovra_bench::Quantile(ts.latencies, 0.5);
    const double p99 = ovra_bench::Quantile(ts.latencies, 0.99);
    const double ppP50 = ovra_bench::Quantile(pingpong, 0.5);
    const double ppP99 = ovra_bench::Quantile(pingpong, 0.99);
    const double ppPerSecond = pairs.TasksPerSecond();
    state.counters["ack_p50_us"] = p50;
    state.counters["ack_p99_us"] = p99;
    state.counters["events_per_s"] = ts.burstPerSecond;
    state.counters["pingpong_p50_us"] = ppP50;
    state.counters["pingpong_p99_us"] = ppP99;
    state.counters["pingpong_per_s"] = ppPerSecond;
    std::printf("kernel event on %u workers: p50 %.1f us, p99 %.1f us, %.0f events/s; ping-pong p50 %.1f us, "
                "p99 %.1f us, %.0f round trips/s on %u pairs; ratio p50 %.2f, p99 %.2f, throughput %.2f\n",
                workers, p50, p99, ts.burstPerSecond, ppP50, ppP99, ppPerSecond, workers,
                ppP50 > 0 ? p50 / ppP50 : 0.0, ppP99 > 0 ? p99 / ppP99 : 0.0,
                ppPerSecond > 0 ? ts.burstPerSecond / ppPerSecond : 0.0);
  }
}
BENCHMARK(BM_KernelEventAcknowledged)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
