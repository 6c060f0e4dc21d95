// RouterChnlEntry: one channel entry of a router's device table (the decode
// and encode routers), with the payload type of its channel. An entry is
// free, creating (its create recorded it and the engine's create still
// runs) or created (the engine holds the channel). Each take of an entry is
// numbered (a claim), so that what one create or destroy does to the entry
// never lands on an entry a later create took.
//
// A destroy never frees what a create still owns:
// - A creating entry is not a created channel: every channel operation
//   meets it as a free one ("has not been created"), a destroy included,
//   which is refused and leaves it. Only the create that recorded it
//   completes it or frees it, and a failed create frees only its own claim,
//   never an entry a third thread recorded meanwhile.
// - An engine's "not created" answer to a destroy maps to success (the
//   number freed) only for an entry whose create completed: the destroy
//   reaches the engine only through a created entry, and frees only the
//   claim it routed through.
//
// Thread-safe: every state change and every locked read is made under the
// entry's own mutex, a leaf held only for the change; the payload type is
// also kept in an atomic for the unlocked looks that refuse most wrong
// calls first.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ovra {

class RouterChnlEntry {
 public:
  // The payload type of a free entry.
  static constexpr int32_t kFree = 2001;

  RouterChnlEntry() = default;
  RouterChnlEntry(const RouterChnlEntry&) = delete;
  RouterChnlEntry& operator=(const RouterChnlEntry&) = delete;

  // Unlocked look: whether the entry seems taken (creating or created).
  bool LooksTaken() const { return type_.load(std::memory_order_relaxed) != kFree; }

  // The payload type of a created channel and (when not null) the claim it
  // was taken under; kFree (claim 0) for a free or creating entry.
  int32_t Created(uint64_t* claim = nullptr) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool created = !creating_ && type_.load(std::memory_order_relaxed) != kFree;
    if (claim != nullptr) *claim = created ? claim_ : 0;
    return created ? type_.load(std::memory_order_relaxed) : kFree;
  }

  // Free -> taken with `type` (a payload type other than kFree): creating
  // when `creating`, else created at once. The claim's number into *claim
  // (when not null). False, nothing changed, when the entry is taken.
  bool Take(int32_t type, bool creating, uint64_t* claim) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type_.load(std::memory_order_relaxed) != kFree) return false;
    type_.store(type, std::memory_order_relaxed);
    creating_ = creating;
    claim_ = ++claims_;
    if (claim != nullptr) *claim = claim_;
    return true;
  }

  // Creating under `claim` -> created; false, nothing changed, otherwise.
  bool Complete(uint64_t claim) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!creating_ || claim_ != claim || type_.load(std::memory_order_relaxed) == kFree) return false;
    creating_ = false;
    return true;
  }

  // Taken under `claim` (creating or created) -> free, with the type it
  // held into *type (when not null); false, nothing changed, when the entry
  // is free or another claim's.
  bool Free(uint64_t claim, int32_t* type = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (claim_ != claim || type_.load(std::memory_order_relaxed) == kFree) return false;
    return FreeLocked(type);
  }

  // Created (whatever its claim) -> free, with its type into *type; false,
  // nothing changed, for a free or creating entry.
  bool FreeCreated(int32_t* type = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (creating_ || type_.load(std::memory_order_relaxed) == kFree) return false;
    return FreeLocked(type);
  }

 private:
  bool FreeLocked(int32_t* type) {
    if (type != nullptr) *type = type_.load(std::memory_order_relaxed);
    type_.store(kFree, std::memory_order_relaxed);
    creating_ = false;
    return true;
  }

  mutable std::mutex mutex_;
  std::atomic<int32_t> type_{kFree};
  bool creating_ = false;
  uint64_t claim_ = 0;   // the claim of the take now in force
  uint64_t claims_ = 0;  // takes so far
};

}  // namespace ovra
