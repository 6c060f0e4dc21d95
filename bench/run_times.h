// Shared parts of the benchmark programs that print ratios after the table.
//
// The console reporter of the benchmark programs that print ratios after the
// table: it keeps the adjusted real time per iteration (in the run's time
// unit) of every run by its full name ("BM_Name/arg"). Not thread-safe: the
// benchmark library calls it from the main thread.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "taven_sim/sim.h"

namespace ovra_bench {

// Info and debug lines off, a small capture and no call recording, as a
// production log level would be.
inline void QuietCaptures() {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogCapacity(1024);
  taven_sim::SetCallRecording(false);
}

class RunTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of a run; 0 when it did not run.
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace ovra_bench
