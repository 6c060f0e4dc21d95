// Memory that work queued on a stream still reads, released once that work
// has run, without keeping or synchronising the stream: after queuing the
// work the owner calls Defer, which records an event of the library's own
// on the stream and keeps (event, memory) in the list. ReleaseCompleted
// frees every entry whose event completed, without waiting (call it at the
// next launch); TakeAll and WaitAndRelease wait for the rest, outside the
// owner's locks (call them when the owner goes away).
//
// Used for the command-list memory of caller-stream launches; fit for any
// buffer a queued entry names (page-locked tables, command lists of the JPEG
// processors). Memory that many launches share (the workspaces of a JPEG
// decode channel) is kept through a shared owner instead: each launch defers
// one reference to it (DeferOwner), the owner of the memory drops its own
// when it replaces or retires it, and the memory goes with the last
// reference, so once every launch queued with it has run.
//
// Memory whose event could not be made, recorded, queried or waited for is
// never freed: the device may still read it. It stays allocated (logged with
// "deferred release: keep memory %p, its event failed", for a shared owner
// "deferred release: keep the shared memory of %p, its event failed" with the
// owner's host record); a shared owner of such an entry is kept for the rest
// of the process. So is an entry that finds no room in the list: it is not
// waited for where it is deferred, which may be under a channel's mutex
// ("... no room to wait for its event").
//
// Thread-safe: every operation may be called from any thread. The list's
// mutex is a leaf; no runtime wait and no free runs under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Ovra {

class DeferredRelease {
 public:
  // How an entry's memory is freed once its event completed: a runtime free
  // such as Runtime::FreeReadOnlyMem, FreeHostMem or FreeDevMem.
  using FreeFn = int32_t (*)(void*&);
  struct Entry {
    void* event = nullptr;
    void* memory = nullptr;
    FreeFn free = nullptr;
    // A reference to memory shared by several launches (DeferOwner), dropped
    // when the event completed; null for a plain block.
    std::shared_ptr<void> owner;
  };

  DeferredRelease() = default;
  // Waits for and releases what is still held (WaitAndRelease).
  ~DeferredRelease();
  DeferredRelease(const DeferredRelease&) = delete;
  DeferredRelease& operator=(const DeferredRelease&) = delete;

  // Call right after the work that reads `memory` was queued on `stream` (the
  // caller's; it is not kept). True when the entry is held; false when the
  // event could not be made or recorded or the list has no room for the
  // entry: the memory then stays allocated, never freed (logged). Null
  // memory: nothing, true. Never waits.
  bool Defer(void* stream, void* memory, FreeFn free);
  // The same with an event the caller made (Runtime::CreateEvent) before it
  // queued the work, so that a failed creation could still free the memory
  // at once. The list owns the event from here on: a failed record destroys
  // it and keeps the memory allocated (logged), false.
  bool Hold(void* event, void* stream, void* memory, FreeFn free);
  // Call right after work that reads memory of `owner` was queued on
  // `stream`: keeps this reference until an event recorded now has
  // completed. True when held; false when the event could not be made or
  // recorded or the list has no room: the reference is then kept for good,
  // so the memory is never freed (logged). Null owner: nothing, true.
  bool DeferOwner(void* stream, std::shared_ptr<void> owner);
  // Frees the memory and destroys the event of every entry whose event has
  // completed; the others stay (a query that fails keeps its entry, for the
  // final wait). Does not wait, and without memory to work in releases
  // nothing. Answers how many were released.
  size_t ReleaseCompleted();
  // Moves every entry out of the list (cheap: call it under the owner's lock).
  std::vector<Entry> TakeAll();
  // Waits for each entry's event, then frees its memory; memory whose event
  // failed stays allocated (logged). Destroys every event. Call it without
  // holding locks: each wait lasts until the device ran the work.
  static void WaitAndRelease(std::vector<Entry> entries);
  size_t Pending() const;

 private:
  // Records a new event of the library's on `stream` for `entry` and keeps
  // it (Defer, DeferOwner).
  bool Keep(void* stream, Entry entry);
  bool Record(void* stream, Entry entry);
  static void WaitAndReleaseOne(Entry& entry);
  static void Release(Entry& entry);
  // Why an entry's memory is kept for good.
  enum class Why { kEventFailed, kNoRoom };
  static void Abandon(Entry& entry, Why why);

  // A leaf.
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace Ovra
