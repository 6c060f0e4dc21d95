// Entry points of the simulated machine used by the stand-in libraries only
// (not by tests). Thread-safe.
#pragma once

#include <string>

#include "taven_sim/sim.h"

namespace taven_sim {
namespace internal {

// Whether CheckLogLevel answers 1 for `level`.
bool LevelEnabled(int level);
// Stores one formatted log line (and echoes it to stderr when the configured
// echo level allows).
void CaptureLog(int level, int module, std::string text);
void CaptureReport(Report report);

}  // namespace internal

// Counts a call of `name` and applies an armed fault; true when the call must
// fail with *status. One static Hook per call site keeps this cheap.
#define TAVEN_SIM_ENTER(name, status_ptr)                                   \
  ([](int* taven_sim_status_) {                                             \
    static ::taven_sim::Hook& taven_sim_hook_ = ::taven_sim::GetHook(name); \
    return taven_sim_hook_.Enter(taven_sim_status_);                        \
  }(status_ptr))

}  // namespace taven_sim
