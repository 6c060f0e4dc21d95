/*
 * Finds the stamp functions in the implementation library on demand and caches their addresses in
 * one global table. Find tries the cached address first, then the handle, so calls made before
 * SetHandle simply come back null and may succeed later.
 */
#include "prof_stamp_table.h"

#include <dlfcn.h>

#include "prof_library_slots.h"

namespace ProfAPI {

namespace {

// Indexed by Slot, so the names must keep the enum's order.
constexpr std::array<const char*, ProfStampTable::kSlotCount> kStampNames = {
    "ProfTvlCreateStamp",
    "ProfTvlDestroyStamp",
    "ProfTvlPush",
    "ProfTvlPop",
    "ProfTvlRangeStart",
    "ProfTvlRangeStop",
    "ProfTvlSetStampTraceMessage",
    "ProfTvlSetStampCallStack",
    "ProfTvlMark",
    "ProfTvlSetCategoryName",
    "ProfTvlSetStampCategory",
    "ProfTvlSetStampPayload",
    "ProfTvlSetStampTagName",
};

// A plain global: zero before any code runs, alive until the process ends.
ProfStampTable g_stampTable;

}  // namespace

ProfStampTable& ProfStampTable::Get() { return g_stampTable; }

void ProfStampTable::Forget() { ForgetLibrary(handle, functions); }

void* ProfStampTable::Find(Slot slot) {
  void* fn = functions[slot].load(std::memory_order_acquire);
  if (fn != nullptr) return fn;
  void* library = handle.load(std::memory_order_acquire);
  if (library == nullptr) return nullptr;
  // A miss is not stored, so the next call searches again.
  fn = dlsym(library, kStampNames[slot]);
  return fn != nullptr ? KeepLookedUp(functions[slot], fn, handle, library) : nullptr;
}

}  // namespace ProfAPI
