// A thread-mode start of the scheduler for a whole test executable: the
// custom-kernel cache under a fresh directory, the driver's waits capped at
// 20 ms so that the workers' loops turn quickly, and the exported start.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "taven_sim/esched.h"
#include "tcore_scheduler.h"

namespace tcore_test {

// The start's result; `cacheBase` receives the cache directory (removed by
// the caller once the cache is gone).
inline int32_t StartInThreadMode(int32_t hostPid, std::string& cacheBase) {
  char dir[] = "/tmp/tcore_cache_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    ADD_FAILURE() << "no cache directory";
    return -1;
  }
  cacheBase = dir;
  setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", dir, 1);
  unsetenv("TCORE_APP_LOG_SWITCH");
  taven_sim::esched::Reset();
  taven_sim::esched::SetWaitCapMs(20);
  return InitTCOREScheduler(0, hostPid, 0);
}

}  // namespace tcore_test
