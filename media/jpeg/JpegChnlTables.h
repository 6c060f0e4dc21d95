// The per-device channel tables of a JPEG processor: for each of 1124 device
// ids, once Init made them, 256 channel slots (a shared context pointer,
// empty while the channel does not exist), 256 task sequence counters and
// 256 channel mutexes.
//
// Thread-safety: tables are made once (Init, serialised by a leaf mutex) and
// never replaced; they and the slots are read and written with atomic
// shared-pointer operations, so the completion callback may read a slot
// without the channel mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "base/PlatformInfo.h"

namespace Ovra {

template <typename Ctx>
class JpegChnlTables {
 public:
  static constexpr int32_t kChnNum = 256;
  using CtxPtr = std::shared_ptr<Ctx>;

  static bool ValidChn(int32_t chn) { return chn >= 0 && chn < kChnNum; }

  // Makes the device's missing tables (counters, mutexes, slots): true;
  // false when memory ran out (the tables made before stay). The device id
  // must be valid.
  bool Init(int32_t devId) {
    std::lock_guard<std::mutex> lock(initMutex_);
    try {
      if (!std::atomic_load(&seq_[devId])) {
        auto table = std::make_shared<SeqTable>();
        for (std::atomic<uint32_t>& seq : table->seq) seq.store(0, std::memory_order_relaxed);
        std::atomic_store(&seq_[devId], std::move(table));
      }
      if (!std::atomic_load(&mutexes_[devId])) std::atomic_store(&mutexes_[devId], std::make_shared<MutexTable>());
      if (!std::atomic_load(&slots_[devId])) std::atomic_store(&slots_[devId], std::make_shared<SlotTable>());
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool Inited(int32_t devId) const {
    return ovra::IsValidDeviceId(devId) && std::atomic_load(&seq_[devId]) && std::atomic_load(&mutexes_[devId]) &&
           std::atomic_load(&slots_[devId]);
  }
  // The channel's mutex; null without tables or for a channel out of range.
  std::mutex* MutexOf(int32_t devId, int32_t chn) const {
    if (!ovra::IsValidDeviceId(devId) || !ValidChn(chn)) return nullptr;
    std::shared_ptr<MutexTable> table = std::atomic_load(&mutexes_[devId]);
    return table ? &table->mutex[chn] : nullptr;
  }
  CtxPtr Load(int32_t devId, int32_t chn) const {
    if (!ovra::IsValidDeviceId(devId) || !ValidChn(chn)) return nullptr;
    std::shared_ptr<SlotTable> table = std::atomic_load(&slots_[devId]);
    return table ? std::atomic_load(&table->slots[chn]) : nullptr;
  }
  void Store(int32_t devId, int32_t chn, CtxPtr ctx) {
    if (!ovra::IsValidDeviceId(devId) || !ValidChn(chn)) return;
    std::shared_ptr<SlotTable> table = std::atomic_load(&slots_[devId]);
    if (table) std::atomic_store(&table->slots[chn], std::move(ctx));
  }
  // The counter after increment (wraps), 0 without tables.
  uint32_t NextSeq(int32_t devId, int32_t chn) {
    if (!ovra::IsValidDeviceId(devId) || !ValidChn(chn)) return 0;
    std::shared_ptr<SeqTable> table = std::atomic_load(&seq_[devId]);
    return table ? table->seq[chn].fetch_add(1) + 1 : 0;
  }
  // Sets the channel's counter (the next NextSeq answers value + 1, 0 after
  // 0xFFFFFFFF); for tests of the numbering.
  void SeedSeq(int32_t devId, int32_t chn, uint32_t value) {
    if (!ovra::IsValidDeviceId(devId) || !ValidChn(chn)) return;
    std::shared_ptr<SeqTable> table = std::atomic_load(&seq_[devId]);
    if (table) table->seq[chn].store(value);
  }

 private:
  struct SlotTable {
    CtxPtr slots[kChnNum];
  };
  struct SeqTable {
    std::atomic<uint32_t> seq[kChnNum];
  };
  struct MutexTable {
    std::mutex mutex[kChnNum];
  };

  std::shared_ptr<SeqTable> seq_[ovra::kMaxDeviceCount];
  std::shared_ptr<SlotTable> slots_[ovra::kMaxDeviceCount];
  std::shared_ptr<MutexTable> mutexes_[ovra::kMaxDeviceCount];
  std::mutex initMutex_;  // a leaf
};

}  // namespace Ovra
