// TS kernel execution: the choice between a logic kernel and the kernel
// engine, the engine path with timing, profiling and the operator name, the
// logic-kernel table and its handlers, and queue creation with the buffer
// group it needs.
#include <sys/time.h>

#include <cstring>
#include <map>
#include <new>
#include <string>

#include "base/tcore_kernel_bytes.h"
#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "events/tcoresd_event_process.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model.h"
#include "model/tcoresd_model_err_process.h"
#include "taven/secstr.h"

// Runs one TS kernel task, either by a handler in this class or by the kernel engine.
// ExecuteTsKernelTask picks the way; a logic kernel is found by name in logicKernelTable_, which
// InitLogicKernelTable must have filled first. The handlers read their arguments from the raw
// block at paramBase, at fixed offsets, after a null check and, for blocks with a head, an exact
// length check. The engine way surrounds the call with monitor times and, while profiling is open,
// with a record that SetProfData completes afterwards. Creating a queue first makes sure of a
// buffer group, then creates and subscribes, and destroys the queue again if subscribing fails.
TCORE_LOG_SOURCE("tcoresd_event_process.cpp");

namespace TcoreSchedule {

namespace {

constexpr uint32_t kCustKernelType = 4;
// Longer names are cut to this many characters before the lookup. The longest name in the table,
// "TcoreModelEschedPriority", has 24, so a new entry must stay within 30 to be found.
constexpr size_t kLogicNameMax = 30;
constexpr uint32_t kNotifyWaitIds = 1024;
// Together with kEngineDone, a nonzero engine result that is logged as success. The caller still
// receives the number unchanged.
constexpr int32_t kEngineBusy = 6;
constexpr int32_t kEngineDone = 101;
// Blocks marked with a head: the u32 total length first, 20 bytes of head.
constexpr size_t kHeadBytes = 20;
// 20 bytes of head and two 8-byte addresses: 20 + 16 = 36.
constexpr uint32_t kDumpDataLen = 36;
// Head 20, id address 8, name QUEUE_NAME_LEN and depth 4. The name thus has 160 - 32 = 128 bytes
// of the block.
constexpr uint32_t kCreateQueueLen = 160;
// 20 bytes of head and the 4-byte queue id.
constexpr uint32_t kDestroyQueueLen = 24;
// 20 bytes of head, which leaves 64 for the configuration.
constexpr uint32_t kModelConfigLen = 84;
// 20 bytes of head, a 2-byte check code and two 4-byte priorities, without padding.
constexpr uint32_t kPriorityLen = 30;
constexpr uint32_t kQueueWorkMode = 2;
// The driver's code for a subscription that is already gone; tearing a queue down accepts it like
// 0.
constexpr uint32_t kUnsubscribedAlready = 11;
constexpr uint32_t kGroupShareAll = 0xFu;
// The marker the driver's group interface expects at byte 12 of a new
// group's configuration.
constexpr uint32_t kGroupCfgMarker = 0x47525043u;
// The profiling record.
constexpr uint16_t kProfMagic = 0x5A5A;
constexpr uint16_t kProfTag = 60;
constexpr uint64_t kMicrosPerSecond = 1000000;

// Does not test for null: a handler must have refused a zero paramBase before it calls this.
const uint8_t* Block(const tcore::TqskTsKernel& kernel) {
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(kernel.paramBase));
}

// Copies instead of dereferencing, because fields may lie unaligned: the 8-byte address at offset
// 20 is not on a multiple of 8. Nothing is bounded here, so the caller must know that the block
// reaches offset + sizeof(T).
template <typename T>
T ReadAt(const uint8_t* base, size_t offset) {
  T value;
  std::memcpy(&value, base + offset, sizeof(value));
  return value;
}

// The counterpart of ReadAt for the profiling record, with the same lack of bounds.
template <typename T>
void WriteAt(uint8_t* base, size_t offset, T value) {
  std::memcpy(base + offset, &value, sizeof(value));
}

// Touches only the first four bytes, so the handlers can compare the length before they read any
// further field.
uint32_t HeadLength(const tcore::TqskTsKernel& kernel) { return ReadAt<uint32_t>(Block(kernel), 0); }

// Microseconds from `from` to `to` at `freq` ticks a second; 0 when `to` is
// not later or the frequency is unknown (or the product overflows).
uint32_t TickMicros(uint64_t from, uint64_t to, uint64_t freq) {
  // Has to come before the subtraction, which would wrap to a huge unsigned value if `to` were
  // earlier.
  if (to <= from || freq == 0) return 0;
  const uint64_t ticks = to - from;
  uint64_t scaled = 0;
  // Multiplying before dividing keeps short spans: 100 ticks at 50000000 a second give 100000000 /
  // 50000000 = 2 microseconds, where dividing first would give 0. The price is the overflow check.
  if (__builtin_mul_overflow(ticks, kMicrosPerSecond, &scaled)) return 0;
  return static_cast<uint32_t>(scaled / freq);
}

}  // namespace

// The keys must equal the names carried by the tasks letter for letter, including their uneven
// capitals. A handler has to be a const member that takes the kernel and returns a uint32_t
// status, since ExecuteLogicKernel calls it through one pointer type.
void TcoreEventProcess::InitLogicKernelTable() {
  logicKernelTable_.emplace("endGraph", &TcoreEventProcess::TsKernelEndGraph);
  logicKernelTable_.emplace("recordNotify", &TcoreEventProcess::TsKernelRecordNotify);
  logicKernelTable_.emplace("activeEntryStream", &TcoreEventProcess::TsKernelActiveEntryStream);
  logicKernelTable_.emplace("DumpDataInfo", &TcoreEventProcess::DumpDataInfo);
  logicKernelTable_.emplace("loadOpFromBuf", &TcoreEventProcess::TsKernelLoadOpFromBuf);
  logicKernelTable_.emplace("batchLoadsoFrombuf", &TcoreEventProcess::TsKernelBatchLoadOpFromBuf);
  logicKernelTable_.emplace("deleteCustOp", &TcoreEventProcess::TsKernelDeleteCustOp);
  logicKernelTable_.emplace("CreateQueue", &TcoreEventProcess::TsKernelCreateQueue);
  logicKernelTable_.emplace("DestroyQueue", &TcoreEventProcess::TsKernelDestroyQueue);
  logicKernelTable_.emplace("CfgLogAddr", &TcoreEventProcess::TsKernelCfgLogAddr);
  logicKernelTable_.emplace("TcoreCfgExtInfo", &TcoreEventProcess::TsKernelCfgExtInfo);
  logicKernelTable_.emplace("TcoreModelConfig", &TcoreEventProcess::TsKernelModelConfig);
  logicKernelTable_.emplace("TcoreModelEschedPriority", &TcoreEventProcess::TsKernelSetPriority);
}

// --- the two paths ------------------------------------------------------------

int32_t TcoreEventProcess::ExecuteTsKernelTask(tcore::TqskTsKernel& kernel, uint32_t threadIndex, uint64_t tick0,
                                               uint64_t tick1, uint64_t streamId, uint64_t taskId) {
  // Type 2 with kernelSo 0 goes to the handler table, type 2 with a kernelSo goes to the engine,
  // and type 4 goes to the engine check below whatever its kernelSo. The logic way uses neither
  // the ticks nor the monitor times nor the profiling.
  if ((kernel.kernelType == 0 || kernel.kernelType == 2) && kernel.kernelSo == 0) return ExecuteLogicKernel(kernel);
  // Refused before any profiling handle or start time is set, so this return has nothing to undo.
  const int32_t allowed = CheckCustTcoreKernel(kernel.kernelType);
  if (allowed != 0) return allowed;
  // Stays empty while profiling is closed, which is how SetProfData knows that there is no record
  // to fill.
  std::shared_ptr<tcore::ProfMessage> message;
  tcore::tcoreProfContext_t profCtx{};
  if (IsProfOpen()) {
    // With nothrow, a failed allocation of the message gives a null pointer, and the task ends
    // with an error before the engine is called.
    message = std::shared_ptr<tcore::ProfMessage>(new (std::nothrow) tcore::ProfMessage("TCORE"));
    if (!message) {
      TCORE_LOGE("make shared for ProfMessage failed.");
      return static_cast<int32_t>(TCORE_INNER_ERROR);
    }
    (void)SetProfHandle(message);
    // The fields are filled before the context is handed to the thread. This local copy is kept as
    // well, because SetProfData takes its start values from it.
    profCtx.startTick = GetSystemTick();
    profCtx.eventTick0 = tick0;
    profCtx.eventTick1 = tick1;
    profCtx.kernelType = kernel.kernelType;
    (void)tcore::tcoreSetProfContext(profCtx);
  }
  // Start and end enclose only the engine call, with no return between them, so the end is also
  // noted when the engine reports an error.
  TcoreMonitor::GetInstance().SetTaskStartTime(threadIndex);
  const int32_t result = aeCallInterface(&kernel);
  TcoreMonitor::GetInstance().SetTaskEndTime(threadIndex);
  // Called whatever the result is: besides filling the record it releases the thread's profiling
  // handle.
  SetProfData(message, profCtx, threadIndex, streamId, taskId);
  if (result == 0 || result == kEngineBusy || result == kEngineDone) {
    TCORE_LOGI("Tcore engine process success, result[%d].", result);
  } else {
    // The name is fetched here because it is reset to "null" right below, so that the next task on
    // this thread does not inherit it.
    std::string opName;
    (void)tcore::GetOpname(tcore::GetTcoreThreadIndex(), opName);
    TCORE_LOGE("Tcore engine process failed, result[%d], opName[%s].", result, opName.c_str());
  }
  (void)tcore::SetOpname("null");
  return result;
}

// Copies the task's name into a bounded buffer, finds the handler and calls it on this object. A
// null name gives TCORE_PARAM_INVALID, an unknown one TCORE_KERNEL_NOT_FOUND; otherwise the
// handler's own status is returned, cast to a signed value.
int32_t TcoreEventProcess::ExecuteLogicKernel(const tcore::TqskTsKernel& kernel) const {
  if (kernel.kernelName == 0) {
    TCORE_LOGE("ExecuteLogicKernel failed as the name of kernel is null.");
    return static_cast<int32_t>(TCORE_PARAM_INVALID);
  }
  const char* full = reinterpret_cast<const char*>(static_cast<uintptr_t>(kernel.kernelName));
  // One byte longer than the limit and zeroed, so that a cut name still ends with a terminator. A
  // name of 35 characters becomes its first 30, which then match no entry.
  char name[kLogicNameMax + 1] = {};
  // strnlen looks at no more than 30 bytes, so a name without a terminator is not read beyond
  // them.
  const int copied = memcpy_s(name, sizeof(name), full, strnlen(full, kLogicNameMax));
  if (copied != 0) {
    TCORE_LOGE("memcpy_s kernel name failed ret[%d].", copied);
    return static_cast<int32_t>(TCORE_PARAM_INVALID);
  }
  TCORE_LOGI("Task kernel name[%s].", name);
  const auto it = logicKernelTable_.find(name);
  if (it == logicKernelTable_.end()) {
    TCORE_LOGE("can't find Logical kernel name[%s].", name);
    return static_cast<int32_t>(TCORE_KERNEL_NOT_FOUND);
  }
  return static_cast<int32_t>((this->*(it->second))(kernel));
}

// Lets types other than 4 pass without asking for the run mode. Type 4 passes only in offline
// mode; another mode, or a failed query, gives TCORE_INNER_ERROR, which ExecuteTsKernelTask
// returns instead of calling the engine.
int32_t TcoreEventProcess::CheckCustTcoreKernel(uint32_t kernelType) const {
  if (kernelType != kCustKernelType) return 0;
  uint32_t runMode = 0;
  if (tcore::GetTcoreRunMode(runMode) != 0) {
    TCORE_LOGE("Get current tcore ctx failed.");
    return static_cast<int32_t>(TCORE_INNER_ERROR);
  }
  if (runMode == tcore::TCORE_RUN_MODE_OFFLINE) return 0;
  TCORE_LOGE("Cust tcore process does not exist.");
  TCORE_LOGE("Only with thread mode, cust tcore kernel can run in tcore-sd.");
  return static_cast<int32_t>(TCORE_INNER_ERROR);
}

// Does nothing without a message. Otherwise it fills the record, unless the thread's "phaseOne"
// value is "True", and in both cases then clears the handle and sets "phaseOne" to "False", so a
// skip lasts for one profiled task.
void TcoreEventProcess::SetProfData(const std::shared_ptr<tcore::ProfMessage>& message,
                                    const tcore::tcoreProfContext_t& ctx, uint32_t threadIndex, uint64_t streamId,
                                    uint64_t taskId) const {
  if (!message) return;
  std::string phaseOne;
  // A failed lookup of the value counts as "do not skip".
  const bool skip = tcore::GetThreadLocalCtx("phaseOne", phaseOne) == 0 && phaseOne == "True";
  if (!skip) {
    // Taken before the writes, so that filling the record does not lengthen the measured time.
    const uint64_t endTick = GetSystemTick();
    const uint64_t freq = GetSystemTickFreq();
    // The offsets are the record's layout, and the last write is at byte 118, so Data() must offer
    // at least 119 bytes. Bytes 8 to 63 and 116 to 117 are not written here.
    uint8_t* data = message->Data();
    WriteAt<uint16_t>(data, 0, kProfMagic);
    WriteAt<uint16_t>(data, 2, kProfTag);
    // The record has 16 bits for each id, so only the low half of the stream and task ids is kept.
    WriteAt<uint16_t>(data, 4, static_cast<uint16_t>(streamId));
    WriteAt<uint16_t>(data, 6, static_cast<uint16_t>(taskId));
    WriteAt<uint32_t>(data, 64, threadIndex);
    WriteAt<uint32_t>(data, 68, tcore::ContextDeviceId());
    WriteAt<uint64_t>(data, 72, ctx.eventTick0);
    WriteAt<uint64_t>(data, 80, ctx.eventTick1);
    WriteAt<uint64_t>(data, 88, ctx.startTick);
    WriteAt<uint64_t>(data, 96, endTick);
    WriteAt<uint32_t>(data, 104, ctx.kernelType);
    // Both spans begin at eventTick0, so the second contains the first. With eventTick0 1000,
    // startTick 1500, endTick 4000 and 1000000 ticks a second they are 500 and 3000 microseconds.
    WriteAt<uint32_t>(data, 108, TickMicros(ctx.eventTick0, ctx.startTick, freq));
    WriteAt<uint32_t>(data, 112, TickMicros(ctx.eventTick0, endTick, freq));
    data[118] = 0;
  }
  (void)SetProfHandle(std::shared_ptr<tcore::ProfMessage>());
  (void)tcore::SetThreadLocalCtx("phaseOne", "False");
}

// --- the simple logic kernels ------------------------------------------------------

uint32_t TcoreEventProcess::TsKernelEndGraph(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("ModelEndGraph taskInfo paramBase is null, kernelType[%u].", kernel.kernelType);
    return TCORE_PARAM_INVALID;
  }
  // This block has no head; the model id is its first field.
  const uint32_t modelId = ReadAt<uint32_t>(Block(kernel), 0);
  // The end time is noted before the end graph is processed, and so also when that processing
  // fails.
  TcoreMonitor::GetInstance().SetModelEndTime(modelId);
  return ProcessEndGraph(modelId);
}

// Turns a notify into a recovery event for the stream that waits on it. No waiter is a normal
// outcome and gives TCORE_OK; a waiter whose stream belongs to no model gives
// TCORE_STREAM_INVALID.
uint32_t TcoreEventProcess::TsKernelRecordNotify(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("ModelRecord taskInfo paramBase is null, kernelType[%u].", kernel.kernelType);
    return TCORE_PARAM_INVALID;
  }
  const uint32_t notifyId = ReadAt<uint32_t>(Block(kernel), 0);
  // A notify id outside the manager finds no waiter. The waiter's model and
  // load are read as its record is taken: a destroy and a load of that
  // model meanwhile leave the new load's stream alone.
  const WokenStream woken =
      TcoreModelManager::GetInstance().TakeStreamWaiter(EventWaitManager::NotifyWaitManager(kNotifyWaitIds), notifyId);
  if (!woken.waiting) {
    TCORE_LOGI("End to process ts notify[%u] event, but no stream is waiting", notifyId);
    return TCORE_OK;
  }
  if (!woken.registered) {
    TCORE_LOGE("ModelRecord[%u] need active stream[%u] but find modelId failed.", notifyId, woken.streamId);
    return TCORE_STREAM_INVALID;
  }
  // The load and run are those captured with the waiter, not read again here, so the event stays
  // tied to the run that waited.
  const uint32_t ret = SendModelSubEvent(TCORE_SUB_EVENT_RECOVERY_STREAM, woken.modelId, woken.streamId,
                                         woken.generation, woken.run);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Failed to process ts notify[%u] event, ret[%d].", notifyId, static_cast<int32_t>(ret));
  }
  return ret;
}

// Finds the model from the stream id, the block's first field, and sends that model an activation
// event. A failed lookup returns its own status and sends nothing.
uint32_t TcoreEventProcess::TsKernelActiveEntryStream(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("ModelActiveEntryStream taskInfo paramBase is null, kernelType[%u].", kernel.kernelType);
    return TCORE_PARAM_INVALID;
  }
  const uint32_t streamId = ReadAt<uint32_t>(Block(kernel), 0);
  uint32_t modelId = 0;
  const uint32_t found = ModelStreamManager::GetInstance().GetStreamModelId(streamId, modelId);
  if (found != TCORE_OK) {
    TCORE_LOGE("ActiveEntryStream need active stream[%u] but find modelId failed.", streamId);
    return found;
  }
  // The stream is registered to the model until its load is cleared: the
  // event is of the slot's last committed load, also while a destroy drains
  // it (the slot no longer valid), so that a later load drops it.
  const uint32_t ret = SendModelSubEvent(TCORE_SUB_EVENT_ACTIVE_STREAM, modelId, streamId,
                                         TcoreModelManager::GetInstance().SlotLoad(modelId));
  if (ret != TCORE_OK) {
    TCORE_LOGE("Failed to process ts active stream[%u] event, ret[%d].", streamId, static_cast<int32_t>(ret));
  }
  return ret;
}

// Passes a dump record on by address. The block holds two addresses, at 20 and 28: the first is
// that of the record, the second that of the record's length.
uint32_t TcoreEventProcess::DumpDataInfo(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("paramHead for DumpDataKernel is nullptr");
    return TCORE_PARAM_INVALID;
  }
  const uint32_t len = HeadLength(kernel);
  if (len != kDumpDataLen) {
    TCORE_LOGE("data dump param length[%u] shoulf be [%zu]", len, static_cast<size_t>(kDumpDataLen));
    return TCORE_PARAM_INVALID;
  }
  const uint64_t recordAddr = ReadAt<uint64_t>(Block(kernel), kHeadBytes);
  const uint64_t lenAddr = ReadAt<uint64_t>(Block(kernel), kHeadBytes + sizeof(uint64_t));
  if (lenAddr == 0) {
    TCORE_LOGE("data dump proto length address is null");
    return TCORE_PARAM_INVALID;
  }
  // The length is fetched through its address, which is why a null one is refused above.
  const uint64_t recordLen = ReadAt<uint64_t>(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(lenAddr)), 0);
  return static_cast<uint32_t>(OpDumpTaskManager::GetInstance().DumpOpInfoForUnknowShape(recordAddr, recordLen));
}

// The message starts at the block's first byte, without a head, so no length is checked. TCORE_OK
// means that it was handed over; the processing gives no status here.
uint32_t TcoreEventProcess::TsKernelCfgLogAddr(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("param base for cfg logaddr is null.");
    return TCORE_PARAM_INVALID;
  }
  const tcore::TcoreConfigMsg msg = kernel_bytes::BlockAt<tcore::TcoreConfigMsg>(kernel.paramBase);
  TcoreModelErrProc::GetInstance().ProcessLogBuffCfgMsg(msg);
  return TCORE_OK;
}

// Also a block without a head, but here the manager's status is the result.
uint32_t TcoreEventProcess::TsKernelCfgExtInfo(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("param base for config extension message is null.");
    return TCORE_PARAM_INVALID;
  }
  return TcoreModelManager::GetInstance().ProcessExtInfoCfgMsg(
      kernel_bytes::BlockAt<tcore::TcoreExtendInfo>(kernel.paramBase));
}

// The configuration starts right after the head. The exact length is required first, so a block of
// another layout is refused before its fields are read.
uint32_t TcoreEventProcess::TsKernelModelConfig(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("ParamHead for ModelConfig is nullptr");
    return TCORE_PARAM_INVALID;
  }
  const uint32_t len = HeadLength(kernel);
  if (len != kModelConfigLen) {
    TCORE_LOGE("ModelConfig param length[%u] should be [%lu]", len, static_cast<unsigned long>(kModelConfigLen));
    return TCORE_PARAM_INVALID;
  }
  return TcoreModelManager::GetInstance().ProcessModelConfigMsg(
      kernel_bytes::BlockAt<TcoreModelConfig>(kernel.paramBase + kHeadBytes));
}

uint32_t TcoreEventProcess::TsKernelSetPriority(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("ParamHead for TcoreModelEschedPriority is nullptr");
    return TCORE_PARAM_INVALID;
  }
  const uint32_t len = HeadLength(kernel);
  if (len != kPriorityLen) {
    TCORE_LOGE("TcoreModelEschedPriority param length[%u] should be [%lu]", len,
               static_cast<unsigned long>(kPriorityLen));
    return TCORE_PARAM_INVALID;
  }
  // The record lies packed in the block's last ten bytes.
  const uint8_t* block = Block(kernel);
  // Read field by field at 20, 22 and 26, ending at 30. A single copy into the struct would
  // misplace the priorities if the compiler pads after the 2-byte check code.
  TcorePriInfo pri{};
  pri.checkCode = ReadAt<uint16_t>(block, kHeadBytes);
  pri.pidPriority = ReadAt<int32_t>(block, kHeadBytes + sizeof(uint16_t));
  pri.eventPriority = ReadAt<int32_t>(block, kHeadBytes + sizeof(uint16_t) + sizeof(int32_t));
  return TcoreModelManager::GetInstance().ProcessModelPriorityMsg(pri, true);
}

// --- queues ------------------------------------------------------------------------

uint32_t TcoreEventProcess::TsKernelDestroyQueue(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("ParamHead for destroy queue is nullptr");
    return TCORE_PARAM_INVALID;
  }
  const uint32_t len = HeadLength(kernel);
  if (len != kDestroyQueueLen) {
    TCORE_LOGE("Destroy queue param length[%u] should be [%lu]", len, static_cast<unsigned long>(kDestroyQueueLen));
    return TCORE_PARAM_INVALID;
  }
  const uint32_t queueId = ReadAt<uint32_t>(Block(kernel), kHeadBytes);
  const uint32_t deviceId = tcore::ContextDeviceId();
  // A failed unsubscribe is remembered but does not stop the teardown. If one fails and the
  // destroy succeeds, the queue is gone and the caller still gets TCORE_DRV_REFUSED.
  uint32_t result = TCORE_OK;
  const drvError_t unsub = halQueueUnsubscribe(deviceId, queueId);
  if (unsub != 0 && static_cast<uint32_t>(unsub) != kUnsubscribedAlready) {
    TCORE_LOGE("Unsubscribe queue[%u] failed, ret[%d].", queueId, unsub);
    result = TCORE_DRV_REFUSED;
  }
  const drvError_t unsubF2NF = halQueueUnsubF2NFEvent(deviceId, queueId);
  if (unsubF2NF != 0 && static_cast<uint32_t>(unsubF2NF) != kUnsubscribedAlready) {
    TCORE_LOGE("Unsubscribe  queue[%u] F2NF event failed, ret[%d].", queueId, unsubF2NF);
    result = TCORE_DRV_REFUSED;
  }
  // Comes last, after both subscriptions have been dropped.
  const drvError_t destroyed = halQueueDestroy(deviceId, queueId);
  if (destroyed != 0) {
    TCORE_LOGE("Destroy queue[%u] error, ret[%d]", queueId, destroyed);
    return TCORE_DRV_REFUSED;
  }
  return result;
}

// Checks the block, makes sure of a group, initialises the queue service, creates the queue and
// subscribes to its events, in that order. A failure ends the sequence at that step.
uint32_t TcoreEventProcess::TsKernelCreateQueue(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("ParamHead for create queue is nullptr");
    return TCORE_PARAM_INVALID;
  }
  const uint32_t len = HeadLength(kernel);
  if (len != kCreateQueueLen) {
    TCORE_LOGE("Create queue param length[%u] should be [%zu]", len, static_cast<size_t>(kCreateQueueLen));
    return TCORE_PARAM_INVALID;
  }
  const uint8_t* block = Block(kernel);
  // The driver writes the new id there: refused before anything is made.
  const uint64_t idAddr = ReadAt<uint64_t>(block, kHeadBytes);
  if (idAddr == 0) {
    TCORE_LOGE("Create queue id address is null");
    return TCORE_PARAM_INVALID;
  }
  // Follows the checks of the block, so a malformed request does not leave a new group behind.
  const uint32_t grp = CreateGrp();
  if (grp != TCORE_OK) {
    TCORE_LOGE("CreateGrp abnormal, ret = %d.", static_cast<int32_t>(grp));
    return grp;
  }
  QueueAttr attr;
  std::memset(&attr, 0, sizeof(attr));
  // The name field starts at 20 + 8 = 28 and is copied at full width, so it need not hold a
  // terminator.
  const int copied = memcpy_s(attr.name, sizeof(attr.name), block + kHeadBytes + sizeof(uint64_t), QUEUE_NAME_LEN);
  if (copied != 0) {
    TCORE_LOGE("Memcpy_s failed, ret=%d.", copied);
    return TCORE_INNER_ERROR;
  }
  // The depth follows the name: with a name field of 128 bytes it lies at 156 and ends the
  // 160-byte block.
  attr.depth = ReadAt<uint32_t>(block, kHeadBytes + sizeof(uint64_t) + QUEUE_NAME_LEN);
  attr.workMode = kQueueWorkMode;
  const uint32_t deviceId = tcore::ContextDeviceId();
  const drvError_t init = halQueueInit(deviceId);
  // This runs for each queue created, so the code for a repeated initialisation is accepted as
  // success.
  if (init != 0 && init != DRV_ERROR_QUEUE_REPEAT_INIT) {
    TCORE_LOGE("halQueueInit error, deviceId[%u], drvRet[%d]", deviceId, init);
    return TCORE_DRV_REFUSED;
  }
  uint32_t* queueId = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(idAddr));
  const drvError_t created = halQueueCreate(deviceId, &attr, queueId);
  if (created != 0) {
    // One byte longer than the field, so that a name filling all of it can still be printed.
    char name[QUEUE_NAME_LEN + 1] = {};
    std::memcpy(name, attr.name, QUEUE_NAME_LEN);
    TCORE_LOGE("Create buff queue[%s] error, depth[%u], ret[%d]", name, attr.depth, created);
    return TCORE_DRV_REFUSED;
  }
  uint32_t newId = 0;
  // The driver has written the id to the requester's address; it is copied from there because that
  // address may be unaligned.
  std::memcpy(&newId, queueId, sizeof(newId));
  // A queue without its events is not kept. The id stays written at the requester's address after
  // the destroy, so the requester must go by the status, not by the id.
  const uint32_t subscribed = SubscribeEvent(deviceId, newId);
  if (subscribed != TCORE_OK) {
    (void)halQueueDestroy(deviceId, newId);
    return subscribed;
  }
  return TCORE_OK;
}

// Makes sure that this process belongs to a buffer group. Any existing group is enough and ends
// the method at once; otherwise it creates one, adds the process, attaches and initialises the
// buffers, each step needing the one before.
uint32_t TcoreEventProcess::CreateGrp() const {
  const int tgid = drvDeviceGetBareTgid();
  std::map<std::string, GroupShareAttr> groups;
  const int32_t query = TcoreDrvManager::GetInstance().QueryProcBuffInfo(static_cast<uint32_t>(tgid), groups);
  if (query != 0) {
    TCORE_LOGE("Fail to get group info of master tcoresd[%d]", tgid);
    // The query's own code is returned here, unlike the driver failures below, which become
    // TCORE_DRV_REFUSED.
    return static_cast<uint32_t>(query);
  }
  if (!groups.empty()) return TCORE_OK;
  TCORE_LOGI("There is no group for master tcoresd[%d]. Create new group", tgid);
  struct timeval now {};
  (void)gettimeofday(&now, nullptr);
  // The wall clock keeps the names apart: 1700000000 seconds and 250 microseconds give
  // "Tcoresd1700000000000250".
  const unsigned long long micros =
      static_cast<unsigned long long>(now.tv_sec) * kMicrosPerSecond + static_cast<unsigned long long>(now.tv_usec);
  const std::string name = "Tcoresd" + std::to_string(micros);
  GroupCfg cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.marker = kGroupCfgMarker;
  drvError_t ret = halGrpCreate(name.c_str(), &cfg);
  if (ret != 0) {
    TCORE_LOGE("Create group faild in tcoresd[%d], result[%d]", tgid, ret);
    return TCORE_DRV_REFUSED;
  }
  GroupShareAttr attr;
  // The attribute is set through its bytes. The copy takes sizeof(attr) bytes from this 4-byte
  // value, so the attribute type must not be larger than that.
  const uint32_t all = kGroupShareAll;
  std::memcpy(&attr, &all, sizeof(attr));
  ret = halGrpAddProc(name.c_str(), tgid, attr);
  if (ret != 0) {
    TCORE_LOGE("Add group[%s] for master tcoresd[%d] failed, ret[%d]", name.c_str(), tgid, ret);
    return TCORE_DRV_REFUSED;
  }
  ret = halGrpAttach(name.c_str(), 0);
  if (ret != 0) {
    TCORE_LOGE("Attach group[%s] for master tcoresd[%d] failed, ret[%d]", name.c_str(), tgid, ret);
    return TCORE_DRV_REFUSED;
  }
  std::unique_ptr<BuffCfg> buffCfg(new (std::nothrow) BuffCfg());
  if (!buffCfg) {
    TCORE_LOGE("Buffer initial failed for master tcoresd[%d], ret[%d]", tgid, -1);
    return TCORE_DRV_REFUSED;
  }
  ret = halBuffInit(buffCfg.get());
  // Buffers that are already initialised are fine for the new group.
  if (ret != 0 && ret != DRV_ERROR_BUFF_REPEAT_INIT) {
    TCORE_LOGE("Buffer initial failed for master tcoresd[%d], ret[%d]", tgid, ret);
    return TCORE_DRV_REFUSED;
  }
  TCORE_LOGI("Create new group[%s] for master tcoresd[%d] success", name.c_str(), tgid);
  return TCORE_OK;
}

}  // namespace TcoreSchedule
