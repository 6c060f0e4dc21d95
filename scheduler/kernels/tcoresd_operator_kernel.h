// The built-in schedule kernels and their dispatcher. A task either names a
// kernel of the table, run in place on the calling worker, or an operator of
// an operator-kernel library, converted into a kernel record and handed to
// the kernel engine. Kernels steer their stream through the run context
// (pending, nextIndex, streamId), park through an event-wait manager and post
// sub-events through the deferred sender. Also here: what the kernels share
// for message buffers (private-area head, end-of-sequence marker, tensor
// descriptor and the data-size rule).
//
// Thread-safe: the table is built at load and only read; a kernel runs on
// the worker that runs its stream. Static members only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/tcore_kernel_bytes.h"
#include "base/tcore_log.h"
#include "base/tcoresd_ts_msg.h"
#include "model/tcoresd_model.h"
#include "taven/hal_esched.h"
#include "xcomm/xcomm_api.h"

namespace TcoreSchedule {

// The head record at the last 64 bytes of a buffer's private area.
struct MbufHeadMsg {
  uint64_t transId;
  uint8_t reserved0[4];
  int32_t retCode;
  uint64_t startTime;
  uint64_t endTime;
  uint32_t flags;
  uint8_t dataFlag;  // bit 0: no data
  uint8_t reserved1[23];
  uint32_t routeLabel;
};
static_assert(sizeof(MbufHeadMsg) == 64, "MbufHeadMsg is 64 bytes");
static_assert(offsetof(MbufHeadMsg, retCode) == 12, "MbufHeadMsg layout");
static_assert(offsetof(MbufHeadMsg, startTime) == 16, "MbufHeadMsg layout");
static_assert(offsetof(MbufHeadMsg, flags) == 32, "MbufHeadMsg layout");
static_assert(offsetof(MbufHeadMsg, dataFlag) == 36, "MbufHeadMsg layout");
static_assert(offsetof(MbufHeadMsg, routeLabel) == 60, "MbufHeadMsg layout");

constexpr uint32_t kMaxTensorDims = 32;

// The tensor description ahead of tensor data in a buffer (1024 bytes).
struct RuntimeTensorDesc {
  uint64_t dataAddr;
  int64_t dataOffsetSize;
  int64_t dtype;
  int64_t shape[kMaxTensorDims + 1];        // [0]: number of dimensions
  int64_t originShape[kMaxTensorDims + 1];  // as shape
  int64_t format;
  int64_t subFormat;
  uint64_t dataSize;
  uint8_t reserved[448];
};
static_assert(offsetof(RuntimeTensorDesc, shape) == 24, "RuntimeTensorDesc layout");
static_assert(offsetof(RuntimeTensorDesc, originShape) == 288, "RuntimeTensorDesc layout");
static_assert(offsetof(RuntimeTensorDesc, format) == 552, "RuntimeTensorDesc layout");
static_assert(offsetof(RuntimeTensorDesc, dataSize) == 568, "RuntimeTensorDesc layout");
TCORE_BLOCK_SIZE(RuntimeTensorDesc, 1024);

// The parameter block of "markStep".
struct MarkStepInfo {
  uint32_t totalCnt;    // groups per iteration, not 0
  uint32_t groupIndex;  // 0: the last group
  uint8_t unread0[8];
  uint64_t stepIdAddr;  // receives the step id
  uint64_t reserved0;   // must be 0
  uint8_t unread1[120];
  uint64_t reserved1;   // must be 0
  uint8_t unread2[112];
  uint64_t reserved2;   // must be 0
};
static_assert(offsetof(MarkStepInfo, stepIdAddr) == 16, "MarkStepInfo layout");
static_assert(offsetof(MarkStepInfo, reserved0) == 24, "MarkStepInfo layout");
static_assert(offsetof(MarkStepInfo, reserved1) == 152, "MarkStepInfo layout");
static_assert(offsetof(MarkStepInfo, reserved2) == 272, "MarkStepInfo layout");
TCORE_BLOCK_ENDS_AT(MarkStepInfo, reserved2, 280);

// The block of "modelDequeue" and "modelEnqueue" (16 bytes).
struct BufEnQueueInfo {
  uint32_t queueId;
  uint8_t padding[4];
  uint64_t mbufAddr;  // address of a slot holding an Mbuf pointer
};
TCORE_BLOCK_SIZE(BufEnQueueInfo, 16);

// The block of "modelBatchDequeue" (32 bytes).
struct BatchDequeueInfo {
  uint32_t inputNums;
  uint32_t alignWindow;
  uint64_t alignOffsets;  // inputNums u32
  uint64_t queueIds;      // inputNums u32
  uint64_t mbufAddrs;     // inputNums u64 slot addresses
};
static_assert(offsetof(BatchDequeueInfo, mbufAddrs) == 24, "BatchDequeueInfo layout");
TCORE_BLOCK_SIZE(BatchDequeueInfo, 32);

// The block of "zeroCpy" and "cpuZeroCpy" (24 bytes). The lists hold
// `addrNum` u64 addresses: sources are slots holding an Mbuf pointer (for
// "cpuZeroCpy" any u64), destinations u64 slots of model memory.
struct AddrMapInfo {
  uint32_t addrNum;
  uint8_t padding[4];
  uint64_t srcAddrList;
  uint64_t dstAddrList;
};
static_assert(offsetof(AddrMapInfo, srcAddrList) == 8, "AddrMapInfo layout");
static_assert(offsetof(AddrMapInfo, dstAddrList) == 16, "AddrMapInfo layout");
TCORE_BLOCK_SIZE(AddrMapInfo, 24);

// The block of "zeroCpyV2": a fixed part of 36 bytes, then an extension of
// which `extendInfoLen` bytes are valid, at most 20: the skip size (4), the
// use-data list (12) and the fusion offsets (20). Bytes past the valid ones
// are neither read nor used.
struct AddrMapInfoV2 {
  uint32_t addrNum;
  uint8_t padding[4];
  uint64_t srcAddrList;
  uint64_t dstAddrList;
  uint64_t isNoTilingList;    // addrNum u32: non-zero = buffer starts with a descriptor
  uint32_t extendInfoLen;
  uint32_t skipSize;          // bytes skipped at the start of a tiling entry's data
  uint64_t useDataAddrList;   // addrNum u32 (or 0): 1 = the slot gets the data behind the descriptor
  uint64_t fusionOffsetList;  // addrNum i32
};
static_assert(sizeof(AddrMapInfoV2) == 56, "AddrMapInfoV2 is 56 bytes");
static_assert(offsetof(AddrMapInfoV2, isNoTilingList) == 24, "AddrMapInfoV2 layout");
static_assert(offsetof(AddrMapInfoV2, useDataAddrList) == 40, "AddrMapInfoV2 layout");
static_assert(offsetof(AddrMapInfoV2, fusionOffsetList) == 48, "AddrMapInfoV2 layout");
TCORE_BLOCK_ENDS_AT(AddrMapInfoV2, extendInfoLen, 36);
TCORE_BLOCK_EXTENSION(AddrMapInfoV2, skipSize, 20);

// The block of "modelPrepareNonZeroCopyInput" (40 bytes).
struct InputCopyAddrMapInfo {
  uint32_t addrNum;
  uint8_t padding[4];
  uint64_t srcAddrList;       // addrNum slots holding an Mbuf pointer
  uint64_t dstAddrList;       // addrNum destinations of the tensor data
  uint64_t dstAddrLenList;    // addrNum u64 capacities of the destinations
  uint64_t fusionOffsetList;  // addrNum u32, or 0: all 0
};
static_assert(offsetof(InputCopyAddrMapInfo, dstAddrLenList) == 24, "InputCopyAddrMapInfo layout");
static_assert(offsetof(InputCopyAddrMapInfo, fusionOffsetList) == 32, "InputCopyAddrMapInfo layout");
TCORE_BLOCK_SIZE(InputCopyAddrMapInfo, 40);

// --- blocks of the lookup, update and collective kernels --------------------------
// A list is the address of slot addresses; a slot holds an Mbuf pointer.

// The block of "getLookupReq" and "collRecvLookupReq".
struct LookupRequestInfo {
  uint8_t unread0[8];
  uint64_t mbufAddrList;  // entry 0: the key buffer
};
static_assert(offsetof(LookupRequestInfo, mbufAddrList) == 8, "LookupRequestInfo layout");
TCORE_BLOCK_ENDS_AT(LookupRequestInfo, mbufAddrList, 16);

// The block of "setLookupResp" and "collSendLookupResp".
struct LookupResponseInfo {
  uint8_t unread0[8];
  uint64_t inputMbufAddrList;  // entry 0: the key buffer of the request
  uint8_t unread1[8];
  uint64_t outputMbufAddrList;  // entry 0: the value buffer
};
static_assert(offsetof(LookupResponseInfo, inputMbufAddrList) == 8, "LookupResponseInfo layout");
static_assert(offsetof(LookupResponseInfo, outputMbufAddrList) == 24, "LookupResponseInfo layout");
TCORE_BLOCK_ENDS_AT(LookupResponseInfo, outputMbufAddrList, 32);

// The block of "getUpdateReq".
struct UpdateRequestInfo {
  uint8_t unread0[8];
  uint64_t mbufAddrList;  // entry 0: the value buffer, entry 1: the key buffer
  uint8_t unread1[8];
  uint64_t valueDim;  // values per key, not 0
};
static_assert(offsetof(UpdateRequestInfo, mbufAddrList) == 8, "UpdateRequestInfo layout");
static_assert(offsetof(UpdateRequestInfo, valueDim) == 24, "UpdateRequestInfo layout");
TCORE_BLOCK_ENDS_AT(UpdateRequestInfo, valueDim, 32);

// The block of "setUpdateResp".
struct UpdateResponseInfo {
  uint8_t unread0[8];
  uint64_t mbufAddrList;  // entry 0: the value buffer of the request
  uint32_t mbufNum;       // list entries given back to the input pool
};
static_assert(offsetof(UpdateResponseInfo, mbufNum) == 16, "UpdateResponseInfo layout");
// The record's 4 bytes of tail padding are not the block's.
TCORE_BLOCK_ENDS_AT(UpdateResponseInfo, mbufNum, 20);

// The block of "prepareMem".
struct PrepareMemInfo {
  uint8_t unread0[24];
  uint32_t inputNum;
  uint32_t outputNum;
  uint64_t inputMbufAddrs;   // inputNum slot addresses
  uint64_t outputMbufAddrs;  // outputNum slot addresses
};
static_assert(offsetof(PrepareMemInfo, inputNum) == 24, "PrepareMemInfo layout");
static_assert(offsetof(PrepareMemInfo, outputMbufAddrs) == 40, "PrepareMemInfo layout");
TCORE_BLOCK_ENDS_AT(PrepareMemInfo, outputMbufAddrs, 48);

// One point-to-point operation of "batchSend" and "batchRecv" (168 bytes).
struct BatchSendRecvOpDesc {
  char group[128];  // NUL-terminated
  uint32_t tag;
  uint32_t peer;
  uint64_t buf;
  uint64_t count;
  uint32_t dataType;  // XcommDataType
  uint8_t unread0[12];
};
static_assert(offsetof(BatchSendRecvOpDesc, tag) == 128, "BatchSendRecvOpDesc layout");
static_assert(offsetof(BatchSendRecvOpDesc, buf) == 136, "BatchSendRecvOpDesc layout");
static_assert(offsetof(BatchSendRecvOpDesc, dataType) == 152, "BatchSendRecvOpDesc layout");
TCORE_BLOCK_SIZE(BatchSendRecvOpDesc, 168);

// The block of "batchSend" and "batchRecv".
struct BatchSendRecvInfo {
  uint8_t unread0[4];
  uint32_t opDescNum;
  int32_t opFlag;
  uint8_t unread1[4];
  uint64_t opDescs;  // opDescNum BatchSendRecvOpDesc records
};
static_assert(offsetof(BatchSendRecvInfo, opDescNum) == 4, "BatchSendRecvInfo layout");
static_assert(offsetof(BatchSendRecvInfo, opFlag) == 8, "BatchSendRecvInfo layout");
static_assert(offsetof(BatchSendRecvInfo, opDescs) == 16, "BatchSendRecvInfo layout");
TCORE_BLOCK_ENDS_AT(BatchSendRecvInfo, opDescs, 24);
// The block of "remoteComm", the collective library's own record.
TCORE_BLOCK_SIZE(XcolOpDesc, 200);

// Operation types of the collective kernels (XcolOpDesc.opType and the batch
// kernels).
enum XcolOperationType : uint32_t {
  XCOL_OPERATION_SEND = 0,
  XCOL_OPERATION_RECV = 1,
  XCOL_OPERATION_BROADCAST = 2,
  XCOL_OPERATION_GATHER = 3,
};

// The block of "gatherDeque" (24 bytes).
struct GatherDequeParam {
  uint32_t inputNums;
  uint8_t padding[4];
  uint64_t queueIdsAddr;   // inputNums u32
  uint64_t mbufAddrsAddr;  // inputNums u64 slot addresses
};
static_assert(offsetof(GatherDequeParam, mbufAddrsAddr) == 16, "GatherDequeParam layout");
TCORE_BLOCK_SIZE(GatherDequeParam, 24);

// The block of "modelPrepare" and "modelPostpare" (112 bytes). Lists are
// addresses of arrays; an address slot is a u64 in model memory that
// receives an address.
struct TcorePrepareInfo {
  uint32_t tcorePareInfoSize;  // must be 112
  uint8_t padding0[4];
  uint32_t inputAddrNum;
  uint8_t padding1[4];
  uint64_t inputAddrList;   // inputAddrNum slot addresses
  uint64_t inputIndexList;  // inputAddrNum u32 indices into the dequeued data addresses
  uint32_t outputAddrNum;
  uint8_t padding2[4];
  uint64_t outputAddrList;   // outputAddrNum slot addresses
  uint64_t outputIndexList;  // outputAddrNum u32 indices of output buffers
  uint32_t outputMbufNum;
  uint8_t padding3[4];
  uint64_t outDataSizeList;  // outputMbufNum u32 data sizes
  uint32_t inQueueNum;
  uint8_t padding4[4];
  uint64_t inQueueIdList;  // inQueueNum u32
  uint32_t outQueueNum;    // 1 (one chain) or outputMbufNum
  uint8_t padding5[4];
  uint64_t outQueueIdList;  // outQueueNum u32
  uint64_t mbufPtrlist;     // outQueueNum Mbuf pointers, written by the prepare step
};
static_assert(offsetof(TcorePrepareInfo, outputAddrNum) == 32, "TcorePrepareInfo layout");
static_assert(offsetof(TcorePrepareInfo, outputMbufNum) == 56, "TcorePrepareInfo layout");
static_assert(offsetof(TcorePrepareInfo, inQueueNum) == 72, "TcorePrepareInfo layout");
static_assert(offsetof(TcorePrepareInfo, outQueueNum) == 88, "TcorePrepareInfo layout");
static_assert(offsetof(TcorePrepareInfo, mbufPtrlist) == 104, "TcorePrepareInfo layout");
TCORE_BLOCK_SIZE(TcorePrepareInfo, 112);

// The block of the output kernels (32 bytes); the "WithTensorDesc" kernels
// read a RuntimeTensorDesc right behind it.
struct ProcessOutputInfo {
  uint32_t dataSize;
  uint8_t padding[4];
  uint64_t srcPtr;   // output data; for the dynamic kernel a RuntimeTensorDesc
  uint64_t inMBuf;   // slot holding the input buffer whose private area is copied
  uint64_t outMBuf;  // slot receiving the new output buffer
};
static_assert(offsetof(ProcessOutputInfo, outMBuf) == 24, "ProcessOutputInfo layout");
TCORE_BLOCK_SIZE(ProcessOutputInfo, 32);

// The counts of a prepare block are at most this (the prepare step keeps
// its output buffers and their data addresses in arrays of this size).
constexpr uint32_t kMaxPrepareNum = 128;

// The element size of a data type (negative: a type without a size); the
// table has one entry per dtype 0 to 32.
constexpr uint32_t kElementSizeCount = 33;
int32_t ElementSizeOf(int64_t dtype);

class EventWaitManager;
class TcoreModel;

// The model of an id without the look-up's error line for a free slot; null
// when the slot holds none.
TcoreModel* FindModel(uint32_t modelId);
// The private area of an input buffer whose head is read or copied: 0, or
// 21003 (logged under the kernel's `site`).
uint32_t GetInputHeadInfo(Mbuf* mbuf, void*& priv, uint32_t& privSize, const log::LogSite& site);
// Parks the 16-byte sub-event {modelId, arg, generation, run} through the
// kernels' sender (TcoreScheduleKernel::SendTCORESubEvent); 0.
uint32_t PostModelSubEvent(uint32_t subEventId, uint32_t modelId, uint32_t arg, uint32_t generation,
                           uint32_t run = kAnyRun);
// The load generation a kernel's event for `modelId` carries: the run's own
// for the run's model, else that slot's last committed load (0 for a slot
// never loaded).
uint32_t GenerationFor(const RunContext& ctx, uint32_t modelId);
// False (logged under the kernel's `site`) for an id at or past the
// manager's size: nothing could signal it.
bool WaitIdInRange(const EventWaitManager& manager, uint32_t id, const RunContext& ctx, const tagTcoreTaskInfo& task,
                   const log::LogSite& site);

class TcoreScheduleKernel {
 public:
  using KernelFunc = uint32_t (*)(const tagTcoreTaskInfo&, const RunContext&);

  // Runs one task: a built-in kernel by name, or the kernel engine.
  static uint32_t ExecuteTask(const tagTcoreTaskInfo& task, const RunContext& ctx);
  // The engine's record of a library task; 21001 for a kernel type other
  // than 0, 1 and 2.
  static uint32_t ConvertToTsKernel(const tagTcoreTaskInfo& task, tcore::TqskTsKernel& kernel);
  // Parks sub-event `subEventId` of event 4 with the message (group 0).
  static uint32_t SendTCORESubEvent(char* msg, uint32_t len, uint32_t subEventId);

  // Head transfers between a buffer's private area and the model.
  static void SetMbufRetCode(uint32_t modelId, void* privArea, uint32_t privSize);
  static void SetMbufEndOfSequence(uint32_t modelId, void* privArea, uint32_t privSize);
  static void SetModelRetCode(uint32_t modelId, void* privArea, uint32_t privSize);
  static void SetModelEndOfSequence(uint32_t modelId, void* privArea, uint32_t privSize);
  static void SetModelNullData(uint32_t modelId, void* privArea, uint32_t privSize);
  static void TraceQueueData(const RunContext& ctx, const void* privArea, uint32_t privSize, const char* what);

  // Buffer access; each failure is logged.
  static uint32_t GetMbufAddrAndSize(Mbuf* mbuf, void** addr, uint64_t* size, uint32_t modelId);
  static uint32_t GetMbufDataPtr(uint64_t mbufSlotAddr, void** dataPtr);
  static uint32_t GetMbufDataSize(uint64_t mbufSlotAddr, uint64_t& size);
  static uint32_t GetMbufListDataPtr(void* mbufList, void** dataPtr, uint32_t index);
  // The data-size rule: 0 and the byte size, or 21001.
  static uint32_t ParseTensorDescAndCalcDataSize(const RuntimeTensorDesc* desc, uint32_t& size);

  // Stream-control kernels.
  static uint32_t ModelRecord(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelWait(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelRepeat(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelEndGraph(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelWaitEndGraph(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelActiveEntryStream(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelActiveModelExecute(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t MarkStep(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelRepeatStream(const tagTcoreTaskInfo& task, const RunContext& ctx);
  // Queue kernels and their shared steps. A dequeue with `wait` guards the
  // buffer for the model and parks on an empty queue; without, an empty
  // queue leaves the slot as it was. A buffer whose guard fails is freed.
  static uint32_t DequeueTask(const BufEnQueueInfo& info, const RunContext& ctx, bool wait);
  static uint32_t ModelDequeueTaskKernel(const BufEnQueueInfo& info, const RunContext& ctx);
  static uint32_t ModelEnqueueTaskKernel(const BufEnQueueInfo& info, const RunContext& ctx);
  static uint32_t ModelDequeue(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelEnqueue(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelBatchDequeue(const tagTcoreTaskInfo& task, const RunContext& ctx);
  // Gathers one buffer per input queue of one transaction id and route
  // label; parks on the model's any-queue-not-empty wait while no group is
  // complete.
  static uint32_t ModelGatherDeque(const tagTcoreTaskInfo& task, const RunContext& ctx);

  // Input and output preparation kernels and their shared steps.
  // True when `num` is 0 or the first `num` entries are all non-zero.
  static bool CheckPointListNullptr(const uint64_t* list, uint32_t num);
  // Copies a private area into `dst`'s, which must have the same size: 21008
  // for a null source or destination, 21003, 21207 or 21208 (logged).
  static uint32_t CopyMbufHeadInfo(const void* srcArea, uint32_t srcSize, Mbuf* dst);
  // The common body of the four output kernels: one new buffer guarded for
  // the model in the `outMBuf` slot (with `desc`: the descriptor ahead of
  // the data, its dataAddr updated), the data copied in unless
  // `bufferMode`, the input's private area copied.
  static uint32_t ModelPrepareOutputTaskKernel(ProcessOutputInfo& info, const RunContext& ctx, bool bufferMode,
                                               RuntimeTensorDesc* desc);
  static uint32_t ModelPrepare(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelPostpare(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelPrepareOut(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelPrepareOutWithTensorDesc(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelBufferPrepareOutput(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelBufferPrepareOutputWithTensorDesc(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelDynOutputPostProcess(const tagTcoreTaskInfo& task, const RunContext& ctx);

  // Zero-copy and input-copy kernels and their shared steps. A fused buffer
  // holds tensors one after the other, each a descriptor and its data.
  // UpdateDataPtr moves `dataPtr` (the data address of the buffer in the slot)
  // to the descriptor of tensor `fusionIndex` (0 or less: the first) and sets
  // `totalOffset` to its distance from the start; 21001 when the walk leaves
  // the buffer or no whole descriptor fits there (nothing changed then).
  static uint32_t UpdateDataPtr(uint64_t mbufSlotAddr, int32_t fusionIndex, void*& dataPtr, uint64_t& totalOffset);
  // `count` i32 offsets from the list whose address `listField` holds; 21001
  // for a null list.
  static uint32_t ResolveFusionOffsets(const uint64_t* listField, uint32_t count, std::vector<int32_t>& offsets);
  static uint32_t ModelZeroCpy(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelZeroCpyV2(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelZeroCpyCpu(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelPrepareNonZeroCopyInput(const tagTcoreTaskInfo& task, const RunContext& ctx);

  // Lookup, update and collective kernels. The lookup pair serves both
  // interfaces (`first`: getLookupReq / setLookupResp, else the collective
  // service ones). A collective answer of 20 parks the stream.
  static uint32_t ModelLookupRequest(const RunContext& ctx, const tagTcoreTaskInfo& task, bool first);
  static uint32_t ModelLookupResponse(const RunContext& ctx, const tagTcoreTaskInfo& task, bool first);
  static uint32_t ModelGetLookupRequest(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelCollGetLookupReq(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelSetLookupResponse(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelCollSetLookupResp(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelGetUpdateRequest(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelSetUpdateResponse(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelPrepareMemory(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelBatchProcess(const tagTcoreTaskInfo& task, const RunContext& ctx, uint32_t opType);
  static uint32_t ModelBatchSend(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelBatchRecv(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelRemoteComm(const tagTcoreTaskInfo& task, const RunContext& ctx);
  static uint32_t ModelXcolBroadCast(const XcolOpDesc& desc, const RunContext& ctx);
  static uint32_t ModelXcolGather(const XcolOpDesc& desc, const RunContext& ctx);
  // The body of a lookup response's release thread (run by the response's
  // worker itself when no thread could be started): waits for the send
  // (without limit: the collective wait has none), gives the value buffer
  // back to the output pool, posts and flushes sub-event 8 and clears the
  // model's count of release threads.
  // The sub-event carries the run's load `generation` and its `run`.
  static void ReleaseMem(TcoreModel* model, void* sendHandle, Mbuf* outputMbuf, uint32_t generation,
                         uint32_t run = kAnyRun);

  // Sub-event 6 (end graph, of `run`) or 2 (repeat) for load `generation` of
  // a model.
  static uint32_t SubmitEndGraph(uint32_t modelId, uint32_t generation, uint32_t run = kAnyRun);
  static uint32_t ModelRepeatTaskKernel(uint32_t modelId, uint32_t generation);

  // Built at load and only read after (tests add their own kernels before
  // any run).
  static std::map<std::string, KernelFunc> taskKernelFuncMap_;
};

}  // namespace TcoreSchedule
