// A model's pool of driver message buffers: one fixed-block driver pool and
// the set of buffers handed out through this object and not yet freed
// through it, so that releasing the model gives all of them back.
//
// Thread-safe for Allocate and Free from many workers (the set has its own
// mutex; driver calls are made outside it, and a buffer leaves the set before
// the driver may hand its block out again). Init, UnInit and FreeAll belong
// to the model's load and release, which run while no kernel uses the pool.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

#include "taven/hal_esched.h"

namespace TcoreSchedule {

class MBufferPool {
 public:
  // Creates the driver pool: 0 or the driver's code (logged).
  int32_t Init(uint32_t blockNum, uint32_t blockSize);
  // Deletes the driver pool; buffers still out are not freed.
  void UnInit();
  // One buffer into *out, owned by the caller until Free: 0, -1 without a
  // pool, or the driver's code.
  int32_t Allocate(Mbuf** out);
  // Gives a buffer back to the driver: 0 or the driver's code (the buffer then
  // stays recorded).
  int32_t Free(Mbuf* mbuf);
  // Free for a buffer this pool handed out; `recorded` false, and nothing
  // done (0), for one it did not.
  int32_t FreeHandedOut(Mbuf* mbuf, bool& recorded);
  // Frees every recorded buffer in address order; stops at the first driver
  // error and returns it.
  int32_t FreeAll();

  bool Initialised() const;
  size_t HandedOut() const;

 private:
  BuffPool* pool_ = nullptr;
  std::set<Mbuf*> handedOut_;  // guarded by mutex_
  mutable std::mutex mutex_;
};

}  // namespace TcoreSchedule
