// Stream descriptors: their creation and release by the video run mode and
// the exports that create, fill, read and destroy them.
#include <cstring>
#include <new>

#include "ovra_desc_registry.h"
#include "ovra_descs.h"
#include "ovra_export_frame.h"
#include "ovra_osal.h"
#include "ovra_stream_desc.h"
#include "ovra_util.h"
#include "VideoProcessor.h"
#include "taven/runtime.h"
#include "tvl_ovra.h"

namespace tvl {
namespace ovra {
namespace {

// Builds stream descriptors in one of two layouts, picked by the run mode, and gives callers
// access to their fields. In host mode the record lives in page-aligned host memory and dataBuffer
// points to a separate device block of the image's size. In device mode one device block holds the
// whole record and dataBuffer points to the image inside it. The setters and getters work on the
// image embedded in the record in both modes. Release depends on the run mode alone, so a
// descriptor must be destroyed under the mode it was created in.
constexpr uint64_t kStreamImageSize = sizeof(tcore::ovra::OvraStreamDesc);

// Takes the caller's site, so the line is logged for the place that met the unknown mode and not
// for this helper.
void UnknownRunMode(const log::CallSite& site, uint32_t runMode) {
  TVL_LOGE_INNER_AT(site, "%s[Check][RunMode]unkown tvl run mode %d.", runMode);
}

size_t StreamRecordSize() { return static_cast<size_t>(AllocationSize("tvlovraStreamDesc", sizeof(tvlovraStreamDesc))); }

// Zeroes the length and the image (not dataBuffer.data, which the caller
// sets next).
void ZeroStreamRecord(tvlovraStreamDesc* streamDesc) {
  streamDesc->dataBuffer.length = 0;
  std::memset(&streamDesc->ovraStreamDesc, 0, kStreamImageSize);
}

}  // namespace

// Makes two allocations, the host record and the device image block, and hands out the record only
// when both have succeeded.
tvlovraStreamDesc* CreateOvraStreamDescOnHost() {
  const size_t size = StreamRecordSize();
  if (size == 0) {
    TVL_LOGE("%s[Check][%s]param must be positive.", "tvlStreamDescSize");
    return nullptr;
  }
  void* record = osalAlignedAlloc(size, static_cast<size_t>(osalGetPageSize()));
  if (record == nullptr) {
    TVL_LOGE_INNER("%s[Malloc][Mem]malloc memory failed. size is %zu.", size);
    return nullptr;
  }
  // Placement new without parentheses need not zero the members, so ZeroStreamRecord has to follow
  // before the record is used.
  auto* streamDesc = new (record) tvlovraStreamDesc;
  ZeroStreamRecord(streamDesc);
  void* image = nullptr;
  const rtError_t ret = rtMalloc(&image, kStreamImageSize, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Malloc][Mem]malloc device memory for tvl ovra stream desc failed, runtime errorCode = %d", ret);
    // The record is not reachable by the caller yet, so it must be released here or it would leak.
    osalAlignedFree(record);
    return nullptr;
  }
  // Set last, because the address exists only after rtMalloc succeeds. Destruction later finds the
  // device block through this field alone.
  streamDesc->dataBuffer = OvraDataBuffer{AsAddress(image), kStreamImageSize};
  return streamDesc;
}

// Needs one allocation only: the record and its image share a single device block, so there is no
// second block to undo on failure.
tvlovraStreamDesc* CreateOvraStreamDescOnDevice() {
  const size_t size = StreamRecordSize();
  void* block = nullptr;
  const rtError_t ret = rtMalloc(&block, size, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Malloc][Mem]alloc device memory failed, size = %zu, runtime errorCode = %d", size, ret);
    return nullptr;
  }
  // Checked apart from the status, so a successful return that left the pointer null also ends as
  // a failed creation.
  if (block == nullptr) {
    TVL_LOGE_INNER("%s[Malloc][StreamDesc]new tvlovraStreamDesc failed");
    return nullptr;
  }
  auto* streamDesc = static_cast<tvlovraStreamDesc*>(block);
  ZeroStreamRecord(streamDesc);
  // The address points into the block itself, so the record must stay where it is; a bytewise copy
  // would still refer to the image of the first record.
  streamDesc->dataBuffer = OvraDataBuffer{AsAddress(&streamDesc->ovraStreamDesc), kStreamImageSize};
  return streamDesc;
}

// A null result means either an unknown mode, which is logged with the caller's site, or a failed
// allocation, which the creating function has logged.
tvlovraStreamDesc* CreateStreamDesc(uint32_t runMode, const log::CallSite& site) {
  switch (runMode) {
    case kRunModeHost:
      return CreateOvraStreamDescOnHost();
    case kRunModeDevice:
      return CreateOvraStreamDescOnDevice();
    default:
      UnknownRunMode(site, runMode);
      return nullptr;
  }
}

// Static: the processors destroy their own descriptors with it as well.
tvlovraError VideoProcessor::tvlovraDestroyStreamDesc(tvlovraStreamDesc* streamDesc) {
  TVL_LOGI("start to execute tvlovraDestroyStreamDesc");
  // Null counts as success with a warning, so clean-up code may pass a descriptor that was never
  // created.
  if (streamDesc == nullptr) {
    TVL_LOGW("streamDesc is null.");
    return TVL_OVRA_SUCCESS;
  }
  const uint32_t runMode = GetRunMode();
  switch (runMode) {
    case kRunModeDevice:
      // One release covers the record and the image, as both lie in the same block. Freeing
      // dataBuffer.data as well would hit an address inside that block.
      FreeDeviceAddr(streamDesc);
      break;
    case kRunModeHost:
      // The device block goes first, because its address is stored in the record that the next
      // line frees.
      FreeDeviceBuffer(&streamDesc->dataBuffer.data);
      osalAlignedFree(streamDesc);
      break;
    default:
      // Nothing has been freed on this path, so the descriptor still exists after the error.
      UnknownRunMode(TVL_CALL_SITE, runMode);
      return TVL_OVRA_ERROR_INTERNAL;
  }
  TVL_LOGI("successfully execute tvlovraDestroyStreamDesc");
  return TVL_OVRA_SUCCESS;
}

}  // namespace ovra
}  // namespace tvl

using tvl::ovra::RefuseNullParam;
using tvl::ovra::VideoProcessor;

tvlovraStreamDesc* tvlovraCreateStreamDesc() {
  TVL_LOGI("start to execute tvlovraCreateStreamDesc");
  return tvl::ovra::RunVideoExport<0x40034>(
      TVL_CALL_SITE, [](VideoProcessor& processor) { return processor.tvlovraCreateStreamDesc(); });
}

tvlovraError tvlovraDestroyStreamDesc(tvlovraStreamDesc* streamDesc) {
  // The processor argument is unnamed because the destroy operation is static and uses no
  // processor state.
  return tvl::ovra::RunVideoExport<0x40035>(
      TVL_CALL_SITE, [&](VideoProcessor&) { return VideoProcessor::tvlovraDestroyStreamDesc(streamDesc); });
}

tvlovraError tvlovraSetStreamDescData(tvlovraStreamDesc* streamDesc, void* dataDev) {
  TVL_LOGD("start to execute tvlovraSetStreamDescData");
  if (!tvl::ovra::DataSetterArgsValid(streamDesc, "streamDesc", dataDev, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  // Only the address is stored, not the bytes behind it, so the buffer has to outlive the
  // descriptor's use of it.
  streamDesc->ovraStreamDesc.data = tvl::ovra::AsAddress(dataDev);
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlovraSetStreamDescEos(tvlovraStreamDesc* streamDesc, uint8_t eos) {
  TVL_LOGD("start to execute tvlovraSetStreamDescEos");
  if (streamDesc == nullptr) {
    TVL_LOGE("%sstreamDesc is null.");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Any nonzero value is stored as 1, so an eos of 200 reads back as 1 and 0 stays 0.
  streamDesc->ovraStreamDesc.eos = eos != 0 ? 1 : 0;
  return TVL_OVRA_SUCCESS;
}

void* tvlovraGetStreamDescData(const tvlovraStreamDesc* streamDesc) {
  TVL_LOGD("start to execute tvlovraGetStreamDescData");
  // Null in gives null out without an error line, so this result looks the same as a descriptor
  // whose data was never set.
  if (streamDesc == nullptr) return nullptr;
  return tvl::ovra::AsPointer(streamDesc->ovraStreamDesc.data);
}

// The plain fields: a null descriptor logs without a report.
#define TVL_STREAM_DESC_FIELD(Name, field, Type)                                      \
  tvlovraError tvlovraSetStreamDesc##Name(tvlovraStreamDesc* streamDesc, Type field) { \
    TVL_LOGD("start to execute tvlovraSetStreamDesc" #Name);                           \
    if (streamDesc == nullptr) {                                                       \
      TVL_LOGE("%sstreamDesc is null.");                                               \
      return TVL_OVRA_ERROR_INVALID_PARAM;                                             \
    }                                                                                  \
    streamDesc->ovraStreamDesc.field = field;                                          \
    return TVL_OVRA_SUCCESS;                                                           \
  }                                                                                    \
  Type tvlovraGetStreamDesc##Name(const tvlovraStreamDesc* streamDesc) {               \
    TVL_LOGD("start to execute tvlovraGetStreamDesc" #Name);                           \
    if (streamDesc == nullptr) {                                                       \
      TVL_LOGE("%sstreamDesc is null.");                                               \
      return 0;                                                                        \
    }                                                                                  \
    return streamDesc->ovraStreamDesc.field;                                           \
  }

// Each use expands to a setter and a getter for one image field. Values are stored unchecked, and
// the getter's 0 for a null descriptor cannot be told from a stored 0.
TVL_STREAM_DESC_FIELD(Size, size, uint32_t)
TVL_STREAM_DESC_FIELD(Format, format, uint32_t)
TVL_STREAM_DESC_FIELD(Timestamp, timestamp, uint64_t)
TVL_STREAM_DESC_FIELD(RetCode, retCode, uint32_t)

#undef TVL_STREAM_DESC_FIELD

uint8_t tvlovraGetStreamDescEos(const tvlovraStreamDesc* streamDesc) {
  TVL_LOGD("start to execute tvlovraGetStreamDescEos");
  // The 0 returned for null equals the value of a stream that is not marked as ended.
  if (streamDesc == nullptr) {
    TVL_LOGE("%sstreamDesc is null.");
    return 0;
  }
  return streamDesc->ovraStreamDesc.eos;
}
