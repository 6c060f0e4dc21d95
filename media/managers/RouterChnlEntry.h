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
// - One destroy at a time reaches the engine for a claim (Destroy): a second
//   destroy of the same channel meanwhile meets the entry as free, so that
//   no destroy routed through an old claim can reach the engine once the
//   number was freed and a later create took it again. The channel
//   operations still reach a channel that is being destroyed.
//
// A create whose engine ends by an exception (host memory running out in
// it) frees its own claim on the way out (RunCreate), so that the number is
// not left creating for good; the exception goes on.
//
// Thread-safe: every state change and every locked read is made under the
// entry's own mutex, a leaf held only for the change; the payload type is
// also kept in an atomic for the unlocked looks that refuse most wrong
// calls first.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/OnUnwind.h"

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

  // Runs `engine()`, the engine's create of the channel taken under
  // `claim`, and answers what it answers; when it ends by an exception, the
  // claim is freed (no line is written while the exception unwinds) and the
  // exception goes on. Completing or freeing the claim on an answer is the
  // caller's.
  template <typename Engine>
  int32_t RunCreate(uint64_t claim, Engine&& engine) {
    const OnUnwind freeClaim([this, claim]() noexcept { (void)Free(claim); });
    return engine();
  }

  // Created (whatever its claim) -> free, with its type into *type; false,
  // nothing changed, for a free or creating entry.
  bool FreeCreated(int32_t* type = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (creating_ || type_.load(std::memory_order_relaxed) == kFree) return false;
    return FreeLocked(type);
  }

  // The engine's destroy of the channel created under `claim`: `destroy()`
  // runs while the entry is held for it, and its answer comes back; after
  // an answer other than 0 the entry is created again, after 0 it is freed
  // in the same step, with the type it held into *type (when not null), so
  // that nothing the caller does afterwards can leave it held. When the
  // entry is not created under `claim`, or another destroy holds it,
  // `refuse()` answers instead and `destroy` does not run. No lock is held
  // while either runs; an exception out of `destroy` leaves the entry
  // created.
  template <typename Destroy, typename Refuse>
  int32_t Destroy(uint64_t claim, Destroy&& destroy, Refuse&& refuse, int32_t* type = nullptr) {
    if (!Hold(claim)) return refuse();
    int32_t ret = 0;
    try {
      ret = destroy();
    } catch (...) {
      Release(claim);
      throw;
    }
    if (ret != 0) {
      Release(claim);
    } else {
      (void)Free(claim, type);
    }
    return ret;
  }

 private:
  bool Hold(uint64_t claim) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (creating_ || destroying_ || claim_ != claim || type_.load(std::memory_order_relaxed) == kFree) return false;
    destroying_ = true;
    return true;
  }
  void Release(uint64_t claim) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (claim_ == claim) destroying_ = false;
  }
  bool FreeLocked(int32_t* type) {
    if (type != nullptr) *type = type_.load(std::memory_order_relaxed);
    type_.store(kFree, std::memory_order_relaxed);
    creating_ = false;
    destroying_ = false;
    return true;
  }

  mutable std::mutex mutex_;
  std::atomic<int32_t> type_{kFree};
  bool creating_ = false;
  bool destroying_ = false;  // a destroy of the claim in force is in its engine
  uint64_t claim_ = 0;   // the claim of the take now in force
  uint64_t claims_ = 0;  // takes so far
};

}  // namespace ovra
