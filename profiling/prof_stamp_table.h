// Forwarding table of the thirteen stamp exports to the implementation
// library. A function is looked up (with the system loader's own dlsym on the
// handle the implementation-library plugin handed over) at every call until it
// is found. The table forgets the handle and every function when the plugin
// closes the library, and answers as unbound from then on.
//
// Thread-safe: the handle and the functions are atomics; two threads may look
// the same name up at once and store the same address. A lookup in flight
// when the table forgets the library keeps nothing (prof_library_slots.h).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ProfAPI {

struct ProfStampTable {
  enum Slot : size_t {
    kCreateStamp,
    kDestroyStamp,
    kPush,
    kPop,
    kRangeStart,
    kRangeStop,
    kSetStampTraceMessage,
    kSetStampCallStack,
    kMark,
    kSetCategoryName,
    kSetStampCategory,
    kSetStampPayload,
    kSetStampTagName,
    kSlotCount
  };

  // The one process-wide table, zero at load (constant-initialised).
  static ProfStampTable& Get();

  // Only the implementation-library plugin's binding step calls this.
  void SetHandle(void* library) { handle.store(library, std::memory_order_release); }
  // Only the plugin calls this, before it closes the library.
  void Forget();

  // The slot's function, looked up now when it was not found before; null
  // while the table has no handle or the library lacks it.
  void* Find(Slot slot);
  // Calls the slot's function with `args` when it is found, else answers
  // `unbound` (-1 for the status functions).
  template <typename Fn, typename Result, typename... Args>
  Result Forward(Slot slot, Result unbound, Args... args) {
    Fn fn = reinterpret_cast<Fn>(Find(slot));
    return fn != nullptr ? fn(args...) : unbound;
  }

  std::atomic<void*> handle{nullptr};
  std::array<std::atomic<void*>, kSlotCount> functions{};
};

}  // namespace ProfAPI
