// Allocates message buffers from the driver and keeps, per model id (0 to
// 1023), the list of buffers the model holds ("guarded"), so that releasing
// the model frees them all. The driver's zone table comes from the
// memory-zone file at start-up and is handed to the driver before every
// allocation.
//
// Thread-safe: each model's list has its own mutex, held by guard, un-guard
// and free (two streams of one model may guard from two workers at once).
// InitBufManager runs once at start-up before any allocation.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "base/tcore_log.h"
#include "taven/hal_esched.h"

namespace TcoreSchedule {

class BufManager {
 public:
  static constexpr uint32_t kMaxModelNum = 1024;

  static BufManager& GetInstance();

  // Reads the zone table from the memory-zone file of host process
  // `hostProcName`; on failure it stays zero.
  void InitBufManager(const std::string& hostProcName);
  // A new buffer of `size` data bytes (data length set), owned by the caller;
  // null on a driver failure (logged).
  Mbuf* MallocBuf(uint32_t size);
  // Appends the buffer to the model's list: 21001 for null, 21008 for a model
  // id of 1024 or more, else 0.
  uint32_t GuardBuf(Mbuf* mbuf, uint32_t modelId);
  // Removes the first entry of the handle from the model's list (none: 0);
  // the buffer is not freed. 21001 for null, 21008 for a bad model id.
  uint32_t UnGuardBuf(uint32_t modelId, Mbuf* mbuf);
  // Removes the first entry of the handle from the model's list and frees
  // the buffer with the driver (a driver failure logged): 0; 21001 for null
  // or a buffer the model does not hold (nothing freed), 21008 for a bad
  // model id.
  uint32_t FreeGuarded(uint32_t modelId, Mbuf* mbuf);
  // MallocBuf then GuardBuf; null (nothing left allocated) on failure.
  Mbuf* MallocAndGuardBuf(uint32_t size, uint32_t modelId);
  // Allocates sizes[index] into `current` and appends it to the chain of
  // `head` (the first buffer becomes the head and is guarded). On failure
  // `current` is null and the step's buffer freed: 21003 or 21008.
  uint32_t MallocAndAppend(const uint32_t* sizes, uint32_t index, uint32_t modelId, Mbuf*& current, Mbuf*& head);
  // `count` buffers into out[0..count), guarded (with `chain`: one chain whose
  // head alone is guarded). Buffers made before a failure stay guarded.
  uint32_t MallocAndGuardBufList(const uint32_t* sizes, uint32_t count, uint32_t modelId, bool chain, Mbuf** out);
  // Frees every buffer of the model's list with the driver and empties it.
  void FreeBuf(uint32_t modelId);
  void FreeAllBuf();

  const BuffCfg& BuffConfig() const { return buffConfig_; }

 private:
  BufManager();

  struct GuardList {
    std::mutex mutex;
    std::list<Mbuf*> bufs;  // guarded by mutex, insertion order
  };

  // Frees a buffer that is not (or no longer) guarded; a driver failure is
  // logged under the caller's `site`.
  static void FreeUnguarded(Mbuf* mbuf, const log::LogSite& site);

  std::unique_ptr<GuardList[]> lists_;
  BuffCfg buffConfig_{};
};

}  // namespace TcoreSchedule
