// Accelerator runtime: devices and contexts, streams and stream groups,
// device and host memory with copies, report groups, submission-entry and
// control-CPU kernel launches.
//
// Every call answers RT_ERROR_NONE (0) on success or one of the RT_ERROR_*
// codes below. Handles (contexts, streams, report groups) are opaque; a
// destroyed handle is refused by every later call. Records and names passed to
// a launch are read during the call only: the runtime copies what it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t rtError_t;
#define RT_ERROR_NONE 0
// Failure codes of the runtime.
#define RT_ERROR_INVALID_VALUE 107000      // null pointer, bad size, count or kind
#define RT_ERROR_INVALID_HANDLE 107001     // unknown or destroyed context, stream or group
#define RT_ERROR_CONTEXT_MISMATCH 107002   // the stream belongs to another context
#define RT_ERROR_NO_LAUNCH 107003          // no launch on this thread yet
#define RT_ERROR_NOT_SUBSCRIBED 107004     // the stream's reports go to no thread (or another one)
#define RT_ERROR_MEMORY_ALLOCATION 207001  // out of memory
#define RT_ERROR_MEMORY_FREED 207002       // a queued copy names memory freed since
#define RT_ERROR_WAIT_TIMEOUT 207003       // a wait ended without anything to deliver
#define RT_ERROR_EVENT_NOT_COMPLETE 207004 // rtEventQuery: the work before the event still runs
#define RT_ERROR_KERNEL_FAILED 507001      // a control-CPU kernel answered non-zero

typedef void* rtContext_t;
typedef void* rtStream_t;
typedef void* rtOvraGroup_t;
typedef void* rtEvent_t;
typedef void* rtNotify_t;
// A host function launched on a stream (rtCallbackLaunch).
typedef void (*rtCallback_t)(void* fnData);

// Completion report delivered into a report group (20 bytes, little-endian).
typedef struct tagOvraGrpRptInfo {
  uint32_t devId;      // device the task ran on
  uint32_t streamId;   // stream id of the stream the task ran on
  uint32_t taskId;     // low 16 bits of the task id of the launch
  uint8_t sqeType;     // entry type of the task's submission entry
  uint8_t errCode;     // 0 success, otherwise the task's failure code
  uint8_t reserved[6];
} tagOvraGrpRptInfo;

// Called once per delivered report on the thread that waits; the report is
// valid during the call only.
typedef void (*rtOvraGroupCallback)(tagOvraGrpRptInfo* report);

// One task of a multiple-task launch (80 bytes).
typedef struct tagRtHwTaskDesc {  // kind 0: an entry for the hardware task scheduler
  uint8_t sqe[64];
  uint16_t engineType;  // 0 vision, 1 JPEG decode
  uint8_t reserved[6];
} tagRtHwTaskDesc;

typedef struct tagRtCpuTaskDesc {  // kind 1: a control-CPU kernel
  const char* soName;
  const char* kernelName;
  const char* opName;
  uint16_t blockDim;
  uint8_t flag;
  uint8_t reserved0[5];
  void* args;
  uint64_t reserved1;
  uint32_t argsSize;
  uint16_t reserved2;
  uint16_t reserved3;
  uint16_t reserved4;
  uint8_t reserved5;
  uint8_t reserved6;
  uint8_t reserved7[12];
} tagRtCpuTaskDesc;

#define RT_TASK_KIND_HW 0u
#define RT_TASK_KIND_CPU 1u

typedef struct tagRtTaskDesc {
  uint32_t kind;  // RT_TASK_KIND_HW or RT_TASK_KIND_CPU
  uint32_t reserved;
  union {
    tagRtHwTaskDesc hw;
    tagRtCpuTaskDesc cpu;
  } u;
} tagRtTaskDesc;

typedef struct tagRtMultipleTaskInfo {
  uint32_t taskNum;
  uint32_t reserved;
  tagRtTaskDesc* taskDesc;  // taskNum descriptors
} tagRtMultipleTaskInfo;

// Shared-memory descriptor of a kernel launch; the callers pass none.
typedef struct tagRtSmDesc rtSmDesc_t;

static_assert(sizeof(tagOvraGrpRptInfo) == 20, "report is 20 bytes");
static_assert(offsetof(tagOvraGrpRptInfo, taskId) == 8 && offsetof(tagOvraGrpRptInfo, sqeType) == 12 &&
                  offsetof(tagOvraGrpRptInfo, errCode) == 13,
              "report layout");
static_assert(sizeof(tagRtTaskDesc) == 80, "task descriptor is 80 bytes");
static_assert(offsetof(tagRtTaskDesc, u) == 8, "descriptor body at byte 8");
static_assert(offsetof(tagRtTaskDesc, u.hw.engineType) == 72, "engine type at byte 72");
static_assert(offsetof(tagRtTaskDesc, u.cpu.soName) == 8 && offsetof(tagRtTaskDesc, u.cpu.kernelName) == 16 &&
                  offsetof(tagRtTaskDesc, u.cpu.opName) == 24 && offsetof(tagRtTaskDesc, u.cpu.blockDim) == 32 &&
                  offsetof(tagRtTaskDesc, u.cpu.flag) == 34 && offsetof(tagRtTaskDesc, u.cpu.args) == 40 &&
                  offsetof(tagRtTaskDesc, u.cpu.argsSize) == 56 && offsetof(tagRtTaskDesc, u.cpu.reserved7) == 68,
              "control-CPU descriptor layout");
static_assert(sizeof(tagRtMultipleTaskInfo) == 16 && offsetof(tagRtMultipleTaskInfo, taskDesc) == 8,
              "multiple-task record layout");

extern "C" {

// --- devices and contexts -----------------------------------------------------
// The calling thread's current device.
rtError_t rtGetDevice(int32_t* deviceId);
// Creates a context on `device` (below the configured device count) and makes
// it current on the calling thread.
rtError_t rtCtxCreate(rtContext_t* ctx, uint32_t flags, int32_t device);
// Destroys a context; threads on which it was current are left with none.
rtError_t rtCtxDestroy(rtContext_t ctx);
// The calling thread's current context (null when none was set).
rtError_t rtCtxGetCurrent(rtContext_t* ctx);
// Makes `ctx` current on the calling thread; null leaves the thread without one.
rtError_t rtCtxSetCurrent(rtContext_t ctx);

// --- memory ---------------------------------------------------------------------
// Device memory of the current device (the current context's, else the current
// device's).
rtError_t rtMalloc(void** devPtr, uint64_t size, uint32_t type, uint16_t moduleId);
rtError_t rtFree(void* devPtr);
// The media engine's device memory, a kind of its own: a block from one
// allocator is refused by the other's free (RT_ERROR_INVALID_VALUE) and stays
// live. The flag (1048576: read-only command-list memory) is recorded only.
// rtOvraMalloc records {size, module} also when an armed fault answers.
rtError_t rtOvraMalloc(void** devPtr, uint64_t size, uint16_t moduleId);
rtError_t rtOvraMallocWithFlag(void** devPtr, uint64_t size, uint64_t flag, uint16_t moduleId);
rtError_t rtOvraFree(void* devPtr);
// Page-locked host memory; rtFreeHost accepts null.
rtError_t rtMallocHost(void** hostPtr, uint64_t size, uint16_t moduleId);
rtError_t rtFreeHost(void* hostPtr);
// Copies count bytes; a count above destMax (or above the rest of a tracked
// destination block) is refused. Kinds 0 to 7 (7: device memory into a
// caller's variable). A source equal to the destination is accepted.
rtError_t rtMemcpy(void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind);
// Queues the copy on the stream; it runs at the stream's next synchronisation
// or before a later kernel launch on it.
rtError_t rtMemcpyAsync(void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind,
                        rtStream_t stream);
rtError_t rtMemset(void* devPtr, uint64_t destMax, uint32_t value, uint64_t count);

// --- streams ----------------------------------------------------------------------
// A stream of the current context; its tasks report nowhere.
rtError_t rtStreamCreate(rtStream_t* stream, int32_t priority);
// A stream of the current context whose completion reports go to `group`.
rtError_t rtStreamCreateByGrp(rtStream_t* stream, int32_t priority, uint32_t flags, rtOvraGroup_t group);
rtError_t rtStreamDestroy(rtStream_t stream);
// Runs the work queued on the stream; answers the first failure among it.
rtError_t rtStreamSynchronize(rtStream_t stream);

// --- events ------------------------------------------------------------------------
// An event of the current context; `flag` is kept, not interpreted.
rtError_t rtEventCreateWithFlag(rtEvent_t* event, uint32_t flag);
// Marks the point in `stream` after the work queued on it so far; the event
// completes when that work has run. Recording again moves the mark.
rtError_t rtEventRecord(rtEvent_t event, rtStream_t stream);
// RT_ERROR_NONE once the recorded work has run (also for an event never
// recorded), RT_ERROR_EVENT_NOT_COMPLETE while it runs.
rtError_t rtEventQuery(rtEvent_t event);
// Waits until the recorded work has run.
rtError_t rtEventSynchronize(rtEvent_t event);
rtError_t rtEventDestroy(rtEvent_t event);
// The event's id, unique on its device among live notifies and events (from
// 1). Device kernels record an event by this id.
rtError_t rtGetEventID(rtEvent_t event, uint32_t* eventId);
// Queues, in stream order, the clearing of the event's device record.
rtError_t rtEventReset(rtEvent_t event, rtStream_t stream);
// Queues a wait that ends when the device has recorded the event (by a device
// kernel, or by rtEventRecord); a wait nothing records fails the stream's
// synchronisation after a bounded time with RT_ERROR_WAIT_TIMEOUT.
rtError_t rtStreamWaitEvent(rtStream_t stream, rtEvent_t event);

// --- notifies ----------------------------------------------------------------------
// A notify of device `deviceId`; its id comes from the same per-device
// numbering as event ids.
rtError_t rtNotifyCreate(int32_t deviceId, rtNotify_t* notify);
rtError_t rtNotifyDestroy(rtNotify_t notify);
rtError_t rtGetNotifyID(rtNotify_t notify, uint32_t* notifyId);
// Queues a wait that ends when the device has recorded the notify, and takes
// that record; bounded as rtStreamWaitEvent.
rtError_t rtNotifyWait(rtNotify_t notify, rtStream_t stream);

// --- report groups -------------------------------------------------------------------
rtError_t rtOvraGroupCreate(rtOvraGroup_t* group, uint32_t flags);
rtError_t rtOvraGroupDestory(rtOvraGroup_t group);
// Waits up to timeoutMs for reports of the group and calls `callback` on the
// calling thread once per report delivered; answers RT_ERROR_WAIT_TIMEOUT when
// none came, and returns at once when the group is destroyed.
rtError_t rtOvraWaitGroupReport(rtOvraGroup_t group, rtOvraGroupCallback callback, int32_t timeoutMs);

// --- launches -------------------------------------------------------------------------
// ctrl = {address of a 64-byte submission entry, 64, stream}, num = 3.
rtError_t rtGeneralCtrl(uintptr_t* ctrl, uint32_t num, uint32_t type);
rtError_t rtMultipleTaskInfoLaunch(const tagRtMultipleTaskInfo* taskInfo, rtStream_t stream);
// Task id (low 16 bits the id, high 16 a flip count) and stream id of the
// calling thread's last launch.
rtError_t rtGetTaskIdAndStreamID(uint32_t* taskId, uint32_t* streamId);
// Recorded as "rtCpuKernelLaunch" {argsSize, stream}.
rtError_t rtCpuKernelLaunch(const void* soName, const void* kernelName, uint32_t blockDim, const void* args,
                            uint32_t argsSize, rtSmDesc_t* smDesc, rtStream_t stream);

// --- report subscription and host callbacks ------------------------------------
// The stream's id, unique on its device.
rtError_t rtGetStreamId(rtStream_t stream, int32_t* streamId);
// Sends the stream's reports, and so its host callbacks, to the application
// thread `threadId` (any number the application chooses; the thread runs them
// when it processes its reports). A stream reports to one thread: another
// thread's subscription is refused with RT_ERROR_INVALID_VALUE.
rtError_t rtSubscribeReport(uint64_t threadId, rtStream_t stream);
// Ends the subscription; RT_ERROR_NOT_SUBSCRIBED when the stream does not
// report to `threadId`. A subscription outlives its stream until this call.
rtError_t rtUnSubscribeReport(uint64_t threadId, rtStream_t stream);
// Queues, in stream order, the call of callBackFunc(fnData) on the thread the
// stream reports to. Blocking: the stream goes on only after the function has
// returned. A stream without a subscription refuses the launch with
// RT_ERROR_NOT_SUBSCRIBED. A stream that holds a callback runs its work on
// its own, without a synchronisation.
rtError_t rtCallbackLaunch(rtCallback_t callBackFunc, void* fnData, rtStream_t stream, bool isBlock);

// --- device capabilities ----------------------------------------------------------
// The value of feature `featureType` of module `moduleType` of device
// `deviceId` (moduleType 1, featureType 0: 1 allows super-task mode).
rtError_t rtGetDeviceCapability(int32_t deviceId, int32_t moduleType, int32_t featureType, int32_t* value);

}  // extern "C"
