// The kernel table, the dispatcher, what the kernels share for message
// buffers, and the stream-control kernels.
#include "kernels/tcoresd_operator_kernel.h"

#include <cinttypes>
#include <cstring>

#include "base/tcore_kernel_bytes.h"
#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model_err_process.h"

namespace TcoreSchedule {

namespace {

// Size given at each fetch of the notify and end-graph wait managers in these kernels. The range
// check on an id reads the manager's own Size() instead of this constant.
constexpr uint32_t kWaitIdsModel = 1024;
// The head sits in the last kHeadSize bytes of a buffer's private area, so its place is counted
// from the end, while the end-of-sequence byte is counted from the start.
constexpr uint32_t kHeadSize = sizeof(MbufHeadMsg);
constexpr uint32_t kEndOfSequenceAt = 128;
constexpr uint8_t kEndOfSequenceMark = 0x5A;
constexpr uint64_t kTensorDescSize = sizeof(RuntimeTensorDesc);
// Filler for each dump index that a whole-task dump does not have: context, thread and the four
// trailing arguments of DumpOpInfo.
constexpr uint32_t kDumpNone = 0xFFFF;
// For this kernel type the parameter block's address travels in the kernelName field; see
// ConvertToTsKernel.
constexpr uint32_t kLibKernelTypeParam = 1;

// Indexed by the dtype number, so the order of entries must not change. An entry of -1 has no
// usable size, and CalcDataSizeByShape refuses it just like a dtype outside the table.
constexpr int32_t kElementSizes[kElementSizeCount] = {
    4, 2, 1, 4, 1, -1, 2, 2, 4, 8, 8, 8, 1, -1, 1, 1, 8, 16, 1, 2, 4, 1, 2, 8, -1, 5, 8, 2, -1, 1004, 1001, 1002, 1002,
};

// Null means there is no head to read or write: the area is missing or shorter than one head. An
// area of exactly kHeadSize bytes is accepted, and the head then starts at its first byte.
MbufHeadMsg* HeadOf(void* privArea, uint32_t privSize) {
  if (privArea == nullptr || privSize < kHeadSize) return nullptr;
  return reinterpret_cast<MbufHeadMsg*>(static_cast<uint8_t*>(privArea) + privSize - kHeadSize);
}

// The mark is the byte at offset 128, so the area needs at least 129 bytes. With 128 the offset
// would already lie one past the end, hence `<=`.
uint8_t* EndOfSequenceOf(void* privArea, uint32_t privSize) {
  if (privArea == nullptr || privSize <= kEndOfSequenceAt) return nullptr;
  return static_cast<uint8_t*>(privArea) + kEndOfSequenceAt;
}

// A model that failed this run and breaks on abnormal results.
bool BreaksOnFailure(const TcoreModel* model) {
  // A null model counts as not breaking, which lets callers pass the result of FindModel straight
  // in.
  return model != nullptr && model->retCode.load() != 0 && model->abnormalBreak;
}

// The u32 at the start of a task's parameter block.
uint32_t ParamWord(const tagTcoreTaskInfo& task, size_t at = 0) {
  // `at` is a byte offset, not a word index. The caller must have refused a zero paraBase first,
  // as nothing is checked here. Copying the bytes keeps the read valid for a block at any
  // alignment.
  uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(task.paraBase)) + at, sizeof(word));
  return word;
}

// The data size of a descriptor in `size` (the product on a failure too);
// the lines name the rule's `site`.
uint32_t CalcDataSizeByShape(const RuntimeTensorDesc& desc, int64_t& size, const log::LogSite& site) {
  // shape[0] holds the number of dimensions and the dimensions follow from shape[1]. Shape {2, 3,
  // 4} with a 4-byte element gives 3 * 4 = 12 elements and 48 bytes. With shape[0] at 0 the loop
  // is skipped and the size is that of one element.
  const int64_t dims = desc.shape[0];
  if (dims > static_cast<int64_t>(kMaxTensorDims)) {
    TCORE_LOGE_AT(site, "Max shape size[%lld], but got shape size[%lld]", static_cast<long long>(kMaxTensorDims),
                  static_cast<long long>(dims));
    return TCORE_PARAM_INVALID;
  }
  // 128 bits keep the product exact: the count is held to at most 2^64 after each step and a
  // dimension is below 2^63, so the next multiplication stays below 2^127.
  unsigned __int128 count = 1;
  for (int64_t i = 1; i <= dims; ++i) {
    if (desc.shape[i] < 0) {
      TCORE_LOGE_AT(site, "Shape[%lld] value[%lld] is invalid, must be >= 0.", static_cast<long long>(i),
                    static_cast<long long>(desc.shape[i]));
      return TCORE_PARAM_INVALID;
    }
    // A zero dimension makes the whole product 0, even after the count was saturated, so an empty
    // tensor passes with size 0 wherever its zero stands.
    count *= static_cast<uint64_t>(desc.shape[i]);
    if (count > UINT64_MAX) count = static_cast<unsigned __int128>(UINT64_MAX) + 1;  // saturated: fails below
  }
  const int32_t element = ElementSizeOf(desc.dtype);
  // One test covers both refusals of ElementSizeOf: a dtype outside the table and a table entry of
  // -1.
  if (element < 0) {
    TCORE_LOGE_AT(site, "CalcDataSizeByShape failed, elementSize[%d] must be >= 0.", element);
    return TCORE_PARAM_INVALID;
  }
  const unsigned __int128 bytes = count * static_cast<uint32_t>(element);
  // The product is clipped so that a failure can still be logged as a signed 64-bit number.
  size = bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
  // Sizes must fit in 32 bits, because ParseTensorDescAndCalcDataSize narrows the result to
  // uint32_t: 4294967295 bytes pass, 4294967296 are refused.
  return bytes >= (static_cast<unsigned __int128>(1) << 32) ? TCORE_PARAM_INVALID : TCORE_OK;
}

// The buffer in a slot of model memory (at any alignment); false, logged
// under the caller's `site`, for a null slot address or an empty slot.
bool SlotBuffer(uint64_t slotAddr, Mbuf*& mbuf, const log::LogSite& site) {
  // Two levels are checked: the address of the slot, then the buffer pointer stored in it. The
  // slot must not be read before its address is known to be non-zero.
  if (slotAddr == 0) {
    TCORE_LOGE_AT(site, "mbufPptr is null.");
    return false;
  }
  mbuf = kernel_bytes::PointerAt<Mbuf>(slotAddr);
  if (mbuf == nullptr) {
    TCORE_LOGE_AT(site, "*mbufPptr is null.");
    return false;
  }
  return true;
}

}  // namespace

// Sends one event stamped with the load and run it belongs to. ExecuteStream compares such a pair
// with the model's current load and run, so a stream event that arrives late does not touch a
// later run. `arg` is a stream id for stream events and 0 for repeat and end-graph.
uint32_t PostModelSubEvent(uint32_t subEventId, uint32_t modelId, uint32_t arg, uint32_t generation, uint32_t run) {
  TCORESubEventInfo info{modelId, arg, generation, run};
  return TcoreScheduleKernel::SendTCORESubEvent(reinterpret_cast<char*>(&info), sizeof(info), subEventId);
}

// For the run's own model the context's load is the right stamp: the run holds the model's read
// lock, so that load cannot be replaced while a kernel executes.
uint32_t GenerationFor(const RunContext& ctx, uint32_t modelId) {
  if (modelId == ctx.modelId && ctx.generation != kAnyLoad) return ctx.generation;
  // Another model's last committed load, valid or not: an event for a slot
  // mid-destroy is dropped by the load that follows it.
  return TcoreModelManager::GetInstance().SlotLoad(modelId);
}

// The model of an id without the look-up's error line for a free slot.
TcoreModel* FindModel(uint32_t modelId) {
  // The id is compared with kMaxModelNum before it indexes the array, as it may come straight from
  // a task's parameter block. The result points into the manager's array, so callers do not own
  // it, and they must handle null.
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  if (modelId >= kMaxModelNum || !manager.models[modelId].isValid.load()) return nullptr;
  return &manager.models[modelId];
}

// The size of a wait manager refuses ids that nothing could signal.
bool WaitIdInRange(const EventWaitManager& manager, uint32_t id, const RunContext& ctx, const tagTcoreTaskInfo& task,
                   const log::LogSite& site) {
  // Valid ids run from 0 to Size() - 1. Kernels call this before WaitEvent, since a stream parked
  // on an id outside that range would stay parked.
  if (id < manager.Size()) return true;
  TCORE_LOGE_AT(site, "Wait id[%u] is out of range[%u] of %s, modelId[%u], streamId[%u], taskId[%u].", id,
                manager.Size(), manager.Name().c_str(), ctx.modelId, ctx.streamId, task.taskID);
  return false;
}

// The range is tested on the full 64-bit value before it is used as an index, so a negative or
// huge dtype from a descriptor gives -1 instead of a read outside the table.
int32_t ElementSizeOf(int64_t dtype) {
  return dtype < 0 || dtype >= static_cast<int64_t>(kElementSizeCount) ? -1 : kElementSizes[dtype];
}

// ExecuteTask looks up a built-in task's kernelName here by exact, case-sensitive match. A new
// kernel needs an entry or its tasks end with TCORE_KERNEL_NOT_FOUND. Keys must stay unique,
// because a map keeps one entry per key.
std::map<std::string, TcoreScheduleKernel::KernelFunc> TcoreScheduleKernel::taskKernelFuncMap_ = {
    {"recordNotify", &TcoreScheduleKernel::ModelRecord},
    {"waitNotify", &TcoreScheduleKernel::ModelWait},
    {"modelRepeat", &TcoreScheduleKernel::ModelRepeat},
    {"endGraph", &TcoreScheduleKernel::ModelEndGraph},
    {"modelWaitEndGraph", &TcoreScheduleKernel::ModelWaitEndGraph},
    {"activeEntryStream", &TcoreScheduleKernel::ModelActiveEntryStream},
    {"activeModel", &TcoreScheduleKernel::ModelActiveModelExecute},
    {"markStep", &TcoreScheduleKernel::MarkStep},
    {"streamRepeat", &TcoreScheduleKernel::ModelRepeatStream},
    // Queue kernels.
    {"modelDequeue", &TcoreScheduleKernel::ModelDequeue},
    {"modelBatchDequeue", &TcoreScheduleKernel::ModelBatchDequeue},
    {"modelEnqueue", &TcoreScheduleKernel::ModelEnqueue},
    // Zero-copy and input-copy kernels.
    {"zeroCpy", &TcoreScheduleKernel::ModelZeroCpy},
    {"zeroCpyV2", &TcoreScheduleKernel::ModelZeroCpyV2},
    {"cpuZeroCpy", &TcoreScheduleKernel::ModelZeroCpyCpu},
    {"modelPrepareNonZeroCopyInput", &TcoreScheduleKernel::ModelPrepareNonZeroCopyInput},
    // Lookup, update and collective kernels.
    {"prepareMem", &TcoreScheduleKernel::ModelPrepareMemory},
    {"getLookupReq", &TcoreScheduleKernel::ModelGetLookupRequest},
    {"setLookupResp", &TcoreScheduleKernel::ModelSetLookupResponse},
    {"getUpdateReq", &TcoreScheduleKernel::ModelGetUpdateRequest},
    {"setUpdateResp", &TcoreScheduleKernel::ModelSetUpdateResponse},
    {"collRecvLookupReq", &TcoreScheduleKernel::ModelCollGetLookupReq},
    {"collSendLookupResp", &TcoreScheduleKernel::ModelCollSetLookupResp},
    {"batchRecv", &TcoreScheduleKernel::ModelBatchRecv},
    {"batchSend", &TcoreScheduleKernel::ModelBatchSend},
    {"remoteComm", &TcoreScheduleKernel::ModelRemoteComm},
    {"gatherDeque", &TcoreScheduleKernel::ModelGatherDeque},
    // Input and output preparation kernels.
    {"modelPrepare", &TcoreScheduleKernel::ModelPrepare},
    {"modelPostpare", &TcoreScheduleKernel::ModelPostpare},
    {"modelPrepareOutput", &TcoreScheduleKernel::ModelPrepareOut},
    {"modelPrepareOutputWithTensorDesc", &TcoreScheduleKernel::ModelPrepareOutWithTensorDesc},
    {"bufferPrepareOutput", &TcoreScheduleKernel::ModelBufferPrepareOutput},
    {"bufferPrepareOutputWithTensorDesc", &TcoreScheduleKernel::ModelBufferPrepareOutputWithTensorDesc},
    {"dynOutputPostProcess", &TcoreScheduleKernel::ModelDynOutputPostProcess},
};

// --- dispatcher ------------------------------------------------------------------

uint32_t TcoreScheduleKernel::ExecuteTask(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  // Types 0 and 2 without a kernelSo run from the table; everything else goes to the engine. So
  // type 2 with kernelSo 0 is looked up by name, while type 2 with a kernelSo, or type 1, is
  // converted and passed on. Kernels answer through the context as well as by return code:
  // pending, nextIndex and streamId are read by ExecuteNextTask and ExecuteStream after the call.
  const bool builtIn = (task.kernelType == 0 || task.kernelType == 2) && task.kernelSo == 0;
  if (builtIn) {
    // The name must be tested before the lookup, which builds a std::string from it; a null
    // pointer there is undefined behaviour.
    if (task.kernelName == 0) {
      TCORE_LOGE("the name of kernel is nullptr.");
      return TCORE_PARAM_INVALID;
    }
    const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(task.kernelName));
    TCORE_LOGI("Begin to process kernelName[%s] modelId[%u] streamId[%u].", name, ctx.modelId, ctx.streamId);
    const auto it = taskKernelFuncMap_.find(name);
    if (it == taskKernelFuncMap_.end()) {
      TCORE_LOGE("can't find Logical kernel name[%s].", name);
      TcoreModelErrProc::GetInstance().RecordTcoreOpErrLog(ctx, task, TCORE_KERNEL_NOT_FOUND);
      return TCORE_KERNEL_NOT_FOUND;
    }
    const uint32_t ret = it->second(task, ctx);
    TCORE_LOGI("End to process kernelName[%s] modelId[%u] streamId[%u] result[%d].", name, ctx.modelId, ctx.streamId,
               static_cast<int32_t>(ret));
    // The result is handed to the error recorder on success too, so the recorder sees each
    // built-in task that reached a kernel.
    TcoreModelErrProc::GetInstance().RecordTcoreOpErrLog(ctx, task, ret);
    return ret;
  }
  tcore::TqskTsKernel kernel;
  // ConvertToTsKernel fills just the fields its kernel type uses. Clearing the struct first keeps
  // the others, such as kernelSo for type 1, from reaching the engine as stack garbage.
  std::memset(&kernel, 0, sizeof(kernel));
  const uint32_t converted = ConvertToTsKernel(task, kernel);
  if (converted != TCORE_OK) return converted;
  // The start and end times bracket the engine call alone. The end is set before the result is
  // examined, so a failed task does not leave its timing open.
  TcoreMonitor::GetInstance().SetTcoreStreamTaskStartTime(ctx.modelId);
  const int32_t result = aeCallInterface(&kernel);
  TcoreMonitor::GetInstance().SetTcoreStreamTaskEndTime(ctx.modelId);
  if (result != 0) {
    TCORE_LOGE("Tcore engine process failed, result[%d].", result);
    // The engine's own code is passed up unchanged. ExecuteStream then decides whether it ends the
    // run: with abnormalEnabled set, codes other than TCORE_MODEL_EXEC_FAILED are stored in the
    // model and the stream goes on.
    return static_cast<uint32_t>(result);
  }
  TCORE_LOGI("Tcore engine process success.");
  // Bit 0 of taskFlag asks for a dump of the operator. It happens after a successful call, and a
  // failed dump is just a warning: the task itself has done its work and stays TCORE_OK.
  if ((task.taskFlag & 0x1u) != 0) {
    TaskInfoExt info;
    info.streamId = ctx.streamId;
    info.taskId = task.taskID;
    info.contextId = kDumpNone;
    info.threadId = kDumpNone;
    if (OpDumpTaskManager::GetInstance().DumpOpInfo(info, kDumpNone, kDumpNone, kDumpNone, kDumpNone) != 0) {
      TCORE_LOGW("dump op info failed, modelId[%u], streamId[%u], taskID[%u].", ctx.modelId, ctx.streamId,
                 task.taskID);
    }
  }
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ConvertToTsKernel(const tagTcoreTaskInfo& task, tcore::TqskTsKernel& kernel) {
  // This type carries no library or separate parameter base: the block's address goes into
  // kernelName and the other fields keep the caller's zeros.
  if (task.kernelType == kLibKernelTypeParam) {
    kernel.kernelType = kLibKernelTypeParam;
    kernel.kernelName = task.paraBase;
    return TCORE_OK;
  }
  if (task.kernelType != 0 && task.kernelType != 2) {
    TCORE_LOGE("task[%u] kernelType[%u] is invalid.", task.taskID, task.kernelType);
    return TCORE_PARAM_INVALID;
  }
  kernel.kernelType = task.kernelType;
  kernel.kernelName = task.kernelName;
  kernel.kernelSo = task.kernelSo;
  kernel.paramBase = task.paraBase;
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::SendTCORESubEvent(char* msg, uint32_t len, uint32_t subEventId) {
  // An event without content is refused here, before a summary is built around the pointer and
  // length.
  if (msg == nullptr) {
    TCORE_LOGE("the message is nullptr.");
    return TCORE_SUB_EVENT_EMPTY;
  }
  if (len == 0) {
    TCORE_LOGE("the size of message is zero.");
    return TCORE_SUB_EVENT_EMPTY;
  }
  const event_summary summary = MakeSubEventSummary(msg, len, subEventId, 0);
  // No result of the submit is looked at, so TCORE_OK from this method means that the event was
  // handed over, not that its receiver has run.
  TcoreMsgSend::GetInstance().SetSchedSubmitEvent(tcore::ContextDeviceId(), summary);
  return TCORE_OK;
}

// --- head transfers ----------------------------------------------------------------

void TcoreScheduleKernel::SetModelRetCode(uint32_t modelId, void* privArea, uint32_t privSize) {
  // Carries a failure from a buffer's head into the model. A zero code is skipped on purpose: a
  // good buffer arriving after a bad one must not wipe the failure, which lasts until
  // ResetModelForExecute clears it for the next run.
  TcoreModel* model = FindModel(modelId);
  const MbufHeadMsg* head = HeadOf(privArea, privSize);
  if (model == nullptr || head == nullptr || !model->abnormalEnabled || head->retCode == 0) return;
  model->retCode.store(head->retCode);
  TCORE_LOGI("Set model[%u] ret code[%d] success.", modelId, head->retCode);
}

// The opposite direction, from model to buffer head. Here zero is written too, so a code left in
// the head by earlier use is replaced. Without a live model the head is set to 0; with
// abnormalEnabled off it is left as it was.
void TcoreScheduleKernel::SetMbufRetCode(uint32_t modelId, void* privArea, uint32_t privSize) {
  MbufHeadMsg* head = HeadOf(privArea, privSize);
  if (head == nullptr) return;
  TcoreModel* model = FindModel(modelId);
  if (model == nullptr) {
    head->retCode = 0;
    return;
  }
  if (!model->abnormalEnabled) return;
  head->retCode = model->retCode.load();
}

// Latches the flag when the mark is present. A buffer without the mark leaves it as it is, so one
// marked buffer is enough.
void TcoreScheduleKernel::SetModelEndOfSequence(uint32_t modelId, void* privArea, uint32_t privSize) {
  TcoreModel* model = FindModel(modelId);
  const uint8_t* mark = EndOfSequenceOf(privArea, privSize);
  if (model == nullptr || mark == nullptr || *mark != kEndOfSequenceMark) return;
  model->endOfSequence.store(true);
  TCORE_LOGI("Set model end of sequence success.");
}

// Passes the model's flag on to an outgoing buffer. While the flag is off the byte is left
// untouched rather than cleared.
void TcoreScheduleKernel::SetMbufEndOfSequence(uint32_t modelId, void* privArea, uint32_t privSize) {
  uint8_t* mark = EndOfSequenceOf(privArea, privSize);
  TcoreModel* model = FindModel(modelId);
  if (mark == nullptr || model == nullptr || !model->endOfSequence.load()) return;
  *mark = kEndOfSequenceMark;
}

// Bit 0 of dataFlag marks a buffer without data. The flag set here is consumed by
// ModelActiveEntryStream, which then submits the end of the graph instead of starting the stream.
void TcoreScheduleKernel::SetModelNullData(uint32_t modelId, void* privArea, uint32_t privSize) {
  if (TcoreDrvManager::GetInstance().isVlx) {
    TCORE_LOGI("skip SetModelNullData");
    return;
  }
  const MbufHeadMsg* head = HeadOf(privArea, privSize);
  TcoreModel* model = FindModel(modelId);
  if (head == nullptr || model == nullptr) return;
  TCORE_LOGI("Mbuf head msg, flags=%u, dataFlag=%u", head->flags, static_cast<uint32_t>(head->dataFlag));
  if ((head->dataFlag & 0x1u) != 0) model->nullData.store(true);
}

void TcoreScheduleKernel::TraceQueueData(const RunContext& ctx, const void* privArea, uint32_t privSize,
                                         const char* what) {
  // Tracing must not affect the run: with info logging off, no label, or no room for a head, it
  // quietly does nothing. The const_cast below serves HeadOf's signature; the head is just read.
  if (!log::InfoEnabled() || what == nullptr) return;
  const MbufHeadMsg* head = HeadOf(const_cast<void*>(privArea), privSize);
  if (head == nullptr) return;
  TCORE_LOGI("%s: transId[%" PRIu64 "], routeLabel[%u], retCode[%d], modelId[%u], streamId[%u]", what, head->transId,
             head->routeLabel, head->retCode, ctx.modelId, ctx.streamId);
}

// --- buffer access -------------------------------------------------------------------

uint32_t TcoreScheduleKernel::GetMbufAddrAndSize(Mbuf* mbuf, void** addr, uint64_t* size, uint32_t modelId) {
  // Fetches the address and size of a buffer that must hold a tensor descriptor and data. Both
  // outputs are optional, and they are written together at the end, so a failure leaves the
  // caller's variables alone.
  if (mbuf == nullptr) {
    TCORE_LOGE("null mbuf for model[%u]", modelId);
    return TCORE_PARAM_INVALID;
  }
  uint64_t dataLen = 0;
  drvError_t ret = halMbufGetBuffSize(mbuf, &dataLen);
  // A buffer of exactly the descriptor's size is refused as well, since nothing would be left for
  // data behind the descriptor.
  if (ret != 0 || dataLen <= kTensorDescSize) {
    TCORE_LOGE("Fail to get buff size for mbuf, model:[%u], ret=[%d], dataLen[%u] vs descSize[%u]", modelId, ret,
               static_cast<uint32_t>(dataLen), static_cast<uint32_t>(kTensorDescSize));
    return TCORE_DRV_REFUSED;
  }
  void* data = nullptr;
  ret = halMbufGetBuffAddr(mbuf, &data);
  if (ret != 0 || data == nullptr) {
    TCORE_LOGE("Failed to get data or data is nullptr, ret[%d].", ret);
    return TCORE_DRV_REFUSED;
  }
  if (addr != nullptr) *addr = data;
  // This is the size of the whole buffer. The descriptor's share is not subtracted, so callers
  // that want the data size must do that themselves.
  if (size != nullptr) *size = dataLen;
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::GetMbufDataPtr(uint64_t mbufSlotAddr, void** dataPtr) {
  if (dataPtr == nullptr) {
    TCORE_LOGE("Mbuf data ptr is null.");
    return TCORE_PARAM_INVALID;
  }
  Mbuf* mbuf = nullptr;
  // The argument is the address of a slot that holds the buffer pointer, not the buffer itself.
  // SlotBuffer logs under this method's site, so the line points here.
  if (!SlotBuffer(mbufSlotAddr, mbuf, TCORE_LOG_SITE)) return TCORE_PARAM_INVALID;
  const drvError_t ret = halMbufGetBuffAddr(mbuf, dataPtr);
  if (ret != 0) {
    TCORE_LOGE("Failed to get data ptr, ret[%d].", ret);
    return TCORE_DRV_CALL_FAILED;
  }
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::GetMbufDataSize(uint64_t mbufSlotAddr, uint64_t& size) {
  Mbuf* mbuf = nullptr;
  // Reads the size through a slot, as GetMbufDataPtr does for the address. Unlike
  // GetMbufAddrAndSize it sets no minimum, so a buffer smaller than a descriptor is reported with
  // its size.
  if (!SlotBuffer(mbufSlotAddr, mbuf, TCORE_LOG_SITE)) return TCORE_PARAM_INVALID;
  const drvError_t ret = halMbufGetBuffSize(mbuf, &size);
  if (ret != 0) {
    TCORE_LOGE("Failed to get data size, ret[%d].", ret);
    return TCORE_DRV_CALL_FAILED;
  }
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::GetMbufListDataPtr(void* mbufList, void** dataPtr, uint32_t index) {
  if (dataPtr == nullptr) {
    TCORE_LOGE("Mbuf data ptr is null.");
    return TCORE_PARAM_INVALID;
  }
  if (mbufList == nullptr) {
    TCORE_LOGE("mbufPtr is null.");
    return TCORE_PARAM_INVALID;
  }
  Mbuf* element = nullptr;
  const drvError_t ret = halMbufChainGetMbuf(static_cast<Mbuf*>(mbufList), index, &element);
  if (ret != 0) {
    TCORE_LOGE("Failed to get mbuf from mbuflist, ret[%d].", ret);
    return TCORE_DRV_CALL_FAILED;
  }
  // The driver can report success and still give no element, so the pointer is tested separately
  // from the return code.
  if (element == nullptr) {
    TCORE_LOGE("Mbuf get from mbuflist is nullptr, ret[%d].", ret);
    return TCORE_DRV_CALL_FAILED;
  }
  // GetMbufDataPtr expects the address of a slot, so the local variable serves as one. It outlives
  // the call, which is all that is needed.
  const uint32_t got = GetMbufDataPtr(reinterpret_cast<uintptr_t>(&element), dataPtr);
  if (got != TCORE_OK) TCORE_LOGE("Failed to get mbuf data addr. ret is [%d]", static_cast<int32_t>(got));
  return got;
}

uint32_t TcoreScheduleKernel::ParseTensorDescAndCalcDataSize(const RuntimeTensorDesc* desc, uint32_t& size) {
  int64_t calc = 0;
  // A null descriptor takes the same failure path as a bad shape, with the calculated size logged
  // as 0. `size` is written on success alone.
  const uint32_t ret = desc == nullptr ? TCORE_PARAM_INVALID : CalcDataSizeByShape(*desc, calc, TCORE_LOG_SITE);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Get data size by shape failed, ret[%d], size[%lld]", static_cast<int32_t>(ret),
               static_cast<long long>(calc));
    return TCORE_PARAM_INVALID;
  }
  // No bits are lost here: CalcDataSizeByShape has refused anything of 2^32 bytes or more.
  size = static_cast<uint32_t>(calc);
  return TCORE_OK;
}

// --- stream-control kernels ------------------------------------------------------------

#define TCORE_KERNEL_NEED_PARAM(task, ctx, name)                                                                  \
  do {                                                                                                            \
    if ((task).paraBase == 0) {                                                                                   \
      TCORE_LOGE(name " kernelTaskInfo paramBase is null, modelId[%u], streamId[%u], taskId[%u]", (ctx).modelId, \
                 (ctx).streamId, (task).taskID);                                                                  \
      return TCORE_PARAM_INVALID;                                                                                 \
    }                                                                                                             \
  } while (0)

// Parks the calling stream until ModelRecord signals the same notify id, unless WaitEvent says
// that no wait is needed.
uint32_t TcoreScheduleKernel::ModelWait(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_KERNEL_NEED_PARAM(task, ctx, "ModelWait");
  const uint32_t notifyId = ParamWord(task);
  EventWaitManager& manager = EventWaitManager::NotifyWaitManager(kWaitIdsModel);
  if (!WaitIdInRange(manager, notifyId, ctx, task, TCORE_LOG_SITE)) return TCORE_PARAM_INVALID;
  bool mustWait = false;
  // The run number is stored with the waiter, so that ModelRecord can address its wake-up to the
  // run that parked and not to a later one.
  manager.WaitEvent(notifyId, ctx.streamId, mustWait, ctx.run);
  // Pending makes ExecuteNextTask keep its index on this task and ExecuteStream leave its loop.
  // The recovered stream therefore executes this same wait again, and must be let through then.
  if (mustWait) ctx.pending = true;
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ModelRecord(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_KERNEL_NEED_PARAM(task, ctx, "ModelRecord");
  const uint32_t notifyId = ParamWord(task);
  // Notify ids are shared by the models: the waiter may be a stream of
  // another model than the run's. Its model and load are read as its record
  // is taken, as the task scheduler's record does.
  const WokenStream woken =
      TcoreModelManager::GetInstance().TakeStreamWaiter(EventWaitManager::NotifyWaitManager(kWaitIdsModel), notifyId);
  // With nobody parked on the id there is no stream to resume, and that is not an error.
  if (!woken.waiting) return TCORE_OK;
  // A waiter was taken but no model owns its stream, so there is no slot to send the recovery to.
  if (!woken.registered) {
    TCORE_LOGE("ModelRecord[%u] need active stream[%u] but find modelId failed.", notifyId, woken.streamId);
    return TCORE_STREAM_INVALID;
  }
  // The event carries the waiter's model, load and run, not the context's, because the woken
  // stream may belong to another model.
  return PostModelSubEvent(TCORE_SUB_EVENT_RECOVERY_STREAM, woken.modelId, woken.streamId, woken.generation,
                           woken.run);
}

uint32_t TcoreScheduleKernel::ModelWaitEndGraph(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_KERNEL_NEED_PARAM(task, ctx, "ModelWaitEndGraph");
  uint32_t modelId = ParamWord(task);
  TCORE_LOGI("Begin to execute WaitEndGraph. modelId[%u].", modelId);
  // A differing id is logged and then used all the same: the wait is keyed by the id in the block,
  // while the stream that parks is the context's.
  if (modelId != ctx.modelId) {
    TCORE_LOGW("ModelWaitEndGraph kernelTaskInfo modelId[%u] is diff with context, modelId[%u], streamId[%u], "
               "taskId[%u]",
               modelId, ctx.modelId, ctx.streamId, task.taskID);
  }
  EventWaitManager& manager = EventWaitManager::EndGraphWaitManager(kWaitIdsModel);
  if (!WaitIdInRange(manager, modelId, ctx, task, TCORE_LOG_SITE)) return TCORE_PARAM_INVALID;
  bool mustWait = false;
  manager.WaitEvent(modelId, ctx.streamId, mustWait, ctx.run);
  if (mustWait) {
    // As in ModelWait, the index stays on this task, so the recovered stream passes through the
    // wait once more.
    ctx.pending = true;
  } else {
    TCORE_LOGI("WaitEndGraph Over, modelId[%u], streamId[%u]", ctx.modelId, ctx.streamId);
  }
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ModelEndGraph(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_KERNEL_NEED_PARAM(task, ctx, "ModelEndGraph");
  const uint32_t modelId = ParamWord(task);
  if (modelId != ctx.modelId) {
    TCORE_LOGW("ModelEndGraph kernelTaskInfo modelId[%u] is diff with context, modelId[%u], streamId[%u], taskId[%u]",
               modelId, ctx.modelId, ctx.streamId, task.taskID);
  }
  TCORE_LOGI("Begin to execute EndGraph. modelId[%u].", modelId);
  bool waiting = false;
  uint32_t streamId = 0;
  uint32_t run = kAnyRun;  // the one the waiter parked in
  // The waiter's load, read as its record is taken: the block may name
  // another model than the run's, which a destroy and a load may replace
  // meanwhile (the run's own is held by its read lock).
  uint32_t load = kAnyLoad;
  // The callback accepts whatever waiter it is shown; its purpose is to read the load at that
  // moment. A negative waiter means none, and the load then stays kAnyLoad, which is not used
  // because the method returns before posting.
  const auto owner = [&](int32_t waiter) {
    if (waiter >= 0) load = TcoreModelManager::GetInstance().SlotLoad(modelId);
    return true;
  };
  EventWaitManager::EndGraphWaitManager(kWaitIdsModel).EventIf(modelId, waiting, streamId, owner, &run);
  if (!waiting) return TCORE_OK;
  return PostModelSubEvent(TCORE_SUB_EVENT_RECOVERY_STREAM, modelId, streamId, load, run);
}

uint32_t TcoreScheduleKernel::ModelRepeatStream(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Start repeat model stream. modelId=%u, streamId=%u, taskId=%u.", ctx.modelId, ctx.streamId,
             task.taskID);
  if (task.paraBase == 0) {
    TCORE_LOGE("Model repeat stream info is nullptr. modelId=%u, streamId=%u, taskId=%u", ctx.modelId, ctx.streamId,
               task.taskID);
    return TCORE_PARAM_INVALID;
  }
  // The block holds two words: the model id at byte 0 and the stream id at byte 4.
  const uint32_t rptModelId = ParamWord(task);
  const uint32_t rptStreamId = ParamWord(task, sizeof(uint32_t));
  // Other kernels just warn about a differing id, but this one refuses it: the jump below rewinds
  // the context's own stream, so it cannot serve another one.
  if (rptModelId != ctx.modelId || rptStreamId != ctx.streamId) {
    TCORE_LOGW("Model repeat stream is diff with context. rptModelId=%u, modelId=%u, rptStreamId=%u, streamId=%u",
               rptModelId, ctx.modelId, rptStreamId, ctx.streamId);
    return TCORE_PARAM_INVALID;
  }
  // Without this test a failed model would loop on. TCORE_MODEL_EXEC_FAILED is the one code that
  // ends the stream run even when abnormalEnabled is set.
  if (BreaksOnFailure(FindModel(ctx.modelId))) {
    TCORE_LOGE("Model stream repeat failed, model execute failed. modelId=%d.", static_cast<int32_t>(ctx.modelId));
    return TCORE_MODEL_EXEC_FAILED;
  }
  // ExecuteNextTask sets nextIndex to -1 before each task and takes a value of 0 or more as a
  // jump. With 0 the stream goes on at its first task, within the same run.
  ctx.nextIndex = 0;
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ModelRepeat(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_KERNEL_NEED_PARAM(task, ctx, "ModelRepeat");
  const uint32_t modelId = ParamWord(task);
  if (modelId != ctx.modelId) {
    TCORE_LOGW("ModelRepeat kernelTaskInfo modelId[%u] is diff with context, modelId[%u], streamId[%u], taskId[%u]",
               modelId, ctx.modelId, ctx.streamId, task.taskID);
  }
  const TcoreModel* model = FindModel(ctx.modelId);
  // The failure is looked up on the running model, while the repeat below is posted for the model
  // named in the block.
  if (BreaksOnFailure(model)) {
    TCORE_LOGE("Model execute failed, need to break. modelId=%u, modelRetCode=%d.", ctx.modelId,
               model->retCode.load());
    return TCORE_MODEL_EXEC_FAILED;
  }
  // The repeat is an event, not a call: this stream still holds its model's read lock, and the
  // reset of a new run needs the write side of that lock.
  return ModelRepeatTaskKernel(modelId, GenerationFor(ctx, modelId));
}

uint32_t TcoreScheduleKernel::ModelRepeatTaskKernel(uint32_t modelId, uint32_t generation) {
  TCORE_EVENT("Begin to execute ModelRepeat. modelId[%u].", modelId);
  // No stream is concerned, so the argument is 0, and the run is left at the parameter's default;
  // the load is what ties the repeat to its model.
  return PostModelSubEvent(TCORE_SUB_EVENT_REPEAT_MODEL, modelId, 0, generation);
}

uint32_t TcoreScheduleKernel::SubmitEndGraph(uint32_t modelId, uint32_t generation, uint32_t run) {
  TCORE_LOGI("Begin to submit EndGraph. modelId[%u].", modelId);
  // Carries the run as well as the load, so the end of one run can be told from that of the next
  // on the same load.
  return PostModelSubEvent(TCORE_SUB_EVENT_END_GRAPH, modelId, 0, generation, run);
}

uint32_t TcoreScheduleKernel::ModelActiveEntryStream(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_KERNEL_NEED_PARAM(task, ctx, "ModelActiveEntryStream");
  const uint32_t streamId = ParamWord(task);
  TCORE_LOGI("Begin to active streamId[%u].", streamId);
  uint32_t flag = 0;
  // The look-up comes before the tests that skip the stream, so an unknown stream id is an error
  // even in a run that would not have started it.
  const uint32_t found = ModelStreamManager::GetInstance().GetStreamFlag(streamId, flag);
  if (found != TCORE_OK) {
    TCORE_LOGE("Model active stream[%u] is not found, modelId[%u], streamId[%u]", streamId, ctx.modelId,
               ctx.streamId);
    return found;
  }
  TcoreModel* model = FindModel(ctx.modelId);
  if (model != nullptr) {
    const int32_t modelRet = model->retCode.load();
    // A run that already failed does not start the stream. The end of the graph is submitted in
    // its place, so whoever waits for this run still gets an end.
    if (modelRet != 0 && model->abnormalEnabled) {
      TCORE_LOGI("Model no need active stream. modelId=%u, modelRetCode=%d.", ctx.modelId, modelRet);
      return SubmitEndGraph(ctx.modelId, GenerationFor(ctx, ctx.modelId), ctx.run);
    }
    if (model->nullData.load()) {
      TCORE_EVENT("Model no need active stream[%u]. modelId[%u], streamId[%u]", streamId, ctx.modelId, streamId);
      // The flag is used up here. Left set, it would make later activations skip their streams
      // too.
      model->nullData.store(false);
      return SubmitEndGraph(ctx.modelId, GenerationFor(ctx, ctx.modelId), ctx.run);
    }
  }
  if ((flag & TCORE_STREAM_FLAG_TCORE) != 0) {
    if (ctx.runActivatedHere) {
      TCORE_LOGI("ModelId[%u] switch to RunContext streamId from [%u] to [%u].", ctx.modelId, ctx.streamId,
                 streamId);
      // Changing the context's stream id is the hand-over. If stream 3 activates stream 5,
      // ExecuteStream sees the new id, puts 3 on its stack and runs 5; when 5 ends, 3 is taken
      // back and goes on after this task.
      ctx.streamId = streamId;
      return TCORE_OK;
    }
    TCORE_LOGI("Other thread execute stream[%u].", streamId);
    // This run does not follow hand-overs, so the stream is started by an event, with the load and
    // run it must still find when it begins.
    return PostModelSubEvent(TCORE_SUB_EVENT_ACTIVE_STREAM, ctx.modelId, streamId, GenerationFor(ctx, ctx.modelId),
                             ctx.run);
  }
  TCORE_LOGI("Begin to active drv ts stream, tsId[%u], tsStreamId[%u], modelId[%u], streamId[%u].", ctx.modelTsId,
             streamId, ctx.modelId, ctx.streamId);
  // Streams without the TCORE flag are started by a device message. Its payload has the 16-bit
  // stream id at byte 0 and the profiler's timestamp at byte 8; the receiver reads by these
  // offsets, so they must not move.
  tag_ts_tcore_sqe msg = MakeTsMsgHead(kTsCmdActiveStream, ctx.modelTsId);
  const uint16_t tsStreamId = static_cast<uint16_t>(streamId);
  const uint64_t stamp = g_tcoreProfiler.tsTimestamp;
  std::memcpy(&msg.u.raw[0], &tsStreamId, sizeof(tsStreamId));
  std::memcpy(&msg.u.raw[8], &stamp, sizeof(stamp));
  TCORE_LOGI("pid[%u], tid[%u].", msg.pid, static_cast<uint32_t>(msg.tid));
  TcoreMsgSend::GetInstance().SetTsDevSendMsgAsync(tcore::ContextDeviceId(), ctx.modelTsId, msg, ctx.modelId);
  TcoreMonitor::GetInstance().SetModelStartTime(ctx.modelId);
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ModelActiveModelExecute(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_KERNEL_NEED_PARAM(task, ctx, "ModelActive");
  TCORE_LOGI("Begin to active modelId[%u].", ParamWord(task));
  const TCORESubEventInfo info{ctx.modelId, 0, 0, 0};
  // Sent through TcoreMsgSend rather than PostModelSubEvent, because this event needs its own
  // group and the direct flag. The sender's result becomes the task's result.
  return TcoreMsgSend::GetInstance().SendTCORESubEvent(reinterpret_cast<const char*>(&info), sizeof(info),
                                                       TCORE_SUB_EVENT_ACTIVE_MODEL, kActiveModelGroup, true);
}

uint32_t TcoreScheduleKernel::MarkStep(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Begin to execute MarkStep modelId[%u].", ctx.modelId);
  const bool given = task.paraBase != 0;
  // Without a block the struct is all zeros, so address 0 is not read and the tests below can use
  // the fields freely.
  const MarkStepInfo info = given ? kernel_bytes::BlockAt<MarkStepInfo>(task.paraBase) : MarkStepInfo{};
  bool valid = given && info.stepIdAddr != 0 && info.totalCnt != 0;
  // The reserved words must be zero; a block with something in them is refused instead of having
  // it ignored.
  if (valid && (info.reserved0 != 0 || info.reserved1 != 0 || info.reserved2 != 0)) {
    TCORE_LOGE("MarkStep reserve para not Initialization.");
    valid = false;
  }
  if (!valid) {
    TCORE_LOGE("MarkStep para check failed, modelId[%u], streamId[%u], taskId[%u]", ctx.modelId, ctx.streamId,
               task.taskID);
    return TCORE_PARAM_INVALID;
  }
  const TcoreModel* model = FindModel(ctx.modelId);
  if (model == nullptr) {
    TCORE_LOGE("cannot get model by modelId:[%u]!", ctx.modelId);
    return TCORE_PARAM_INVALID;
  }
  // The iteration count moves when a repeat resets the model, and that reset waits for running
  // streams, so it is stable for the length of this task.
  const uint64_t iteration = model->iteratorCount.load();
  const uint64_t total = info.totalCnt;
  const uint64_t group = info.groupIndex;
  uint64_t base = 0;
  uint64_t withGroup = 0;
  uint64_t last = 0;
  // Both possible results are checked before either is used, and reaching UINT64_MAX counts as
  // overflow too. total - 1 cannot wrap, since a zero totalCnt was refused above.
  if (__builtin_mul_overflow(iteration, total, &base) || __builtin_add_overflow(base, group, &withGroup) ||
      withGroup >= UINT64_MAX || __builtin_add_overflow(withGroup, total - 1, &last) || last >= UINT64_MAX) {
    TCORE_LOGE("modelId[%u], iteratorCount:[%lu], groupIndex:%u, totalCnt:%u!", ctx.modelId,
               static_cast<unsigned long>(iteration), info.groupIndex, info.totalCnt);
    return TCORE_STEP_ID_OVERFLOW;
  }
  // Each iteration covers totalCnt step ids and groupIndex counts from 1 within it; 0 stands for
  // the last step. For iteration 2 and totalCnt 4, group 1 gives 8 + 1 - 1 = 8, group 4 gives 11,
  // and group 0 gives 8 + 4 - 1 = 11.
  const uint64_t stepId = group != 0 ? withGroup - 1 : base + total - 1;
  TCORE_LOGI("[MarkStep] iteratorCount[%lu], totalCnt[%u], groupIndex[%u], stepId:%lu.",
             static_cast<unsigned long>(iteration), info.totalCnt, info.groupIndex,
             static_cast<unsigned long>(stepId));
  // The step id is written after all checks, so a refused task leaves the previous value in model
  // memory.
  kernel_bytes::StoreU64(info.stepIdAddr, stepId);
  return TCORE_OK;
}

}  // namespace TcoreSchedule
