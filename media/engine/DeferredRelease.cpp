#include "engine/DeferredRelease.h"

#include <new>
#include <utility>

#include "api/ovra_report.h"
#include "engine/Runtime.h"

namespace Ovra {
namespace {

constexpr const char* kTag = "OVRA";

}  // namespace

DeferredRelease::~DeferredRelease() { WaitAndRelease(TakeAll()); }

bool DeferredRelease::Defer(void* stream, void* memory, FreeFn free) {
  if (memory == nullptr) return true;
  void* event = nullptr;
  if (Runtime::CreateEvent(&event) != 0) {
    Abandon(Entry{nullptr, memory, free});
    return false;
  }
  return Hold(event, stream, memory, free);
}

bool DeferredRelease::Hold(void* event, void* stream, void* memory, FreeFn free) {
  if (memory == nullptr) {
    if (event != nullptr) (void)Runtime::DestroyEvent(event);
    return true;
  }
  Entry entry{event, memory, free};
  if (Runtime::RecordEvent(entry.event, stream) != 0) {
    (void)Runtime::DestroyEvent(entry.event);
    Abandon(entry);
    return false;
  }
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  } catch (const std::bad_alloc&) {
    // No room to keep it: wait here, the stream is still the caller's.
    WaitAndRelease({entry});
  }
  return true;
}

size_t DeferredRelease::ReleaseCompleted() {
  std::vector<Entry> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t kept = 0;
    for (Entry& entry : entries_) {
      // A failed query keeps the entry: the final wait decides.
      if (Runtime::QueryEvent(entry.event) == 0) {
        done.push_back(entry);
      } else {
        entries_[kept++] = entry;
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
  for (Entry& entry : entries) {
    // Waits until the device ran the work queued before the event.
    if (Runtime::SynchronizeEvent(entry.event) == 0) {
      Release(entry);
    } else {
      (void)Runtime::DestroyEvent(entry.event);
      Abandon(entry);
    }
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
}

void DeferredRelease::Abandon(const Entry& entry) {
  OVRA_TLOGE(kTag, "deferred release: keep memory %p, its event failed", entry.memory);
}

}  // namespace Ovra
