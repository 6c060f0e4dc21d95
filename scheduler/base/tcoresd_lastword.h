// The registry of last-word callbacks: components register a named callback
// and receive a function that removes it again; LastwordCallback runs every
// registered callback in registration order (at the end of the process, or
// whenever the outside calls it).
//
// Thread-safe: one mutex guards the map and the key counter. LastwordCallback
// holds it while the callbacks run, so a callback must not register or
// cancel (the mutex is not recursive).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/tcore_stub_export.h"

namespace TcoreSchedule {

class TcoresdLastword {
 public:
  static TcoresdLastword& GetInstance();

  // Registers `callback` under `name` and sets `cancel` to a function that
  // removes it (running it again changes nothing). An empty callback is
  // logged and leaves `cancel` as it was.
  void RegLastwordCallback(const std::string& name, const std::function<void()>& callback,
                           std::function<void()>& cancel);
  // Runs every registered callback, in registration order.
  TCORE_STUB_API void LastwordCallback();

 private:
  TcoresdLastword() = default;
  std::mutex mutex_;
  uint64_t nextKey_ = 0;                                                     // guarded by mutex_
  std::map<uint64_t, std::pair<std::string, std::function<void()>>> entries_;  // guarded by mutex_
};

}  // namespace TcoreSchedule
