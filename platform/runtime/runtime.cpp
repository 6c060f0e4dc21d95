// Accelerator runtime stand-in. Each function counts its call, answers an
// armed fault of its own name, records its arguments where a test needs them,
// and hands the work to the simulated device (taven_sim/device_internal.h).
#include "taven/runtime.h"

#include "taven_sim/device_internal.h"
#include "taven_sim/internal.h"

namespace {

namespace dev = taven_sim::device;
using taven_sim::internal::RecordArgs;

// Turns a pointer or handle into the integer form that argument records take. The pointer is never
// dereferenced, so a stale handle can be recorded, and null becomes 0.
int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

extern "C" {

// Answers CurrentDevice() and does not look at the thread's context, while allocations and new
// streams prefer the device of the current context.
rtError_t rtGetDevice(int32_t* deviceId) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtGetDevice");
  if (deviceId == nullptr) return RT_ERROR_INVALID_VALUE;
  *deviceId = taven_sim::CurrentDevice();
  return RT_ERROR_NONE;
}

// The new context also becomes current on the calling thread. `flags` is recorded but has no other
// effect.
rtError_t rtCtxCreate(rtContext_t* ctx, uint32_t flags, int32_t device) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtCtxCreate");
  RecordArgs("rtCtxCreate", {flags, device});
  return dev::CtxCreate(ctx, flags, device);
}

// Destroys the context's streams first, then its events. Only the calling thread's current context
// is cleared; another thread that still holds the handle gets RT_ERROR_INVALID_HANDLE when it
// creates a stream or event.
rtError_t rtCtxDestroy(rtContext_t ctx) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtCtxDestroy");
  return dev::CtxDestroy(ctx);
}

rtError_t rtCtxGetCurrent(rtContext_t* ctx) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtCtxGetCurrent");
  return dev::CtxGetCurrent(ctx);
}

rtError_t rtCtxSetCurrent(rtContext_t ctx) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtCtxSetCurrent");
  return dev::CtxSetCurrent(ctx);
}

rtError_t rtMalloc(void** devPtr, uint64_t size, uint32_t type, uint16_t moduleId) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtMalloc");
  RecordArgs("rtMalloc", {static_cast<int64_t>(size), type, moduleId});
  // Device -1 lets MemAlloc pick the current context's device, or CurrentDevice() without one.
  // `type` and `moduleId` are only recorded.
  return dev::MemAlloc(devPtr, size, taven_sim::MemoryKind::kDevice, -1);
}

// The block must have come from rtMalloc: another kind of block is refused and stays live. Null is
// refused too, unlike in rtFreeHost.
rtError_t rtFree(void* devPtr) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtFree");
  RecordArgs("rtFree", {Address(devPtr)});
  return dev::MemFree(devPtr, taven_sim::MemoryKind::kDevice);
}

rtError_t rtOvraMalloc(void** devPtr, uint64_t size, uint16_t moduleId) {
  // Recorded before an armed fault answers: sizes no host could give are
  // asked of a faulted call.
  RecordArgs("rtOvraMalloc", {static_cast<int64_t>(size), moduleId});
  TAVEN_SIM_RETURN_IF_FAULTED("rtOvraMalloc");
  return dev::MemAlloc(devPtr, size, taven_sim::MemoryKind::kOvra, -1);
}

// `flag` is only recorded; the block is of the same kind as rtOvraMalloc's, so rtOvraFree releases
// both.
rtError_t rtOvraMallocWithFlag(void** devPtr, uint64_t size, uint64_t flag, uint16_t moduleId) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtOvraMallocWithFlag");
  RecordArgs("rtOvraMallocWithFlag", {static_cast<int64_t>(size), static_cast<int64_t>(flag), moduleId});
  return dev::MemAlloc(devPtr, size, taven_sim::MemoryKind::kOvra, -1);
}

rtError_t rtOvraFree(void* devPtr) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtOvraFree");
  RecordArgs("rtOvraFree", {Address(devPtr)});
  return dev::MemFree(devPtr, taven_sim::MemoryKind::kOvra);
}

rtError_t rtMallocHost(void** hostPtr, uint64_t size, uint16_t moduleId) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtMallocHost");
  RecordArgs("rtMallocHost", {static_cast<int64_t>(size), moduleId});
  return dev::MemAlloc(hostPtr, size, taven_sim::MemoryKind::kHost, -1);
}

rtError_t rtFreeHost(void* hostPtr) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtFreeHost");
  RecordArgs("rtFreeHost", {Address(hostPtr)});
  return dev::MemFree(hostPtr, taven_sim::MemoryKind::kHost);
}

// Besides count <= destMax, both ranges must fit the tracked blocks they start in: copying 64
// bytes to offset 16 of a 64-byte block is refused, since 48 remain.
rtError_t rtMemcpy(void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtMemcpy");
  RecordArgs("rtMemcpy", {static_cast<int64_t>(destMax), static_cast<int64_t>(count), kind});
  return dev::Memcpy(dst, destMax, src, count, kind);
}

// With a stream the copy is only queued, so source and destination must stay valid until it runs.
// A tracked block freed in between makes the queued copy fail with RT_ERROR_MEMORY_FREED, which a
// later synchronisation answers. A null stream copies at once.
rtError_t rtMemcpyAsync(void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind,
                        rtStream_t stream) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtMemcpyAsync");
  RecordArgs("rtMemcpyAsync", {static_cast<int64_t>(destMax), static_cast<int64_t>(count), kind, Address(stream)});
  return dev::MemcpyAsync(dst, destMax, src, count, kind, stream);
}

// Only the low byte of `value` is written: 0x1FF fills with 0xFF.
rtError_t rtMemset(void* devPtr, uint64_t destMax, uint32_t value, uint64_t count) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtMemset");
  RecordArgs("rtMemset", {static_cast<int64_t>(destMax), value, static_cast<int64_t>(count)});
  return dev::Memset(devPtr, destMax, value, count);
}

rtError_t rtStreamCreate(rtStream_t* stream, int32_t priority) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtStreamCreate");
  RecordArgs("rtStreamCreate", {priority});
  // No group is attached, so launches on this stream post no group report.
  return dev::StreamCreate(stream, nullptr);
}

rtError_t rtStreamCreateByGrp(rtStream_t* stream, int32_t priority, uint32_t flags, rtOvraGroup_t group) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtStreamCreateByGrp");
  RecordArgs("rtStreamCreateByGrp", {priority, flags, Address(group)});
  // Checked here because dev::StreamCreate takes a null group as a request for a plain stream and
  // would succeed.
  if (group == nullptr) return RT_ERROR_INVALID_VALUE;
  return dev::StreamCreate(stream, group);
}

// Queued work that has not started is dropped, not run; synchronise first if its effects are
// needed.
rtError_t rtStreamDestroy(rtStream_t stream) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtStreamDestroy");
  RecordArgs("rtStreamDestroy", {Address(stream)});
  return dev::StreamDestroy(stream);
}

// Failures of queued work and kernels surface here, since their launches answer RT_ERROR_NONE. The
// first one is returned and cleared, so a second call with no new failure succeeds.
rtError_t rtStreamSynchronize(rtStream_t stream) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtStreamSynchronize");
  RecordArgs("rtStreamSynchronize", {Address(stream)});
  return dev::StreamSynchronize(stream);
}

// A new event already counts as complete for rtEventQuery, yet it has no record, so
// rtStreamWaitEvent on it still waits.
rtError_t rtEventCreateWithFlag(rtEvent_t* event, uint32_t flag) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtEventCreateWithFlag");
  RecordArgs("rtEventCreateWithFlag", {flag});
  return dev::EventCreate(event, flag);
}

rtError_t rtEventRecord(rtEvent_t event, rtStream_t stream) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtEventRecord");
  RecordArgs("rtEventRecord", {Address(event), Address(stream)});
  return dev::EventRecord(event, stream);
}

rtError_t rtEventQuery(rtEvent_t event) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtEventQuery");
  return dev::EventQuery(event);
}

rtError_t rtEventSynchronize(rtEvent_t event) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtEventSynchronize");
  return dev::EventSynchronize(event);
}

rtError_t rtEventDestroy(rtEvent_t event) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtEventDestroy");
  RecordArgs("rtEventDestroy", {Address(event)});
  return dev::EventDestroy(event);
}

rtError_t rtGetEventID(rtEvent_t event, uint32_t* eventId) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtGetEventID");
  return dev::GetSyncId(event, dev::SyncKind::kEvent, eventId);
}

// Clears only the record that stream waits look for; what rtEventQuery answers does not change.
// The reset is queued in stream order, or done at once on a null stream.
rtError_t rtEventReset(rtEvent_t event, rtStream_t stream) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtEventReset");
  RecordArgs("rtEventReset", {Address(event), Address(stream)});
  return dev::EventReset(event, stream);
}

// Passing does not use up an event's record, so several waits can pass on one record until a
// reset.
rtError_t rtStreamWaitEvent(rtStream_t stream, rtEvent_t event) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtStreamWaitEvent");
  RecordArgs("rtStreamWaitEvent", {Address(stream), Address(event)});
  return dev::StreamWait(stream, event, dev::SyncKind::kEvent);
}

rtError_t rtNotifyCreate(int32_t deviceId, rtNotify_t* notify) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtNotifyCreate");
  RecordArgs("rtNotifyCreate", {deviceId});
  return dev::NotifyCreate(deviceId, notify);
}

rtError_t rtNotifyDestroy(rtNotify_t notify) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtNotifyDestroy");
  RecordArgs("rtNotifyDestroy", {Address(notify)});
  return dev::NotifyDestroy(notify);
}

// The kind selects the table searched, so an event handle is refused here. Events and notifies
// draw their ids from one counter per device.
rtError_t rtGetNotifyID(rtNotify_t notify, uint32_t* notifyId) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtGetNotifyID");
  return dev::GetSyncId(notify, dev::SyncKind::kNotify, notifyId);
}

// Each wait that passes takes one record: after two records two waits pass, and a third blocks
// until another record, a destruction or the wait limit.
rtError_t rtNotifyWait(rtNotify_t notify, rtStream_t stream) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtNotifyWait");
  RecordArgs("rtNotifyWait", {Address(notify), Address(stream)});
  return dev::StreamWait(stream, notify, dev::SyncKind::kNotify);
}

rtError_t rtOvraGroupCreate(rtOvraGroup_t* group, uint32_t flags) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtOvraGroupCreate");
  RecordArgs("rtOvraGroupCreate", {flags});
  return dev::GroupCreate(group);
}

// Wakes the group's waiters with RT_ERROR_INVALID_HANDLE. Streams made in the group keep working,
// but their launches no longer report.
rtError_t rtOvraGroupDestory(rtOvraGroup_t group) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtOvraGroupDestory");
  return dev::GroupDestroy(group);
}

// Runs the callback on the calling thread for each report already due, so one call may deliver
// several. A negative timeout counts as 0, not as an endless wait.
rtError_t rtOvraWaitGroupReport(rtOvraGroup_t group, rtOvraGroupCallback callback, int32_t timeoutMs) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtOvraWaitGroupReport");
  return dev::GroupWait(group, callback, timeoutMs);
}

// `ctrl` must hold three words: the entry's address, its size (kSqeBytes) and the stream handle.
// Other values of `num` or `type` are refused.
rtError_t rtGeneralCtrl(uintptr_t* ctrl, uint32_t num, uint32_t type) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtGeneralCtrl");
  return dev::GeneralCtrl(ctrl, num, type);
}

// One bad descriptor refuses the whole batch before anything runs. A batch gives at most one
// report, carrying the last task's id and the first entry's type: tasks 5, 6 and 7 report as 7.
rtError_t rtMultipleTaskInfoLaunch(const tagRtMultipleTaskInfo* taskInfo, rtStream_t stream) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtMultipleTaskInfoLaunch");
  return dev::MultipleTaskInfoLaunch(taskInfo, stream);
}

rtError_t rtGetTaskIdAndStreamID(uint32_t* taskId, uint32_t* streamId) {
  const taven_sim::internal::MachineScope scope;
  int status = 0;
  bool faulted = TAVEN_SIM_ENTER("rtGetTaskIdAndStreamID", &status);
  // Called even when a fault is armed, because a report scripted to arrive before this query must
  // still be posted. The faulted call leaves the outputs untouched and does not wait for delivery.
  rtError_t ret = dev::GetTaskIdAndStreamID(taskId, streamId, faulted);
  return faulted ? status : ret;
}

// Posts no group report, even on a stream with a group. A kernel without a registered handler is
// recorded and skipped without an error.
rtError_t rtCpuKernelLaunch(const void* soName, const void* kernelName, uint32_t blockDim, const void* args,
                            uint32_t argsSize, rtSmDesc_t* smDesc, rtStream_t stream) {
  (void)smDesc;
  TAVEN_SIM_RETURN_IF_FAULTED("rtCpuKernelLaunch");
  RecordArgs("rtCpuKernelLaunch", {argsSize, Address(stream)});
  return dev::CpuKernelLaunch(static_cast<const char*>(soName), static_cast<const char*>(kernelName), blockDim,
                              args, argsSize, stream);
}

rtError_t rtGetStreamId(rtStream_t stream, int32_t* streamId) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtGetStreamId");
  return dev::GetStreamId(stream, streamId);
}

// Must precede rtCallbackLaunch on the stream. It also starts the stream's worker, so queued work
// then advances without a synchronisation. Repeating it with the same thread id is accepted;
// another id is refused until the stream is unsubscribed.
rtError_t rtSubscribeReport(uint64_t threadId, rtStream_t stream) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtSubscribeReport");
  RecordArgs("rtSubscribeReport", {static_cast<int64_t>(threadId), Address(stream)});
  return dev::SubscribeReport(threadId, stream);
}

// Recorded also when an armed fault answers: tests see which streams a
// library tried to release.
rtError_t rtUnSubscribeReport(uint64_t threadId, rtStream_t stream) {
  RecordArgs("rtUnSubscribeReport", {static_cast<int64_t>(threadId), Address(stream)});
  TAVEN_SIM_RETURN_IF_FAULTED("rtUnSubscribeReport");
  return dev::UnSubscribeReport(threadId, stream);
}

// Returns once the callback is queued, even when `isBlock` is set: blocking holds back the
// stream's later work, not the caller. `fnData` must therefore outlive this call, until the
// callback has run on the subscribed thread.
rtError_t rtCallbackLaunch(rtCallback_t callBackFunc, void* fnData, rtStream_t stream, bool isBlock) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtCallbackLaunch");
  RecordArgs("rtCallbackLaunch", {Address(fnData), Address(stream), isBlock ? 1 : 0});
  return dev::CallbackLaunch(callBackFunc, fnData, stream, isBlock);
}

}  // extern "C"

// --- device capabilities (descriptor media library) ---------------------------
extern "C" rtError_t rtGetDeviceCapability(int32_t deviceId, int32_t moduleType, int32_t featureType,
                                           int32_t* value) {
  TAVEN_SIM_RETURN_IF_FAULTED("rtGetDeviceCapability");
  // Tested before recording, so a call with a null `value` leaves no argument record.
  if (value == nullptr) return RT_ERROR_INVALID_VALUE;
  RecordArgs("rtGetDeviceCapability", {deviceId, moduleType, featureType});
  *value = taven_sim::DeviceCapability(deviceId, moduleType, featureType);
  return RT_ERROR_NONE;
}
