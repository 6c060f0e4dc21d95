// Host stubs of the thread-context service: the per-thread context and
// profiling context, the per-thread worker index, the process-wide run mode
// and the custom-scheduler and helper-mode flags. Each operation logs its
// own info line first (when info is enabled), then acts.
//
// Thread-safe: the thread-local records need no lock; the process-wide
// values are atomics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/tcore_stub_export.h"

namespace tcore {

// The context of one scheduler thread; zero in a thread that never set one.
struct tcoreContext_t {
  uint32_t deviceId;
  uint32_t reserved;  // always written as 0
  uint32_t hostPid;   // the bound host pid, or the process's bare tgid
  uint32_t vfId;
};
static_assert(sizeof(tcoreContext_t) == 16, "thread context is four u32");

// The profiling context of the TS kernel that the thread runs; copied whole.
struct tcoreProfContext_t {
  uint64_t startTick;
  uint64_t eventTick0;
  uint64_t eventTick1;
  uint32_t kernelType;
  uint32_t reserved;  // always 0
};
static_assert(sizeof(tcoreProfContext_t) == 32, "profiling context is 32 bytes");
static_assert(offsetof(tcoreProfContext_t, startTick) == 0 && offsetof(tcoreProfContext_t, eventTick0) == 8 &&
                  offsetof(tcoreProfContext_t, eventTick1) == 16 && offsetof(tcoreProfContext_t, kernelType) == 24 &&
                  offsetof(tcoreProfContext_t, reserved) == 28,
              "profiling context fields at 0, 8, 16, 24, 28");

// Run modes: host-driven process mode, process mode on the vlx platform,
// thread mode.
enum TcoreRunMode : uint32_t {
  TCORE_RUN_MODE_ONLINE = 0,
  TCORE_RUN_MODE_VLX = 1,
  TCORE_RUN_MODE_OFFLINE = 2,
};

// The thread index of a thread that never stored one.
constexpr uint32_t kNoThreadIndex = 0xFFFFFFFFu;

TCORE_STUB_API int32_t tcoreSetContext(tcoreContext_t* ctx);
TCORE_STUB_API int32_t tcoreGetContext(tcoreContext_t* ctx);
TCORE_STUB_API int32_t tcoreSetProfContext(const tcoreProfContext_t& ctx);
TCORE_STUB_API tcoreProfContext_t tcoreGetProfContext();
TCORE_STUB_API int32_t InitTaskMonitorContext(uint32_t threadIndex);
TCORE_STUB_API int32_t SetTcoreThreadIndex(uint32_t index);
TCORE_STUB_API uint32_t GetTcoreThreadIndex();
TCORE_STUB_API int32_t SetOpname(const std::string& name);
TCORE_STUB_API int32_t GetOpname(uint32_t threadIndex, std::string& name);
TCORE_STUB_API int32_t SetTaskAndStreamId(uint64_t taskId, uint32_t streamId);
TCORE_STUB_API int32_t SetTcoreRunMode(uint32_t runMode);
TCORE_STUB_API int32_t GetTcoreRunMode(uint32_t& runMode);
TCORE_STUB_API int32_t SetThreadLocalCtx(const std::string& key, const std::string& value);
TCORE_STUB_API int32_t GetThreadLocalCtx(const std::string& key, std::string& value);
TCORE_STUB_API uint32_t GetUniqueVfId();
TCORE_STUB_API void SetUniqueVfId(uint32_t vfId);
TCORE_STUB_API void SetCustTcoreSdFlag(bool flag);
TCORE_STUB_API bool IsCustTcoreSd();

// The device of the calling thread's context; 0 when it cannot be read.
inline uint32_t ContextDeviceId() {
  tcoreContext_t ctx{};
  return tcoreGetContext(&ctx) == 0 ? ctx.deviceId : 0;
}

}  // namespace tcore

namespace TcoreSchedule {

TCORE_STUB_API void SetCpuMode(bool cpuMode);
TCORE_STUB_API bool GetCpuMode();

}  // namespace TcoreSchedule

extern "C" TCORE_STUB_API void ClearPulseNotifyFunc();
