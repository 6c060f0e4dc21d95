// Picture and batch-picture descriptors: their creation by run mode and the
// exports that create, fill, read and destroy them.
#include <cstdio>
#include <cstring>
#include <new>

#include "ovra_desc_registry.h"
#include "ovra_descs.h"
#include "ovra_export_frame.h"
#include "ovra_osal.h"
#include "ovra_pic_desc.h"
#include "ovra_util.h"
#include "taven/runtime.h"
#include "tvl_ovra.h"

namespace tvl {
namespace ovra {
namespace {

constexpr uint32_t kPicImageSize = sizeof(tcore::ovra::OvraPicDesc);
constexpr uint32_t kMaxBatchSize = 256;
constexpr int32_t kBatchResource = 29;

void UnknownRunMode(const log::CallSite& site, uint32_t runMode) {
  TVL_LOGE_INNER_AT(site, "%s[Unknown][Mode]unkown tvl run mode %d.", runMode);
}

// The host copy's slot i of a batch image.
uint8_t* BatchSlot(tvlovraBatchPicDesc* batch, uint32_t i) {
  // Byte arithmetic, because the struct itself has room for one slot and the others lie in the
  // tail that CreateBatch allocates behind it. Slot 3 starts 3 * kPicImageSize bytes after slot 0.
  return reinterpret_cast<uint8_t*>(&batch->ovraBatchPicDesc) + offsetof(tcore::ovra::OvraBatchPicDesc, picDescs) +
         static_cast<size_t>(kPicImageSize) * i;
}

}  // namespace

// Makes two allocations: a page-aligned host record and a separate device buffer for the picture
// image. The record carries the buffer's address, and the host branch of DestroyPicDesc releases
// both.
tvlovraPicDesc* CreatePicDescOnHost() {
  const uint32_t size = static_cast<uint32_t>(AllocationSize("tvlovraPicDesc", sizeof(tvlovraPicDesc)));
  if (size == 0) {
    TVL_LOGE("%s[Check][%s]param must be positive.", "tvlPicDescSize");
    return nullptr;
  }
  void* record = osalAlignedAlloc(size, static_cast<size_t>(osalGetPageSize()));
  if (record == nullptr) {
    TVL_LOGE_INNER("%s[Malloc][Mem]malloc memory failed. size is %u.", size);
    return nullptr;
  }
  // Clears the full size AllocationSize answered, which need not equal sizeof.
  std::memset(record, 0, size);
  auto* picDesc = new (record) tvlovraPicDesc;
  void* image = nullptr;
  const rtError_t ret = rtMalloc(&image, kPicImageSize, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Malloc][Mem]malloc device memory for tvl ovra pic desc failed, runtime errorCode = %d", ret);
    // The caller gets no pointer on this path, so the record has to be freed here.
    osalAlignedFree(record);
    return nullptr;
  }
  // Points at the device buffer, while the setters below write the record's own ovraPicDesc;
  // setting a field does not by itself change the device copy.
  picDesc->dataBuffer = OvraDataBuffer{AsAddress(image), kPicImageSize};
  return picDesc;
}

// Makes a single device allocation that holds both the record and its image, so one free releases
// everything. The block is written directly through its pointer, which requires running where
// device memory is addressable.
tvlovraPicDesc* CreatePicDescOnDevice() {
  const uint32_t size = static_cast<uint32_t>(AllocationSize("tvlovraPicDesc", sizeof(tvlovraPicDesc)));
  void* block = nullptr;
  const rtError_t ret = rtMalloc(&block, size, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Malloc][Mem]alloc device memory failed, size = %u, runtime errorCode = %d", size, ret);
    return nullptr;
  }
  // Handles a runtime that reports success yet delivers no block; the memset below would otherwise
  // write through null.
  if (block == nullptr) {
    TVL_LOGE_INNER("%s[Create][PicDesc]create tvlovraPicDesc with function new failed");
    return nullptr;
  }
  // Everything behind dataBuffer.data.
  std::memset(static_cast<uint8_t*>(block) + sizeof(uint64_t), 0, size - sizeof(uint64_t));
  auto* picDesc = static_cast<tvlovraPicDesc*>(block);
  // Also fills the leading eight bytes that the memset left out. The address points into this same
  // block and must not be freed on its own.
  picDesc->dataBuffer = OvraDataBuffer{AsAddress(&picDesc->ovraPicDesc), kPicImageSize};
  return picDesc;
}

tvlovraPicDesc* CreatePicDesc(uint32_t runMode, const log::CallSite& site) {
  switch (runMode) {
    case kRunModeHost:
      return CreatePicDescOnHost();
    case kRunModeDevice:
      return CreatePicDescOnDevice();
    default:
      UnknownRunMode(site, runMode);
      return nullptr;
  }
}

// The run mode must be the one the descriptor was created under: the host branch would treat the
// embedded image address of a device block as a separate allocation. Null succeeds before the mode
// is examined, and an unknown mode frees nothing.
tvlovraError DestroyPicDesc(uint32_t runMode, tvlovraPicDesc* picDesc, const log::CallSite& site) {
  if (picDesc == nullptr) return TVL_OVRA_SUCCESS;
  switch (runMode) {
    case kRunModeDevice:
      FreeDeviceAddr(picDesc);
      return TVL_OVRA_SUCCESS;
    case kRunModeHost:
      // Goes first because the buffer's address is stored in the record freed next.
      FreeDeviceBuffer(&picDesc->dataBuffer.data);
      osalAlignedFree(picDesc);
      return TVL_OVRA_SUCCESS;
    default:
      UnknownRunMode(site, runMode);
      return TVL_OVRA_ERROR_INTERNAL;
  }
}

namespace {

// Builds a batch from three allocations: the host record with its inline image, an array of
// picture descriptors, and one device buffer for the whole image. Each failure path releases what
// was made before it. Unlike single descriptors, the layout does not depend on the run mode.
tvlovraBatchPicDesc* CreateBatch(uint32_t batchSize, const log::CallSite& site) {
  if (batchSize == 0 || batchSize > kMaxBatchSize) {
    TVL_LOGE_AT(site, "%s[Check][batchSize]param batchSize is 0 or greater than %u, batch size = %u.", kMaxBatchSize,
                batchSize);
    // The fixed text takes 21 characters, so even a ten-digit limit and the terminator fit in 48
    // bytes.
    char reason[48];
    std::snprintf(reason, sizeof(reason), "is 0 or greater than %u", kMaxBatchSize);
    log::ReportInvalidNumber("batchSize", batchSize, reason);
    return nullptr;
  }
  // The struct already contains one slot, so a batch of 4 adds 3 more and a batch of 1 adds none.
  // The check above rules out 0, for which batchSize - 1 would wrap around.
  const size_t size = sizeof(tvlovraBatchPicDesc) + static_cast<size_t>(kPicImageSize) * (batchSize - 1);
  void* record = osalAlignedAlloc(size, static_cast<size_t>(osalGetPageSize()));
  if (record == nullptr) {
    TVL_LOGE_INNER_AT(site, "%s[Check][BatchPicAddr]malloc tvlovraBatchPicDesc failed.");
    return nullptr;
  }
  auto* batch = new (record) tvlovraBatchPicDesc;
  batch->picDescs = nullptr;
  batch->ovraBatchPicDesc.batchSize = batchSize;
  std::memset(BatchSlot(batch, 0), 0, kPicImageSize);
  // The nothrow form reports a failed allocation as null, so the branch below can free the record;
  // a thrown bad_alloc would leave this function without doing so.
  batch->picDescs = new (std::nothrow) tvlovraPicDesc[batchSize]();
  if (batch->picDescs == nullptr) {
    osalAlignedFree(record);
    TVL_LOGE_INNER_AT(site, "%s[Create][ovraPicDesc]create tvlovraPicDesc failed. batch size=%u.", batchSize);
    return nullptr;
  }
  // The device image is a four-byte count followed by the slots: a batch of 2 takes 4 + 2 *
  // kPicImageSize bytes.
  const uint64_t length = sizeof(uint32_t) + static_cast<uint64_t>(kPicImageSize) * batchSize;
  void* buffer = nullptr;
  const rtError_t ret = rtMalloc(&buffer, length, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_AT(site, "%smalloc device memory for tvl ovra batch pic desc failed, errorCode = %d. batch size=%u.", ret,
                batchSize);
    delete[] batch->picDescs;
    osalAlignedFree(record);
    return nullptr;
  }
  const uint64_t base = AsAddress(buffer);
  for (uint32_t i = 0; i < batchSize; ++i) {
    // Element i refers to its slot inside the shared buffer; element 2 gets base + 4 + 2 *
    // kPicImageSize. The elements own no device memory, which is released once through the batch's
    // dataBuffer.
    batch->picDescs[i].dataBuffer = OvraDataBuffer{base + sizeof(uint32_t) + uint64_t{kPicImageSize} * i, kPicImageSize};
  }
  batch->dataBuffer = OvraDataBuffer{base, length};
  return batch;
}

}  // namespace
}  // namespace ovra
}  // namespace tvl

using tvl::ovra::ImageProcessor;
using tvl::ovra::RefuseNullParam;

tvlovraPicDesc* tvlovraCreatePicDesc() {
  return tvl::ovra::RunImageExport<0x40028>(TVL_CALL_SITE,
                                            [](ImageProcessor& processor) { return processor.tvlovraCreatePicDesc(); });
}

tvlovraError tvlovraDestroyPicDesc(tvlovraPicDesc* picDesc) {
  return tvl::ovra::RunImageExport<0x40029>(
      TVL_CALL_SITE, [&](ImageProcessor& processor) { return processor.tvlovraDestroyPicDesc(picDesc); });
}

tvlovraError tvlovraSetPicDescData(tvlovraPicDesc* picDesc, void* dataDev) {
  TVL_LOGD("start to execute tvlovraSetPicDescData");
  if (!tvl::ovra::DataSetterArgsValid(picDesc, "picDesc", dataDev, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  // Stores the address only: the picture data is not copied, and destroying the descriptor does
  // not go through this field.
  picDesc->ovraPicDesc.data = tvl::ovra::AsAddress(dataDev);
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlovraSetPicDescFormat(tvlovraPicDesc* picDesc, tvlovraPixelFormat format) {
  TVL_LOGD("start to execute tvlovraSetPicDescFormat");
  if (picDesc == nullptr) {
    RefuseNullParam(TVL_CALL_SITE, "picDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  picDesc->ovraPicDesc.format = static_cast<uint32_t>(format);
  // Records that a format was chosen, which the field's value alone could not show. The OR keeps
  // flags set earlier.
  picDesc->ovraPicDesc.setFlags |= tcore::ovra::kPicFormatSetFlag;
  return TVL_OVRA_SUCCESS;
}

void* tvlovraGetPicDescData(const tvlovraPicDesc* picDesc) {
  TVL_LOGD("start to execute tvlovraGetPicDescData");
  // A null result can mean a null descriptor or one whose data address is null.
  return picDesc == nullptr ? nullptr : tvl::ovra::AsPointer(picDesc->ovraPicDesc.data);
}

tvlovraPixelFormat tvlovraGetPicDescFormat(const tvlovraPicDesc* picDesc) {
  TVL_LOGD("start to execute tvlovraGetPicDescFormat");
  // A null descriptor gives a valid format rather than an error, so callers that need to tell the
  // two apart must check the pointer themselves.
  return picDesc == nullptr ? PIXEL_FORMAT_YUV_400 : static_cast<tvlovraPixelFormat>(picDesc->ovraPicDesc.format);
}

// The plain u32 fields: the setter stores, the getter reads the host copy.
#define TVL_PIC_DESC_U32_FIELD(Name, field)                                       \
  tvlovraError tvlovraSetPicDesc##Name(tvlovraPicDesc* picDesc, uint32_t field) { \
    TVL_LOGD("start to execute tvlovraSetPicDesc" #Name);                         \
    if (picDesc == nullptr) {                                                     \
      RefuseNullParam(TVL_CALL_SITE, "picDesc");                                  \
      return TVL_OVRA_ERROR_INVALID_PARAM;                                        \
    }                                                                             \
    picDesc->ovraPicDesc.field = field;                                           \
    return TVL_OVRA_SUCCESS;                                                      \
  }                                                                               \
  uint32_t tvlovraGetPicDesc##Name(const tvlovraPicDesc* picDesc) {               \
    TVL_LOGD("start to execute tvlovraGetPicDesc" #Name);                         \
    return picDesc == nullptr ? 0 : picDesc->ovraPicDesc.field;                   \
  }

// Each line generates a pair, for example tvlovraSetPicDescWidth and tvlovraGetPicDescWidth.
// Setters store the value without a range check and leave setFlags alone. Getters answer 0 for a
// null descriptor, the same as for a field holding 0.
TVL_PIC_DESC_U32_FIELD(Size, size)
TVL_PIC_DESC_U32_FIELD(Width, width)
TVL_PIC_DESC_U32_FIELD(Height, height)
TVL_PIC_DESC_U32_FIELD(WidthStride, widthStride)
TVL_PIC_DESC_U32_FIELD(HeightStride, heightStride)
TVL_PIC_DESC_U32_FIELD(RetCode, retCode)

#undef TVL_PIC_DESC_U32_FIELD

tvlovraBatchPicDesc* tvlovraCreateBatchPicDesc(uint32_t batchSize) {
  try {
    auto& statistics = tvl::ResourceStatistics::GetInstance();
    // Counted before the attempt, while success is counted only for a non-null batch, so the
    // difference between the two is the number of failed requests. A batchSize of 0 raises the
    // total alone.
    statistics.AddApplyTotalCount(tvl::ovra::kBatchResource);
    tvlovraBatchPicDesc* batch = tvl::ovra::CreateBatch(batchSize, TVL_CALL_SITE);
    if (batch != nullptr) statistics.AddApplySuccCount(tvl::ovra::kBatchResource);
    return batch;
  } catch (const std::exception& error) {
    tvl::ovra::frame::ReportException(TVL_CALL_SITE, &error);
  } catch (...) {
    // With no std::exception to describe, null is passed. Both handlers fall through to the null
    // return, so a caught exception looks to the caller like any other failed creation.
    tvl::ovra::frame::ReportException(TVL_CALL_SITE, nullptr);
  }
  return nullptr;
}

tvlovraPicDesc* tvlovraGetPicDesc(tvlovraBatchPicDesc* batchPicDesc, uint32_t index) {
  TVL_LOGD("start to execute tvlovraGetPicDesc");
  if (batchPicDesc == nullptr) {
    TVL_LOGE("%sparam batchPicDesc is nullptr.");
    return nullptr;
  }
  // The count may come back from the device: never beyond the elements made,
  // and the line prints the count that bounds the index.
  const uint32_t batchSize = tvl::ovra::BatchCount(*batchPicDesc);
  // A count of 4 admits indexes 0 to 3, and a count of 0 refuses every index.
  if (index >= batchSize) {
    TVL_LOGE("%s[Check][Index]index Out of bounds. index=%u, but batchsize=%u.", index, batchSize);
    tvl::ovra::log::ReportInvalidNumber("index", index, "index Out of bounds");
    return nullptr;
  }
  // Points into the batch's own array: it is valid until the batch is destroyed and must not be
  // destroyed separately.
  return &batchPicDesc->picDescs[index];
}

tvlovraError tvlovraDestroyBatchPicDesc(tvlovraBatchPicDesc* batchPicDesc) {
  return tvl::ovra::RunOwnExport<0x4003c>(TVL_CALL_SITE, [&]() -> tvlovraError {
    if (batchPicDesc != nullptr) {
      // The device buffer and the array go before the record, because the pointers to both are
      // stored in it.
      tvl::ovra::FreeDeviceBuffer(&batchPicDesc->dataBuffer.data);
      delete[] batchPicDesc->picDescs;
      batchPicDesc->picDescs = nullptr;
      // Matches the osalAlignedAlloc in CreateBatch; the record was built with placement new, so
      // plain delete would be wrong here.
      tvl::ovra::osalAlignedFree(batchPicDesc);
    }
    return TVL_OVRA_SUCCESS;
  });
}
