// The performance averages of an engine channel: sums of launch and fetch
// costs (microseconds) over at most 100000 samples, restarted from the
// sample that comes after. Not thread-safe: the owner holds its own mutex.
#pragma once

#include <cstdint>

namespace Ovra {

class PerfWindow {
 public:
  static constexpr uint64_t kWindow = 100000;

  // Adds one sample. True when the count is a multiple of `interval` (not
  // 0): the averages are then in `launchAvg` and `fetchAvg`.
  bool Add(uint64_t launchCost, uint64_t fetchCost, uint32_t interval, uint64_t& launchAvg, uint64_t& fetchAvg) {
    if (count_ < kWindow) {
      launchSum_ += launchCost;
      fetchSum_ += fetchCost;
      ++count_;
    } else {
      launchSum_ = launchCost;
      fetchSum_ = fetchCost;
      count_ = 1;
    }
    if (interval == 0 || count_ % interval != 0) return false;
    launchAvg = launchSum_ / count_;
    fetchAvg = fetchSum_ / count_;
    return true;
  }

 private:
  uint64_t launchSum_ = 0;
  uint64_t fetchSum_ = 0;
  uint64_t count_ = 0;
};

}  // namespace Ovra
