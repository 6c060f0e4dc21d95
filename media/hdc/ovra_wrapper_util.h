// WrapperUtil: the wait of posters and output-queue getters on a device's
// host-device channel. It waits in slices of at most 100 ms and, after each
// slice that did not satisfy the predicate, gives up when the connection of
// the device that it waits under is no longer alive: a lost device, or one
// disconnected and connected again within the slice, is so noticed within
// one slice, and a wait without limit ends only by the predicate or the
// loss of its connection.
//
// Thread-safe: the caller holds `lock` on the mutex that guards what the
// predicate reads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ovra {

class WrapperUtil {
 public:
  // Slice of one wait, in milliseconds.
  static constexpr int32_t kWaitSliceMs = 100;

  // Time-out 0 tests the predicate once; a negative one waits without limit
  // (2,147,483,647 ms); a positive one waits up to that long. Answers the
  // predicate's last value; false also when the device was found dead
  // ("device not inited or lost, quit wait, devId: %d"). The wait belongs
  // to connection `generation` of the device (OvraDevHdc::Generation; 0 is
  // no connection).
  static bool CondWaitOnDevAlive(int32_t devId, std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                                 const std::function<bool()>& pred, int32_t timeoutMs, uint64_t generation);
};

}  // namespace ovra
