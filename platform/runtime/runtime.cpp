// Accelerator runtime stand-in. Each function counts its call, answers an
// armed fault of its own name, records its arguments where a test needs them,
// and hands the work to the simulated device (taven_sim/device_internal.h).
#include "taven/runtime.h"

#include <initializer_list>

#include "taven_sim/device_internal.h"
#include "taven_sim/internal.h"

namespace {

namespace dev = taven_sim::device;

void Record(const char* function, std::initializer_list<int64_t> args) {
  taven_sim::Call call;
  call.function = function;
  call.args = args;
  taven_sim::RecordCall(call);
}

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// Counts the call and answers the armed fault of the function's own name.
#define RT_ENTER(name)                                     \
  do {                                                     \
    int rt_status_ = 0;                                    \
    if (TAVEN_SIM_ENTER(name, &rt_status_)) return rt_status_; \
  } while (0)

extern "C" {

rtError_t rtGetDevice(int32_t* deviceId) {
  RT_ENTER("rtGetDevice");
  if (deviceId == nullptr) return RT_ERROR_INVALID_VALUE;
  *deviceId = taven_sim::CurrentDevice();
  return RT_ERROR_NONE;
}

rtError_t rtCtxCreate(rtContext_t* ctx, uint32_t flags, int32_t device) {
  RT_ENTER("rtCtxCreate");
  Record("rtCtxCreate", {flags, device});
  return dev::CtxCreate(ctx, flags, device);
}

rtError_t rtCtxDestroy(rtContext_t ctx) {
  RT_ENTER("rtCtxDestroy");
  return dev::CtxDestroy(ctx);
}

rtError_t rtCtxGetCurrent(rtContext_t* ctx) {
  RT_ENTER("rtCtxGetCurrent");
  return dev::CtxGetCurrent(ctx);
}

rtError_t rtCtxSetCurrent(rtContext_t ctx) {
  RT_ENTER("rtCtxSetCurrent");
  return dev::CtxSetCurrent(ctx);
}

rtError_t rtMalloc(void** devPtr, uint64_t size, uint32_t type, uint16_t moduleId) {
  RT_ENTER("rtMalloc");
  Record("rtMalloc", {static_cast<int64_t>(size), type, moduleId});
  return dev::MemAlloc(devPtr, size, taven_sim::MemoryKind::kDevice, -1);
}

rtError_t rtFree(void* devPtr) {
  RT_ENTER("rtFree");
  Record("rtFree", {Address(devPtr)});
  return dev::MemFree(devPtr, taven_sim::MemoryKind::kDevice);
}

rtError_t rtMallocHost(void** hostPtr, uint64_t size, uint16_t moduleId) {
  RT_ENTER("rtMallocHost");
  Record("rtMallocHost", {static_cast<int64_t>(size), moduleId});
  return dev::MemAlloc(hostPtr, size, taven_sim::MemoryKind::kHost, -1);
}

rtError_t rtFreeHost(void* hostPtr) {
  RT_ENTER("rtFreeHost");
  Record("rtFreeHost", {Address(hostPtr)});
  return dev::MemFree(hostPtr, taven_sim::MemoryKind::kHost);
}

rtError_t rtMemcpy(void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind) {
  RT_ENTER("rtMemcpy");
  Record("rtMemcpy", {static_cast<int64_t>(destMax), static_cast<int64_t>(count), kind});
  return dev::Memcpy(dst, destMax, src, count, kind);
}

rtError_t rtMemcpyAsync(void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind,
                        rtStream_t stream) {
  RT_ENTER("rtMemcpyAsync");
  Record("rtMemcpyAsync", {static_cast<int64_t>(destMax), static_cast<int64_t>(count), kind, Address(stream)});
  return dev::MemcpyAsync(dst, destMax, src, count, kind, stream);
}

rtError_t rtMemset(void* devPtr, uint64_t destMax, uint32_t value, uint64_t count) {
  RT_ENTER("rtMemset");
  Record("rtMemset", {static_cast<int64_t>(destMax), value, static_cast<int64_t>(count)});
  return dev::Memset(devPtr, destMax, value, count);
}

rtError_t rtStreamCreate(rtStream_t* stream, int32_t priority) {
  RT_ENTER("rtStreamCreate");
  Record("rtStreamCreate", {priority});
  return dev::StreamCreate(stream, nullptr);
}

rtError_t rtStreamCreateByGrp(rtStream_t* stream, int32_t priority, uint32_t flags, rtOvraGroup_t group) {
  RT_ENTER("rtStreamCreateByGrp");
  Record("rtStreamCreateByGrp", {priority, flags, Address(group)});
  if (group == nullptr) return RT_ERROR_INVALID_VALUE;
  return dev::StreamCreate(stream, group);
}

rtError_t rtStreamDestroy(rtStream_t stream) {
  RT_ENTER("rtStreamDestroy");
  return dev::StreamDestroy(stream);
}

rtError_t rtStreamSynchronize(rtStream_t stream) {
  RT_ENTER("rtStreamSynchronize");
  return dev::StreamSynchronize(stream);
}

rtError_t rtOvraGroupCreate(rtOvraGroup_t* group, uint32_t flags) {
  RT_ENTER("rtOvraGroupCreate");
  Record("rtOvraGroupCreate", {flags});
  return dev::GroupCreate(group);
}

rtError_t rtOvraGroupDestory(rtOvraGroup_t group) {
  RT_ENTER("rtOvraGroupDestory");
  return dev::GroupDestroy(group);
}

rtError_t rtOvraWaitGroupReport(rtOvraGroup_t group, rtOvraGroupCallback callback, int32_t timeoutMs) {
  RT_ENTER("rtOvraWaitGroupReport");
  return dev::GroupWait(group, callback, timeoutMs);
}

rtError_t rtGeneralCtrl(uintptr_t* ctrl, uint32_t num, uint32_t type) {
  RT_ENTER("rtGeneralCtrl");
  return dev::GeneralCtrl(ctrl, num, type);
}

rtError_t rtMultipleTaskInfoLaunch(const tagRtMultipleTaskInfo* taskInfo, rtStream_t stream) {
  RT_ENTER("rtMultipleTaskInfoLaunch");
  return dev::MultipleTaskInfoLaunch(taskInfo, stream);
}

rtError_t rtGetTaskIdAndStreamID(uint32_t* taskId, uint32_t* streamId) {
  int status = 0;
  bool faulted = TAVEN_SIM_ENTER("rtGetTaskIdAndStreamID", &status);
  rtError_t ret = dev::GetTaskIdAndStreamID(taskId, streamId, faulted);
  return faulted ? status : ret;
}

rtError_t rtCpuKernelLaunch(const void* soName, const void* kernelName, uint32_t blockDim, const void* args,
                            uint32_t argsSize, rtSmDesc_t* smDesc, rtStream_t stream) {
  (void)smDesc;
  RT_ENTER("rtCpuKernelLaunch");
  return dev::CpuKernelLaunch(static_cast<const char*>(soName), static_cast<const char*>(kernelName), blockDim,
                              args, argsSize, stream);
}

}  // extern "C"
