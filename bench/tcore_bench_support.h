// Shared set-up of the scheduler's benchmarks: a quiet simulated machine and
// a set of workers on device 0 without the facade.
#pragma once

#include <cstdint>

#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_worker.h"
#include "managers/tcoresd_drv_manager.h"
#include "taven_sim/esched.h"
#include "taven_sim/sim.h"

namespace ovra_bench {

// Info, debug and warning lines off, no call recording, short worker waits
// (a stop joins after at most one of them).
inline void QuietScheduler() {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kWarn, false);
  taven_sim::SetLogCapacity(256);
  taven_sim::SetCallRecording(false);
  taven_sim::esched::SetWaitCapMs(2);
}

// Starts `workers` workers waiting on device 0's events; false when they
// could not be started. Each start is ended by StopWorkers.
inline bool StartWorkers(uint32_t workers) {
  QuietScheduler();
  TcoreSchedule::TcoreDrvManager& drv = TcoreSchedule::TcoreDrvManager::GetInstance();
  drv.deviceVec = {0};
  drv.deviceNum = 1;
  drv.tcoreNum = workers;
  (void)halEschedAttachDevice(0);
  TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  return TcoreSchedule::ThreadPool::Instance().CreateWorker() == 0;
}

// Clears the running flag and joins the workers.
inline void StopWorkers() {
  TcoreSchedule::TcoreEventManager::GetInstance().SetRunningFlag(false);
  TcoreSchedule::ThreadPool::Instance().WaitForStop();
}

}  // namespace ovra_bench
