/*
 * Keeps one callback per stream type behind a shared pointer that is loaded and stored atomically,
 * so Notify calls its own snapshot even while RegisterNotify replaces the entry.
 */
#include "engine/WexaDevNotifyMgr.h"

#include <atomic>

namespace Ovra {

WexaDevNotifyMgr& WexaDevNotifyMgr::Instance() {
  static WexaDevNotifyMgr instance;
  return instance;
}

void WexaDevNotifyMgr::RegisterNotify(StreamType type, NotifyCallback notify) {
  if (type >= kStreamTypeCount) return;
  std::shared_ptr<const NotifyCallback> entry;
  // An empty function leaves the entry null, so registering one unregisters the type.
  if (notify) entry = std::make_shared<const NotifyCallback>(std::move(notify));
  std::atomic_store(&notifies_[type], std::move(entry));
}

bool WexaDevNotifyMgr::Notify(StreamType type, uint64_t uid, CQ_RESULT* result) const {
  if (type >= kStreamTypeCount) return false;
  std::shared_ptr<const NotifyCallback> entry = std::atomic_load(&notifies_[type]);
  if (!entry) return false;
  (*entry)(uid, result);
  return true;
}

}  // namespace Ovra
