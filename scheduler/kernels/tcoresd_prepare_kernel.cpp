// The input and output preparation kernels. "modelPrepare" dequeues one
// buffer (or chain) per input queue, fills the model's input address slots
// with their data addresses, allocates the output buffers and fills the
// output slots; "modelPostpare" enqueues the outputs and asks for the next
// iteration. Both keep their progress in the model across a park. The
// output kernels make one output buffer each (with or without its data,
// with or without a tensor descriptor ahead of it), and every output buffer
// carries a copy of its input's private area.
#include <cstddef>
#include <cstring>

#include "base/tcore_kernel_bytes.h"
#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "host/tcore_host_services.h"
#include "kernels/tcoresd_operator_kernel.h"
#include "managers/tcoresd_buf_manager.h"
#include "taven/secstr.h"

// The kernels here run on parameter blocks that live in model memory at the task's paraBase: each
// block is copied into a local record, checked, and only then acted on, with results stored back
// through the addresses it holds. ModelPrepare leaves the buffer pointers for the output queues in
// mbufPtrlist, and ModelPostpare later reads that same list, so the two must run in that order for
// an iteration. Their loop positions live in the model's prepareData, which is how a parked kernel
// resumes at the queue that stopped it. The single-output kernels go through PlainOutput or
// OutputWithTensorDesc into ModelPrepareOutputTaskKernel, while ModelDynOutputPostProcess works
// out the data size from a descriptor itself.
TCORE_LOG_SOURCE("tcoresd_operator_kernel.cpp");

namespace TcoreSchedule {

namespace {

// Kept as a u32 because it is added to u32 data sizes; such a sum is valid only after the data
// size has been compared with kMaxDataWithDesc.
constexpr uint32_t kTensorDescSize = sizeof(RuntimeTensorDesc);
// The largest data size that still leaves room for a descriptor in a u32.
constexpr uint32_t kMaxDataWithDesc = UINT32_MAX - kTensorDescSize;

// Also used to hand the address of a local pointer to calls that take a slot address, so that
// local must outlive the call.
uint64_t AddrOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Model memory is written as bytes: address slots need not be aligned.
using kernel_bytes::At;
using kernel_bytes::BlockAt;
using kernel_bytes::ListAt;
using kernel_bytes::StoreU64;
// Loads the buffer pointer stored in the slot at `addr`; the address names the slot and not the
// buffer itself.
Mbuf* SlotValue(uint64_t addr) { return kernel_bytes::PointerAt<Mbuf>(addr); }

// The chain length of a buffer: 0 or 21003 (logged under the caller's
// `site`).
uint32_t ChainLength(Mbuf* head, uint32_t& num, const log::LogSite& site) {
  // Cleared first, so a failed query leaves the caller with zero elements and not a stale count.
  num = 0;
  const drvError_t ret = halMbufChainGetMbufNum(head, &num);
  if (ret != 0) {
    TCORE_LOGE_AT(site, "Failed to get mbuf number, ret[%d].", ret);
    return TCORE_DRV_CALL_FAILED;
  }
  // A successful call that reports no elements counts as a failure too, so callers that get
  // TCORE_OK can rely on at least one element. The logged ret is 0 on this path.
  if (num == 0) {
    TCORE_LOGE_AT(site, "Get error number form mbuf, ret[%d].", ret);
    return TCORE_DRV_CALL_FAILED;
  }
  return TCORE_OK;
}

// --- modelPrepare steps ---------------------------------------------------------------

uint32_t ChecPrepareNullptr(const TcorePrepareInfo& info) {
  // The first zero count in table order ends the check and is the only one logged. outQueueNum is
  // absent because CheckPrepareInfo refuses zero through its comparison with outputMbufNum, which
  // is known to be nonzero by then.
  const struct {
    uint32_t num;
    const char* text;
  } counts[] = {{info.inputAddrNum, "inputAddrNum is zero!"},
                {info.outputAddrNum, "outputAddrNum is zero!"},
                {info.outputMbufNum, "outputMbufNum is zero!"}};
  for (const auto& count : counts) {
    if (count.num == 0) {
      TCORE_LOGE("%s", count.text);
      return TCORE_PARAM_INVALID;
    }
  }
  // outQueueIdList is not required here, since only ModelPostpare reads it and checks it there.
  const struct {
    uint64_t addr;
    const char* name;
  } lists[] = {{info.inputAddrList, "inputAddrList"},     {info.inputIndexList, "inputIndexList"},
               {info.outputAddrList, "outputAddrList"},   {info.outputIndexList, "outputIndexList"},
               {info.outDataSizeList, "outDataSizeList"}, {info.inQueueIdList, "inQueueIdList"},
               {info.mbufPtrlist, "mbufPtrlist"}};
  for (const auto& list : lists) {
    if (list.addr == 0) {
      TCORE_LOGE("%s pointers is nullptr!", list.name);
      return TCORE_PARAM_INVALID;
    }
  }
  return TCORE_OK;
}

// These counts drive loops over stack arrays of kMaxPrepareNum entries (sizes, outputs, addrs), so
// a larger count would write past them. A count equal to kMaxPrepareNum is accepted.
uint32_t CheckPrepareMaxSize(const TcorePrepareInfo& info) {
  const struct {
    uint32_t num;
    const char* name;
  } counts[] = {{info.inputAddrNum, "inputAddrNum"},
                {info.outputAddrNum, "outputAddrNum"},
                {info.outputMbufNum, "outputMbufNum"},
                {info.inQueueNum, "inQueueNum"},
                {info.outQueueNum, "outQueueNum"}};
  for (const auto& count : counts) {
    if (count.num > kMaxPrepareNum) {
      TCORE_LOGE("%s:[%u] out of max size:[%u]!", count.name, count.num, kMaxPrepareNum);
      return TCORE_PARAM_INVALID;
    }
  }
  return TCORE_OK;
}

// The prepare block at `addr` (not null), read once its size word says the
// block holds the whole record: 0, or 21001 with the line naming the block
// `name`, under the kernel's `site`. A shorter block is read no further
// than its size word.
uint32_t ReadPrepareInfo(uint64_t addr, const char* name, TcorePrepareInfo& info, const log::LogSite& site) {
  constexpr size_t kBlockBytes = kernel_bytes::BlockLength<TcorePrepareInfo>::value;
  // Only this one field is loaded from the block before its size is known to match; copying the
  // whole record first could read beyond a shorter block.
  const uint32_t declared =
      kernel_bytes::Load<uint32_t>(kernel_bytes::BytesAt(addr) + offsetof(TcorePrepareInfo, tcorePareInfoSize));
  // The test is for equality, so a block that declares more bytes than the record is refused as
  // well.
  if (declared != kBlockBytes) {
    TCORE_LOGE_AT(site, "Failed check %s size. msgInfo.tcorePareInfoSize is [%u], calc %s is [%zu].", name, declared,
                  name, kBlockBytes);
    return TCORE_PARAM_INVALID;
  }
  // From here on the kernel works on this copy, so the counts it checks are the same counts it
  // later loops over.
  info = BlockAt<TcorePrepareInfo>(addr);
  return TCORE_OK;
}

// The checks of a prepare block; what the kernel checks itself is logged
// under its `site`.
uint32_t CheckPrepareInfo(const TcorePrepareInfo& info, const log::LogSite& site) {
  // The order matters: the address lists are walked below for as many entries as the counts say,
  // so the null and size checks have to pass first.
  uint32_t ret = ChecPrepareNullptr(info);
  if (ret == TCORE_OK) ret = CheckPrepareMaxSize(info);
  if (ret != TCORE_OK) return ret;
  if (!TcoreScheduleKernel::CheckPointListNullptr(At<const uint64_t>(info.inputAddrList), info.inputAddrNum)) {
    TCORE_LOGE_AT(site, "inputAddrList has null pointers!");
    return TCORE_PARAM_INVALID;
  }
  if (!TcoreScheduleKernel::CheckPointListNullptr(At<const uint64_t>(info.outputAddrList), info.outputAddrNum)) {
    TCORE_LOGE_AT(site, "outputAddrList has null pointers!");
    return TCORE_PARAM_INVALID;
  }
  // Fewer queues than input slots is fine, because one queue can deliver a chain of several
  // elements and several slots can name the same element through inputIndexList.
  if (info.inQueueNum > info.inputAddrNum) {
    TCORE_LOGE_AT(site, "Failed check TcorePrepareInfo, inQueueNum[%u] is bigger then inputAddrNum[%u].",
                  info.inQueueNum, info.inputAddrNum);
    return TCORE_PARAM_INVALID;
  }
  // One queue takes the outputs as a single chain; otherwise each output needs a queue of its own.
  // With outputMbufNum 3, an outQueueNum of 1 or 3 passes, while 0 and 2 are refused.
  if (info.outQueueNum != 1 && info.outQueueNum != info.outputMbufNum) {
    TCORE_LOGE_AT(site, "Failed check TcorePrepareInfo, outQueueNum[%u] is not 1 or equal with outputMbufNum[%u].",
                  info.outQueueNum, info.outputMbufNum);
    return TCORE_PARAM_INVALID;
  }
  return TCORE_OK;
}

// Dequeues the input queues from the model's next input index on and
// appends the data address of every chain element; a park keeps the index
// at the queue that parked.
uint32_t DequeueMbufList(TcoreModel& model, const TcorePrepareInfo& info, const RunContext& ctx) {
  // A reference into the model, so the loop below advances the stored index directly and needs no
  // separate save when it returns early.
  ModelPrepareData& progress = model.prepareData;
  for (; progress.inputQueueIndex < info.inQueueNum; ++progress.inputQueueIndex) {
    Mbuf* got = nullptr;
    // The dequeue delivers its buffer through the address of `got`, which stands in for the slot
    // that a task's own dequeue block would name.
    const BufEnQueueInfo dequeue{ListAt<uint32_t>(info.inQueueIdList, progress.inputQueueIndex), {}, AddrOf(&got)};
    const uint32_t ret = TcoreScheduleKernel::ModelDequeueTaskKernel(dequeue, ctx);
    if (ret != TCORE_OK) return ret;
    // A park returns TCORE_OK, so the caller has to look at ctx.pending as well as the result.
    // Returning here skips the increment, which makes the next run try this same queue again.
    if (ctx.pending) {
      TCORE_LOGI("Model stream pending on.");
      return TCORE_OK;
    }
    // Overwritten for each queue, so after the loop it is the buffer from the last one.
    // AllocOutputMbufList takes the private area for the outputs from it.
    progress.lastDequeued = got;
    uint32_t num = 0;
    const uint32_t counted = ChainLength(got, num, TCORE_LOG_SITE);
    if (counted != TCORE_OK) return counted;
    // Elements are numbered across queues, not within one. Starting from an empty list, a first
    // queue with a chain of 2 and a second with a single buffer give entries 0 and 1 for the first
    // and entry 2 for the second; inputIndexList uses this numbering.
    for (uint32_t i = 0; i < num; ++i) {
      void* data = nullptr;
      const uint32_t addr = TcoreScheduleKernel::GetMbufListDataPtr(got, &data, i);
      if (addr != TCORE_OK) {
        TCORE_LOGE("Failed to get mbuf data addr, ret:%d, index:%u.", static_cast<int32_t>(addr), i);
        return addr;
      }
      model.inputDataPtrs.push_back(reinterpret_cast<uintptr_t>(data));
    }
  }
  return TCORE_OK;
}

uint32_t CopyDequeueDataPtrToInputAddr(const TcoreModel& model, const TcorePrepareInfo& info) {
  // Counts chain elements gathered over the queues, which may be more than inQueueNum.
  const size_t count = model.inputDataPtrs.size();
  for (uint32_t i = 0; i < info.inputAddrNum; ++i) {
    // The index comes from model memory and none of the earlier checks looked at it, so it is
    // compared with the count before it is used. With 3 elements, 2 is the last index accepted.
    const uint32_t k = ListAt<uint32_t>(info.inputIndexList, i);
    if (k >= count) {
      TCORE_LOGE("Prepare dequeue mbuf index out of range, index:[%u], inputIndexList[addrIndex]:[%zu], number of "
                 "mbuf is:[%zu].",
                 i, static_cast<size_t>(k), count);
      return TCORE_PARAM_INVALID;
    }
    // The list entry is itself the address of the model's input slot, and the data address is
    // stored there; the list stays unchanged. CheckPrepareInfo has already ruled out null entries.
    StoreU64(ListAt<uint64_t>(info.inputAddrList, i), model.inputDataPtrs[k]);
  }
  return TCORE_OK;
}

// Allocates the outputs (one chain with one output queue) and copies the
// private area of the last dequeued input into each.
uint32_t AllocOutputMbufList(const TcoreModel& model, const TcorePrepareInfo& info, const RunContext& ctx,
                             Mbuf** outputs) {
  uint32_t sizes[kMaxPrepareNum];
  // Copied into a local array because the allocator takes a plain u32 array while the list in
  // model memory is read as bytes. CheckPrepareMaxSize keeps outputMbufNum within the array.
  for (uint32_t i = 0; i < info.outputMbufNum; ++i) sizes[i] = ListAt<uint32_t>(info.outDataSizeList, i);
  // The flag asks for the outputs to be linked into one chain when a single queue will take them;
  // outputs[0] is then used as the head of that chain.
  const uint32_t ret = BufManager::GetInstance().MallocAndGuardBufList(sizes, info.outputMbufNum, ctx.modelId,
                                                                       info.outQueueNum == 1, outputs);
  if (ret != TCORE_OK) return ret;
  void* priv = nullptr;
  uint32_t privSize = 0;
  const uint32_t read = GetInputHeadInfo(model.prepareData.lastDequeued, priv, privSize, TCORE_LOG_SITE);
  if (read != TCORE_OK) return read;
  // This runs over outputMbufNum entries in chain mode too, so the allocator has to fill each of
  // them: CopyMbufHeadInfo refuses a null destination.
  for (uint32_t i = 0; i < info.outputMbufNum; ++i) {
    const uint32_t copied = TcoreScheduleKernel::CopyMbufHeadInfo(priv, privSize, outputs[i]);
    if (copied != TCORE_OK) return copied;
  }
  return TCORE_OK;
}

// The data addresses of the outputs: of every element of the chain with one
// output queue, else of each buffer. A chain longer than the array is
// refused with 21001.
uint32_t GetDataPtrsFromMbufs(const TcorePrepareInfo& info, Mbuf** outputs, uint64_t* addrs) {
  // The same condition that chose chain mode in AllocOutputMbufList; the two must agree, or the
  // addresses would be gathered from the wrong layout. A single output with a single queue also
  // goes this way, as a chain of one.
  if (info.outQueueNum == 1) {
    uint32_t num = 0;
    const uint32_t counted = ChainLength(outputs[0], num, TCORE_LOG_SITE);
    if (counted != TCORE_OK) return counted;
    // This length comes from the driver and not from the block, so the earlier limit on
    // outputMbufNum does not cover it, and addrs holds only kMaxPrepareNum entries.
    if (num > kMaxPrepareNum) {
      TCORE_LOGE("Output mbuf chain number:[%u] out of max size:[%u]!", num, kMaxPrepareNum);
      return TCORE_PARAM_INVALID;
    }
    for (uint32_t i = 0; i < num; ++i) {
      void* data = nullptr;
      const uint32_t ret = TcoreScheduleKernel::GetMbufListDataPtr(outputs[0], &data, i);
      if (ret != TCORE_OK) {
        TCORE_LOGE("Failed to get mbuf data addr.");
        return ret;
      }
      addrs[i] = AddrOf(data);
    }
    return TCORE_OK;
  }
  for (uint32_t i = 0; i < info.outputMbufNum; ++i) {
    void* data = nullptr;
    // GetMbufDataPtr is given the address of the array entry that holds the buffer pointer, unlike
    // GetMbufListDataPtr above, which is given the chain head itself.
    const uint32_t ret = TcoreScheduleKernel::GetMbufDataPtr(AddrOf(&outputs[i]), &data);
    if (ret != TCORE_OK) {
      TCORE_LOGE("Failed to get mbuf data addr.");
      return ret;
    }
    addrs[i] = AddrOf(data);
  }
  return TCORE_OK;
}

// Several output slots may name the same output, since nothing asks for the indexes to differ.
uint32_t CopyOutputDataPtrToOutputAddr(const TcorePrepareInfo& info, const uint64_t* addrs) {
  for (uint32_t i = 0; i < info.outputAddrNum; ++i) {
    const uint32_t k = ListAt<uint32_t>(info.outputIndexList, i);
    // The limit is the number of outputs and not the size of addrs, because entries past the
    // outputs hold no output's address. With outputMbufNum 3, index 3 is refused.
    if (k >= info.outputMbufNum) {
      TCORE_LOGE("Prepare output datas index out of range, index:[%u], outputIndexList[addrIndex]:[%u], "
                 "msgInfo.outputMbufNum is:[%u].",
                 i, k, info.outputMbufNum);
      return TCORE_PARAM_INVALID;
    }
    StoreU64(ListAt<uint64_t>(info.outputAddrList, i), addrs[k]);
  }
  return TCORE_OK;
}

// Leaves the buffer pointers where ModelPostpare will pick them up. With one queue only
// outputs[0], the chain head, is stored, and the rest of the chain travels with it.
uint32_t BuildEnqueueMbufPtrList(const TcorePrepareInfo& info, Mbuf** outputs) {
  // Repeats the rule from CheckPrepareInfo so that the loop below stays within the filled part of
  // outputs, whoever calls it.
  if (info.outQueueNum != 1 && info.outQueueNum != info.outputMbufNum) {
    TCORE_LOGE("BuildEnqueueMbufPtrList:error outputMbufNum. outputMbufNum:%u, outQueueNum:%u.", info.outputMbufNum,
               info.outQueueNum);
    return TCORE_PARAM_INVALID;
  }
  const uint64_t list = info.mbufPtrlist;
  // Entries are packed 8 bytes apart, so i = 2 is stored at list + 16; ModelPostpare steps through
  // the list the same way.
  for (uint32_t i = 0; i < info.outQueueNum; ++i) StoreU64(list + i * sizeof(uint64_t), AddrOf(outputs[i]));
  return TCORE_OK;
}

// --- output kernels -----------------------------------------------------------------------

// Copies `size` bytes of output data behind `headRoom` bytes of the buffer.
uint32_t ModelPrepareOutputNonZeroCpy(Mbuf* out, const ProcessOutputInfo& info, uint32_t headRoom) {
  void* data = nullptr;
  const drvError_t ret = halMbufGetBuffAddr(out, &data);
  if (ret != 0 || data == nullptr) {
    TCORE_LOGE("Failed to get data or data is nullptr, ret[%d].", ret);
    return TCORE_DRV_REFUSED;
  }
  // Tested before srcPtr is used, so an output without data may come with a null source. The
  // buffer's address has been checked by then even for an empty output.
  if (info.dataSize == 0) return TCORE_OK;
  // The limit passed is dataSize and not the room left in the buffer, so it does not guard against
  // a short buffer. That room comes from AllocOutput having been asked for dataSize + headRoom
  // bytes; the two have to change together.
  const int copied = memcpy_s(static_cast<uint8_t*>(data) + headRoom, info.dataSize, At<const void>(info.srcPtr),
                              info.dataSize);
  if (copied != 0) {
    TCORE_LOGE("Failed to memcpy, ret[%d].", copied);
    return TCORE_COPY_FAILED;
  }
  return TCORE_OK;
}

// A buffer of `size` bytes guarded for the model, in the slot; 21003 with
// the kill report when none could be made (logged under the kernel's
// `site`).
uint32_t AllocOutput(uint32_t size, uint32_t dataSize, const RunContext& ctx, uint64_t slotAddr, Mbuf*& out,
                     const log::LogSite& site) {
  // `size` is what is allocated, including any descriptor, while `dataSize` is passed only for the
  // log line.
  out = BufManager::GetInstance().MallocAndGuardBuf(size, ctx.modelId);
  if (out == nullptr) {
    TCORE_LOGE_AT(site, "Failed to alloc mbuf, dataSize[%u], modelId[%u].", dataSize, ctx.modelId);
    TcoreMonitor::GetInstance().SendKillMsgToHvd();
    return TCORE_DRV_CALL_FAILED;
  }
  // Stored as soon as the buffer exists, before any content is copied, so the slot names the new
  // buffer even when a later step of the kernel fails.
  StoreU64(slotAddr, AddrOf(out));
  return TCORE_OK;
}

// The buffer's data address (21206 when unreadable, logged under the
// caller's `site`).
uint32_t DescTarget(Mbuf* out, uint8_t*& data, const log::LogSite& site) {
  void* addr = nullptr;
  const drvError_t ret = halMbufGetBuffAddr(out, &addr);
  if (ret != 0 || addr == nullptr) {
    TCORE_LOGE_AT(site, "Failed to call halMbufGetBuffAddr, ret[%d].", ret);
    return TCORE_DRV_REFUSED;
  }
  data = static_cast<uint8_t*>(addr);
  return TCORE_OK;
}

// The descriptor at the start of the buffer's data (a failed copy logged
// under the caller's `site`).
uint32_t CopyTensorDesc(uint8_t* data, const RuntimeTensorDesc& desc, const log::LogSite& site) {
  const int copied = memcpy_s(data, kTensorDescSize, &desc, kTensorDescSize);
  if (copied != 0) {
    TCORE_LOGE_AT(site, "Failed to memcpy_s for tensor description, ret[%d].", copied);
    return TCORE_COPY_FAILED;
  }
  return TCORE_OK;
}

// The descriptor as it stands (its dataAddr still names the source), then
// `size` bytes of the data it names behind it.
uint32_t CopyTensorDescAndDataBuf(Mbuf* out, const RuntimeTensorDesc& desc, uint32_t size) {
  uint8_t* data = nullptr;
  uint32_t ret = DescTarget(out, data, TCORE_LOG_SITE);
  if (ret == TCORE_OK) ret = CopyTensorDesc(data, desc, TCORE_LOG_SITE);
  // With no data the copy ends at the descriptor and desc.dataAddr is never read, so it need not
  // be usable. ModelDynOutputPostProcess relies on this at the end of a sequence.
  if (ret != TCORE_OK || size == 0) return ret;
  const int copied = memcpy_s(data + kTensorDescSize, size, At<const void>(desc.dataAddr), size);
  if (copied != 0) {
    TCORE_LOGE("Failed to memcpy_s for data buffer, ret[%d].", copied);
    return TCORE_COPY_FAILED;
  }
  return TCORE_OK;
}

// The input's private area into the new output buffer (a failed read logged
// under the kernel's `site`).
uint32_t CopyInputHead(uint64_t inSlotAddr, Mbuf* out, const log::LogSite& site) {
  void* priv = nullptr;
  uint32_t privSize = 0;
  // inSlotAddr names a slot, so the buffer pointer is loaded from it first. The area's size goes
  // along because CopyMbufHeadInfo insists that both buffers have the same one.
  const uint32_t read = GetInputHeadInfo(SlotValue(inSlotAddr), priv, privSize, site);
  if (read != TCORE_OK) return read;
  return TcoreScheduleKernel::CopyMbufHeadInfo(priv, privSize, out);
}

// The body of the two plain output kernels, logging under the kernel's
// `site`.
uint32_t PlainOutput(const tagTcoreTaskInfo& task, const RunContext& ctx, bool bufferMode, const log::LogSite& site) {
  if (task.paraBase == 0) {
    TCORE_LOGE_AT(site, "ModelPrepareOut kernelTaskInfo paramBase is null, modelId[%u], streamId[%u], taskId[%u]",
                  ctx.modelId, ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  // Nothing is written back to the block from this copy; the new buffer reaches the model through
  // the slot named by outMBuf. The null descriptor tells the kernel to reserve no room ahead of
  // the data.
  ProcessOutputInfo info = BlockAt<ProcessOutputInfo>(task.paraBase);
  return TcoreScheduleKernel::ModelPrepareOutputTaskKernel(info, ctx, bufferMode, nullptr);
}

// The body of the two "WithTensorDesc" output kernels, logging under the
// kernel's `site`.
uint32_t OutputWithTensorDesc(const tagTcoreTaskInfo& task, const RunContext& ctx, bool bufferMode,
                              const log::LogSite& site) {
  if (task.paraBase == 0) {
    TCORE_LOGE_AT(site, "TcoreTaskInfo.paramBase is null, modelId[%u], streamId[%u], taskId[%u]", ctx.modelId,
                  ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  // The block and the descriptor behind it must both fit below the top.
  if (task.paraBase > UINTPTR_MAX - sizeof(ProcessOutputInfo) - kTensorDescSize) {
    TCORE_LOGE_AT(site,
                  "TcoreTaskInfo.paramBase[%lu] + sizeof(ProcessOutputInfo)[%zu] will overflow, modelId[%u],      "
                  "       streamId[%u], taskId[%u]",
                  static_cast<unsigned long>(task.paraBase), sizeof(ProcessOutputInfo), ctx.modelId, ctx.streamId,
                  task.taskID);
    return TCORE_PARAM_INVALID;
  }
  // Both are copied out; the descriptor's data address, which the kernel
  // sets, is written back into the block.
  ProcessOutputInfo info = BlockAt<ProcessOutputInfo>(task.paraBase);
  // The check above subtracts both sizes from the top of the address range, so neither this sum
  // nor the end of the descriptor can wrap.
  const uint64_t descAddr = task.paraBase + sizeof(ProcessOutputInfo);
  RuntimeTensorDesc desc = BlockAt<RuntimeTensorDesc>(descAddr);
  // Remembered so that a changed address can be told from an untouched one after the kernel
  // returns.
  const uint64_t dataAddr = desc.dataAddr;
  const uint32_t ret = TcoreScheduleKernel::ModelPrepareOutputTaskKernel(info, ctx, bufferMode, &desc);
  // Done whatever `ret` says, because the kernel sets the address before steps that may still
  // fail. Only this one field of the descriptor in the block is touched.
  if (desc.dataAddr != dataAddr) StoreU64(descAddr + offsetof(RuntimeTensorDesc, dataAddr), desc.dataAddr);
  return ret;
}

}  // namespace

// An empty list passes even when its pointer is null; a null pointer with a nonzero count fails.
// Entries are loaded as bytes because the list in model memory may be unaligned.
bool TcoreScheduleKernel::CheckPointListNullptr(const uint64_t* list, uint32_t num) {
  if (num == 0) return true;
  if (list == nullptr) return false;
  for (uint32_t i = 0; i < num; ++i) {
    if (ListAt<uint64_t>(AddrOf(list), i) == 0) return false;
  }
  return true;
}

uint32_t TcoreScheduleKernel::CopyMbufHeadInfo(const void* srcArea, uint32_t srcSize, Mbuf* dst) {
  if (srcArea == nullptr) {
    TCORE_LOGE("malloc srcHeaderBuf is nullptr.");
    return TCORE_INNER_ERROR;
  }
  if (dst == nullptr) {
    TCORE_LOGE("malloc destMbuf is nullptr.");
    return TCORE_INNER_ERROR;
  }
  void* dstArea = nullptr;
  uint32_t dstSize = 0;
  const drvError_t ret = halMbufGetPrivInfo(dst, &dstArea, &dstSize);
  if (ret != 0) {
    TCORE_LOGE("Failed to get head info in dest information, ret[%d].", ret);
    return TCORE_DRV_CALL_FAILED;
  }
  if (dstArea == nullptr) {
    TCORE_LOGE("Failed to get head info from dest buffer.");
    return TCORE_PRIV_SIZE_MISMATCH;
  }
  // The sizes must be equal, not merely fit: a 96-byte source is refused for a 128-byte
  // destination, as it would leave the last 32 bytes of the destination's area unset.
  if (srcSize != dstSize) {
    TCORE_LOGE("the src head size[%u] is not equal to the dest size[%u].", srcSize, dstSize);
    return TCORE_PRIV_SIZE_MISMATCH;
  }
  // Reached only when both sizes are zero, since a single zero already fails the comparison above.
  if (dstSize == 0) {
    TCORE_LOGE("Failed to get size.");
    return TCORE_PRIV_SIZE_MISMATCH;
  }
  const int copied = memcpy_s(dstArea, dstSize, srcArea, srcSize);
  if (copied != 0) {
    TCORE_LOGE("Failed to memcpy, ret[%d].", copied);
    return TCORE_COPY_FAILED;
  }
  return TCORE_OK;
}

// Checks come first, then the inputs, then the outputs. Each step consumes what the previous one
// left: the dequeue fills the model's inputDataPtrs and lastDequeued, allocation copies from
// lastDequeued, and the last two steps publish the addresses and buffer pointers.
uint32_t TcoreScheduleKernel::ModelPrepare(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  if (task.paraBase == 0) {
    TCORE_LOGE("ModelPrepare kernelTaskInfo paramBase is null, modelId[%u], streamId[%u], taskId[%u].", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  TcorePrepareInfo info;
  uint32_t ret = ReadPrepareInfo(task.paraBase, "TcorePrepareInfo", info, TCORE_LOG_SITE);
  if (ret == TCORE_OK) ret = CheckPrepareInfo(info, TCORE_LOG_SITE);
  if (ret != TCORE_OK) return ret;
  TcoreModel* model = FindModel(ctx.modelId);
  if (model == nullptr) {
    TCORE_LOGE("cannot get model by modelId:[%u]!", ctx.modelId);
    return TCORE_PARAM_INVALID;
  }
  ret = DequeueMbufList(*model, info, ctx);
  // A park leaves here with TCORE_OK before any output is allocated, so running the kernel again
  // after the park does not allocate the outputs twice.
  if (ret != TCORE_OK || ctx.pending) return ret;
  // Placed ahead of the allocation, so a bad input index is reported before any output buffer has
  // been made.
  ret = CopyDequeueDataPtrToInputAddr(*model, info);
  if (ret != TCORE_OK) return ret;
  Mbuf* outputs[kMaxPrepareNum] = {};
  ret = AllocOutputMbufList(*model, info, ctx, outputs);
  if (ret != TCORE_OK) return ret;
  uint64_t addrs[kMaxPrepareNum] = {};
  ret = GetDataPtrsFromMbufs(info, outputs, addrs);
  if (ret != TCORE_OK) return ret;
  ret = CopyOutputDataPtrToOutputAddr(info, addrs);
  if (ret != TCORE_OK) return ret;
  return BuildEnqueueMbufPtrList(info, outputs);
}

// Checks only the fields it uses, so the input side of the block may be unset here. The size word
// must still match the full record.
uint32_t TcoreScheduleKernel::ModelPostpare(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  if (task.paraBase == 0) {
    TCORE_LOGE("ModelPostpare kernelTaskInfo paramBase is null, modelId[%u], streamId[%u], taskId[%u].", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  TcorePrepareInfo info;
  const uint32_t read = ReadPrepareInfo(task.paraBase, "TcorePostpareInfo", info, TCORE_LOG_SITE);
  if (read != TCORE_OK) return read;
  if (info.outQueueNum == 0) {
    TCORE_LOGE("outQueueNum is zero!");
    return TCORE_PARAM_INVALID;
  }
  // Bounds the walk over both lists below, and has to come before CheckPointListNullptr reads that
  // many entries.
  if (info.outQueueNum > kMaxPrepareNum) {
    TCORE_LOGE("outQueueNum:[%u] out of max size:[%u]!", info.outQueueNum, kMaxPrepareNum);
    return TCORE_PARAM_INVALID;
  }
  if (info.outQueueIdList == 0) {
    TCORE_LOGE("outQueueIdList pointers is nullptr!");
    return TCORE_PARAM_INVALID;
  }
  if (info.mbufPtrlist == 0) {
    TCORE_LOGE("mbufPtrlist pointers is nullptr!");
    return TCORE_PARAM_INVALID;
  }
  // A zero entry means no buffer was stored for that queue; finding it here stops the kernel
  // before anything has been enqueued in this run.
  if (!CheckPointListNullptr(At<const uint64_t>(info.mbufPtrlist), info.outQueueNum)) {
    TCORE_LOGE("mbufPtrlist has null pointers!");
    return TCORE_PARAM_INVALID;
  }
  TcoreModel* model = FindModel(ctx.modelId);
  if (model == nullptr) {
    TCORE_LOGE("cannot get model by modelId:[%u]!", ctx.modelId);
    return TCORE_PARAM_INVALID;
  }
  // A reference into the model: after a park or a failure it still names the queue that was not
  // served, so queues already served are not enqueued a second time on the next run.
  uint32_t& next = model->prepareData.outputQueueIndex;
  for (; next < info.outQueueNum; ++next) {
    // The enqueue receives the address of the list entry and not the buffer pointer in it; for
    // next = 2 that is mbufPtrlist + 16.
    const BufEnQueueInfo enqueue{
        ListAt<uint32_t>(info.outQueueIdList, next), {}, info.mbufPtrlist + next * sizeof(uint64_t)};
    const uint32_t ret = ModelEnqueueTaskKernel(enqueue, ctx);
    if (ret != TCORE_OK) return ret;
    if (ctx.pending) {
      TCORE_LOGI("pending is true, wait for event.");
      return TCORE_OK;
    }
  }
  // Reached only once the loop has gone through all the output queues, so a parked or failed
  // enqueue never asks for the next iteration.
  return ModelRepeatTaskKernel(ctx.modelId, GenerationFor(ctx, ctx.modelId));
}

// Shared by the four output kernels. `desc` decides whether a descriptor goes ahead of the data,
// and `bufferMode` decides whether the data is copied. A caller that passes `desc` gets its
// dataAddr changed.
uint32_t TcoreScheduleKernel::ModelPrepareOutputTaskKernel(ProcessOutputInfo& info, const RunContext& ctx,
                                                          bool bufferMode, RuntimeTensorDesc* desc) {
  if (info.inMBuf == 0 || info.outMBuf == 0) {
    TCORE_LOGE("PrepareOutput param inMBuf or outMBuf is null, inMBuf[%llx], outMbuf[%llx].",
               static_cast<unsigned long long>(info.inMBuf), static_cast<unsigned long long>(info.outMBuf));
    return TCORE_PARAM_INVALID;
  }
  uint32_t headRoom = 0;
  if (desc != nullptr) {
    // Checked before the sizes are added, since a wrapped u32 sum would allocate a tiny buffer for
    // a large copy.
    if (info.dataSize > kMaxDataWithDesc) {
      TCORE_LOGE("PrepareOutput param is invalid, output data size[%u] + sizeof(RuntimeTensorDesc)[%zu]            "
                 "     will overflow.",
                 info.dataSize, static_cast<size_t>(kTensorDescSize));
      return TCORE_PARAM_INVALID;
    }
    headRoom = kTensorDescSize;
  }
  Mbuf* out = nullptr;
  // With a dataSize of 100 and a descriptor, the buffer gets 100 + kTensorDescSize bytes and the
  // data starts at offset kTensorDescSize; without one it gets 100 bytes and the data starts at 0.
  uint32_t ret = AllocOutput(info.dataSize + headRoom, info.dataSize, ctx, info.outMBuf, out, TCORE_LOG_SITE);
  if (ret != TCORE_OK) return ret;
  if (desc != nullptr) {
    uint8_t* data = nullptr;
    ret = DescTarget(out, data, TCORE_LOG_SITE);
    if (ret != TCORE_OK) return ret;
    // Set before the descriptor is copied, so the copy inside the buffer points at the data area
    // right behind itself.
    desc->dataAddr = AddrOf(data + kTensorDescSize);
    ret = CopyTensorDesc(data, *desc, TCORE_LOG_SITE);
    if (ret != TCORE_OK) return ret;
  }
  // In buffer mode the data area is left as allocated and srcPtr is not used; the descriptor and
  // the private area are still written.
  if (!bufferMode) {
    ret = ModelPrepareOutputNonZeroCpy(out, info, headRoom);
    if (ret != TCORE_OK) return ret;
  }
  return CopyInputHead(info.inMBuf, out, TCORE_LOG_SITE);
}

uint32_t TcoreScheduleKernel::ModelPrepareOut(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  return PlainOutput(task, ctx, false, TCORE_LOG_SITE);
}

uint32_t TcoreScheduleKernel::ModelBufferPrepareOutput(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  return PlainOutput(task, ctx, true, TCORE_LOG_SITE);
}

uint32_t TcoreScheduleKernel::ModelPrepareOutWithTensorDesc(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  return OutputWithTensorDesc(task, ctx, false, TCORE_LOG_SITE);
}

uint32_t TcoreScheduleKernel::ModelBufferPrepareOutputWithTensorDesc(const tagTcoreTaskInfo& task,
                                                                    const RunContext& ctx) {
  return OutputWithTensorDesc(task, ctx, true, TCORE_LOG_SITE);
}

// Unlike the other output kernels, it does not use the block's dataSize: the size is computed from
// the descriptor found at srcPtr.
uint32_t TcoreScheduleKernel::ModelDynOutputPostProcess(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  if (task.paraBase == 0) {
    TCORE_LOGE("ModelDynPrepareOut kernelTaskInfo paramBase is null, modelId[%u], streamId[%u], taskId[%u]",
               ctx.modelId, ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  const ProcessOutputInfo info = BlockAt<ProcessOutputInfo>(task.paraBase);
  // srcPtr is required here even for an output without data, because it names the descriptor that
  // is read below.
  if (info.inMBuf == 0 || info.outMBuf == 0 || info.srcPtr == 0) {
    TCORE_LOGE("ProcessOutput param inMBuf, outMBuf or srcPtr is null, inMBuf[%llx], outMbuf[%llx], srcPtr[%llx].",
               static_cast<unsigned long long>(info.inMBuf), static_cast<unsigned long long>(info.outMBuf),
               static_cast<unsigned long long>(info.srcPtr));
    return TCORE_PARAM_INVALID;
  }
  const TcoreModel* model = FindModel(ctx.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Model[%u] prepare dynamic output task failed, no model found.", ctx.modelId);
    return TCORE_PARAM_INVALID;
  }
  // The parser gets a pointer to this local copy, and the same copy goes into the output buffer,
  // so the descriptor in model memory is not written.
  RuntimeTensorDesc desc = BlockAt<RuntimeTensorDesc>(info.srcPtr);
  uint32_t size = 0;
  // At the end of a sequence the descriptor is not parsed at all and size stays 0, which yields an
  // output that carries only the descriptor and the private area.
  if (!model->endOfSequence.load()) {
    const uint32_t ret = ParseTensorDescAndCalcDataSize(&desc, size);
    if (ret != TCORE_OK) {
      // A failed parse is fatal only in the normal case. With abnormalEnqueue set, the kernel goes
      // on and still produces an output, so the queue behind it receives a buffer.
      if (!model->abnormalEnqueue) {
        TCORE_LOGE("Model[%u] prepare dynamic output task failed, ret[%d]", ctx.modelId, static_cast<int32_t>(ret));
        return ret;
      }
      // Reset because the failed parse may have left a partial result in size.
      size = 0;
    }
  }
  // The buffer size is a u32: a size without room for the descriptor
  // would wrap.
  if (size > kMaxDataWithDesc) {
    TCORE_LOGE("PrepareOutput param is invalid, output data size[%u] + sizeof(RuntimeTensorDesc)[%zu]                 "
               "will overflow.",
               size, static_cast<size_t>(kTensorDescSize));
    return TCORE_PARAM_INVALID;
  }
  Mbuf* out = nullptr;
  // Even with size 0 this allocates kTensorDescSize bytes, enough for the descriptor that is
  // copied in any case.
  uint32_t ret = AllocOutput(size + kTensorDescSize, size, ctx, info.outMBuf, out, TCORE_LOG_SITE);
  if (ret != TCORE_OK) return ret;
  void* priv = nullptr;
  uint32_t privSize = 0;
  ret = GetInputHeadInfo(SlotValue(info.inMBuf), priv, privSize, TCORE_LOG_SITE);
  if (ret != TCORE_OK) return ret;
  ret = CopyMbufHeadInfo(priv, privSize, out);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Failed copy mbuf head info, ret[%d].", static_cast<int32_t>(ret));
    return ret;
  }
  return CopyTensorDescAndDataBuf(out, desc, size);
}

}  // namespace TcoreSchedule
