#include "engine/DeferredRelease.h"

#include <new>
#include <utility>

#include "base/ovra_report.h"
#include "engine/Runtime.h"

namespace Ovra {
namespace {

constexpr const char* kTag = "OVRA";

// Shared owners of entries whose event failed: the device may still read
// their memory, so it is never freed. Made on first use and never destroyed.
void KeepForGood(std::shared_ptr<void> owner) {
  struct Kept {
    std::mutex mutex;  // a leaf
    std::vector<std::shared_ptr<void>> owners;
  };
  static Kept* const kept = new Kept();
  try {
    std::lock_guard<std::mutex> lock(kept->mutex);
    kept->owners.push_back(std::move(owner));
  } catch (const std::bad_alloc&) {
    // No room to list it: a copy that is never destroyed keeps the count
    // raised all the same (only the leak checker loses sight of it).
    alignas(std::shared_ptr<void>) unsigned char never[sizeof(std::shared_ptr<void>)];
    (void)new (never) std::shared_ptr<void>(std::move(owner));
  }
}

}  // namespace

DeferredRelease::~DeferredRelease() { WaitAndRelease(TakeAll()); }

bool DeferredRelease::Defer(void* stream, void* memory, FreeFn free) {
  if (memory == nullptr) return true;
  return Keep(stream, Entry{nullptr, memory, free, nullptr});
}

bool DeferredRelease::DeferOwner(void* stream, std::shared_ptr<void> owner) {
  if (!owner) return true;
  return Keep(stream, Entry{nullptr, nullptr, nullptr, std::move(owner)});
}

bool DeferredRelease::Hold(void* event, void* stream, void* memory, FreeFn free) {
  if (memory == nullptr) {
    if (event != nullptr) (void)Runtime::DestroyEvent(event);
    return true;
  }
  return Record(stream, Entry{event, memory, free, nullptr});
}

bool DeferredRelease::Keep(void* stream, Entry entry) {
  if (Runtime::CreateEvent(&entry.event) != 0) {
    entry.event = nullptr;
    Abandon(entry, Why::kEventFailed);
    return false;
  }
  return Record(stream, std::move(entry));
}

bool DeferredRelease::Record(void* stream, Entry entry) {
  if (Runtime::RecordEvent(entry.event, stream) != 0) {
    (void)Runtime::DestroyEvent(entry.event);
    Abandon(entry, Why::kEventFailed);
    return false;
  }
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    // A failed growth leaves `entry` as it was.
    entries_.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    // No room to keep it: kept for good rather than waited for here, where
    // the caller may hold a channel's mutex.
    (void)Runtime::DestroyEvent(entry.event);
    Abandon(entry, Why::kNoRoom);
    return false;
  }
  return true;
}

size_t DeferredRelease::ReleaseCompleted() {
  std::vector<Entry> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Made room for first: the loop below moves without allocating. Without
    // room nothing is released now; a later call or the final wait does it.
    try {
      done.reserve(entries_.size());
    } catch (const std::bad_alloc&) {
      return 0;
    }
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      // A failed query keeps the entry: the final wait decides.
      if (Runtime::QueryEvent(entries_[i].event) == 0) {
        done.push_back(std::move(entries_[i]));
      } else {
        if (kept != i) entries_[kept] = std::move(entries_[i]);
        ++kept;
      }
    }
    entries_.resize(kept);
  }
  for (Entry& entry : done) Release(entry);
  return done.size();
}

std::vector<DeferredRelease::Entry> DeferredRelease::TakeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Entry> taken;
  taken.swap(entries_);
  return taken;
}

void DeferredRelease::WaitAndRelease(std::vector<Entry> entries) {
  for (Entry& entry : entries) WaitAndReleaseOne(entry);
}

void DeferredRelease::WaitAndReleaseOne(Entry& entry) {
  // Waits until the device ran the work queued before the event.
  if (Runtime::SynchronizeEvent(entry.event) == 0) {
    Release(entry);
  } else {
    (void)Runtime::DestroyEvent(entry.event);
    Abandon(entry, Why::kEventFailed);
  }
}

size_t DeferredRelease::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void DeferredRelease::Release(Entry& entry) {
  (void)Runtime::DestroyEvent(entry.event);
  // A failed free is logged by the runtime wrapper.
  if (entry.free != nullptr) (void)entry.free(entry.memory);
  // The last reference frees the shared memory.
  entry.owner.reset();
}

void DeferredRelease::Abandon(Entry& entry, Why why) {
  const char* reason = why == Why::kNoRoom ? "no room to wait for its event" : "its event failed";
  // A block is device memory; an owner is the host record of shared memory.
  if (entry.memory != nullptr) OVRA_TLOGE(kTag, "deferred release: keep memory %p, %s", entry.memory, reason);
  if (!entry.owner) return;
  OVRA_TLOGE(kTag, "deferred release: keep the shared memory of %p, %s", entry.owner.get(), reason);
  KeepForGood(std::move(entry.owner));
}

}  // namespace Ovra
