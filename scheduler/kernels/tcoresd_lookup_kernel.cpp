// The lookup and update kernels of a model that serves a remote key-value
// table, and the memory kernel that feeds them: a request kernel receives
// keys (and values) through the collective libraries into pool buffers and
// leaves the library's request handle in the buffer's private area; the
// response kernel sends the answer with that handle. A lookup answer is
// completed by a detached release thread, which gives the value buffer back
// and wakes a parked "prepareMem" with sub-event 8. Also here: batches of
// point-to-point sends and receives, and one broadcast or gather.
#include <cinttypes>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "base/tcore_kernel_bytes.h"
#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "host/tcore_context.h"
#include "kernels/tcoresd_operator_kernel.h"
#include "managers/mbuffer_pool.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "managers/tcoresd_xcomm_api.h"
#include "model/tcoresd_model.h"

TCORE_LOG_SOURCE("tcoresd_operator_kernel.cpp");

namespace TcoreSchedule {

namespace {

constexpr uint32_t kWaitIdsModel = 1024;
constexpr uint64_t kDescBytes = sizeof(RuntimeTensorDesc);
// Bytes 0-7 of the private area hold the request handle; the head follows
// at the end, so both need 72 bytes.
constexpr size_t kHandleReserve = sizeof(uint64_t) + sizeof(MbufHeadMsg);
constexpr int32_t kXcommBreak = 20;
constexpr XcommDataType kKeyType = 6;
constexpr XcommDataType kValueType = 4;
constexpr uint64_t kKeyBytes = 8;
constexpr uint64_t kValueBytes = 4;
constexpr int64_t kKeyDtype = 9;
constexpr int64_t kValueDtype = 0;
constexpr int64_t kDescFormat = 2;

static_assert(sizeof(tagReqStatus) == 16 && offsetof(tagReqStatus, count) == 8, "key count at byte 8");
static_assert(offsetof(tagLookupReqStatus, keyCount) == 8, "key count at byte 8");
static_assert(offsetof(tagUpdateReqStatus, keyCount) == 8 && offsetof(tagUpdateReqStatus, valueCount) == 12,
              "key and value counts at bytes 8 and 12");

// A copy of the task's parameter block, which need not be aligned; false
// (nothing read) for a null one.
template <typename Block>
bool BlockOf(const tagTcoreTaskInfo& task, Block& block) {
  if (task.paraBase == 0) return false;
  block = kernel_bytes::BlockAt<Block>(task.paraBase);
  return true;
}

using kernel_bytes::At;
using kernel_bytes::ListAt;

// The buffer in the slot named by entry `index` of a list of slot addresses;
// null for a null slot address. Lists and slots of model memory are read
// byte-wise: they need not be aligned.
Mbuf* MbufAt(uint64_t list, uint32_t index) {
  const uint64_t slot = ListAt<uint64_t>(list, index);
  return slot == 0 ? nullptr : kernel_bytes::PointerAt<Mbuf>(slot);
}

// A buffer taken from a pool into a slot of model memory. The buffer is
// kept beside its slot: a list may name a slot twice, and the slot then
// holds only the last buffer put there.
struct TakenSlot {
  MBufferPool* pool;
  uint64_t slot;
  Mbuf* mbuf;
};
using kernel_bytes::StorePointer;

// The model of the context; null (logged under the kernel's `site`) when
// the slot holds none.
TcoreModel* ModelOf(const RunContext& ctx, const log::LogSite& site) {
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(ctx.modelId);
  if (model == nullptr) TCORE_LOGE_AT(site, "cannot get model by modelId:[%u]!", ctx.modelId);
  return model;
}

// The collective communicator; null (logged under the kernel's `site`)
// while none exists.
void* CommOf(const log::LogSite& site) {
  void** comm = TcoreModelManager::GetInstance().GetXcommComm();
  if (comm == nullptr || *comm == nullptr) {
    TCORE_LOGE_AT(site, "null commHandle!");
    return nullptr;
  }
  return *comm;
}

// A buffer's data and the element capacity behind its descriptor.
struct DataView {
  uint8_t* data = nullptr;
  uint64_t size = 0;
  uint8_t* Elements() const { return data + kDescBytes; }
  int32_t Capacity(uint64_t elementBytes) const {
    const uint64_t count = (size - kDescBytes) / elementBytes;
    return count > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count);
  }
};

uint32_t ViewOf(Mbuf* mbuf, uint32_t modelId, DataView& view) {
  void* data = nullptr;
  const uint32_t ret = TcoreScheduleKernel::GetMbufAddrAndSize(mbuf, &data, &view.size, modelId);
  view.data = static_cast<uint8_t*>(data);
  return ret;
}

// Writes the descriptor of a received tensor: the listed dimensions in shape
// and origin shape; every other field stays as it was.
void WriteDesc(const DataView& view, int64_t dtype, std::initializer_list<int64_t> dims) {
  RuntimeTensorDesc* desc = reinterpret_cast<RuntimeTensorDesc*>(view.data);
  desc->dataAddr = reinterpret_cast<uintptr_t>(view.Elements());
  desc->dataOffsetSize = 0;
  desc->dtype = dtype;
  desc->shape[0] = static_cast<int64_t>(dims.size());
  desc->originShape[0] = desc->shape[0];
  size_t i = 1;
  for (int64_t dim : dims) {
    desc->shape[i] = dim;
    desc->originShape[i] = dim;
    ++i;
  }
  desc->format = kDescFormat;
  desc->subFormat = kDescFormat;
}

// The private area of a request's buffer when it can carry a handle: 0 or
// the driver's code (-1 for an area below 72 bytes).
int32_t HandleArea(Mbuf* mbuf, uint8_t*& area, uint32_t& size) {
  void* priv = nullptr;
  size = 0;
  const drvError_t ret = halMbufGetPrivInfo(mbuf, &priv, &size);
  area = static_cast<uint8_t*>(priv);
  if (ret != 0) return ret;
  return area == nullptr || size < kHandleReserve ? -1 : 0;
}

MbufHeadMsg* HeadIn(uint8_t* area, uint32_t size) {
  return reinterpret_cast<MbufHeadMsg*>(area + size - sizeof(MbufHeadMsg));
}

// Stores the request handle and clears the head's code and flags.
void StoreRequest(uint8_t* area, uint32_t size, void* request) {
  const uint64_t handle = reinterpret_cast<uintptr_t>(request);
  std::memcpy(area, &handle, sizeof(handle));
  MbufHeadMsg* head = HeadIn(area, size);
  head->retCode = 0;
  head->flags = 0;
  head->dataFlag = 0;
}

void* RequestIn(const uint8_t* area) {
  uint64_t handle = 0;
  std::memcpy(&handle, area, sizeof(handle));
  return reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
}

// Stores a received request's handle in the private area of `mbuf` (`what`
// names it in the log, under the kernel's `site`): 0, or 21003 for an area
// that cannot carry it. No response could find such a request: it is
// cancelled then, so that its sender does not wait for an answer.
uint32_t KeepRequest(Mbuf* mbuf, const char* what, void* request, const log::LogSite& site) {
  uint8_t* area = nullptr;
  uint32_t areaSize = 0;
  const int32_t ret = HandleArea(mbuf, area, areaSize);
  if (ret != 0) {
    TCORE_LOGE_AT(site, "Failed to get customBuf in %s, ret[%d], bufSize[%u], reserveSize[%zu].", what, ret,
                  areaSize, kHandleReserve);
    (void)StubXsvcServiceCancel(request);
    return TCORE_DRV_CALL_FAILED;
  }
  StoreRequest(area, areaSize, request);
  return TCORE_OK;
}

// The buffer a response answers with (`what` names it in the log, under the
// kernel's `site`): its data and the request handle of its private area.
// 21104, with the request cancelled, when the model that filled it failed.
uint32_t OpenResponse(Mbuf* mbuf, uint32_t modelId, const char* what, DataView& view, void*& request,
                      const log::LogSite& site) {
  const uint32_t got = ViewOf(mbuf, modelId, view);
  if (got != TCORE_OK) return got;
  uint8_t* area = nullptr;
  uint32_t areaSize = 0;
  const int32_t ret = HandleArea(mbuf, area, areaSize);
  if (ret != 0) {
    TCORE_LOGE_AT(site, "Failed to get customBuf in %s, ret[%d], bufSize[%u].", what, ret, areaSize);
    return TCORE_DRV_CALL_FAILED;
  }
  request = RequestIn(area);
  if (HeadIn(area, areaSize)->retCode == 0) return TCORE_OK;
  TCORE_LOGE_AT(site, "Actived model executed abnormally");
  (void)StubXsvcServiceCancel(request);
  return TCORE_MODEL_FAILED;
}

// One buffer for a slot from `pool`. An empty pool parks the stream with the
// PrepareMem manager unless sub-event 8 arrived meanwhile (then it tries
// again).
uint32_t AllocateMbufForPrepareMem(TcoreModel& model, MBufferPool& pool, uint64_t slotAddr, const RunContext& ctx,
                                   std::vector<TakenSlot>& taken) {
  if (slotAddr == 0) {
    TCORE_LOGE("null second ptr.");
    return TCORE_PARAM_INVALID;
  }
  EventWaitManager& manager = EventWaitManager::PrepareMemWaitManager(kWaitIdsModel);
  for (;;) {
    Mbuf* mbuf = nullptr;
    const int32_t ret = pool.Allocate(&mbuf);
    if (ret == 0) {
      StorePointer(slotAddr, mbuf);
      taken.push_back(TakenSlot{&pool, slotAddr, mbuf});
      return TCORE_OK;
    }
    TCORE_LOGW("Fail to allocate mbuf for model[%u], ret is %d", model.modelId, ret);
    bool mustWait = false;
    manager.WaitEvent(ctx.modelId, ctx.streamId, mustWait, ctx.run);
    if (mustWait) {
      ctx.pending = true;
      return TCORE_OK;
    }
  }
}

// Gives back each buffer one prepareMem run took, once; the slots are
// cleared so that no slot keeps a freed buffer.
void GiveBack(std::vector<TakenSlot>& taken) {
  for (const TakenSlot& entry : taken) {
    (void)entry.pool->Free(entry.mbuf);
    StorePointer(entry.slot, nullptr);
  }
  taken.clear();
}

// A group name handed to the library must end inside its 128-byte field.
bool GroupTerminated(const char (&group)[128]) { return std::memchr(group, '\0', sizeof(group)) != nullptr; }

// One broadcast or gather (`call` makes it; the kernel's `site`, under which
// the lines are written, names the kernel in them too, and `library` the
// call): 20 parks the stream, another failure is returned as the library
// gave it.
template <typename Call>
uint32_t RunRootedOp(const XcolOpDesc& desc, const RunContext& ctx, const char* library, Call call,
                     const log::LogSite& site) {
  const char* const kernel = site.func;
  const TcoreModel* model = ModelOf(ctx, site);
  if (model == nullptr) return TCORE_INNER_ERROR;
  if (!GroupTerminated(desc.group)) {
    TCORE_LOGE_AT(site, "Group name of %s is not terminated, modelId[%u].", kernel, ctx.modelId);
    return TCORE_PARAM_INVALID;
  }
  const int32_t ret = call();
  if (ret == kXcommBreak) {
    TCORE_EVENT_AT(site, "%s was breaked, tag[%d], model[%u], ret is %d", kernel,
                   static_cast<int32_t>(model->xcommTag), ctx.modelId, ret);
    ctx.pending = true;
    return TCORE_OK;
  }
  if (ret != 0) {
    TCORE_LOGE_AT(site, "%s failed ret:[%d]", library, ret);
    return static_cast<uint32_t>(ret);
  }
  TCORE_LOGI_AT(site, "%s process sucess", kernel);
  return TCORE_OK;
}

}  // namespace

// --- lookup ---------------------------------------------------------------------------

uint32_t TcoreScheduleKernel::ModelGetLookupRequest(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  return ModelLookupRequest(ctx, task, true);
}

uint32_t TcoreScheduleKernel::ModelCollGetLookupReq(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  return ModelLookupRequest(ctx, task, false);
}

uint32_t TcoreScheduleKernel::ModelSetLookupResponse(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  return ModelLookupResponse(ctx, task, true);
}

uint32_t TcoreScheduleKernel::ModelCollSetLookupResp(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  return ModelLookupResponse(ctx, task, false);
}

uint32_t TcoreScheduleKernel::ModelLookupRequest(const RunContext& ctx, const tagTcoreTaskInfo& task, bool first) {
  TCORE_LOGI("Start get model remote request. modelId=%u, streamId=%u, taskId=%u.", ctx.modelId, ctx.streamId,
             task.taskID);
  TcoreModel* model = ModelOf(ctx, TCORE_LOG_SITE);
  if (model == nullptr) return TCORE_INNER_ERROR;
  LookupRequestInfo info;
  if (!BlockOf(task, info) || info.mbufAddrList == 0) {
    TCORE_LOGE("Model remote request info is nullptr. modelId=%u, streamId=%u, taskId=%u.", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  Mbuf* keyMbuf = MbufAt(info.mbufAddrList, 0);
  DataView keys;
  const uint32_t got = ViewOf(keyMbuf, ctx.modelId, keys);
  if (got != TCORE_OK) return got;
  void* comm = CommOf(TCORE_LOG_SITE);
  if (comm == nullptr) return TCORE_INNER_ERROR;
  void* request = nullptr;
  const int32_t tag = static_cast<int32_t>(model->xcommTag);
  int32_t ret = 0;
  int32_t keyCount = 0;
  if (first) {
    tagReqStatus status{};
    ret = StubXcommGetLookupRequest(keys.Elements(), keys.Capacity(kKeyBytes), kKeyType, tag, &request, comm,
                                    &status);
    keyCount = status.count;
    TCORE_LOGI("StubXcommGetLookupRequest, keyCount from status is %d.", keyCount);
  } else {
    tagLookupReqStatus status{};
    ret = StubXsvcCollRecvLookupRequest(keys.Elements(), keys.Capacity(kKeyBytes), kKeyType, tag, &request, comm,
                                        &status);
    keyCount = status.keyCount;
    TCORE_LOGI("StubXsvcCollRecvLookupRequest, keyCount from status is %d.", keyCount);
  }
  if (ret == kXcommBreak) {
    TCORE_EVENT("XcommGetLookupRequest was breaked, tag[%d], model[%u], ret is %d", tag, ctx.modelId, ret);
    ctx.pending = true;
    return TCORE_OK;
  }
  if (ret != 0) {
    TCORE_LOGE("XcommGetLookupRequest fail, tag[%d], model[%u], ret is %d", tag, ctx.modelId, ret);
    return TCORE_XCOMM_CALL_FAILED;
  }
  WriteDesc(keys, kKeyDtype, {keyCount});
  return KeepRequest(keyMbuf, "inputMbuf", request, TCORE_LOG_SITE);
}

uint32_t TcoreScheduleKernel::ModelLookupResponse(const RunContext& ctx, const tagTcoreTaskInfo& task, bool first) {
  TCORE_LOGI("Start set model remote response. modelId=%u, streamId=%u, taskId=%u.", ctx.modelId, ctx.streamId,
             task.taskID);
  TcoreModel* model = ModelOf(ctx, TCORE_LOG_SITE);
  if (model == nullptr) return TCORE_INNER_ERROR;
  LookupResponseInfo info;
  if (!BlockOf(task, info) || info.inputMbufAddrList == 0 || info.outputMbufAddrList == 0) {
    TCORE_LOGE("Model remote response info is nullptr. modelId=%u, streamId=%u, taskId=%u", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  Mbuf* valueMbuf = MbufAt(info.outputMbufAddrList, 0);
  DataView values;
  void* request = nullptr;
  const uint32_t opened = OpenResponse(valueMbuf, ctx.modelId, "outputMbuf", values, request, TCORE_LOG_SITE);
  if (opened != TCORE_OK) return opened;
  // The rule's dimension limit keeps the walk inside the shape array; the
  // size must fit the buffer, which the library reads.
  uint32_t bytes = 0;
  if (ParseTensorDescAndCalcDataSize(reinterpret_cast<const RuntimeTensorDesc*>(values.data), bytes) != TCORE_OK) {
    return TCORE_PARAM_INVALID;
  }
  if (bytes % kValueBytes != 0 || bytes > values.size - kDescBytes) {
    TCORE_LOGE("Get data size by shape failed, ret[%d], size[%lld]", static_cast<int32_t>(TCORE_PARAM_INVALID),
               static_cast<long long>(bytes));
    return TCORE_PARAM_INVALID;
  }
  void* comm = CommOf(TCORE_LOG_SITE);
  if (comm == nullptr) return TCORE_INNER_ERROR;
  const int32_t count = static_cast<int32_t>(bytes / kValueBytes);
  void* sendHandle = nullptr;
  const int32_t ret =
      first ? StubXcommIsetLookupResponse(values.Elements(), count, kValueType, request, comm, &sendHandle)
            : StubXsvcIsendLookupResponse(values.Elements(), count, kValueType, request, comm, &sendHandle);
  if (ret != 0) {
    TCORE_LOGE("XcommIsetLookupResponse fail, tag[%d], model[%u], ret is %d", static_cast<int32_t>(model->xcommTag),
               ctx.modelId, ret);
    return TCORE_DRV_REFUSED;
  }
  // The key buffer goes back now, unless the lists name the value buffer as
  // the key buffer too: the send reads that one until it completes, and the
  // release below gives it back then, once.
  Mbuf* keyMbuf = MbufAt(info.inputMbufAddrList, 0);
  if (keyMbuf != valueMbuf) (void)model->FreePoolMbuf(keyMbuf);
  model->RecordReleaseThread();
  const uint32_t generation = GenerationFor(ctx, ctx.modelId);
  const uint32_t run = ctx.run;
  // The thread runs as this worker: its sub-event goes to the worker's
  // device, whose workers serve the model's parked prepareMem.
  tcore::tcoreContext_t worker{};
  (void)tcore::tcoreGetContext(&worker);
  try {
    // Ends when the send has completed (ReleaseMem); the model's release
    // waits for the count it clears and joins it.
    model->StartReleaseThread([model, sendHandle, valueMbuf, generation, run, worker]() {
      tcore::tcoreContext_t context = worker;
      (void)tcore::tcoreSetContext(&context);
      ReleaseMem(model, sendHandle, valueMbuf, generation, run);
    });
  } catch (const std::exception& e) {
    TCORE_LOGE("Failed to start release thread for model[%u], %s", ctx.modelId, e.what());
    // The send is under way and reads the value buffer until it completes:
    // the worker waits for it instead (as an update response does), so that
    // the buffer goes back only then, and clears the count.
    ReleaseMem(model, sendHandle, valueMbuf, generation, run);
  }
  return TCORE_OK;
}

void TcoreScheduleKernel::ReleaseMem(TcoreModel* model, void* sendHandle, Mbuf* outputMbuf, uint32_t generation,
                                     uint32_t run) {
  TCORE_LOGI("send lookup response with another thread.");
  if (model == nullptr) {
    TCORE_LOGE("Null model!");
    return;
  }
  if (SingleXcommWait(sendHandle) != 0) TCORE_LOGE("XcommWait fail when release mem");
  TCORE_LOGI("after send lookup response, release outputMbuf.");
  (void)model->FreePoolMbuf(outputMbuf);
  // This thread handles no events: what it parks is sent at once.
  (void)PostModelSubEvent(TCORE_SUB_EVENT_PREPARE_MEM, model->modelId, 0, generation, run);
  TcoreMsgSend::GetInstance().SendEvent();
  model->ClearReleaseThread();
}

// --- update ---------------------------------------------------------------------------

uint32_t TcoreScheduleKernel::ModelGetUpdateRequest(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Start get model update request. modelId=%u, streamId=%u, taskId=%u.", ctx.modelId, ctx.streamId,
             task.taskID);
  TcoreModel* model = ModelOf(ctx, TCORE_LOG_SITE);
  if (model == nullptr) return TCORE_INNER_ERROR;
  UpdateRequestInfo info;
  if (!BlockOf(task, info) || info.mbufAddrList == 0) {
    TCORE_LOGE("Model remote request info is nullptr. modelId=%u, streamId=%u, taskId=%u", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  // The value shape divides by it and holds it as a signed dimension.
  if (info.valueDim == 0 || info.valueDim > static_cast<uint64_t>(INT64_MAX)) {
    TCORE_LOGE("Model update request valueDim[%" PRIu64 "] is invalid. modelId=%u, streamId=%u, taskId=%u",
               info.valueDim, ctx.modelId, ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  Mbuf* valueMbuf = MbufAt(info.mbufAddrList, 0);
  Mbuf* keyMbuf = MbufAt(info.mbufAddrList, 1);
  DataView keys;
  DataView values;
  uint32_t got = ViewOf(keyMbuf, ctx.modelId, keys);
  if (got == TCORE_OK) got = ViewOf(valueMbuf, ctx.modelId, values);
  if (got != TCORE_OK) return got;
  void* comm = CommOf(TCORE_LOG_SITE);
  if (comm == nullptr) return TCORE_INNER_ERROR;
  const int32_t tag = static_cast<int32_t>(model->xcommTag);
  void* request = nullptr;
  tagUpdateReqStatus status{};
  const int32_t ret =
      StubXsvcCollRecvUpdateRequest(keys.Elements(), keys.Capacity(kKeyBytes), kKeyType, values.Elements(),
                                    values.Capacity(kValueBytes), kValueType, tag, &request, comm, &status);
  if (ret == kXcommBreak) {
    TCORE_EVENT("XsvcCollRecvUpdateRequest was breaked, tag[%d], model[%u], ret is %d", tag, ctx.modelId, ret);
    ctx.pending = true;
    return TCORE_OK;
  }
  if (ret != 0) {
    TCORE_LOGE("XsvcCollRecvUpdateRequest fail, tag[%d], model[%u], ret is %d", tag, ctx.modelId, ret);
    return TCORE_XCOMM_CALL_FAILED;
  }
  TCORE_LOGI("XsvcCollRecvUpdateRequest get key[%d], value[%d]", status.keyCount, status.valueCount);
  const int64_t valueDim = static_cast<int64_t>(info.valueDim);
  WriteDesc(keys, kKeyDtype, {status.keyCount});
  WriteDesc(values, kValueDtype, {status.valueCount / valueDim, valueDim});
  return KeepRequest(valueMbuf, "valueMbuf", request, TCORE_LOG_SITE);
}

uint32_t TcoreScheduleKernel::ModelSetUpdateResponse(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Start set model update response. modelId=%u, streamId=%u, taskId=%u.", ctx.modelId, ctx.streamId,
             task.taskID);
  TcoreModel* model = ModelOf(ctx, TCORE_LOG_SITE);
  if (model == nullptr) return TCORE_INNER_ERROR;
  UpdateResponseInfo info;
  if (!BlockOf(task, info) || info.mbufAddrList == 0) {
    TCORE_LOGE("Model remote response info is nullptr. modelId=%u, streamId=%u, taskId=%u", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  DataView values;
  void* request = nullptr;
  const uint32_t opened =
      OpenResponse(MbufAt(info.mbufAddrList, 0), ctx.modelId, "valueMbuf", values, request, TCORE_LOG_SITE);
  if (opened != TCORE_OK) return opened;
  void* comm = CommOf(TCORE_LOG_SITE);
  if (comm == nullptr) return TCORE_INNER_ERROR;
  void* sendHandle = nullptr;
  const int32_t ret = StubXsvcIsendUpdateResponse(comm, request, &sendHandle);
  if (ret != 0) {
    TCORE_LOGE("XsvcIsendUpdateResponse fail, tag[%d], model[%u], ret is %d", static_cast<int32_t>(model->xcommTag),
               ctx.modelId, ret);
    return TCORE_DRV_REFUSED;
  }
  // Without limit: the collective wait has none.
  if (SingleXcommWait(sendHandle) != 0) TCORE_LOGE("XcommWait fail when release mem");
  // Each buffer once: the list may name a buffer twice (one slot listed
  // twice, or two slots holding it), and a second free would give the driver
  // a buffer that is no longer this model's, or that another stream of it has
  // taken from the pool meanwhile.
  std::set<Mbuf*> givenBack;
  for (uint32_t i = 0; i < info.mbufNum; ++i) {
    Mbuf* mbuf = MbufAt(info.mbufAddrList, i);
    if (mbuf != nullptr && givenBack.insert(mbuf).second) (void)model->FreePoolMbuf(mbuf);
  }
  return PostModelSubEvent(TCORE_SUB_EVENT_PREPARE_MEM, ctx.modelId, 0, GenerationFor(ctx, ctx.modelId), ctx.run);
}

// --- memory ---------------------------------------------------------------------------

uint32_t TcoreScheduleKernel::ModelPrepareMemory(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Start prepare model memory. modelId=%u, streamId=%u, taskId=%u.", ctx.modelId, ctx.streamId,
             task.taskID);
  TcoreModel* model = ModelOf(ctx, TCORE_LOG_SITE);
  if (model == nullptr) return TCORE_INNER_ERROR;
  PrepareMemInfo info;
  if (!BlockOf(task, info) || (info.inputNum != 0 && info.inputMbufAddrs == 0) ||
      (info.outputNum != 0 && info.outputMbufAddrs == 0)) {
    TCORE_LOGE("Model prepare memory info is nullptr. modelId=%u, streamId=%u, taskId=%u", ctx.modelId, ctx.streamId,
               task.taskID);
    return TCORE_PARAM_INVALID;
  }
  std::vector<TakenSlot> taken;
  for (uint32_t i = 0; i < info.inputNum; ++i) {
    const uint32_t ret =
        AllocateMbufForPrepareMem(*model, model->inputBufPool, ListAt<uint64_t>(info.inputMbufAddrs, i), ctx, taken);
    if (ret != TCORE_OK || ctx.pending) {
      TCORE_LOGW("Allocate [%u]th input for model[%u] fail, ret is %d.", i, ctx.modelId, static_cast<int32_t>(ret));
      GiveBack(taken);
      return ret;
    }
  }
  for (uint32_t i = 0; i < info.outputNum; ++i) {
    const uint32_t ret =
        AllocateMbufForPrepareMem(*model, model->outputBufPool, ListAt<uint64_t>(info.outputMbufAddrs, i), ctx, taken);
    if (ret != TCORE_OK || ctx.pending) {
      TCORE_LOGW("Allocate [%u]th output for model[%u] fail, ret is %d.", i, ctx.modelId, static_cast<int32_t>(ret));
      GiveBack(taken);
      return ret;
    }
  }
  return TCORE_OK;
}

// --- collective operations --------------------------------------------------------------

uint32_t TcoreScheduleKernel::ModelBatchSend(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Start batch send. modelId=%u, streamId=%u, taskId=%u", ctx.modelId, ctx.streamId, task.taskID);
  return ModelBatchProcess(task, ctx, XCOL_OPERATION_SEND);
}

uint32_t TcoreScheduleKernel::ModelBatchRecv(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Start batch recv. modelId=%u, streamId=%u, taskId=%u", ctx.modelId, ctx.streamId, task.taskID);
  return ModelBatchProcess(task, ctx, XCOL_OPERATION_RECV);
}

uint32_t TcoreScheduleKernel::ModelBatchProcess(const tagTcoreTaskInfo& task, const RunContext& ctx,
                                                uint32_t opType) {
  if (ModelOf(ctx, TCORE_LOG_SITE) == nullptr) return TCORE_INNER_ERROR;
  BatchSendRecvInfo info;
  if (!BlockOf(task, info) || info.opDescNum == 0 || info.opDescs == 0) {
    TCORE_LOGE("Model batch task's parameter is invalid. modelId=%u, streamId=%u, taskId=%u", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  if (opType != XCOL_OPERATION_SEND && opType != XCOL_OPERATION_RECV) {
    TCORE_LOGE("Invalid op type: %d", static_cast<int32_t>(opType));
    return TCORE_PARAM_INVALID;
  }
  // Sign-extended, as the library takes the flag.
  const uint64_t opFlag = static_cast<uint64_t>(static_cast<int64_t>(info.opFlag));
  for (uint32_t i = 0; i < info.opDescNum; ++i) {
    const BatchSendRecvOpDesc desc = ListAt<BatchSendRecvOpDesc>(info.opDescs, i);
    if (!GroupTerminated(desc.group)) {
      TCORE_LOGE("Group name of op desc[%u] is not terminated. modelId=%u, streamId=%u, taskId=%u", i, ctx.modelId,
                 ctx.streamId, task.taskID);
      return TCORE_PARAM_INVALID;
    }
    const XcommDataType type = static_cast<XcommDataType>(desc.dataType);
    const int32_t ret =
        opType == XCOL_OPERATION_SEND
            ? StubXcolSendByOS(At<void>(desc.buf), desc.count, type, desc.peer, desc.tag, desc.group, opFlag)
            : StubXcolReceiveByOS(At<void>(desc.buf), desc.count, type, desc.peer, desc.tag, desc.group, opFlag);
    if (ret != 0) {
      TCORE_LOGE("Send/Recv fail for tag[%d], type[%d], ret is %d", static_cast<int32_t>(desc.tag),
                 static_cast<int32_t>(opType), ret);
      return TCORE_XCOMM_CALL_FAILED;
    }
  }
  TCORE_LOGI("Finish batch process. modelId=%u, streamId=%u, taskId=%u", ctx.modelId, ctx.streamId, task.taskID);
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ModelRemoteComm(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Start ModelRemoteComm. modelId=%u, streamId=%u, taskId=%u", ctx.modelId, ctx.streamId, task.taskID);
  XcolOpDesc desc;
  if (!BlockOf(task, desc)) {
    TCORE_LOGE("kernelTaskInfo.paraBase is null");
    return TCORE_PARAM_INVALID;
  }
  uint32_t ret = TCORE_OK;
  if (desc.opType == XCOL_OPERATION_BROADCAST) {
    ret = ModelXcolBroadCast(desc, ctx);
  } else if (desc.opType == XCOL_OPERATION_GATHER) {
    ret = ModelXcolGather(desc, ctx);
  } else {
    TCORE_LOGE("op time is error:%d", static_cast<int32_t>(desc.opType));
    return TCORE_PARAM_INVALID;
  }
  TCORE_LOGI("Finish ModelRemoteComm process. modelId=%u, streamId=%u, taskId=%u, ret=%d, optype:%d", ctx.modelId,
             ctx.streamId, task.taskID, static_cast<int32_t>(ret), static_cast<int32_t>(desc.opType));
  return ret;
}

uint32_t TcoreScheduleKernel::ModelXcolBroadCast(const XcolOpDesc& desc, const RunContext& ctx) {
  return RunRootedOp(
      desc, ctx, "XcolBroadcastByOS",
      [&desc] {
        return StubXcolBroadcastByOS(At<void>(desc.sendBuf), desc.count, static_cast<XcommDataType>(desc.dataType),
                                     desc.root, desc.group, desc.opFlag);
      },
      TCORE_LOG_SITE);
}

uint32_t TcoreScheduleKernel::ModelXcolGather(const XcolOpDesc& desc, const RunContext& ctx) {
  return RunRootedOp(
      desc, ctx, "StubXcolGatherByOS",
      [&desc] {
        const XcommDataType type = static_cast<XcommDataType>(desc.dataType);
        return StubXcolGatherByOS(At<void>(desc.sendBuf), desc.count, type, At<void>(desc.recvBuf), desc.count,
                                  type, desc.root, desc.group, desc.opFlag);
      },
      TCORE_LOG_SITE);
}

}  // namespace TcoreSchedule
