// The registry of last-word callbacks.
#include "base/tcoresd_lastword.h"

#include "base/tcore_log.h"

namespace TcoreSchedule {

TcoresdLastword& TcoresdLastword::GetInstance() {
  static TcoresdLastword instance;
  return instance;
}

void TcoresdLastword::RegLastwordCallback(const std::string& name, const std::function<void()>& callback,
                                          std::function<void()>& cancel) {
  if (!callback) {
    TCORE_EVENT("Reg lastword mark[%s], callback is null.", name.c_str());
    return;
  }
  uint64_t key = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys only grow, so the map's ascending order is the registration order. Entries are told
    // apart by key, so two callbacks registered under one name both stay.
    key = nextKey_++;
    entries_.emplace(key, std::make_pair(name, callback));
    TCORE_EVENT("Reg lastword mark[%s] key[%u].", name.c_str(), static_cast<uint32_t>(key));
  }
  // Captures the key by value, so it removes just this entry; a second run erases nothing but
  // still logs the line.
  cancel = [this, key, name]() {
    std::lock_guard<std::mutex> lock(mutex_);
    (void)entries_.erase(key);
    TCORE_EVENT("UnReg lastword mark[%s] key[%u].", name.c_str(), static_cast<uint32_t>(key));
  };
}

void TcoresdLastword::LastwordCallback() {
  // Held for the whole run, so a cancel from another thread waits here, and once it returns its
  // callback is neither running nor started later.
  std::lock_guard<std::mutex> lock(mutex_);
  TCORE_EVENT("Call lastword callback, count[%u].", static_cast<uint32_t>(entries_.size()));
  for (const auto& entry : entries_) {
    const std::string name = entry.second.first;
    const std::function<void()> callback = entry.second.second;
    TCORE_EVENT("callback[%u][%s].", static_cast<uint32_t>(entry.first), name.c_str());
    callback();
  }
}

}  // namespace TcoreSchedule
