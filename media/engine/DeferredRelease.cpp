#include "engine/DeferredRelease.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <utility>

#include "base/ovra_report.h"
#include "engine/Runtime.h"

namespace Ovra {
namespace {

constexpr const char* kTag = "OVRA";

// How long a final wait gives the engines' events, all of its entries
// together, before the entries not run count as failed (their memory kept
// for good, as after a failed wait): a device that has not run the entries
// by then is taken to be hung. Tests set another bound. Then the slices it
// sleeps between queries: short at first, since an entry usually ran
// already, growing to the last.
constexpr std::chrono::milliseconds kEngineEventWait{10000};
std::atomic<int64_t> engineEventWaitMs{kEngineEventWait.count()};
constexpr std::chrono::milliseconds kEngineEventFirstSlice{1};
constexpr std::chrono::milliseconds kEngineEventLastSlice{32};

// Shared owners kept for good: the device may still read their memory, so it
// is never freed. The room is static storage, constructed in place on first
// use and never destroyed (the memory stays at exit too): keeping allocates
// nothing, also the first time, and the leak checker still sees the owners.
constexpr size_t kKeptOwnerSlots = 4096;
struct KeptOwners {
  std::atomic<size_t> used{0};
  std::shared_ptr<void> slots[kKeptOwnerSlots];
};

KeptOwners& Kept() noexcept {
  alignas(KeptOwners) static unsigned char storage[sizeof(KeptOwners)];
  static KeptOwners* const kept = new (storage) KeptOwners();
  return *kept;
}

void KeepOwnerForGood(std::shared_ptr<void> owner) noexcept {
  KeptOwners& kept = Kept();
  const size_t slot = kept.used.fetch_add(1, std::memory_order_relaxed);
  if (slot < kKeptOwnerSlots) {
    // Each slot is taken by one caller only.
    kept.slots[slot] = std::move(owner);
    return;
  }
  // Past the room: a copy that is never destroyed keeps the count raised all
  // the same (only the leak checker loses sight of it).
  alignas(std::shared_ptr<void>) unsigned char never[sizeof(std::shared_ptr<void>)];
  (void)new (never) std::shared_ptr<void>(std::move(owner));
}

}  // namespace

bool DeferredRelease::Entry::Add(void* memory, FreeFn free) noexcept {
  if (memory == nullptr) return true;
  for (Block& block : blocks) {
    if (block.memory != nullptr) continue;
    block = Block{memory, free};
    return true;
  }
  return false;
}

size_t DeferredRelease::Entry::BlockCount() const noexcept {
  size_t count = 0;
  for (const Block& block : blocks) count += block.memory != nullptr ? 1 : 0;
  return count;
}

DeferredRelease::~DeferredRelease() { WaitAndRelease(TakeAll()); }

bool DeferredRelease::Defer(void* stream, void* memory, FreeFn free) {
  Entry entry;
  (void)entry.Add(memory, free);
  return Defer(stream, std::move(entry));
}

bool DeferredRelease::Defer(void* stream, Entry entry) {
  if (entry.Empty()) return true;
  return Keep(stream, std::move(entry));
}

bool DeferredRelease::DeferOwner(void* stream, std::shared_ptr<void> owner) {
  Entry entry;
  entry.owner = std::move(owner);
  return Defer(stream, std::move(entry));
}

bool DeferredRelease::Hold(void* event, void* stream, void* memory, FreeFn free) {
  if (memory == nullptr) {
    if (event != nullptr) (void)Runtime::DestroyEvent(event);
    return true;
  }
  Entry entry;
  entry.event = event;
  (void)entry.Add(memory, free);
  return Record(stream, std::move(entry));
}

bool DeferredRelease::Adopt(const LaunchRefusal& refusal, Entry entry) {
  entry.event = refusal.ranEvent;
  entry.engine = refusal.engine;
  if (entry.Empty()) {
    DestroyEvent(entry);
    return true;
  }
  if (entry.event == nullptr) {
    KeepForGood(entry, Why::kEventFailed);
    return false;
  }
  return List(std::move(entry));
}

bool DeferredRelease::Keep(void* stream, Entry entry) {
  if (Runtime::CreateEvent(&entry.event) != 0) {
    entry.event = nullptr;
    KeepForGood(entry, Why::kEventFailed);
    return false;
  }
  return Record(stream, std::move(entry));
}

bool DeferredRelease::Record(void* stream, Entry entry) {
  if (Runtime::RecordEvent(entry.event, stream) != 0) {
    (void)Runtime::DestroyEvent(entry.event);
    KeepForGood(entry, Why::kEventFailed);
    return false;
  }
  return List(std::move(entry));
}

bool DeferredRelease::List(Entry entry) {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    // A failed growth leaves `entry` as it was (its move cannot throw).
    entries_.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    // No room to keep it: kept for good rather than waited for here, where
    // the caller may hold a channel's mutex.
    DestroyEvent(entry);
    KeepForGood(entry, Why::kNoRoom);
    return false;
  }
  return true;
}

size_t DeferredRelease::ReleaseCompleted() {
  // Taken out in one locked pass: the entries that ran, and those whose
  // query failed (final: kept for good, never asked again), which go to the
  // front, taken[0, failed).
  std::vector<Entry> taken;
  size_t failed = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Made room for first: the loop below moves without allocating. Without
    // room nothing is taken now; a later call or the final wait does it.
    try {
      taken.reserve(entries_.size());
    } catch (const std::bad_alloc&) {
      return 0;
    }
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const int32_t ran = QueryRan(entries_[i]);
      if (ran == 1) {
        if (kept != i) entries_[kept] = std::move(entries_[i]);
        ++kept;
        continue;
      }
      taken.push_back(std::move(entries_[i]));
      if (ran == 0) continue;
      if (failed != taken.size() - 1) std::swap(taken[failed], taken.back());
      ++failed;
    }
    entries_.resize(kept);
  }
  for (size_t i = 0; i < taken.size(); ++i) {
    if (i < failed) {
      KeepAfterFailedEvent(taken[i]);
    } else {
      Release(taken[i]);
    }
  }
  return taken.size() - failed;
}

std::vector<DeferredRelease::Entry> DeferredRelease::TakeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Entry> taken;
  taken.swap(entries_);
  return taken;
}

void DeferredRelease::WaitAndRelease(std::vector<Entry> entries) noexcept {
  // The engines' entries first, within their one bound; the library's own
  // waits, without limit, come after and spend none of it. A wait leaves
  // the entry's engine as it was, so each entry is waited for once.
  const auto deadline = EngineWaitDeadline();
  for (const bool engines : {true, false}) {
    for (Entry& entry : entries) {
      if (static_cast<bool>(entry.engine) == engines) (void)WaitAndReleaseOne(entry, deadline);
    }
  }
}

std::chrono::steady_clock::time_point DeferredRelease::EngineWaitDeadline() noexcept {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(engineEventWaitMs.load());
}

void DeferredRelease::SetEngineEventWaitForTest(std::chrono::milliseconds wait) noexcept {
  engineEventWaitMs.store(wait.count() > 0 ? wait.count() : kEngineEventWait.count());
}

bool DeferredRelease::WaitAndReleaseOne(Entry& entry, std::chrono::steady_clock::time_point deadline) noexcept {
  int32_t waited = -1;
  if (entry.engine) {
    waited = WaitForEngineEvent(entry, deadline);
  } else {
    // The library's own event: waits until the device ran the work queued
    // before it.
    waited = Runtime::SynchronizeEvent(entry.event);
  }
  if (waited == 0) {
    Release(entry);
    return true;
  }
  KeepAfterFailedEvent(entry);
  return false;
}

int32_t DeferredRelease::WaitForEngineEvent(Entry& entry, std::chrono::steady_clock::time_point deadline) noexcept {
  // Never a wait on the event under the gate: the entries may end only when
  // the engine's stop destroys its streams, and the stop waits for the
  // gate's uses. So the event is queried (through the gate, which does not
  // block) and the wait between queries is on the stop itself. Past the
  // deadline (an earlier entry of the same wait used it up) the one query
  // still releases an entry that ran.
  std::chrono::milliseconds slice = kEngineEventFirstSlice;
  for (;;) {
    const int32_t ran = QueryRan(entry);
    if (ran != 1) return ran;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // A stop ends the wait at once; the next query then sees it.
    (void)entry.engine->WaitStopFor(left < slice ? left : slice);
    if (slice < kEngineEventLastSlice) slice *= 2;
  }
}

int32_t DeferredRelease::QueryRan(Entry& entry) noexcept {
  int32_t ran = -1;
  const auto query = [&] { ran = Runtime::QueryEvent(entry.event); };
  if (!entry.engine) {
    query();
    return ran;
  }
  if (entry.engine->UseWhileRunning(query)) return ran;
  // The engine's stop ended the entries; the event went with its context.
  entry.event = nullptr;
  return 0;
}

void DeferredRelease::DestroyEvent(Entry& entry) noexcept {
  void* event = entry.event;
  entry.event = nullptr;
  if (event == nullptr) return;
  const auto destroy = [event] { (void)Runtime::DestroyEvent(event); };
  if (entry.engine) {
    (void)entry.engine->UseWhileRunning(destroy);
  } else {
    destroy();
  }
}

void DeferredRelease::DestroyEvent(LaunchRefusal& refusal) noexcept {
  Entry entry;
  entry.event = refusal.ranEvent;
  entry.engine = std::move(refusal.engine);
  refusal.ranEvent = nullptr;
  DestroyEvent(entry);
}

size_t DeferredRelease::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void DeferredRelease::Release(Entry& entry) noexcept {
  DestroyEvent(entry);
  // A failed free is logged by the runtime wrapper.
  for (Block& block : entry.blocks) {
    if (block.memory != nullptr && block.free != nullptr) (void)block.free(block.memory);
    block = Block{};
  }
  // The last reference frees the shared memory.
  entry.owner.reset();
}

void DeferredRelease::KeepAfterFailedEvent(Entry& entry) noexcept {
  DestroyEvent(entry);
  KeepForGood(entry, Why::kEventFailed);
}

void DeferredRelease::KeepForGood(Entry& entry, Why why) noexcept {
  const char* reason = why == Why::kNoRoom ? "no room to wait for its event" : "its event failed";
  const size_t blocks = entry.BlockCount();
  if (blocks == 0 && !entry.owner) return;
  // One line for the entry: every block (a block is device memory) and the
  // host record of its shared memory.
  char text[256] = {};
  size_t used = 0;
  const auto append = [&](const char* format, const void* address) {
    if (used >= sizeof(text)) return;
    const int n = std::snprintf(text + used, sizeof(text) - used, format, address);
    if (n > 0) used += static_cast<size_t>(n);
  };
  bool first = true;
  for (const Block& block : entry.blocks) {
    if (block.memory == nullptr) continue;
    append(first ? "keep memory %p" : ", %p", block.memory);
    first = false;
  }
  if (entry.owner) {
    append(blocks != 0 ? " and the shared memory of %p" : "keep the shared memory of %p", entry.owner.get());
  }
  OVRA_TLOGE(kTag, "deferred release: %s, %s", text, reason);
  for (Block& block : entry.blocks) block = Block{};
  if (entry.owner) KeepOwnerForGood(std::move(entry.owner));
}

}  // namespace Ovra
