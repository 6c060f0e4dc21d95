// Pairs waits with events. A stream that must wait for an id (a notify id, a
// queue id, a model id) records itself with WaitEvent, with the run of its
// model it waits in; the Event for that id either reports the recorded
// stream and its run, so that the caller resumes it as a stream of that run,
// or is remembered so that the next wait passes at once. Six process-wide managers
// exist, one per kind of wait, each built by the first call of its accessor
// with the size that call passes (later sizes are ignored).
//
// Thread-safe: every operation holds the manager's mutex (a leaf lock) for
// its state changes. Out-of-range ids change nothing and are logged as
// warnings; callers initialise their outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace TcoreSchedule {

class EventWaitManager {
 public:
  static EventWaitManager& NotifyWaitManager(uint32_t size);
  static EventWaitManager& EndGraphWaitManager(uint32_t size);
  static EventWaitManager& PrepareMemWaitManager(uint32_t size);
  static EventWaitManager& QueueNotFullWaitManager(uint32_t size);
  static EventWaitManager& QueueNotEmptyWaitManager(uint32_t size);
  static EventWaitManager& AnyQueNotEmptyWaitManager(uint32_t size);

  EventWaitManager(std::string name, uint32_t size);

  // Marks `waitId` arrived. When a stream waits on it: `waiting` true,
  // `streamId` that stream, `run` (when given) the run it recorded, and the
  // waiter is cleared; else `waiting` false. The arrived mark stays until
  // the next WaitEvent or ResetEventState.
  void Event(size_t waitId, bool& waiting, uint32_t& streamId, uint32_t* run = nullptr);
  // Event, decided under the manager's mutex: `admit(context, waiter)` (the
  // waiting stream, -1 for none) is called there first, and when it answers
  // false nothing changes (no arrived mark, no waiter taken, `waiting`
  // false). It reads what holds while the record is there, such as the load
  // a model slot holds (a release clears its load's records before a later
  // load can commit), and takes no lock of the scheduler's: the ones in use
  // read atomics and may write a log line, whose logger lock takes no
  // scheduler lock after it, so no cycle forms.
  using Admit = bool (*)(void* context, int32_t waiter);
  void Event(size_t waitId, bool& waiting, uint32_t& streamId, Admit admit, void* context, uint32_t* run = nullptr);
  // The same with a callable `admit(waiter)`.
  template <typename F>
  void EventIf(size_t waitId, bool& waiting, uint32_t& streamId, F& admit, uint32_t* run = nullptr) {
    const Admit call = [](void* f, int32_t waiter) -> bool { return (*static_cast<F*>(f))(waiter); };
    Event(waitId, waiting, streamId, call, const_cast<void*>(static_cast<const void*>(&admit)), run);
  }
  // An arrived `waitId` is consumed (`mustWait` false); otherwise `streamId`
  // becomes its waiter, recorded with `run` (0: none named), replacing any
  // earlier one (`mustWait` true).
  void WaitEvent(size_t waitId, uint32_t streamId, bool& mustWait, uint32_t run = 0);
  void ResetEventState(size_t waitId);
  // Clears the arrived mark and the waiter of every id in order; an id at or
  // past the size stops there with 21001. More ids than entries: nothing
  // cleared, 0.
  uint32_t ClearBatch(const std::set<size_t>& waitIds);
  // Clears the waiter of `waitId` when it is `streamId`; the arrived mark
  // and any other waiter stay. An id out of range changes nothing.
  void ClearWaiter(size_t waitId, uint32_t streamId);
  // True (with a warning) when `waitId` is past the arrived marks (with
  // `checkArrived`) or past the waiters (with `checkWaiters`).
  bool CheckEvent(bool checkArrived, bool checkWaiters, size_t waitId) const;

  const std::string& Name() const { return name_; }
  uint32_t Size() const { return size_; }

 private:
  const std::string name_;
  const uint32_t size_;
  std::mutex mutex_;
  std::vector<bool> eventState_;     // guarded by mutex_
  std::vector<int32_t> waitStream_;  // guarded by mutex_; -1 = none
  std::vector<uint32_t> waitRun_;    // guarded by mutex_; the waiter's run
};

}  // namespace TcoreSchedule
