// What a channel keeps beside its fixed task records for each launched
// task: the memory the task's entries name (command lists and the like, a
// `Held` value) and the time its launch call returned, filed under a key of
// the task (its uid or its record).
//
// A task's path: Book before the submission (a completion may come at once),
// End after the launch call returned (nothing once the fetch took the
// booking), Take at the fetch or the drain. A refused launch takes its
// booking back and frees the memory, or defers it behind the engine's event
// when the entries were queued (DeferredRelease.h).
//
// Owns nothing: `Held` values are handed back to the caller, who frees what
// they name. Thread-safe: one leaf mutex.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace Ovra {

template <typename Key, typename Held>
class LaunchBook {
 public:
  // Files `held` under `key`, replacing an earlier booking of the key.
  void Book(Key key, Held held) {
    std::lock_guard<std::mutex> lock(mutex_);
    bookings_[key] = Booking{std::move(held), 0};
  }
  // The launch call of `key` returned at `endUs`; nothing once it was taken.
  void End(Key key, uint64_t endUs) {
    EndIf(key, endUs, [](const Held&) { return true; });
  }
  // The same, only while the booking is still the caller's (`mine(held)`):
  // a key that a fetch took and a newer launch booked again keeps its own.
  template <typename Mine>
  void EndIf(Key key, uint64_t endUs, Mine mine) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = bookings_.find(key);
    if (it != bookings_.end() && mine(it->second.held)) it->second.launchEnd = endUs;
  }
  // Takes the booking of `key`: false (outputs untouched) when there is none;
  // `launchEnd` is 0 while the launch call had not returned.
  bool Take(Key key, Held& held, uint64_t& launchEnd) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = bookings_.find(key);
    if (it == bookings_.end()) return false;
    held = std::move(it->second.held);
    launchEnd = it->second.launchEnd;
    bookings_.erase(it);
    return true;
  }
  size_t Booked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bookings_.size();
  }

 private:
  struct Booking {
    Held held;
    uint64_t launchEnd;
  };

  mutable std::mutex mutex_;
  std::map<Key, Booking> bookings_;
};

}  // namespace Ovra
