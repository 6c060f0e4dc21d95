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
// right after them and hands it back (LaunchRefusal), and the caller defers
// the memory behind that event here (Adopt). Such an event lives in the
// engine's context: once the engine stopped (its streams, and with them every
// entry queued on them, are gone, and the event went with the context) the
// stop is the proof, and the memory is released without touching the event
// (EngineStopGate.h). Only when that event cannot be made, or the list has no
// room for it, is the memory kept for good (KeepForGood): one line, no
// allocation, no exception.
//
// The list. After queuing the work the owner calls Defer, which records an
// event of the library's own on the work's stream and keeps (event, memory)
// in the list, or Adopt with the engine's event. ReleaseCompleted frees
// every entry whose event completed (or whose engine stopped), without
// waiting (call it at the next launch); TakeAll and WaitAndRelease wait for
// the rest, outside the owner's locks (call them when the owner goes away).
// The caller's stream is neither kept nor synchronised.
//
// A failed query is final. A query of an entry's event that answers a
// failure other than "not complete" (the runtime writes its line and report)
// is never asked again, on every path that asks it: ReleaseCompleted takes
// such an entry out of the list in the pass that asked and, outside the
// mutex, destroys its event and keeps its memory for good
// (KeepAfterFailedEvent: one line); the final wait keeps an engine's entry
// whose query failed the same way, and so do the owners that query kept
// entries of their own (QueryRan). The rule holds for the library's own
// events as for the engines': a query that failed proves nothing, asked
// again at every launch it would write a line and a report each time, and
// a list that has no final wait (one emptied at the next launch only) would
// ask for ever. A failure that would have passed keeps memory that could
// have been freed: the safe side.
//
// The final wait's bound belongs to the engines' events. An engine's event
// is queried, never waited on (WaitAndReleaseOne), within a bound that all
// the engines' entries of one final wait share (EngineWaitDeadline, taken
// when WaitAndRelease begins): WaitAndRelease waits for the engines' entries
// first, within that bound, and only then for the library's own events,
// each without limit, so that a long queue on a caller's stream never spends
// the engines' bound. Each entry's memory goes only after its own event.
//
// An entry stands for what one event covers: up to kMaxBlocks blocks, each
// freed by its own function (command lists, result buffers, workspaces), and
// one reference to memory that many launches share (a channel's workspaces
// and the like: each launch defers one reference, the owner of the memory
// drops its own when it replaces or retires it, and the memory goes with the
// last reference, so once every launch queued with it has run).
//
// Memory whose event could not be made, recorded, queried or waited for is
// never freed: the device may still read it. It stays allocated, with one
// line per entry that names every block and, for a shared owner, the
// owner's host record:
//   "deferred release: keep memory %p[, %p ...], <why>"
//   "deferred release: keep memory %p[, %p ...] and the shared memory of %p, <why>"
//   "deferred release: keep the shared memory of %p, <why>"
// where <why> is "its event failed", or "no room to wait for its event" for
// an entry that finds no room in the list (it is not waited for where it is
// deferred, which may be under a channel's mutex). A shared owner of such an
// entry is kept for the rest of the process.
//
// Thread-safe: every operation may be called from any thread. The list's
// mutex is a leaf but for an engine's stop gate, taken shared under it for a
// query; no runtime wait and no free runs under it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/EngineStopGate.h"
#include "engine/LaunchRefusal.h"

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
    // The engine whose context holds `event` (an event it handed back after
    // a -2): its stop also proves the work ran. Null for the library's own
    // events.
    std::shared_ptr<EngineStopGate> engine;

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
  // Holds `entry` until the refusal's event, recorded already after the work
  // that reads it (the task engine's event after a -2 answer), completed or
  // its engine stopped; the list owns the event from here on. A null event,
  // or no room in the list, keeps the entry's memory for good (logged),
  // false. An empty entry: the event is destroyed, true.
  bool Adopt(const LaunchRefusal& refusal, Entry entry);
  // Frees the memory and destroys the event of every entry whose event has
  // completed or whose engine stopped; the entries not run yet stay. An
  // entry whose query failed leaves the list too: its event destroyed, its
  // memory kept for good (a failed query is final). Does not wait, and
  // without memory to work in releases and keeps nothing. Answers how many
  // were released.
  size_t ReleaseCompleted();
  // Moves every entry out of the list (cheap: call it under the owner's lock).
  std::vector<Entry> TakeAll();
  // Waits for each entry's event, then frees its memory; memory whose event
  // failed stays allocated (logged), and the wait goes on with the next
  // entry. Destroys every event. The engines' entries come first and share
  // one bound (EngineWaitDeadline, taken when the call begins), however
  // many entries there are; then the library's own, each waited for until
  // the device ran the work before it. Call it without holding locks.
  static void WaitAndRelease(std::vector<Entry> entries) noexcept;
  // The end of a final wait for engines' events that begins now: 10 s from
  // now (SetEngineEventWaitForTest changes it). A device that has not run
  // the entries by then is taken to be hung.
  static std::chrono::steady_clock::time_point EngineWaitDeadline() noexcept;
  // Waits for one entry's event and releases it, or keeps it for good when
  // the wait fails; the event is destroyed. An engine's event is not waited
  // on but queried until it completed or the engine stopped (the stop ends
  // the wait at once, and the entry is released without touching the event,
  // which went with the engine), until `deadline`: past it (one query is
  // still made), or when a query fails, the entry is kept for good. A caller
  // waiting on several entries passes them all one deadline. Nothing is held
  // during the wait that the engine's stop needs. True when released.
  static bool WaitAndReleaseOne(Entry& entry, std::chrono::steady_clock::time_point deadline) noexcept;
  // Tests: the bound of EngineWaitDeadline; zero or less restores 10 s.
  static void SetEngineEventWaitForTest(std::chrono::milliseconds wait) noexcept;
  // Whether the work before the entry's event ran, without waiting: 0 yes,
  // 1 not yet, -1 the query failed (Runtime::QueryEvent's answers). 0 also
  // once the entry's engine stopped; `entry.event` is then cleared, since it
  // went with the engine's context.
  static int32_t QueryRan(Entry& entry) noexcept;
  // Destroys the entry's event (null: nothing), through its engine's gate;
  // after the engine's stop it went already. `entry.event` is cleared.
  static void DestroyEvent(Entry& entry) noexcept;
  // The same for the event of a refusal that nobody adopts.
  static void DestroyEvent(LaunchRefusal& refusal) noexcept;
  // Frees what `entry` names and destroys its event (DestroyEvent): call it
  // once the work ran (QueryRan answered 0).
  static void Release(Entry& entry) noexcept;
  // Keeps what `entry` names for good: its blocks are never freed, its owner
  // never dropped; one line saying `why`. The event is not touched.
  // Allocates nothing and never throws.
  static void KeepForGood(Entry& entry, Why why) noexcept;
  // After a wait or query on the entry's event failed (the proof can never
  // come): destroys the event and keeps the memory for good, with its one
  // line ("its event failed").
  static void KeepAfterFailedEvent(Entry& entry) noexcept;
  size_t Pending() const;

 private:
  // Records a new event of the library's on `stream` for `entry` and keeps
  // it (Defer, DeferOwner).
  bool Keep(void* stream, Entry entry);
  bool Record(void* stream, Entry entry);
  // Lists `entry`, whose event is recorded: false (the event destroyed, the
  // memory kept for good) without room.
  bool List(Entry entry);
  // The final wait for an engine's event (WaitAndReleaseOne): 0 the entry
  // ran or the engine stopped, -1 a query failed or `deadline` passed.
  static int32_t WaitForEngineEvent(Entry& entry, std::chrono::steady_clock::time_point deadline) noexcept;

  // A leaf.
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace Ovra
