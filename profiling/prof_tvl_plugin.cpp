/*
 * Routes the application-level calls through Forward, which asks Lookup for the slot's address and
 * calls it, or answers a fixed value when there is none. The handle has to arrive through
 * SetHandle before a slot's first call, because that call uses up the slot's only lookup.
 */
#include "prof_tvl_plugin.h"

#include "prof_library_slots.h"
#include "taven/osal.h"
#include "taven/tprobe_impl.h"

namespace ProfAPI {

namespace {

// Indexed by Slot: the assertion in Lookup compares only the counts, so two swapped names would
// still compile and bind the wrong functions.
constexpr std::array<const char*, 12> kTvlNames = {
    "ProfTvlInit",      "ProfTvlStart",     "ProfTvlStop",     "ProfTvlFinalize",
    "ProfTvlSubscribe", "ProfTvlUnSubscribe", "ProfTvlDrvGetDevNum", "ProfTvlGetOpTime",
    "ProfTvlGetId",     "ProfTvlGetOpVal",  "ProfGetOpExecutionTime", "ProfTvlGetOpAttriVal",
};

}  // namespace

void ProfTvlPlugin::SetHandle(void* handle) { handle_.store(handle, std::memory_order_release); }

void ProfTvlPlugin::Forget() { ForgetLibrary(handle_, functions_); }

void* ProfTvlPlugin::Lookup(Slot slot) {
  static_assert(kTvlNames.size() == kSlotCount);
  // The flag is spent even when the handle is still null. If ProfTvlStart is called before
  // SetHandle, it answers 0 from then on, while a ProfTvlStop first called afterwards is looked up
  // normally.
  std::call_once(lookupOnce_[slot], [this, slot] {
    void* handle = handle_.load(std::memory_order_acquire);
    if (handle != nullptr) (void)KeepLookedUp(functions_[slot], osalDlsym(handle, kTvlNames[slot]), handle_, handle);
  });
  // Read outside the one-time block, so that later calls see the slot cleared by Forget.
  return functions_[slot].load(std::memory_order_acquire);
}

// The function type must match the library's signature, since the address is cast from void*
// unchecked.
int32_t ProfTvlPlugin::ProfTvlInit(uint32_t type, void* data, uint32_t length) {
  return Forward<tprobe_impl::TvlInitFn>(kInit, 0, type, data, length);
}
int32_t ProfTvlPlugin::ProfTvlStart(uint32_t type, void* data) {
  return Forward<tprobe_impl::TvlStartStopFn>(kStart, 0, type, data);
}
int32_t ProfTvlPlugin::ProfTvlStop(uint32_t type, void* data) {
  return Forward<tprobe_impl::TvlStartStopFn>(kStop, 0, type, data);
}
int32_t ProfTvlPlugin::ProfTvlFinalize(uint32_t type) { return Forward<tprobe_impl::TvlFinalizeFn>(kFinalize, 0, type); }
int32_t ProfTvlPlugin::ProfTvlSubscribe(uint32_t type, uint32_t modelId, void* config) {
  return Forward<tprobe_impl::TvlSubscribeFn>(kSubscribe, 0, type, modelId, config);
}
int32_t ProfTvlPlugin::ProfTvlUnSubscribe(uint32_t type, uint32_t modelId) {
  return Forward<tprobe_impl::TvlUnSubscribeFn>(kUnSubscribe, 0, type, modelId);
}
// Unbound gives -1 here, so a 0 can only come from the library.
int32_t ProfTvlPlugin::ProfTvlDrvGetDevNum() { return Forward<tprobe_impl::TvlDrvGetDevNumFn>(kDrvGetDevNum, -1); }
int32_t ProfTvlPlugin::ProfTvlGetOpTime(uint32_t type, void* data, void* result, uint32_t length) {
  return Forward<tprobe_impl::TvlGetOpFn>(kGetOpTime, 0, type, data, result, length);
}
// Shares its function type with ProfTvlGetOpTime; only the slot tells them apart.
int32_t ProfTvlPlugin::ProfTvlGetId(uint32_t type, void* data, void* result, uint32_t length) {
  return Forward<tprobe_impl::TvlGetOpFn>(kGetId, 0, type, data, result, length);
}
int32_t ProfTvlPlugin::ProfTvlGetOpVal(uint32_t type, void* data, void* result, uint32_t length, uint64_t index,
                                       uint64_t attribute) {
  return Forward<tprobe_impl::TvlGetOpValFn>(kGetOpVal, 0, type, data, result, length, index, attribute);
}
int32_t ProfTvlPlugin::ProfGetOpExecutionTime(void* data, uint32_t length, uint32_t index) {
  return Forward<tprobe_impl::GetOpExecutionTimeFn>(kGetOpExecutionTime, 0, data, length, index);
}
int32_t ProfTvlPlugin::ProfTvlGetOpAttriVal(uint32_t type, void* data, void* result, uint32_t length,
                                            uint32_t attribute) {
  return Forward<tprobe_impl::TvlGetOpAttriValFn>(kGetOpAttriVal, 0, type, data, result, length, attribute);
}

}  // namespace ProfAPI
