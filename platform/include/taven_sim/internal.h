// Entry points of the simulated machine used by the stand-in libraries only
// (not by tests). Thread-safe.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "taven_sim/sim.h"

namespace taven_sim {
namespace internal {

// Whether CheckLogLevel answers 1 for `level`.
bool LevelEnabled(int level);
// Stores one formatted log line (and echoes it to stderr when the configured
// echo level allows).
void CaptureLog(int level, int module, std::string text);
void CaptureReport(Report report);

// Records a call of `function` with integer arguments (taven_sim::Calls);
// costs one flag read while recording is off.
inline void RecordArgs(const char* function, std::initializer_list<int64_t> args) {
  if (!CallRecording()) return;  // nothing is built while recording is off
  Call call;
  call.function = function;
  call.args = args;
  RecordCall(call);
}
// The same with a copy of the `length` bytes at `bytes` (none when null).
inline void RecordArgsAndBytes(const char* function, std::initializer_list<int64_t> args, const void* bytes,
                               size_t length) {
  if (!CallRecording()) return;
  Call call;
  call.function = function;
  call.args = args;
  if (bytes != nullptr) {
    const uint8_t* raw = static_cast<const uint8_t*>(bytes);
    call.bytes.assign(raw, raw + length);
  }
  RecordCall(call);
}

// The platform answers codes and never throws. While a scope lives on a
// thread the machine's own allocations on that thread are not failed by a
// test executable's allocation faults (tests/support/alloc_fault.h, which
// asks taven_sim_in_machine()); every stand-in opens one (the macros below),
// and the machine leaves it (LibraryCall) while it runs code of the
// libraries or the tests: completion callbacks, report sinks, kernel
// handlers and host callbacks. Not copyable; nested scopes count.
class MachineScope {
 public:
  MachineScope();
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;
};
// Leaves every machine scope of the thread while it lives.
class LibraryCall {
 public:
  LibraryCall();
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

 private:
  int saved_;
};

}  // namespace internal

// Counts a call of `name` and applies an armed fault; true when the call must
// fail with *status. One static Hook per call site keeps this cheap; its
// lookup runs in the machine's scope (a stand-in that calls this directly
// opens its own scope for the rest of its body).
#define TAVEN_SIM_ENTER(name, status_ptr)                                   \
  ([](int* taven_sim_status_) {                                             \
    static ::taven_sim::Hook& taven_sim_hook_ = ::taven_sim::GetHook(name); \
    return taven_sim_hook_.Enter(taven_sim_status_);                        \
  }(status_ptr))

// The usual opening of a stand-in function: opens the machine's scope for the
// rest of the function, counts the call and, when an armed fault makes it
// fail, returns the fault's status from the calling function.
#define TAVEN_SIM_RETURN_IF_FAULTED(name)                                  \
  const ::taven_sim::internal::MachineScope taven_sim_scope_;              \
  do {                                                                     \
    int taven_sim_fault_ = 0;                                              \
    if (TAVEN_SIM_ENTER(name, &taven_sim_fault_)) return taven_sim_fault_; \
  } while (0)

}  // namespace taven_sim
