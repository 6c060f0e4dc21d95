// Shared set-up of the benchmarks on the simulated machine.
#pragma once

#include "api/PlatformInfo.h"
#include "pingpong.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"

namespace ovra_bench {

// Info and debug lines off, small capture buffers, the platform record read.
inline void QuietMachine() {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogCapacity(1024);
  taven_sim::SetLaunchCapacity(16);
  static const int platform = ovra::PlatformInfo::Instance().InitPara();
  (void)platform;
}

}  // namespace ovra_bench
