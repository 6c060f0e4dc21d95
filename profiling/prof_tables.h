// The three tables both plugins keep (graph-model index to device id, module
// id to handler, device-state key to open flag) and the records built from
// them for outside code.
//
// Thread-safe: each table has its own mutex, held while the map is read or
// changed. Walks that call outside code copy the entries under the mutex and
// call with the copy, so that a registration made meanwhile on another thread
// cannot corrupt the walk. The mutex is recursive: outside code that the last
// round of a replay calls under it (DeliverThenPublish) may register again
// without waiting for itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "tprobe_core.h"

namespace ProfAPI {

template <typename Key, typename Value>
class LockedMap {
 public:
  using Map = std::map<Key, Value>;
  using Entries = std::vector<std::pair<Key, Value>>;

  // Rounds of a replay that hand entries on without the mutex; a table that
  // still changes after them is handed on under it.
  static constexpr int kRoundsWithoutMutex = 8;

  LockedMap() = default;
  LockedMap(const LockedMap&) = delete;
  LockedMap& operator=(const LockedMap&) = delete;

  // Runs fn(map) under the mutex and returns its result. fn must not call
  // outside code.
  template <typename Fn>
  auto Locked(Fn&& fn) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return fn(map_);
  }

  // Inserts unless the key is present: the first value of a key wins.
  void InsertFirst(Key key, Value value) {
    Locked([&](Map& map) { map.emplace(key, value); });
  }
  // Sets the key's value: the last value wins.
  void Set(Key key, Value value) {
    Locked([&](Map& map) { map[key] = value; });
  }
  void Erase(Key key) {
    Locked([&](Map& map) { map.erase(key); });
  }
  // Copies the key's value into *value; false when the key is absent.
  bool Find(Key key, Value* value) {
    return Locked([&](Map& map) {
      auto it = map.find(key);
      if (it == map.end()) return false;
      *value = it->second;
      return true;
    });
  }
  // Hands the entries to outside code, in increasing key order, then runs
  // publish() under the mutex once the map holds nothing that was not handed
  // on. Until publish() has run, callers keep changing the map (publish() is
  // what sends them to outside code directly), and what they change meanwhile
  // goes out in a further round: deliver(key, value) for an entry that is new
  // or has a new value, withdraw(key, value) first for the earlier value of a
  // key that was erased or changed. So no older entry reaches outside code
  // after a newer one. `delivered` is what outside code holds already.
  //
  // The first kRoundsWithoutMutex rounds call outside code without the mutex.
  // A map that still changes after them (another thread that keeps setting
  // and erasing) gets one last round under the mutex, which publishes: other
  // callers wait for that round, then go to outside code directly. What the
  // outside code itself changes in the map from inside that last round is kept
  // in the map but not handed on. An exception of deliver or withdraw leaves
  // with nothing published.
  template <typename Deliver, typename Withdraw, typename Publish>
  void DeliverThenPublish(Deliver&& deliver, Withdraw&& withdraw, Publish&& publish, Map delivered = {}) {
    for (int round = 1;; ++round) {
      std::unique_lock<std::recursive_mutex> lock(mutex_);
      Entries withdrawn;
      Entries changed;
      for (const auto& [key, value] : delivered) {
        auto it = map_.find(key);
        if (it == map_.end() || !(it->second == value)) withdrawn.emplace_back(key, value);
      }
      for (const auto& [key, value] : map_) {
        auto it = delivered.find(key);
        if (it == delivered.end() || !(it->second == value)) changed.emplace_back(key, value);
      }
      const bool last = round > kRoundsWithoutMutex;
      if (withdrawn.empty() && changed.empty()) {
        publish();
        return;
      }
      delivered = map_;
      if (!last) lock.unlock();
      for (const auto& [key, value] : withdrawn) withdraw(key, value);
      for (const auto& [key, value] : changed) deliver(key, value);
      if (last) {
        publish();
        return;
      }
    }
  }

  // A copy of every entry in increasing key order.
  static Entries Copy(const Map& map) { return Entries(map.begin(), map.end()); }
  Entries Snapshot() {
    return Locked([](Map& map) { return Copy(map); });
  }

 private:
  // Held for one map operation, and for the last round of a replay, which
  // calls outside code under it (that code may take this mutex again).
  std::recursive_mutex mutex_;
  Map map_;
};

using GxModelTable = LockedMap<uint32_t, uint32_t>;
using HandlerTable = LockedMap<uint32_t, TprobeModuleHandler>;
using DeviceStateTable = LockedMap<uint64_t, bool>;

// The module whose handler receives step information.
constexpr uint32_t kStepInfoModule = 45;
constexpr uint32_t kStepInfoType = 3;

// Key of a device's cached open flag: device id in the high word.
constexpr uint64_t DeviceStateKey(uint32_t chipId, uint32_t deviceId) {
  return (static_cast<uint64_t>(deviceId) << 32) | chipId;
}

// One replayed call of outside code: nothing when fn is null; its result and
// any exception it lets out are dropped.
template <typename Fn, typename... Args>
void Replay(Fn fn, Args... args) noexcept {
  if (fn == nullptr) return;
  try {
    fn(args...);
  } catch (...) {
  }
}

TprobeDeviceState DeviceStateRecord(uint32_t chipId, uint32_t deviceId, bool isOpen);
TprobeDeviceState DeviceStateRecord(uint64_t key, bool isOpen);

// Hands a step-info record to the handler of module 45 found in `handlers`
// and returns its result; -1 when there is none.
int32_t CallStepInfoHandler(HandlerTable& handlers, uint64_t indexId, uint16_t tagId, void* stream);

}  // namespace ProfAPI
