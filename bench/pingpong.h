// The baseline of the round-trip benchmarks: a condition-variable ping-pong
// between thread pairs (the floor of a completion that crosses to another
// thread and back), and the latency helpers they share.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra_bench {

using Clock = std::chrono::steady_clock;

inline double Quantile(std::vector<double>& all, double q) {
  if (all.empty()) return 0.0;
  std::sort(all.begin(), all.end());
  return all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))];
}

inline double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One ping-pong partner: a flag and its condition variable.
struct Mailbox {
  static constexpr std::chrono::seconds kAnswerLimit{10};
  std::mutex mu;
  std::condition_variable cv;
  bool full = false;

  void Post() {
    std::lock_guard<std::mutex> lock(mu);
    full = true;
    cv.notify_one();
  }
  bool Take() {
    std::unique_lock<std::mutex> lock(mu);
    const bool ok = cv.wait_for(lock, kAnswerLimit, [&] { return full; });
    full = false;
    return ok;
  }
};

// Round-trip latencies in microseconds of `pairs` ping-pong pairs, `rounds`
// each.
inline std::vector<double> PingPong(int pairs, int rounds) {
  std::vector<std::unique_ptr<Mailbox>> pings;
  std::vector<std::unique_ptr<Mailbox>> pongs;
  for (int p = 0; p < pairs; ++p) {
    pings.push_back(std::make_unique<Mailbox>());
    pongs.push_back(std::make_unique<Mailbox>());
  }
  std::vector<std::vector<double>> latencies(pairs);
  std::vector<std::thread> threads;
  for (int p = 0; p < pairs; ++p) {
    // Each answerer answers exactly `rounds` pings and is joined below.
    threads.emplace_back([&, p] {
      for (int i = 0; i < rounds && pings[p]->Take(); ++i) pongs[p]->Post();
    });
    threads.emplace_back([&, p] {
      for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        pings[p]->Post();
        if (!pongs[p]->Take()) return;
        latencies[p].push_back(MicrosSince(start));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<double> all;
  for (const std::vector<double>& lane : latencies) all.insert(all.end(), lane.begin(), lane.end());
  return all;
}

}  // namespace ovra_bench
