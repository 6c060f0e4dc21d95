// The one place where the hardware task path meets the accelerator runtime
// and the driver layer: memory, copies, streams, control-CPU kernels, the two
// submission paths of the task engine and the calling thread's device.
//
// Every operation is static, keeps no state and may be called from any
// thread. Each makes one runtime or driver call, logs a failure (module tag
// "OVRA"; "VPC" for the read-only memory operations), reports it as "EN9999"
// and answers 0 on success, -1 on failure (0xA002800C for a failed read-only
// allocation). The runtime's current context and device of the calling thread
// decide where allocations and launches go; make the device context current
// first with an Ovra::ChangeContext guard where that matters.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Sqe.h"
#include "taven/runtime.h"

namespace Ovra {

// Copy kinds of OvraMemoryCopy: 0 to 3 synchronous with the same runtime kind
// (1 host to device, 2 device to host, 3 device to device), 6 asynchronous on
// the given stream; 4, 5 and 7 and above are refused.
enum MemcpyType : uint32_t {
  MEMCPY_HOST_TO_HOST = 0,
  MEMCPY_HOST_TO_DEVICE = 1,
  MEMCPY_DEVICE_TO_HOST = 2,
  MEMCPY_DEVICE_TO_DEVICE = 3,
  MEMCPY_ASYNC = 6,
};

class Runtime {
 public:
  // The flag of the library's events: a plain event, no timing.
  static constexpr uint32_t kEventFlag = 0;

  Runtime() = default;
  ~Runtime() = default;

  // Read-only device memory of `deviceId` for a command list (driver
  // allocator, flag word 0x21404400 | device id). The caller owns *out and
  // frees it with FreeReadOnlyMem. Device ids of 1024 and above are refused
  // (their bits would run into the flag word's). Failure: 0xA002800C.
  static int32_t MallocReadOnlyMem(void** out, uint64_t size, uint32_t deviceId);
  // Null: nothing, 0. Success clears the pointer; failure keeps it.
  static int32_t FreeReadOnlyMem(void*& ptr);

  // Host heap memory; *out receives the result, null included.
  static int32_t MallocMem(void** out, uint32_t size);
  // Frees a MallocMem block and clears the pointer; null: nothing.
  static void FreeMem(void*& ptr);

  // Device memory of the current device.
  static int32_t MallocDevMem(void** out, uint64_t size);
  // Null: nothing, 0. Success clears the pointer; failure keeps it.
  static int32_t FreeDevMem(void*& ptr);

  // Page-locked host memory.
  static int32_t MallocHostMem(void** out, uint64_t size);
  // Hands even a null pointer to the runtime. Success clears the pointer.
  static int32_t FreeHostMem(void*& ptr);

  // A refused kind is refused before any runtime call. The stream is used by
  // kind 6 only; that copy runs when the stream's queued work runs, so both
  // buffers must live until the stream is synchronised.
  static int32_t OvraMemoryCopy(void* dst, uint64_t destMax, const void* src, uint64_t count, MemcpyType kind,
                                void* stream);
  static int32_t OvraMemorySet(void* dst, uint64_t destMax, uint32_t value, uint64_t count);

  // A stream of the current context; the caller owns it.
  static int32_t CreateStream(void** out);
  static int32_t DestroyStream(void* stream);
  static int32_t SynchronizeStream(void* stream);

  // An event of the library's own in the current context (rtEventCreateWithFlag
  // with kEventFlag); the caller owns it and destroys it with DestroyEvent.
  static int32_t CreateEvent(void** out);
  // Marks the point after the work queued on `stream` so far.
  static int32_t RecordEvent(void* event, void* stream);
  // 0 once the work before the mark has run, 1 while it runs, -1 on failure.
  static int32_t QueryEvent(void* event);
  // Waits until the work before the mark has run.
  static int32_t SynchronizeEvent(void* event);
  static int32_t DestroyEvent(void* event);

  // Submits one entry unchanged (software entries must not take this path).
  static int32_t LaunchWexa(const Sqe& sqe, void* stream);
  // Submits the entries, in order, as one multiple-task launch: types 12 and
  // 14 as hardware tasks, types 1 and 2 as control-CPU kernel tasks; any other
  // type refuses the whole vector before anything is launched.
  static int32_t LaunchWexa(const std::vector<Sqe>& sqes, void* stream);
  // Fills info's descriptors (room for sqes.size() zeroed descriptors) and
  // launches; -1 when preparing fails, otherwise the runtime's result.
  static int32_t LaunchMultiTaskWexa(const std::vector<Sqe>& sqes, tagRtMultipleTaskInfo& info, void* stream);

  static int32_t CpuKernelLaunch(const char* soName, const char* kernelName, uint32_t blockDim, const void* args,
                                 uint32_t argsSize, void* stream);

  // The calling thread's current device, or -1 when it cannot be read or is
  // not below 1124.
  static int32_t GetDeviceId();
};

}  // namespace Ovra
