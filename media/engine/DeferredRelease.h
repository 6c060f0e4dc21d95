// The rule for memory that work on the device may still use, and the list
// that keeps to it.
//
// The rule. Memory named by an entry that may be on the device (a command
// list, workspaces, a result or output buffer, a pool record with its fixed
// result area, a channel-memory hold) is freed only after proof that the
// entry has run: its own matched completion report, an event recorded after
// it, or a synchronisation of the stream it ran on. The engine's stop answer
// (WexaEngine::kStoppedResult) counts as proof only once the engine's streams
// are gone. A host TLV list is not such memory: the driver reads it while the
// command list is made, and it is freed right after the launch call. A launch
// that the runtime refused (Runtime::LaunchWexa failed) queued nothing: what
// it took is freed at once. When the task engine answers -2 after it queued
// the entries (its task-id query or its filing failed), no report will ever
// name them: the engine records an event of its own on its launch stream
// right after them and hands it back (WexaEngine::Refusal), and the caller
// defers the memory behind that event here (Adopt). Only when that event
// cannot be made, or the list has no room for it, is the memory kept for good
// (KeepForGood): one line, no allocation, no exception.
//
// The list. After queuing the work the owner calls Defer, which records an
// event of the library's own on the work's stream and keeps (event, memory)
// in the list, or Adopt with an event recorded already. ReleaseCompleted
// frees every entry whose event completed, without waiting (call it at the
// next launch); TakeAll and WaitAndRelease wait for the rest, outside the
// owner's locks (call them when the owner goes away). The caller's stream is
// neither kept nor synchronised.
//
// An entry stands for what one event covers: up to kMaxBlocks blocks, each
// freed by its own function (command lists, result buffers, workspaces), and
// one reference to memory that many launches share (a channel's workspaces
// and the like: each launch defers one reference, the owner of the memory
// drops its own when it replaces or retires it, and the memory goes with the
// last reference, so once every launch queued with it has run).
//
// Memory whose event could not be made, recorded, queried or waited for is
// never freed: the device may still read it. It stays allocated (logged with
// "deferred release: keep memory %p, its event failed", for a shared owner
// "deferred release: keep the shared memory of %p, its event failed" with the
// owner's host record, one line per entry); a shared owner of such an entry
// is kept for the rest of the process. So is an entry that finds no room in
// the list: it is not waited for where it is deferred, which may be under a
// channel's mutex ("... no room to wait for its event").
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
  // How a block is freed once its event completed: a runtime free such as
  // Runtime::FreeReadOnlyMem, FreeHostMem or FreeDevMem.
  using FreeFn = int32_t (*)(void*&);
  static constexpr size_t kMaxBlocks = 4;
  struct Block {
    void* memory = nullptr;
    FreeFn free = nullptr;
  };
  struct Entry {
    void* event = nullptr;
    Block blocks[kMaxBlocks];
    // A reference to memory shared by several launches, dropped when the
    // event completed; null for none.
    std::shared_ptr<void> owner;

    // Adds a block; null memory adds nothing. False (nothing added) when
    // the entry holds kMaxBlocks already.
    bool Add(void* memory, FreeFn free) noexcept;
    size_t BlockCount() const noexcept;
    bool Empty() const noexcept { return BlockCount() == 0 && !owner; }
  };
  // Why memory is kept for good.
  enum class Why { kEventFailed, kNoRoom };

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
  // The same for what one event covers (its `event` is made here).
  bool Defer(void* stream, Entry entry);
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
  // Holds `entry` until `ranEvent`, recorded already after the work that
  // reads it (the task engine's event after a -2 answer), completed; the list
  // owns the event from here on. A null event, or no room in the list, keeps
  // the entry's memory for good (logged), false. An empty entry: the event is
  // destroyed, true.
  bool Adopt(void* ranEvent, Entry entry);
  // Frees the memory and destroys the event of every entry whose event has
  // completed; the others stay (a query that fails keeps its entry, for the
  // final wait). Does not wait, and without memory to work in releases
  // nothing. Answers how many were released.
  size_t ReleaseCompleted();
  // Moves every entry out of the list (cheap: call it under the owner's lock).
  std::vector<Entry> TakeAll();
  // Waits for each entry's event, then frees its memory; memory whose event
  // failed stays allocated (logged), and the wait goes on with the next
  // entry. Destroys every event. Call it without holding locks: each wait
  // lasts until the device ran the work.
  static void WaitAndRelease(std::vector<Entry> entries) noexcept;
  // Waits for one entry's event and releases it, or keeps it for good when
  // the wait fails; the event is destroyed. True when released.
  static bool WaitAndReleaseOne(Entry& entry) noexcept;
  // Keeps what `entry` names for good: its blocks are never freed, its owner
  // never dropped; one line saying `why`. The event is not touched.
  // Allocates nothing and never throws.
  static void KeepForGood(Entry& entry, Why why) noexcept;
  size_t Pending() const;

 private:
  // Records a new event of the library's on `stream` for `entry` and keeps
  // it (Defer, DeferOwner).
  bool Keep(void* stream, Entry entry);
  bool Record(void* stream, Entry entry);
  // Lists `entry`, whose event is recorded: false (the event destroyed, the
  // memory kept for good) without room.
  bool List(Entry entry);
  static void Release(Entry& entry) noexcept;

  // A leaf.
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace Ovra
