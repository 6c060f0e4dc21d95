// Media descriptors: the library's own descriptor numbers for the objects an
// application can wait on (event polls and pollable channels).
//
// A descriptor is an index into the process-wide table OvraFileRepo; it is no
// operating-system descriptor and means nothing to the kernel. Each open slot
// holds an OvraFile that records the kind of object behind the descriptor, a
// plain pointer to that object (its owner, not owned) and a close callback
// that runs once, when the last reference to the file goes.
//
// A pollable channel derives from OvraChanFile: the base keeps the waiters
// (OvraWait) that event polls registered on the channel and wakes them after
// each result the channel queues.
//
// Thread-safe: every operation of the table, of a file and of a channel file
// may be called from any thread. Locks of this unit, in the order of the
// event poll's lock chain (ovra_epoll.h holds the whole chain):
//   - the table mutex: a leaf of its own, held only for slot work;
//   - a file's attached-poll lock: a leaf, taken under a poll's item-map lock;
//   - a channel's waiter lock: taken under a poll's item-map lock (or by the
//     channel itself in WakeupAll), before a poll's ready lock, which in turn
//     comes before the lock that the channel's own Poll takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace ovra {

class OvraEventPoll;

// Kind of the object behind a descriptor.
enum OVRA_FILE_TYPE : uint32_t {
  OVRA_FILE_TYPE_EPOLL = 0x1000,  // an OvraEventPoll
  OVRA_FILE_TYPE_CHAN = 0x1001,   // an OvraChanFile
};

// Readiness bit that channels report from Poll: results are queued, a get
// call on the channel would find one without waiting.
constexpr uint32_t kOvraPollIn = 0x1u;

// One descriptor target. Held by shared reference: the table keeps one,
// callers of GetFile keep further ones for as long as they use the file.
class OvraFile {
 public:
  using CloseCallback = std::function<void()>;

  // Copies the callback; logs "OvraFile construct type: %u".
  OvraFile(void* owner, const CloseCallback& closeCallback, OVRA_FILE_TYPE type);
  // Logs "OvraFile destruct", drops every event-poll registration of the file
  // (OvraEventPoll::ReleaseFile), runs the close callback and forgets the
  // owner. Never throws: an exception of those steps (an empty callback
  // included) is swallowed.
  virtual ~OvraFile();

  OvraFile(const OvraFile&) = delete;
  OvraFile& operator=(const OvraFile&) = delete;

  OVRA_FILE_TYPE Type() const { return type_; }
  // The object behind the descriptor: an OvraEventPoll for
  // OVRA_FILE_TYPE_EPOLL, an OvraChanFile for OVRA_FILE_TYPE_CHAN. Null once
  // the descriptor has been closed: a channel may be destroyed as soon as it
  // has closed its descriptor, while a GetFile holder still keeps the file.
  void* Owner() const { return closed_.load() ? nullptr : owner_; }
  bool IsClosed() const { return closed_.load(); }

  // Records that `poll` holds a registration of this file. Called only by
  // the event poll under its item-map lock; may throw std::bad_alloc.
  void AttachEpoll(OvraEventPoll* poll);
  // Removes every record of `poll`. Called only by the event poll.
  void DetachEpoll(OvraEventPoll* poll);
  // The first poll that holds a registration of this file, or null.
  OvraEventPoll* FirstAttachedEpoll();

 private:
  friend class OvraFileRepo;
  // Set by OvraFileRepo::Close before it detaches the file from every poll.
  void MarkClosed() { closed_.store(true); }

  const OVRA_FILE_TYPE type_;
  void* owner_;
  const CloseCallback closeCallback_;
  std::atomic<bool> closed_{false};
  // Lock 3 of the event poll's order (ovra_epoll.h), after a poll's item-map
  // lock; a leaf: nothing else is taken while it is held.
  std::mutex attachLock_;
  std::list<OvraEventPoll*> attachedPolls_;
};

// Abstract waiter registered on a channel file; the event poll's
// registration item is its one implementation.
class OvraWait {
 public:
  virtual ~OvraWait() = default;
  // Called under the channel's waiter lock after the channel queued a result.
  virtual void WakeupProc() = 0;
};

// Base of every pollable channel.
//
// What a derived channel must do:
//   1. Implement Poll: read its own queue under its own lock and return the
//      readiness mask (kOvraPollIn while results are queued). Poll must not
//      call into an event poll or into the waiter list, and must not throw.
//   2. Call WakeupAll after each result it queues, after releasing the lock
//      that Poll takes (a poll calls Poll under its ready lock, and WakeupAll
//      leads into that lock).
//   3. Open its descriptor lazily, once, with OvraFileRepo::Open(this, ...,
//      OVRA_FILE_TYPE_CHAN) (the typed overload takes the OvraChanFile base
//      address, whatever the channel's base order), keep the number under its
//      own lock and hand the same number out on later requests.
//   4. Close its descriptor with OvraFileRepo::Close before it is destroyed,
//      without holding the lock that Poll takes: Close detaches every
//      registration synchronously (it takes a poll's item-map lock, the
//      channel's waiter lock and a poll's ready lock). After Close returns no
//      event poll reaches the channel any more.
class OvraChanFile {
 public:
  OvraChanFile() = default;
  // Frees the list nodes, never the waiters.
  virtual ~OvraChanFile() = default;

  OvraChanFile(const OvraChanFile&) = delete;
  OvraChanFile& operator=(const OvraChanFile&) = delete;

  // Current readiness mask of the channel.
  virtual uint32_t Poll() = 0;

  // Appends a waiter; may throw std::bad_alloc (nothing is changed then).
  void AddWait(OvraWait* wait);
  // Removes every entry equal to `wait`; an unknown waiter is ignored. When
  // it returns, no wake-up of `wait` is in progress any more.
  void RmWait(OvraWait* wait);
  // Calls WakeupProc of every waiter in registration order, holding the
  // waiter lock for the whole walk, so that no waiter is removed (RmWait
  // blocks) while it is being woken.
  void WakeupAll();

 private:
  // Lock 3 of the event poll's order (ovra_epoll.h): after a poll's item-map
  // lock, before a poll's ready lock (WakeupProc takes it).
  std::mutex waitLock_;
  std::list<OvraWait*> waits_;
};

// The process-wide descriptor table.
class OvraFileRepo {
 public:
  // The table, created on first use (the library's load-time initialiser
  // makes that first use) and destroyed at unload, releasing every open file.
  static OvraFileRepo& Instance();

  // Tests may build a table of their own; the library uses Instance().
  OvraFileRepo() = default;
  ~OvraFileRepo() = default;
  OvraFileRepo(const OvraFileRepo&) = delete;
  OvraFileRepo& operator=(const OvraFileRepo&) = delete;

  // Creates a file for `owner` and enters it in the lowest free slot below
  // the soft open-file limit of the process; returns that slot's index.
  // A null owner gives -1 without a log line. At the limit, or when the file
  // cannot be created, logs "open too much files, limit: %u" and gives -1;
  // on any failure nothing is changed, the callback is never run and the
  // owner stays the caller's.
  int Open(void* owner, OvraFile::CloseCallback closeCallback, OVRA_FILE_TYPE type);
  // The same for a channel: the owner recorded is the OvraChanFile base
  // address, which the event poll reads back.
  int Open(OvraChanFile* owner, OvraFile::CloseCallback closeCallback, OVRA_FILE_TYPE type);

  // Frees the slot: marks the file closed, detaches it from every event poll
  // and drops the table's reference (the file's destructor runs now, or when
  // the last GetFile holder lets go). False for a negative, out-of-range or
  // free descriptor. Must not be called under a lock that a channel's Poll
  // takes, nor under any lock of an event poll.
  bool Close(int fd);

  // A reference to the file in slot `fd`; empty for a negative, out-of-range
  // or free descriptor.
  std::shared_ptr<OvraFile> GetFile(int fd);

 private:
  // Outside the event poll's order: a leaf, held only for the slot work; a
  // file's destructor and the detaching of Close never run under it.
  std::mutex mutex_;
  std::vector<std::shared_ptr<OvraFile>> files_;
};

}  // namespace ovra
