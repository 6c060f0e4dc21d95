// The simulated device's entry points for the runtime and driver stand-ins
// (not for tests: they use taven_sim/device.h). Each mirrors one platform call
// after the stand-in has counted it and applied its armed fault; the answers
// are the runtime's codes (RT_ERROR_*), or for the driver calls the driver's.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "taven/runtime.h"
#include "taven_sim/device.h"

namespace taven_sim {
namespace device {

// A submission entry: 64 bytes, its type in the low 6 bits of byte 0.
constexpr uint32_t kSqeBytes = 64;
constexpr uint32_t kSqeTypeMask = 0x3F;

rtError_t CtxCreate(rtContext_t* ctx, uint32_t flags, int32_t device);
rtError_t CtxDestroy(rtContext_t ctx);
rtError_t CtxGetCurrent(rtContext_t* ctx);
rtError_t CtxSetCurrent(rtContext_t ctx);

// Tracked memory. Alloc answers RT_ERROR_INVALID_VALUE for a null out pointer
// or size 0 and RT_ERROR_MEMORY_ALLOCATION when the host is out of memory;
// Free answers RT_ERROR_INVALID_VALUE for an address that is not the start of
// a live block of that kind. `device` < 0 takes the calling thread's device.
rtError_t MemAlloc(void** out, uint64_t size, MemoryKind kind, int32_t device);
rtError_t MemFree(void* address, MemoryKind kind);
// Whether [first, last] lies in one live block of `kind` of `device`.
bool IsMemoryRange(MemoryKind kind, int32_t device, uint64_t first, uint64_t last);
// Bytes from `address` to the end of the live block of `kind` of `device`
// that holds it; 0 when none does.
uint64_t MemoryRoom(MemoryKind kind, int32_t device, uint64_t address);
// Counts one entry that ran naming memory no longer live (FreedMemoryNamedCount).
void NoteFreedMemoryNamed();
// The command-list driver made the list at `cmdList` (a live read-only
// block) from a TLV list whose element values are `values` (address, size):
// the blocks those values carry addresses of are what an entry running the
// list names (taven_sim/device.h, ReportMode::kRunsLater).
void NoteCommandListNames(uint64_t cmdList, const std::vector<std::pair<const uint8_t*, size_t>>& values);

// Physical id of a device index: the machine numbers both alike.
inline uint32_t PhysicalDeviceId(uint32_t index) { return index; }

rtError_t Memcpy(void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind);
rtError_t MemcpyAsync(void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind,
                      rtStream_t stream);
rtError_t Memset(void* dst, uint64_t destMax, uint32_t value, uint64_t count);

rtError_t StreamCreate(rtStream_t* stream, rtOvraGroup_t group);
rtError_t StreamDestroy(rtStream_t stream);
rtError_t StreamSynchronize(rtStream_t stream);

rtError_t EventCreate(rtEvent_t* event, uint32_t flag);
rtError_t EventRecord(rtEvent_t event, rtStream_t stream);
rtError_t EventQuery(rtEvent_t event);
rtError_t EventSynchronize(rtEvent_t event);
rtError_t EventDestroy(rtEvent_t event);

// Notifies and the device-record side of events. Ids are numbered per
// device from 1, notifies and events alike.
enum class SyncKind { kNotify, kEvent };
rtError_t NotifyCreate(int32_t device, rtNotify_t* notify);
rtError_t NotifyDestroy(rtNotify_t notify);
rtError_t GetSyncId(void* handle, SyncKind kind, uint32_t* id);
rtError_t EventReset(rtEvent_t event, rtStream_t stream);
rtError_t StreamWait(rtStream_t stream, void* handle, SyncKind kind);
// A device kernel records the notify or event with `id` on `device`; false
// when there is none (held records count as done).
bool RecordSyncById(int32_t device, uint32_t id);
// Whether a notify or event with `id` exists on `device`.
bool HasSyncId(int32_t device, uint32_t id);

// Report subscriptions and host callbacks (taven/runtime.h).
rtError_t CallbackLaunch(rtCallback_t fn, void* data, rtStream_t stream, bool isBlock);
rtError_t SubscribeReport(uint64_t threadId, rtStream_t stream);
rtError_t UnSubscribeReport(uint64_t threadId, rtStream_t stream);
rtError_t GetStreamId(rtStream_t stream, int32_t* id);

rtError_t GroupCreate(rtOvraGroup_t* group);
rtError_t GroupDestroy(rtOvraGroup_t group);
rtError_t GroupWait(rtOvraGroup_t group, rtOvraGroupCallback callback, int32_t timeoutMs);

// The simulated JPEG encoder (taven_sim/device.h) runs one JPEG encode entry
// (its 64 bytes) launched on `device`; a command list, output or result area
// it names that is no longer live counts in FreedMemoryNamedCount.
void RunJpegEncoder(const std::vector<uint8_t>& sqe, int32_t device);
// The output and result-area addresses of a JPEG encode entry, read from
// its command list; false when the list does not carry a configuration.
bool JpegEncoderTargets(const std::vector<uint8_t>& sqe, int32_t device, uint64_t* out, uint64_t* result);
constexpr uint32_t kJpegEncodeSqeType = 13;

rtError_t GeneralCtrl(uintptr_t* ctrl, uint32_t num, uint32_t type);
rtError_t MultipleTaskInfoLaunch(const tagRtMultipleTaskInfo* taskInfo, rtStream_t stream);
// `faulted` is true when the stand-in's fault answers instead: a report
// scripted for this query is then posted without waiting.
rtError_t GetTaskIdAndStreamID(uint32_t* taskId, uint32_t* streamId, bool faulted);
rtError_t CpuKernelLaunch(const char* soName, const char* kernelName, uint32_t blockDim, const void* args,
                          uint32_t argsSize, rtStream_t stream);

// A handler of the simulated machine itself (the media agent's start and
// exit kernels): it answers the kernel's launches while no test handler is
// registered for it (RegisterKernelHandler replaces it; removing the test
// handler, ClearKernelHandlers or ResetDeviceCaptures brings it back).
void RegisterBuiltinKernelHandler(const std::string& so_name, const std::string& kernel_name, KernelHandler handler);

}  // namespace device
}  // namespace taven_sim
