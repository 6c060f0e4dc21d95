// Image channel descriptors: their creation and release by run mode, and the
// exports that create, destroy and set them.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "ovra_channel_desc.h"
#include "ovra_channel_descs.h"
#include "ovra_desc_registry.h"
#include "ovra_export_frame.h"
#include "ovra_osal.h"
#include "ovra_util.h"
#include "taven/runtime.h"
#include "taven/secstr.h"
#include "tvl_ovra.h"

namespace tvl {
namespace ovra {
namespace {

constexpr uint64_t kImageSize = AllocationSize("tcore::ovra::OvraChannelDesc", 20);
constexpr uint64_t kShareSize = kChannelExtension;
constexpr uint32_t kEveryMode = OVRA_CHANNEL_MODE_VPC | OVRA_CHANNEL_MODE_JPEGD | OVRA_CHANNEL_MODE_JPEGE |
                                OVRA_CHANNEL_MODE_PNGD;
// The buffer lengths stored in a descriptor come from kImageSize, so it has to equal the
// structure's real size. A changed structure stops the build here instead of giving buffers of the
// wrong length.
static_assert(kImageSize == sizeof(tcore::ovra::OvraChannelDesc), "the image and its extension area");
static_assert(sizeof(tvlovraChannelDesc) - (offsetof(tvlovraChannelDesc, ovraDesc) +
                                            sizeof(tcore::ovra::OvraChannelDesc)) <
                  alignof(tvlovraChannelDesc),
              "the device image ends the record (only padding follows)");

// Channel ids of the process, from 1; a failed creation takes none.
std::atomic<uint64_t> g_nextChannelIndex{1};

uint32_t RecordSize() {
  return static_cast<uint32_t>(AllocationSize("tvlovraChannelDesc", sizeof(tvlovraChannelDesc)));
}

// Constructs the record in `block` with its extension area zeroed; null
// (the record destroyed again) when the zeroing fails, after the line under
// `site`, the creating step's.
tvlovraChannelDesc* ConstructRecord(void* block, const log::CallSite& site) {
  // Placement new builds the record in memory that the caller owns. When this function fails it
  // ends the object's lifetime but leaves the block allocated, so the caller must still free it,
  // and must not run the destructor a second time.
  auto* desc = new (block) tvlovraChannelDesc();
  tcore::ovra::OvraChannelDesc& image = desc->ovraDesc;
  const errno_t ret = memset_s(image.extendInfo, sizeof(image.extendInfo), 0, sizeof(image.extendInfo));
  if (ret != EOK) {
    TVL_LOGE_INNER_AT(site, "%s[Set][Mem]set ovraDesc extendInfo to 0 failed, dstLen = %u, srclen = %u, result = %d.",
                      image.extendInfoLen, image.extendInfoLen, ret);
    desc->~tvlovraChannelDesc();
    return nullptr;
  }
  return desc;
}

// Builds the descriptor from two allocations: the record in page-aligned host memory, and one
// device block that holds both the image and the share area. A failure at any step releases what
// the earlier steps acquired and returns null, so the caller never gets a half-built record.
tvlovraChannelDesc* CreateChannelDescOnHost() {
  const uint32_t size = RecordSize();
  if (size == 0) {
    TVL_LOGE("%s[Check][%s]param must be positive.", "tvlOvraChannelDescSize");
    return nullptr;
  }
  void* record = osalAlignedAlloc(size, static_cast<size_t>(osalGetPageSize()));
  if (record == nullptr) {
    TVL_LOGE_INNER("%s[Malloc][Mem]malloc memory failed. size is %u.", size);
    return nullptr;
  }
  tvlovraChannelDesc* desc = ConstructRecord(record, TVL_CALL_SITE);
  if (desc == nullptr) {
    // ConstructRecord has already destroyed the object, so only the raw memory is left to release.
    osalAlignedFree(record);
    return nullptr;
  }
  void* block = nullptr;
  // Image and share area are requested together, so one release is enough for both later.
  const size_t blockSize = static_cast<size_t>(kImageSize + kShareSize);
  const rtError_t ret = rtMalloc(&block, blockSize, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Malloc][Mem]alloc device memory failed, size = %zu, runtime errorCode = %d", blockSize, ret);
    // The record came from placement new, so its destructor has to be called by hand, and before
    // the memory below it is freed.
    desc->~tvlovraChannelDesc();
    osalAlignedFree(record);
    return nullptr;
  }
  // The block is split without a gap: the image takes the first kImageSize bytes and the share
  // area starts right behind it. With the block at address B, the share area covers B + kImageSize
  // up to B + kImageSize + kShareSize. The share address is therefore not the start of an
  // allocation and must not be freed on its own.
  desc->dataBuffer = OvraDataBuffer{AsAddress(block), kImageSize};
  desc->shareBuffer = OvraDataBuffer{AsAddress(block) + kImageSize, kShareSize};
  return desc;
}

// Builds the descriptor in device memory. The record itself is the first allocation and the share
// area a second one, unlike the host variant, where image and share area lie in one block beside
// the record.
tvlovraChannelDesc* CreateChannelDescOnDevice() {
  const uint32_t size = RecordSize();
  void* block = nullptr;
  rtError_t ret = rtMalloc(&block, size, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_INNER("%s[Alloc][Mem]alloc device memory failed, size = %u, runtime errorCode = %d", size, ret);
    return nullptr;
  }
  // A successful return code alone is not enough, since the record is constructed in this block
  // right afterwards; a null block is refused separately.
  if (block == nullptr) {
    TVL_LOGE_INNER("%s[Create][ChannelDesc]create tvlovraChannelDesc with function new failed");
    return nullptr;
  }
  tvlovraChannelDesc* desc = ConstructRecord(block, TVL_CALL_SITE);
  if (desc == nullptr) {
    FreeDeviceAddr(block);
    return nullptr;
  }
  // The image is a member of the record, so the data buffer points into the record's own block. It
  // is released with the record and needs no free of its own.
  desc->dataBuffer = OvraDataBuffer{AsAddress(&desc->ovraDesc), kImageSize};
  void* share = nullptr;
  ret = rtMalloc(&share, kShareSize, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Malloc][Mem]alloc device memory failed, size = %u, runtime errorCode = %d",
                  static_cast<uint32_t>(kShareSize), ret);
    // The share area was not obtained, so only the record has to be undone: first its destructor,
    // then its block.
    desc->~tvlovraChannelDesc();
    FreeDeviceAddr(block);
    return nullptr;
  }
  desc->shareBuffer = OvraDataBuffer{AsAddress(share), kShareSize};
  return desc;
}

}  // namespace

// Picks the memory layout by run mode, then fills in what both layouts have in common. The same
// run mode has to be given to DestroyChannelDesc, because the two layouts are released
// differently.
tvlovraChannelDesc* CreateChannelDesc(uint32_t runMode, const log::CallSite& site) {
  TVL_LOGI_AT(site, "start to execute tvlovraCreateChannelDesc");
  tvlovraChannelDesc* desc = nullptr;
  switch (runMode) {
    case kRunModeHost:
      desc = CreateChannelDescOnHost();
      break;
    case kRunModeDevice:
      desc = CreateChannelDescOnDevice();
      break;
    default:
      TVL_LOGE_INNER_AT(site, "%s[Unknown][Mode]unknown tvl run mode %d.", runMode);
      // An unknown mode returns here, so it logs its own line and not the general creation failure
      // below.
      return nullptr;
  }
  if (desc == nullptr) {
    TVL_LOGE_INNER_AT(site, "%s[Check][ChannelDesc]create channel desc failed. Please check.");
    return nullptr;
  }
  // fetch_add returns the value before the increment, so the first descriptor gets 1 and the next
  // 2. Concurrent creations get different ids without a lock. The id is taken only after the
  // record exists.
  desc->channelIndex = g_nextChannelIndex.fetch_add(1);
  desc->ovraDesc.channelMode = kEveryMode;
  TVL_LOGI_AT(site, "create OvraChannelDesc : channeldesc addr = %p, cmd addr = %p, share addr = %p,support type = %d",
              AsPointer(desc->dataBuffer.data), AsPointer(desc->cmdListBuffer.data), AsPointer(desc->shareBuffer.data),
              desc->ovraDesc.channelMode);
  return desc;
}

// Releases a descriptor in a fixed order: refuse while channels remain, drop the stored
// parameters, free the attached buffers, run the destructor, free the record. Null counts as
// already destroyed and succeeds.
tvlovraError DestroyChannelDesc(uint32_t runMode, tvlovraChannelDesc* channelDesc, const log::CallSite& site) {
  if (channelDesc == nullptr) return TVL_OVRA_SUCCESS;
  bool mediaChannels = false;
  {
    // The lock covers just the look at the list. Its scope ends before the destructor further
    // down, which destroys the mutex itself.
    std::lock_guard<std::mutex> lock(channelDesc->mediaChannelMutex);
    mediaChannels = !channelDesc->mediaChannels.empty();
  }
  // The media channels of engine 300 belong to the media library: their ids
  // live only here, so the descriptor stays until they are destroyed.
  if (channelDesc->channelCreated || mediaChannels) {
    // Nothing has been released at this point, so the caller can destroy the channels and then
    // call again with the same descriptor.
    TVL_LOGE_AT(site, "%sOvra channel should be destroyed first before running tvlovraDestroyChannelDesc");
    return TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS;
  }
  {
    // The inner scope unlocks the mutex before the record that contains it is destroyed.
    std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
    channelDesc->params.clear();
  }
  TVL_LOGI_AT(site, "destroy OvraChannelDesc info: channelIndex = %lu, dataLen = %lu, cmdListLen = %lu.",
              static_cast<unsigned long>(channelDesc->channelIndex),
              static_cast<unsigned long>(channelDesc->dataBuffer.length),
              static_cast<unsigned long>(channelDesc->cmdListBuffer.length));
  switch (runMode) {
    case kRunModeHost:
      // The data buffer address is the start of the shared device block, so this release takes the
      // share area with it. The share buffer is deliberately not freed separately in this mode.
      FreeDeviceBuffer(&channelDesc->dataBuffer.data);
      FreeOvraDeviceBuffer(&channelDesc->cmdListBuffer.data);
      FreeOvraDeviceBuffer(&channelDesc->cmdListWriteBuffer.data);
      // The buffer addresses are members of the record, so the buffers are freed first. The
      // destructor follows, and the memory goes last, through the counterpart of the aligned
      // allocation.
      channelDesc->~tvlovraChannelDesc();
      osalAlignedFree(channelDesc);
      break;
    case kRunModeDevice: {
      FreeOvraDeviceBuffer(&channelDesc->cmdListBuffer.data);
      FreeOvraDeviceBuffer(&channelDesc->cmdListWriteBuffer.data);
      // In this mode the share area is an allocation of its own and has to be freed here. The data
      // buffer is not, because it lies inside the record and goes with the record's block.
      FreeDeviceAddr(AsPointer(channelDesc->shareBuffer.data));
      channelDesc->~tvlovraChannelDesc();
      FreeDeviceAddr(channelDesc);
      break;
    }
    default:
      TVL_LOGE_INNER_AT(site, "%s[Unknown][Mode]unkown tvl run mode %d.", runMode);
      return TVL_OVRA_ERROR_INTERNAL;
  }
  TVL_LOGD_AT(site, "destroy channelDesc successful");
  return TVL_OVRA_SUCCESS;
}

// Copies the mode number out of the caller's buffer and passes it to the exported setter. A failed
// copy returns its error and leaves the descriptor unchanged.
tvlovraError SetOvraChannelDescMode(tvlovraChannelDesc* channelDesc, size_t length, const void* value) {
  uint32_t mode = 0;
  const tvlovraError ret = CopyChannelDescParam(value, length, &mode, sizeof(mode));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Call][Memcpy]memcpy value failed, ret = %d.", ret);
    return ret;
  }
  return tvlovraSetChannelDescMode(channelDesc, mode);
}

tvlovraError GetOvraChannelDescChannelId(const tvlovraChannelDesc* channelDesc, size_t length, size_t* retSize,
                                         void* value) {
  // A null descriptor yields id 0 here, and that 0 is copied out as an ordinary value.
  const uint64_t channelId = tvlovraGetChannelDescChannelId(channelDesc);
  // In this direction the caller's length describes the destination, while the source size is
  // fixed at eight bytes.
  const tvlovraError ret = CopyChannelDescParam(&channelId, sizeof(channelId), value, length);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Call][Memcpy]memcpy value failed, ret = %d.", ret);
    return ret;
  }
  // The size is written only after a successful copy, and a caller that does not need it may pass
  // null.
  if (retSize != nullptr) *retSize = sizeof(channelId);
  return TVL_OVRA_SUCCESS;
}

}  // namespace ovra
}  // namespace tvl

using tvl::ovra::ImageProcessor;

// Takes no arguments: the processor obtained by the wrapper supplies the rest. The result is a
// record that has to be given back through tvlovraDestroyChannelDesc.
tvlovraChannelDesc* tvlovraCreateChannelDesc() {
  return tvl::ovra::RunImageExport<0x40030>(
      TVL_CALL_SITE, [](ImageProcessor& processor) { return processor.tvlovraCreateChannelDesc(); });
}

tvlovraError tvlovraDestroyChannelDesc(tvlovraChannelDesc* channelDesc) {
  return tvl::ovra::RunImageExport<0x40031>(
      TVL_CALL_SITE, [&](ImageProcessor& processor) { return processor.tvlovraDestroyChannelDesc(channelDesc); });
}

tvlovraError tvlovraSetChannelDescMode(tvlovraChannelDesc* channelDesc, uint32_t mode) {
  return tvl::ovra::WithProcessor<ImageProcessor>(
      tvl::ovra::MissingProcessor::kImageSilent, TVL_CALL_SITE, tvlovraError{TVL_OVRA_ERROR_INTERNAL},
      [&](ImageProcessor& processor) { return processor.tvlovraSetChannelDescMode(channelDesc, mode); });
}

uint64_t tvlovraGetChannelDescChannelId(const tvlovraChannelDesc* channelDesc) {
  TVL_LOGD("start to execute tvlovraGetChannelDescChannelId");
  // Ids start at 1, so 0 for a null descriptor cannot be mistaken for the id of a created one.
  return channelDesc == nullptr ? 0 : channelDesc->channelIndex;
}
