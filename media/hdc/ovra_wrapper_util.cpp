/*
 * Blocks a caller on its condition variable in short slices and asks the transport between them
 * whether the caller's connection still lives.
 */
#include "hdc/ovra_wrapper_util.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/ovra_log.h"
#include "hdc/ovra_dev_hdc.h"

namespace ovra {

bool WrapperUtil::CondWaitOnDevAlive(int32_t devId, std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                                     const std::function<bool()>& pred, int32_t timeoutMs, uint64_t generation) {
  if (timeoutMs == 0) return pred();
  int64_t remaining = timeoutMs < 0 ? std::numeric_limits<int32_t>::max() : timeoutMs;
  for (;;) {
    const int64_t slice = std::min<int64_t>(remaining, kWaitSliceMs);
    if (cond.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(slice), pred)) {
      return true;
    }
    if (!OvraDevHdc::GetHdcDevice()->IsAlive(devId, generation)) {
      OVRA_LOGE("device not inited or lost, quit wait, devId: %d", devId);
      return false;
    }
    // A false wait_until means the full slice passed, spurious wakeups included, so the slice is
    // charged whole: a time-out of 250 waits 100, 100 and 50.
    remaining -= slice;
    if (remaining <= 0) return false;
  }
}

}  // namespace ovra
