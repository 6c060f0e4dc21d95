// The user-space event poll: waits on several media channels at once, in the
// manner of an operating-system event poll but entirely in user space.
//
// An application registers channel descriptors (ovra_files.h) with an
// interest mask and a 64-bit user value; a wait returns one event for each
// registered channel that has results queued. Readiness is pushed: a channel
// that queues a result calls OvraChanFile::WakeupAll, which reaches each
// registration item (OvraEpItem) and through it PollCallback, which puts the
// item on the poll's ready list and wakes the sleeping waiters. A wait looks
// only at the items on the ready list, so idle registrations cost nothing.
//
// Ownership: the system API opens a poll's descriptor with a close callback
// that deletes the poll, and calls Control and Wait while it holds the poll
// file's reference; the poll therefore lives exactly as long as its file.
//
// Thread-safe. Lock order, outer first:
//   1. the process-wide detach lock (ReleaseFile, the destructor);
//   2. a poll's item-map lock (a whole control call, DetachFile);
//   3. either a file's attached-poll lock (a leaf), or a channel's waiter lock
//      (AddWait, RmWait, WakeupAll) followed by
//   4. a poll's ready lock, which comes before
//   5. the lock that a channel's Poll takes.
// OvraFileRepo::Close takes 1 to 4, so it is never called under 2 to 5.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "ovra_files.h"
#include "ovra_legacy_types.h"
#include "ovra_log.h"

namespace ovra {

// Interest-mask bit that selects edge-triggered reporting; with it clear a
// registration is level-triggered.
constexpr uint32_t kOvraEpollEdgeTriggered = 0x80000000u;

// Control operations (2 and 3 are swapped against the operating system's).
enum OvraEpollOp : int {
  OVRA_EPOLL_CTL_ADD = 1,
  OVRA_EPOLL_CTL_MOD = 2,
  OVRA_EPOLL_CTL_DEL = 3,
};

// One registration of one channel file in one poll. Created by Insert and
// deleted by Remove; the poll owns it. Its fields are guarded by the poll:
// the mask, value and ready-list links by the ready lock, the rest are fixed.
class OvraEpItem : public OvraWait {
 public:
  ~OvraEpItem() override = default;
  // Calls the owning poll's PollCallback with this item.
  void WakeupProc() override;

  uint32_t events = 0;            // interest mask
  uint64_t data = 0;              // user value
  OvraEventPoll* poll = nullptr;  // the owning poll
  bool onReadyList = false;
  OvraFile* file = nullptr;  // the registered channel's file
  // The channel behind the file, taken when the item was made: valid for the
  // item's whole life, since closing the channel's descriptor removes the
  // item before the channel may go.
  OvraChanFile* chan = nullptr;
  // Links of the poll's ready list (valid while onReadyList).
  OvraEpItem* readyPrev = nullptr;
  OvraEpItem* readyNext = nullptr;
};

class OvraEventPoll {
 public:
  // An empty poll; logs "OvraEventPoll construct".
  OvraEventPoll();
  // Logs "OvraEventPoll destruct" and removes every registration under the
  // detach lock. No control or wait call may be running.
  virtual ~OvraEventPoll();

  OvraEventPoll(const OvraEventPoll&) = delete;
  OvraEventPoll& operator=(const OvraEventPoll&) = delete;

  // op 1 adds the channel descriptor `fd` with the event's mask and value,
  // 2 replaces them, 3 removes the registration; `event` is read for ops 1
  // and 2 only. Returns 0 or a media code of the system module: 0xA0028005
  // for a descriptor without a file (or closed meanwhile) and for a modify or
  // delete of an unregistered channel, 0xA0028003 for a file that is not a
  // channel, 0xA0028004 for an add of a registered one, 0xA002800C when no
  // memory is left, 0xA0028006 for a null event with op 1 or 2. Any other op
  // does nothing and gives 0. A refused call changes nothing. Does not throw.
  uint32_t Control(int op, int fd, const koOVRA_EPOLL_EVENT_S* event);

  // Writes up to `maxEvents` events (readiness AND interest mask, user value)
  // and returns their number. `timeout` in ms: 0 reports what is ready now,
  // a positive one waits until an event is reported or the time has passed
  // (then 0), a negative one returns only with an event. A null array or a
  // maximum below 1 gives 0 at once.
  int Wait(koOVRA_EPOLL_EVENT_S* events, int maxEvents, int timeout);

  // Readiness callback, reached only through OvraEpItem::WakeupProc under
  // the channel's waiter lock.
  void PollCallback(OvraEpItem& item);

  // Drops this poll's registration of `file`, if any.
  void DetachFile(OvraFile* file);
  // Drops every registration of `file` in every poll. Called when a file is
  // closed and when it is destroyed.
  static void ReleaseFile(OvraFile* file);

 private:
  uint32_t ControlFile(int op, int fd, const koOVRA_EPOLL_EVENT_S* event, const log::CallSite& site);
  // Registers `file`; the refusal of a file closed meanwhile is written at
  // `site`, the control call's.
  uint32_t Insert(int fd, OvraFile* file, const koOVRA_EPOLL_EVENT_S& event, const log::CallSite& site);
  uint32_t Modify(OvraEpItem& item, const koOVRA_EPOLL_EVENT_S& event);
  uint32_t Remove(OvraEpItem* item);
  OvraEpItem* FindItem(OvraFile* file);
  // With the ready lock held.
  int OutputEvents(koOVRA_EPOLL_EVENT_S* events, int maxEvents);
  // Removes every registration (the destructor, under the detach lock).
  void Close();

  // Ready-list work, with the ready lock held.
  void AppendReady(OvraEpItem& item);
  void UnlinkReady(OvraEpItem& item);
  void SignalSleepers();

  // Lock 4 of the order: after a channel's waiter lock, before the lock a
  // channel's Poll takes. Guards the ready list, the items' masks, values and
  // ready flags, and the sleeper count.
  std::mutex readyLock_;
  std::condition_variable readyCond_;
  // Threads blocked on readyCond_; every one of them is woken by a signal.
  int sleepers_ = 0;
  OvraEpItem* readyHead_ = nullptr;
  OvraEpItem* readyTail_ = nullptr;
  // Lock 2 of the order: after the detach lock, before a file's attached-poll
  // lock and a channel's waiter lock. Held for a whole control call.
  std::mutex itemMapLock_;
  std::map<OvraFile*, OvraEpItem*> items_;
};

}  // namespace ovra
