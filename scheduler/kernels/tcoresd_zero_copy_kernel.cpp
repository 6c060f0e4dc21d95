// The zero-copy and input-copy kernels: data addresses of input buffers
// written into model address slots ("zeroCpy", "zeroCpyV2"), address values
// copied from slot to slot ("cpuZeroCpy"), and tensor data copied out of
// input buffers into model memory ("modelPrepareNonZeroCopyInput"). A fused
// buffer holds several tensors one after the other, each a 1024-byte
// descriptor followed by its data; a fusion offset k names the k-th tensor.
//
// Lists and slots are caller memory at any alignment: they are read and
// written byte-wise.
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/tcore_kernel_bytes.h"
#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "kernels/tcoresd_operator_kernel.h"
#include "taven/secstr.h"

TCORE_LOG_SOURCE("tcoresd_operator_kernel.cpp");

namespace TcoreSchedule {

namespace {

constexpr size_t kDescBytes = sizeof(RuntimeTensorDesc);
// Extension bytes that make each optional field of AddrMapInfoV2 valid.
constexpr uint32_t kExtSkipSize = 4;
constexpr uint32_t kExtUseDataAddr = 12;
constexpr uint32_t kExtFusionOffsets = 20;
constexpr uint32_t kUseDataAddr = 1;

using kernel_bytes::BlockAt;
using kernel_bytes::BytesAt;
using kernel_bytes::ListAt;
using kernel_bytes::Load;
using kernel_bytes::StoreU64;

uint64_t DescDataSize(const uint8_t* desc) { return Load<uint64_t>(desc + offsetof(RuntimeTensorDesc, dataSize)); }

// The size of the buffer in a slot, which must hold at least one descriptor:
// 0, or the code (logged under the caller's `site`).
uint32_t DescribedBufferSize(uint64_t mbufSlotAddr, uint64_t& size, const log::LogSite& site) {
  const uint32_t ret = TcoreScheduleKernel::GetMbufDataSize(mbufSlotAddr, size);
  if (ret != TCORE_OK) {
    TCORE_LOGE_AT(site, "Failed to get mbuf data size, ret = %d.", static_cast<int32_t>(ret));
    return ret;
  }
  if (size < kDescBytes) {
    TCORE_LOGE_AT(site, "Mbuf data size[%lu] is invalid, must >= %zu.", size, kDescBytes);
    return TCORE_PARAM_INVALID;
  }
  return TCORE_OK;
}

// The block of a zero-copy kernel with both lists set: 0, 21001 (no block)
// or 21008 (a list missing), logged under the kernel's `site`.
uint32_t ReadAddrMap(const tagTcoreTaskInfo& task, const RunContext& ctx, AddrMapInfo& info, const log::LogSite& site) {
  if (task.paraBase == 0) {
    TCORE_LOGE_AT(site, "ModelZeroCpy kernelTaskInfo paramBase is null, modelId[%u], streamId[%u], taskId[%u]",
                  ctx.modelId, ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  info = BlockAt<AddrMapInfo>(task.paraBase);
  if (info.srcAddrList == 0 || info.dstAddrList == 0) {
    TCORE_LOGE_AT(site, "Failed to zero copy, srcAddrList or dstAddrList is null, modelId[%u], streamId[%u]",
                  ctx.modelId, ctx.streamId);
    return TCORE_INNER_ERROR;
  }
  return TCORE_OK;
}

// A null entry of an address list would be written through: 21008 (logged
// under the kernel's `site`).
uint32_t NullEntry(const char* list, uint32_t index, const RunContext& ctx, const log::LogSite& site) {
  TCORE_LOGE_AT(site, "Failed to zero copy, %s[%u] is null, modelId[%u], streamId[%u]", list, index, ctx.modelId,
                ctx.streamId);
  return TCORE_INNER_ERROR;
}

// The data address of the buffer in a slot: 0, or the code (logged under
// the kernel's `site`).
uint32_t SourceData(uint64_t list, uint32_t index, void*& data, const log::LogSite& site) {
  const uint64_t slot = ListAt<uint64_t>(list, index);
  const uint32_t ret = TcoreScheduleKernel::GetMbufDataPtr(slot, &data);
  if (ret != TCORE_OK) TCORE_LOGE_AT(site, "Failed to get mbuf data addr. srcAddrList[%u] is [%lu].", index, slot);
  return ret;
}

}  // namespace

uint32_t TcoreScheduleKernel::UpdateDataPtr(uint64_t mbufSlotAddr, int32_t fusionIndex, void*& dataPtr,
                                            uint64_t& totalOffset) {
  uint64_t size = 0;
  const uint32_t sized = DescribedBufferSize(mbufSlotAddr, size, TCORE_LOG_SITE);
  if (sized != TCORE_OK) return sized;
  if (dataPtr == nullptr) {
    TCORE_LOGE("Mbuf data ptr is null.");
    return TCORE_PARAM_INVALID;
  }
  const uint8_t* base = static_cast<const uint8_t*>(dataPtr);
  uint64_t total = 0;
  if (fusionIndex > 0) {
    // Every offset stays within the buffer, and every descriptor read lies
    // whole inside it.
    uint64_t offset = kDescBytes;
    uint64_t dataSize = DescDataSize(base);
    for (int32_t skipped = 1;; ++skipped) {
      if (dataSize > size - offset) {
        TCORE_LOGE("Tensor dataSize[%lu] is invalid, must <= mbuf dataSize[%lu] - offset[%lu].", dataSize, size,
                   offset);
        return TCORE_PARAM_INVALID;
      }
      const uint64_t end = offset + dataSize;
      if (skipped == fusionIndex) {
        total = end;
        break;
      }
      if (end > size - kDescBytes) {
        TCORE_LOGE("Fusion size is invalid, must <= data size[%lu].", size);
        return TCORE_PARAM_INVALID;
      }
      offset = end + kDescBytes;
      dataSize = DescDataSize(base + end);
    }
  }
  TCORE_LOGI("Fusion offset index = %d, total offset byte size = %lu.", fusionIndex, total);
  if (total > size - kDescBytes) {
    TCORE_LOGE("Fusion offset[%lu] is invalid, must <= data size[%u] - %zu.", total, static_cast<uint32_t>(size),
               kDescBytes);
    return TCORE_PARAM_INVALID;
  }
  dataPtr = const_cast<uint8_t*>(base) + total;
  totalOffset = total;
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ResolveFusionOffsets(const uint64_t* listField, uint32_t count,
                                                   std::vector<int32_t>& offsets) {
  if (listField == nullptr || *listField == 0) {
    TCORE_LOGE("The fusion offset list is null");
    return TCORE_PARAM_INVALID;
  }
  offsets.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    offsets[i] = ListAt<int32_t>(*listField, i);
    TCORE_LOGI("Get fusion offset success, index = %u, fusion offset = %d.", i, offsets[i]);
  }
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ModelZeroCpy(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  AddrMapInfo info;
  const uint32_t read = ReadAddrMap(task, ctx, info, TCORE_LOG_SITE);
  if (read != TCORE_OK) return read;
  for (uint32_t i = 0; i < info.addrNum; ++i) {
    const uint64_t dst = ListAt<uint64_t>(info.dstAddrList, i);
    if (dst == 0) return NullEntry("dstAddrList", i, ctx, TCORE_LOG_SITE);
    void* data = nullptr;
    const uint32_t got = SourceData(info.srcAddrList, i, data, TCORE_LOG_SITE);
    if (got != TCORE_OK) return got;
    StoreU64(dst, reinterpret_cast<uintptr_t>(data));
  }
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ModelZeroCpyCpu(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  AddrMapInfo info;
  const uint32_t read = ReadAddrMap(task, ctx, info, TCORE_LOG_SITE);
  if (read != TCORE_OK) return read;
  TCORE_LOGI("copy from %p to %p", reinterpret_cast<void*>(static_cast<uintptr_t>(info.srcAddrList)),
             reinterpret_cast<void*>(static_cast<uintptr_t>(info.dstAddrList)));
  for (uint32_t i = 0; i < info.addrNum; ++i) {
    const uint64_t src = ListAt<uint64_t>(info.srcAddrList, i);
    const uint64_t dst = ListAt<uint64_t>(info.dstAddrList, i);
    if (src == 0) return NullEntry("srcAddrList", i, ctx, TCORE_LOG_SITE);
    if (dst == 0) return NullEntry("dstAddrList", i, ctx, TCORE_LOG_SITE);
    const uint64_t element = Load<uint64_t>(BytesAt(src));
    StoreU64(dst, element);
    TCORE_LOGI("copy element %p, srcPptr %p, dstPptr %p", reinterpret_cast<void*>(static_cast<uintptr_t>(element)),
               reinterpret_cast<void*>(static_cast<uintptr_t>(src)),
               reinterpret_cast<void*>(static_cast<uintptr_t>(dst)));
  }
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ModelZeroCpyV2(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  if (task.paraBase == 0) {
    TCORE_LOGE("ModelDynZeroCpy kernelTaskInfo paramBase is null, modelId[%u], streamId[%u], taskId[%u]", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  // The fixed part, then only the extension bytes the block declares valid.
  AddrMapInfoV2 info = BlockAt<AddrMapInfoV2>(task.paraBase);
  kernel_bytes::LoadExtension(info, task.paraBase, info.extendInfoLen);
  if (info.srcAddrList == 0 || info.dstAddrList == 0 || info.isNoTilingList == 0) {
    TCORE_LOGE("Failed to zero copy, srcAddrList, dstAddrList or isNoTilingList is null, modelId[%u], streamId[%u]",
               ctx.modelId, ctx.streamId);
    return TCORE_INNER_ERROR;
  }
  // Fusion offsets are read only when the block carries them, and only once
  // their list is known to be set: the entry count is the block's, so
  // nothing is sized by it up front. Without them every offset is 0.
  std::vector<int32_t> offsets;
  if (info.extendInfoLen >= kExtFusionOffsets) {
    const uint32_t resolved = ResolveFusionOffsets(&info.fusionOffsetList, info.addrNum, offsets);
    if (resolved != TCORE_OK) {
      TCORE_LOGE("Failed to resolve fusion offsets, addr num = %u, ret = %d.", info.addrNum,
                 static_cast<int32_t>(resolved));
      return resolved;
    }
  }
  const bool withSkip = info.extendInfoLen >= kExtSkipSize;
  const bool withUseData = info.extendInfoLen >= kExtUseDataAddr && info.useDataAddrList != 0;
  for (uint32_t i = 0; i < info.addrNum; ++i) {
    const uint64_t dst = ListAt<uint64_t>(info.dstAddrList, i);
    if (dst == 0) return NullEntry("dstAddrList", i, ctx, TCORE_LOG_SITE);
    const bool noTiling = ListAt<uint32_t>(info.isNoTilingList, i) != 0;
    void* data = nullptr;
    const uint32_t got = SourceData(info.srcAddrList, i, data, TCORE_LOG_SITE);
    if (got != TCORE_OK) return got;
    const uint64_t slot = ListAt<uint64_t>(info.srcAddrList, i);
    const int32_t fusion = offsets.empty() ? 0 : offsets[i];
    if (fusion > 0) {
      uint64_t total = 0;
      const uint32_t moved = UpdateDataPtr(slot, fusion, data, total);
      if (moved != TCORE_OK) {
        TCORE_LOGE("Failed to update data addr. fusion offset = %d.", fusion);
        return moved;
      }
    } else if (noTiling) {
      // The descriptor's address word is rewritten below: the buffer must
      // hold a whole descriptor.
      uint64_t size = 0;
      const uint32_t sized = DescribedBufferSize(slot, size, TCORE_LOG_SITE);
      if (sized != TCORE_OK) return sized;
    }
    const uint64_t addr = reinterpret_cast<uintptr_t>(data);
    StoreU64(dst, addr);
    if (noTiling) {
      StoreU64(addr, addr + kDescBytes);
      if (withUseData && ListAt<uint32_t>(info.useDataAddrList, i) == kUseDataAddr) StoreU64(dst, addr + kDescBytes);
    } else if (withSkip) {
      uint64_t skipped = 0;
      if (__builtin_add_overflow(addr, static_cast<uint64_t>(info.skipSize), &skipped)) {
        TCORE_LOGE(
            "AddrMapInfoV2 extendInfo skip size[%u] + baseAddr will overflow, modelId[%u],                     "
            "streamId[%u].",
            info.skipSize, ctx.modelId, ctx.streamId);
        return TCORE_PARAM_INVALID;
      }
      StoreU64(dst, skipped);
    }
    TCORE_LOGI("Zero cpy task success, addr index[%u], is notiling[%d].", i, noTiling ? 1 : 0);
  }
  return TCORE_OK;
}

uint32_t TcoreScheduleKernel::ModelPrepareNonZeroCopyInput(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  if (task.paraBase == 0) {
    TCORE_LOGE("Model parapare non-zero copy input para is nullptr, modelId[%u], streamId[%u], taskId[%u]", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  const InputCopyAddrMapInfo info = BlockAt<InputCopyAddrMapInfo>(task.paraBase);
  if (info.srcAddrList == 0 || info.dstAddrList == 0 || info.dstAddrLenList == 0) {
    TCORE_LOGE("Failed to non-zero copy by nullptr, modelId[%u], streamId[%u]", ctx.modelId, ctx.streamId);
    return TCORE_INNER_ERROR;
  }
  for (uint32_t i = 0; i < info.addrNum; ++i) {
    const uint64_t slot = ListAt<uint64_t>(info.srcAddrList, i);
    void* data = nullptr;
    const uint32_t got = GetMbufDataPtr(slot, &data);
    if (got != TCORE_OK) {
      TCORE_LOGE("Failed to get mbuf data addr. modelId[%u], addrNum[%u].", ctx.modelId, i);
      return got;
    }
    // An offset past the i32 range names no tensor any buffer could hold:
    // the walk refuses it.
    const uint32_t fusion = info.fusionOffsetList == 0 ? 0 : ListAt<uint32_t>(info.fusionOffsetList, i);
    const int32_t index = fusion > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(fusion);
    uint64_t total = 0;
    if (index > 0) {
      const uint32_t moved = UpdateDataPtr(slot, index, data, total);
      if (moved != TCORE_OK) {
        TCORE_LOGE("Failed to update data addr. fusion offset = %d.", index);
        return moved;
      }
    }
    Mbuf* mbuf = Load<Mbuf*>(BytesAt(slot));
    uint64_t dataLen = 0;
    const drvError_t lenRet = halMbufGetDataLen(mbuf, &dataLen);
    if (lenRet != 0) {
      TCORE_LOGE("Get mbuf datalen failed. modelId[%u], addrNum[%u], ret[%d]", ctx.modelId, i, lenRet);
      return TCORE_DRV_REFUSED;
    }
    if (dataLen < kDescBytes) {
      TCORE_LOGE("The mbuf datalen is less than tensor desc. modelId[%u], srcDataLen[%lu], addrNum[%u]", ctx.modelId,
                 dataLen, i);
      return TCORE_PARAM_INVALID;
    }
    // The data length never passes the buffer's size, so the descriptor at
    // `data` lies whole inside the buffer.
    RuntimeTensorDesc desc = BlockAt<RuntimeTensorDesc>(reinterpret_cast<uintptr_t>(data));
    uint32_t dataSize = 0;
    const uint32_t parsed = ParseTensorDescAndCalcDataSize(&desc, dataSize);
    if (parsed != TCORE_OK) {
      TCORE_LOGE("Parse runtime tensor desc failed, ret[%d]", static_cast<int32_t>(parsed));
      return parsed;
    }
    if (dataLen < total + dataSize + kDescBytes) {
      TCORE_LOGE(
          "The mbuf datalen is invalid. modelId[%u], srcDataLen[%lu], addrNum[%u], dataSize[%u], "
          "totalOffset[%lu].",
          ctx.modelId, dataLen, i, dataSize, total);
      return TCORE_PARAM_INVALID;
    }
    const uint64_t dst = ListAt<uint64_t>(info.dstAddrList, i);
    const uint64_t dstLen = ListAt<uint64_t>(info.dstAddrLenList, i);
    const int copied = memcpy_s(reinterpret_cast<void*>(static_cast<uintptr_t>(dst)), dstLen,
                                static_cast<const uint8_t*>(data) + kDescBytes, dataSize);
    if (copied != 0) {
      TCORE_LOGE("Data copy failed. modelId[%u], addrNum[%u], dstAddrLen[%lu], dataSize[%lu], ret[%d]", ctx.modelId, i,
                 dstLen, static_cast<uint64_t>(dataSize), copied);
      return TCORE_COPY_FAILED;
    }
  }
  return TCORE_OK;
}

}  // namespace TcoreSchedule
