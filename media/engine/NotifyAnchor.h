// The completion callback of a processor, registered with the engine's
// notification manager for one stream type through an anchor that outlives
// the processor: the callback keeps the anchor, and once the processor's
// destructor detached it (waiting for a callback in progress), late reports
// are dropped.
//
// Thread-safe: callbacks hold the anchor's lock shared, Detach exclusively.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "engine/StreamType.h"
#include "engine/WexaDevNotifyMgr.h"

namespace Ovra {

template <typename Owner>
class NotifyAnchor {
 public:
  // Replaces the callback of `type` by one that calls
  // owner->HandleCQNotify(uid, result) while the owner is attached.
  static std::shared_ptr<NotifyAnchor> Register(StreamType type, Owner* owner) {
    auto anchor = std::make_shared<NotifyAnchor>();
    anchor->owner_ = owner;
    WexaDevNotifyMgr::Instance().RegisterNotify(type, [anchor](uint64_t uid, CQ_RESULT* result) {
      std::shared_lock<std::shared_mutex> lock(anchor->mutex_);
      if (anchor->owner_ != nullptr) anchor->owner_->HandleCQNotify(uid, result);
    });
    return anchor;
  }
  // Waits for a callback in progress; later ones do nothing.
  void Detach() {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    owner_ = nullptr;
  }

 private:
  std::shared_mutex mutex_;
  Owner* owner_ = nullptr;
};

}  // namespace Ovra
