// What the descriptor library's video samples share: the simulated engine
// (version 200 unless TAVEN_SIM_OVRA_VERSION names another, info and debug
// lines off) and the application's report loop; the line of a failed call
// is sample::Fail (sample_reports.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "sample_reports.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"

namespace sample {

inline void UseVideoEngine() {
  if (std::getenv("TAVEN_SIM_OVRA_VERSION") == nullptr) taven_sim::SetOvraVersionAnswer(200003);
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
}

// The application's report loop: a thread that runs the callbacks of the
// streams subscribed to its id until Stop or the destructor ends and joins
// it.
class ReportLoop {
 public:
  explicit ReportLoop(uint64_t id) : id_(id) {
    thread_ = std::thread([this] {
      while (!stop_.load()) (void)taven_sim::ProcessReports(id_, 50);
    });
  }
  ~ReportLoop() { Stop(); }
  ReportLoop(const ReportLoop&) = delete;
  ReportLoop& operator=(const ReportLoop&) = delete;
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::thread::id thread() const { return thread_.get_id(); }

 private:
  uint64_t id_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sample
