// Forwarding table of the twelve application-level exports to the
// implementation library. Each function is looked up once, at its first call,
// in the library the implementation-library plugin handed over; a function
// first called before that stays unbound for the life of the process. The
// table forgets the handle and every function when the plugin closes the
// library, and answers as unbound from then on.
//
// Thread-safe: every lookup runs under its own one-time control, the handle
// and the functions are atomics. A lookup in flight when the table forgets
// the library keeps nothing (prof_library_slots.h).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "singleton.h"

namespace ProfAPI {

class ProfTvlPlugin : public analysis::lumo::common::singleton::Singleton<ProfTvlPlugin> {
 public:
  // Only the implementation-library plugin's binding step calls this.
  void SetHandle(void* handle);
  // Only the plugin calls this, before it closes the library.
  void Forget();

  // Each forwards with its arguments unchanged and answers the function's
  // result, or 0 while it is unbound (ProfTvlDrvGetDevNum -1).
  int32_t ProfTvlInit(uint32_t type, void* data, uint32_t length);
  int32_t ProfTvlStart(uint32_t type, void* data);
  int32_t ProfTvlStop(uint32_t type, void* data);
  int32_t ProfTvlFinalize(uint32_t type);
  int32_t ProfTvlSubscribe(uint32_t type, uint32_t modelId, void* config);
  int32_t ProfTvlUnSubscribe(uint32_t type, uint32_t modelId);
  int32_t ProfTvlDrvGetDevNum();
  int32_t ProfTvlGetOpTime(uint32_t type, void* data, void* result, uint32_t length);
  int32_t ProfTvlGetId(uint32_t type, void* data, void* result, uint32_t length);
  int32_t ProfTvlGetOpVal(uint32_t type, void* data, void* result, uint32_t length, uint64_t index,
                          uint64_t attribute);
  int32_t ProfGetOpExecutionTime(void* data, uint32_t length, uint32_t index);
  int32_t ProfTvlGetOpAttriVal(uint32_t type, void* data, void* result, uint32_t length, uint32_t attribute);

 private:
  friend class analysis::lumo::common::singleton::Singleton<ProfTvlPlugin>;
  ProfTvlPlugin() = default;
  ~ProfTvlPlugin() override = default;

  enum Slot : size_t {
    kInit,
    kStart,
    kStop,
    kFinalize,
    kSubscribe,
    kUnSubscribe,
    kDrvGetDevNum,
    kGetOpTime,
    kGetId,
    kGetOpVal,
    kGetOpExecutionTime,
    kGetOpAttriVal,
    kSlotCount
  };

  // The slot's function after its one-time lookup; null when unbound.
  void* Lookup(Slot slot);
  template <typename Fn, typename... Args>
  int32_t Forward(Slot slot, int32_t unbound, Args... args) {
    Fn fn = reinterpret_cast<Fn>(Lookup(slot));
    return fn != nullptr ? fn(args...) : unbound;
  }

  std::atomic<void*> handle_{nullptr};
  std::array<std::once_flag, kSlotCount> lookupOnce_;
  // Written inside the slot's one-time control, and cleared by Forget.
  std::array<std::atomic<void*>, kSlotCount> functions_{};
};

}  // namespace ProfAPI
