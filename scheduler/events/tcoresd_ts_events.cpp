// The event manager's task-scheduler procedures: control messages (event 5)
// and model operations answered in their acknowledgement, kernel events
// (event 3) run and acknowledged, the service-kernel events (1, 2, 21) and
// the queue events (6, 7, 8) handed to the event processor.
#include <cstring>
#include <string>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_exception_boundary.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_interface_process.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "model/tcoresd_model.h"
#include "model/tcoresd_model_err_process.h"

namespace TcoreSchedule {

namespace {

constexpr uint32_t kKernelEngineParamType = 1;
constexpr uint32_t kServiceKernelType = 2;
// Passed as both stream id and task id for kernels run for a service event, which has neither.
constexpr uint64_t kNoStreamOrTask = 0xFFFF;
// Fills the dump arguments that have no value for a kernel event: context, thread and the four
// trailing arguments of DumpOpInfo.
constexpr uint32_t kDumpNone = 0xFFFF;
// The sub-commands of a model operation, told apart in EventDistribution.
constexpr uint8_t kSubCmdLoad = 1;
constexpr uint8_t kSubCmdExecute = 2;
constexpr uint8_t kSubCmdDestroy = 3;
constexpr uint8_t kSubCmdAbort = 4;

// Copies the bytes instead of casting the pointer, because a field may lie at an offset that is
// not aligned for T. There is no bounds check: offset plus sizeof(T) must stay within the message.
template <typename T>
T ReadAt(const char* base, size_t offset) {
  T value;
  std::memcpy(&value, base + offset, sizeof(value));
  return value;
}

// Copies the full size of the structure, so event.msg must provide at least that many bytes.
tag_ts_tcore_sqe ControlMessage(const event_info& event) {
  tag_ts_tcore_sqe msg;
  std::memcpy(&msg, event.msg, sizeof(msg));
  return msg;
}

// The assertion turns a payload type larger than the raw area into a build error, so the copy
// cannot read past the message.
template <typename T>
T Payload(const tag_ts_tcore_sqe& msg) {
  static_assert(sizeof(T) <= sizeof(msg.u.raw), "a payload fits the message");
  T payload;
  std::memcpy(&payload, msg.u.raw, sizeof(payload));
  return payload;
}

// The fixed kernel of a service event.
struct ServiceKernel {
  const char* name;
  const char* so;
};
constexpr ServiceKernel kOvraKernel{"OvraHandleEvent", "libovra_kernels.so"};
constexpr ServiceKernel kSrchKernel{"SrchEventKernel", "libsrch_kernels.so"};
constexpr ServiceKernel kMpiOvraKernel{"ProcessOvraMpiEvent", "libmpi_ovra_kernels.so"};

uint64_t Addr(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// The record stores plain addresses and copies nothing. The two names are string literals and live
// as long as the program, but `block` must outlive the run of the kernel. Fields not set here stay
// 0.
tcore::TqskTsKernel ServiceRecord(const ServiceKernel& service, const void* block) {
  tcore::TqskTsKernel kernel;
  std::memset(&kernel, 0, sizeof(kernel));
  kernel.kernelType = kServiceKernelType;
  kernel.kernelName = Addr(service.name);
  kernel.kernelSo = Addr(service.so);
  kernel.paramBase = Addr(block);
  return kernel;
}

// The kernel gets the event indirectly: paramBase points to a block that holds its own length and
// the event's address. The block is on this stack frame, so its address is valid only until
// ExecuteTsKernelTask returns.
int32_t RunServiceKernel(const ServiceKernel& service, const event_info& event, uint32_t threadIndex) {
  ServiceKernelBlock block;
  std::memset(&block, 0, sizeof(block));
  block.len = sizeof(block);
  block.eventAddr = Addr(&event);
  tcore::TqskTsKernel kernel = ServiceRecord(service, &block);
  const int32_t ret = TcoreEventProcess::GetInstance().ExecuteTsKernelTask(kernel, threadIndex, event.tick0,
                                                                           event.tick1, kNoStreamOrTask,
                                                                           kNoStreamOrTask);
  return ret;
}

}  // namespace

// --- control messages ----------------------------------------------------------

int32_t TcoreEventManager::ProcessTQSKControlEvent(const event_info& event) const {
  // Works on a local copy of the message and routes it by command type. A model operation is
  // answered through ProcessModelEvent; for the other commands the handler's status goes back to
  // the caller.
  const tag_ts_tcore_sqe msg = ControlMessage(event);
  const uint8_t cmd = msg.cmd_type;
  TCORE_LOGI("Begin to process ctrl msg, cmd type[%u].", static_cast<uint32_t>(cmd));
  const TcoreEventProcess& process = TcoreEventProcess::GetInstance();
  switch (cmd) {
    case kTsCtrlModelOperate:
      return ProcessModelEvent(msg, event);
    case kTsCtrlTaskReport: {
      const tag_ts_to_tcore_task_report report = Payload<tag_ts_to_tcore_task_report>(msg);
      const uint32_t ret = process.ProcessTaskReportEvent(report);
      if (ret != TCORE_OK) {
        TCORE_LOGE("Failed to execute task report from ts.");
        return static_cast<int32_t>(ret);
      }
      TCORE_LOGI("Finish to execute the task report from ts.");
      // Reached only after a report that was processed; a failed one has already returned above.
      CheckAndSetExitFlag();
      return 0;
    }
    // Accepted without any work, so that it does not end in the unknown-command error below.
    case kTsCtrlIgnored:
      return 0;
    case kTsCtrlDump:
      return static_cast<int32_t>(process.ProcessDumpDataEvent(msg));
    case kTsCtrlLoadOpMapping:
      return static_cast<int32_t>(process.ProcessLoadOpMappingEvent(msg));
    case kTsCtrlTimeout:
      return static_cast<int32_t>(process.ProcessSetTimeoutEvent(msg));
    case kTsCtrlZephPlusDump:
      return static_cast<int32_t>(process.ProcessDumpZephPlusDataEvent(msg));
    default:
      TCORE_LOGE("The event is not found, cmd type[%u]", static_cast<uint32_t>(cmd));
      return static_cast<int32_t>(TCORE_EVENT_UNKNOWN);
  }
}

// The outcome of the operation and the return value are separate. The operation's status travels
// in the answer, while the return value only tells whether that answer could be delivered: a load
// that fails but is answered properly returns 0 here.
int32_t TcoreEventManager::ProcessModelEvent(const tag_ts_tcore_sqe& msg, const event_info& event) const {
  // An operation that throws is answered as an internal failure.
  const int32_t status = CatchAtBoundary(TCORE_LOG_SITE, __func__, static_cast<int32_t>(TCORE_INNER_ERROR),
                                         [&]() { return EventDistribution(Payload<tag_ts_tcore_model_operate>(msg)); });
  // The answer's rule is applied to the whole 32-bit status before the
  // narrowing: a code whose low 16 bits are 0 (65536) is a failure, not the
  // success answer, and is answered 21008 as a kernel event answers it.
  const uint16_t code = static_cast<uint16_t>(ReportedToTs(static_cast<uint32_t>(status)));
  const uint32_t ret =
      TcoreEventProcess::GetInstance().ProcessResponseInfo(msg, code, event.subevent_id, CallMode());
  if (ret != 0) {
    TCORE_LOGE("Failed to response info, ret[%d]", static_cast<int32_t>(ret));
    return static_cast<int32_t>(TCORE_INNER_ERROR);
  }
  return 0;
}

// Runs one model operation and returns its status; ProcessModelEvent turns that into the answer.
// Nothing is sent from here.
int32_t TcoreEventManager::EventDistribution(const tag_ts_tcore_model_operate& operate) const {
  int32_t status = 0;
  switch (operate.sub_cmd_type) {
    case kSubCmdLoad: {
      TCORE_LOGI("Begin to load task.");
      // The command carries the model description as a bare address, which must be readable in
      // this process. It is passed on as a pointer, without a copy being made here, and with no
      // configuration beside it.
      const auto* info = reinterpret_cast<const tagTcoreModelInfo*>(static_cast<uintptr_t>(operate.model_info_addr));
      status = static_cast<int32_t>(TcoreScheduleInterface::GetInstance().LoadProcess(info, nullptr));
      TCORE_LOGI("The load task is complete, ret[%d].", status);
      break;
    }
    case kSubCmdExecute:
      status = TsControlExecuteProcess(operate.model_id);
      TCORE_LOGI("The execute task is complete, modelId[%u], ret[%d].", static_cast<uint32_t>(operate.model_id),
                 status);
      break;
    case kSubCmdDestroy:
      status = ProcessTsTcoreModelDestroy(operate);
      break;
    case kSubCmdAbort:
      status = TsControlTaskAbort(operate);
      if (status != 0) {
        TCORE_LOGE("Failed to abort modelId[%u] ret[%d]", static_cast<uint32_t>(operate.model_id), status);
      } else {
        // The exit check follows an abort that succeeded. The destroy case makes the same check
        // inside ProcessTsTcoreModelDestroy, also on success only.
        CheckAndSetExitFlag();
        TCORE_LOGI("The abort task is complete, ret[%d]", status);
      }
      break;
    default:
      TCORE_LOGE("The type is not found, type[%u]", static_cast<uint32_t>(operate.sub_cmd_type));
      // An unknown type goes through the exit check as well, although it is answered with an
      // error.
      CheckAndSetExitFlag();
      status = static_cast<int32_t>(TCORE_OPERATE_UNKNOWN);
      break;
  }
  return status;
}

// Resolves the id to a model and pins the load before anything is started. If the generation read
// here is 4 and the slot is loaded again as 5 before the execute holds the operate mutex, the test
// there fails and the new load is not started by an old command.
int32_t TcoreEventManager::TsControlExecuteProcess(uint32_t modelId, LoadWatch* watch) const {
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(modelId);
  if (model == nullptr) {
    TCORE_LOGE("Model[%u] not found.", modelId);
    return static_cast<int32_t>(TCORE_MODEL_NOT_FOUND);
  }
  // The command names no load: it is the one found here, tested again under
  // the operate mutex the execute takes.
  const uint32_t load = model->loadGeneration.load();
  // Watched from the status change that begins the run: a destroy that
  // takes the load, or the next run of it, leaves how the run stood then for
  // the caller that waits.
  const uint32_t ret = model->ModelExecute(load, watch);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Failed to execute model[%u], ret[%d].", modelId, static_cast<int32_t>(ret));
    return static_cast<int32_t>(ret);
  }
  return 0;
}

// Serves two callers: the abort command, and the destroy command, which passes the generation it
// has already read so that its abort and its destroy name the same load. Failures of ModelAbort
// are returned as they are, and both callers log them.
int32_t TcoreEventManager::TsControlTaskAbort(const tag_ts_tcore_model_operate& operate, uint32_t generation) const {
  const uint32_t modelId = operate.model_id;
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(modelId);
  if (model == nullptr) {
    TCORE_LOGE("Model[%u] abort failed, no model found.", modelId);
    return static_cast<int32_t>(TCORE_MODEL_NOT_FOUND);
  }
  // The load the caller found, or the one found here; tested again under
  // the operate mutex.
  const uint32_t load = generation != kAnyLoad ? generation : model->loadGeneration.load();
  const int32_t status = static_cast<int32_t>(model->ModelAbort(load));
  TCORE_LOGI("End to process abort task for modelId[%u] from ts, ret[%d].", modelId, status);
  return status;
}

// A running model is aborted first, and the destroy is attempted only if that abort succeeds. If
// it fails, its code is returned and the model is left in its slot.
int32_t TcoreEventManager::ProcessTsTcoreModelDestroy(const tag_ts_tcore_model_operate& operate) const {
  const uint32_t modelId = operate.model_id;
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  // The command names no load: it is the one found here, read once, so that
  // the abort and the destroy act on that load or on nothing (a slot
  // destroyed and loaded again between them keeps its new load).
  const TcoreModel* model = manager.GetModel(modelId);
  // A missing model is not answered here: kAnyLoad goes on to Destroy, which reports it as not
  // found, so this failure takes the same path as any other failed destroy.
  const uint32_t load = model == nullptr ? kAnyLoad : model->loadGeneration.load();
  // The status is looked up by id alone and may already be that of a newer load. The generation
  // passed to the abort keeps such a load from being hit.
  if (model != nullptr && manager.GetModelStatus(modelId) == TCORE_MODEL_STATUS_RUNNING) {
    const int32_t ret = TsControlTaskAbort(operate, load);
    if (ret != 0) {
      TCORE_LOGE("Failed to abort modelId[%u] ret[%d]", modelId, ret);
      return ret;
    }
  }
  const uint32_t ret = TcoreScheduleInterface::GetInstance().Destroy(modelId, load);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Failed to destroy modelId[%u].", modelId);
    return static_cast<int32_t>(ret);
  }
  // Checked only once the model is gone; both error paths return before it.
  CheckAndSetExitFlag();
  TCORE_LOGI("The destroy task is complete, ret[%d]", 0);
  return 0;
}

// --- kernel events ---------------------------------------------------------------

bool TcoreEventManager::TQSKKernelEventMessageParse(const event_info& event, TqskEvent& parsed,
                                                    tcore::TqskTsKernel& kernel) const {
  // The mailbox id and serial number are what the acknowledgement has to repeat. The remaining
  // fields depend on the kernel type and sub-event and are decoded by the call below.
  parsed.mailboxId = ReadAt<uint32_t>(event.msg, tqsk::kMailboxId);
  parsed.serialNo = ReadAt<uint64_t>(event.msg, tqsk::kSerialNo);
  return TQSKConverMsgFromDriver2Tcore(event, parsed, kernel);
}

bool TcoreEventManager::TQSKConverMsgFromDriver2Tcore(const event_info& event, TqskEvent& parsed,
                                                      tcore::TqskTsKernel& kernel) const {
  const char* m = event.msg;
  parsed.streamId = ReadAt<uint16_t>(m, tqsk::kStreamId);
  // For this one sub-event the task-id field is not read at all and the id is set to 0.
  parsed.taskId = event.subevent_id == tqsk::kSubEventNoTaskId ? 0 : ReadAt<uint64_t>(m, tqsk::kTaskId);
  const uint8_t flags = ReadAt<uint8_t>(m, tqsk::kModeFlags);
  // Bit 1 is satMode and bit 2 is rspMode: a flag byte of 0x04 gives satMode 0 and rspMode 1.
  parsed.satMode = (flags >> 1) & 0x1u;
  parsed.rspMode = (flags >> 2) & 0x1u;
  const uint64_t extension = ReadAt<uint64_t>(m, tqsk::kExtension);
  // The three switches are bits 48, 49 and 50 of the 64-bit word. With 0x0003000000000000
  // enableMode and dataDumpEnableMode are 1 and debugDumpEnableMode is 0.
  parsed.enableMode = static_cast<uint32_t>((extension >> 48) & 0x1u);
  parsed.dataDumpEnableMode = static_cast<uint32_t>((extension >> 49) & 0x1u);
  parsed.debugDumpEnableMode = static_cast<uint32_t>((extension >> 50) & 0x1u);
  const uint8_t kernelType = ReadAt<uint8_t>(m, tqsk::kKernelType);
  TCORE_LOGI("Kernel type of current task is [%u], enableMode[%u], dataDumpEnableMode[%u].",
             static_cast<uint32_t>(kernelType), parsed.enableMode, parsed.dataDumpEnableMode);
  switch (kernelType) {
    // These three types share one layout with all fields present. Each address is cut with
    // kAddrMask, so bits outside the mask do not end up in a pointer that is later followed.
    case 0:
    case 2:
    case 4:
      kernel.kernelType = kernelType;
      kernel.kernelName = ReadAt<uint64_t>(m, tqsk::kKernelName) & tqsk::kAddrMask;
      kernel.kernelSo = ReadAt<uint64_t>(m, tqsk::kKernelSo) & tqsk::kAddrMask;
      kernel.paramBase = ReadAt<uint64_t>(m, tqsk::kParamBase) & tqsk::kAddrMask;
      kernel.extAddr = ReadAt<uint64_t>(m, tqsk::kExtAddr) & tqsk::kAddrMask;
      kernel.extWord0 = ReadAt<uint16_t>(m, tqsk::kExtWord0);
      kernel.extWord1 = ReadAt<uint16_t>(m, tqsk::kExtWord1);
      kernel.reserved1 = 0;
      kernel.extWord2 = ReadAt<uint32_t>(m, tqsk::kExtWord2);
      return true;
    // This type supplies a single address, read from the parameter-base field but stored in
    // kernelName. It is not a string here, which is why ProcessTQSKKernelEvent tests the type
    // before it compares names. The other fields keep the zeros set by that caller.
    case kKernelEngineParamType:
      kernel.kernelType = kKernelEngineParamType;
      kernel.kernelName = ReadAt<uint64_t>(m, tqsk::kParamBase) & tqsk::kAddrMask;
      return true;
    default:
      TCORE_LOGE("Don't support kernel_type[%u].", static_cast<uint32_t>(kernelType));
      return false;
  }
}

// Binds the stream and task ids to the thread before the run, so that code the kernel calls on
// this thread can find them, then runs the kernel and, if asked, dumps its data.
int32_t TcoreEventManager::ExecuteTQSKEventTask(uint32_t threadIndex, const TqskEvent& parsed,
                                                tcore::TqskTsKernel& kernel, const event_info& event,
                                                tqsk_response& response) const {
  (void)tcore::SetThreadLocalCtx("streamId", std::to_string(parsed.streamId));
  (void)tcore::SetTaskAndStreamId(parsed.taskId, parsed.streamId);
  TCORE_LOGI(
      "Begin to ExecuteTsKernelTask, mailboxId[%u], serialNo[%lu], streamId[%u], taskId[%lu], satMode[%u], "
      "rspMode[%u], enableMode[%u], dataDumpEnableMode[%u], debugDumpEnableMode[%u], kernelType[%u], "
      "subeventId[%u].",
      parsed.mailboxId, static_cast<unsigned long>(parsed.serialNo), parsed.streamId,
      static_cast<unsigned long>(parsed.taskId), parsed.satMode, parsed.rspMode, parsed.enableMode,
      parsed.dataDumpEnableMode, parsed.debugDumpEnableMode, kernel.kernelType, event.subevent_id);
  int32_t ret = TcoreEventProcess::GetInstance().ExecuteTsKernelTask(kernel, threadIndex, event.tick0, event.tick1,
                                                                     parsed.streamId, parsed.taskId);
  // Set from the kernel's result alone, before the dump. If the kernel succeeds and the dump then
  // fails, status stays 0 while the returned code, and with it the response's result, is the
  // dump's error.
  response.status = ret != 0 ? 1u : 0u;
  // Only a kernel that succeeded is dumped, so a dump cannot overwrite the error code of a failed
  // kernel.
  if (ret == 0 && parsed.dataDumpEnableMode == 1) {
    TCORE_LOGI("Datadump. Begin Dump Self.");
    TaskInfoExt info;
    info.streamId = parsed.streamId;
    info.taskId = static_cast<uint32_t>(parsed.taskId);
    info.contextId = kDumpNone;
    info.threadId = kDumpNone;
    ret = OpDumpTaskManager::GetInstance().DumpOpInfo(info, kDumpNone, kDumpNone, kDumpNone, kDumpNone);
  }
  return ret;
}

// Decodes the event, records it with the monitor, runs the kernel and acknowledges it. The
// kernel's outcome goes into the response; the return value covers the handling itself, so a
// kernel that fails but is acknowledged still gives 0.
int32_t TcoreEventManager::ProcessTQSKKernelEvent(const event_info& event, uint32_t threadIndex) const {
  TqskEvent parsed;
  tcore::TqskTsKernel kernel;
  // Zeroed because one kernel type fills in just two fields of the record.
  std::memset(&kernel, 0, sizeof(kernel));
  tqsk_response response;
  // The response is sent as raw bytes, so it is cleared first to keep leftover stack content out
  // of fields and padding that are not set.
  std::memset(&response, 0, sizeof(response));
  if (!TQSKKernelEventMessageParse(event, parsed, kernel)) return static_cast<int32_t>(TCORE_DRV_REFUSED);
  // The monitor gets the ids under this thread's index before the run starts, so they are already
  // in place while the kernel is running.
  TaskInfoForMonitor monitor;
  monitor.serialNo = parsed.serialNo;
  monitor.taskId = parsed.taskId;
  monitor.streamId = parsed.streamId;
  monitor.started = true;
  TcoreMonitor::GetInstance().SetTaskInfo(threadIndex, monitor);
  // Filled in before the run, so that the acknowledgement of a task that throws also names the
  // task it belongs to.
  response.mailbox_id = parsed.mailboxId;
  response.serial_no = parsed.serialNo;
  // A task that throws is acknowledged as an internal failure: the status
  // stays failed unless the kernel returns, which sets it.
  response.status = 1u;
  const int32_t ret = CatchAtBoundary(TCORE_LOG_SITE, __func__, static_cast<int32_t>(TCORE_INNER_ERROR), [&]() {
    return ExecuteTQSKEventTask(threadIndex, parsed, kernel, event, response);
  });
  // The response carries the code as translated for the task scheduler. The untranslated `ret` is
  // kept for the log lines below, which print both as result and originResult.
  response.result = ReportedToTs(static_cast<uint32_t>(ret));
  // In call mode the "endGraph" kernel is not acknowledged: the loop flag is cleared instead and 0
  // is returned, whatever the kernel's result was. The order of the tests matters, as kernelName
  // may be followed as a string only when the type is not the parameter type and the address is
  // not null.
  if (kernel.kernelType != kKernelEngineParamType && kernel.kernelName != 0 &&
      std::strcmp(reinterpret_cast<const char*>(static_cast<uintptr_t>(kernel.kernelName)), "endGraph") == 0 &&
      CallMode()) {
    ClearCallModeLoopFlag();
    return 0;
  }
  const uint32_t deviceId = tcore::ContextDeviceId();
  const drvError_t ack = halEschedAckEvent(deviceId, TCORE_EVENT_TS_TQSK, event.subevent_id,
                                           reinterpret_cast<char*>(&response), sizeof(response));
  if (ack != 0) {
    TCORE_LOGE(
        "Failed to send ack to Ts, deviceId[%u], subevent_id[%u], mailboxId[%u], serialNo[%lu], streamId[%u], "
        "taskId[%lu], result[%d], originResult[%d], status[%d], error[%d].",
        deviceId, event.subevent_id, parsed.mailboxId, static_cast<unsigned long>(parsed.serialNo), parsed.streamId,
        static_cast<unsigned long>(parsed.taskId), static_cast<int32_t>(response.result), ret,
        static_cast<int32_t>(response.status), ack);
    return static_cast<int32_t>(TCORE_INNER_ERROR);
  }
  TCORE_LOGI(
      "End send ack to Ts, deviceId[%u], subevent_id[%u], mailboxId[%u], serialNo[%lu], streamId[%u], "
      "taskId[%lu], result[%d], originResult[%d], status[%d].",
      deviceId, event.subevent_id, parsed.mailboxId, static_cast<unsigned long>(parsed.serialNo), parsed.streamId,
      static_cast<unsigned long>(parsed.taskId), static_cast<int32_t>(response.result), ret,
      static_cast<int32_t>(response.status));
  return 0;
}

// --- service-kernel events -------------------------------------------------------

int32_t TcoreEventManager::ProcessOvraEvent(const event_info& event, uint32_t threadIndex) const {
  // The return value is the kernel's own result; no acknowledgement is sent from this function.
  const int32_t ret = RunServiceKernel(kOvraKernel, event, threadIndex);
  TCORE_LOGI("Find and execute ovra task end, threadIndex[%u], taskRet[%d], argsSize[%zu].", threadIndex, ret,
             sizeof(ServiceKernelBlock));
  return ret;
}

int32_t TcoreEventManager::ProcessSrchEvent(const event_info& event, uint32_t threadIndex) const {
  // Takes the same path as the ovra event and differs only in the kernel and library named.
  const int32_t ret = RunServiceKernel(kSrchKernel, event, threadIndex);
  TCORE_LOGI("Find and execute srch task end, threadIndex[%u], taskRet[%d], argsSize[%zu].", threadIndex, ret,
             sizeof(ServiceKernelBlock));
  return ret;
}

int32_t TcoreEventManager::ProcessMpiOvraEvent(const event_info& event, uint32_t threadIndex) const {
  // Initialisation is requested on each event and comes before Record, so no separate set-up call
  // is needed before the first event.
  mpi::MpiOvraStatisticManager::Instance().InitMpiOvra();
  mpi::MpiOvraStatisticManager::Instance().Record();
  // The kernel's parameter is the event itself, without the ServiceKernelBlock the other two
  // service kernels get, so this kernel must read an event_info at paramBase.
  tcore::TqskTsKernel kernel = ServiceRecord(kMpiOvraKernel, &event);
  const int32_t ret = TcoreEventProcess::GetInstance().ExecuteTsKernelTask(kernel, threadIndex, event.tick0,
                                                                           event.tick1, kNoStreamOrTask,
                                                                           kNoStreamOrTask);
  TCORE_LOGI("Find and execute mpi ovra task end, threadIndex[%u], taskRet[%d].", threadIndex, ret);
  return ret;
}

// --- queue events ------------------------------------------------------------------

int32_t TcoreEventManager::ProcQueueEvent(const event_info& event, uint32_t) const {
  // The whole event is passed on, unlike the two handlers below, which need only the queue id. The
  // thread index is not used.
  return static_cast<int32_t>(TcoreEventProcess::GetInstance().ProcessEnqueueEvent(event));
}

int32_t TcoreEventManager::ProcQueueFullToNotFullEvent(const event_info& event, uint32_t threadIndex) const {
  // For this event the sub-event id is the queue id, and nothing else of the event is needed.
  const int32_t ret =
      static_cast<int32_t>(TcoreEventProcess::GetInstance().ProcessQueueNotFullEvent(event.subevent_id));
  TCORE_LOGI("Finish to process not full event, queueId[%u], threadIndex[%u], ret[%d].", event.subevent_id,
             threadIndex, ret);
  return ret;
}

int32_t TcoreEventManager::ProcQueueEmptyToNotEmptyEvent(const event_info& event, uint32_t threadIndex) const {
  // As with the not-full event, the sub-event id names the queue, here one that has gone from
  // empty to holding data.
  const int32_t ret =
      static_cast<int32_t>(TcoreEventProcess::GetInstance().ProcessQueueNotEmptyEvent(event.subevent_id));
  TCORE_LOGI("Finish to process non-empty event, queueId[%u], threadIndex[%u], ret[%d].", event.subevent_id,
             threadIndex, ret);
  return ret;
}

}  // namespace TcoreSchedule
