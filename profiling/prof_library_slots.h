// The part both forwarding tables share: functions looked up in the
// implementation library while the table holds its handle, and forgotten with
// the handle when the implementation-library plugin closes the library.
//
// Forgetting clears the handle, then every slot; a lookup stores what it
// found, then reads the handle again. Both go in one order for every thread
// (sequentially consistent), so a lookup in flight across the forgetting
// either sees the handle cleared and clears its own slot, or its store comes
// before the forgetting's: no slot keeps a function of a closed library.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace ProfAPI {

template <size_t kSlots>
void ForgetLibrary(std::atomic<void*>& handle, std::array<std::atomic<void*>, kSlots>& functions) {
  handle.store(nullptr);
  for (std::atomic<void*>& fn : functions) fn.store(nullptr);
}

// Keeps `fn`, looked up in `library`, in `slot`, and answers it; null when
// the table forgot the library meanwhile (the slot is cleared then).
inline void* KeepLookedUp(std::atomic<void*>& slot, void* fn, const std::atomic<void*>& handle, void* library) {
  slot.store(fn);
  if (handle.load() == library) return fn;
  slot.store(nullptr);
  return nullptr;
}

}  // namespace ProfAPI
