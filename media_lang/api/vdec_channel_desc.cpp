// Video-decode channel descriptors and frame configurations: their creation
// and release by run mode, and the exports that create, destroy, fill and
// read them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "VideoProcessor.h"
#include "ovra_channel_descs.h"
#include "ovra_desc_registry.h"
#include "ovra_export_frame.h"
#include "ovra_osal.h"
#include "ovra_util.h"
#include "ovra_vdec_channel_desc.h"
#include "taven/runtime.h"
#include "taven/secstr.h"
#include "tvl_ovra.h"
#include "video_channel_desc_place.h"
#include "zeroed_record.h"

namespace tvl {
namespace ovra {
namespace {

// Creates, releases and gives access to decode channel descriptors. VdecPlacement supplies the
// sizes, construction, buffer layout and log lines that the shared placement templates need, and
// the run mode selects the host or device variant. Destruction takes the same run mode and refuses
// a descriptor whose channel still exists. Some accessors go through a VideoProcessor and fail
// without one, while others touch the record directly and need only a descriptor that is not null.
static_assert(AllocationSize("tcore::ovra::OvraVdecDesc", 40) == kVdecImageLength &&
                  sizeof(tcore::ovra::OvraVdecDesc) == kVdecImageLength,
              "the decode image and its extension area");
// Compares the bytes left after vdecDesc with the record's alignment. With an alignment of 8, a
// tail of 7 bytes passes and one of 8 stops the build, so a new field belongs before vdecDesc.
static_assert(sizeof(tvlvdecChannelDesc) - (offsetof(tvlvdecChannelDesc, vdecDesc) +
                                            sizeof(tcore::ovra::OvraVdecDesc)) <
                  alignof(tvlvdecChannelDesc),
              "the device image ends the record (only padding follows)");

// The decode kind of video channel descriptor placement.
struct VdecPlacement {
  using Desc = tvlvdecChannelDesc;
  // In host mode the image and the share area come out of one device block, so its size is the sum
  // of both lengths.
  static constexpr uint64_t kHostDeviceBytes = kVdecImageLength + kVdecShareLength;

  static size_t RecordSize() {
    return static_cast<size_t>(AllocationSize("tvlvdecChannelDesc", sizeof(tvlvdecChannelDesc)));
  }
  // Every field zero or empty, needNotify and isFirstFrame set, the
  // extension area zeroed.
  static tvlvdecChannelDesc* Construct(void* block, const log::CallSite& site) {
    // The parentheses value-initialise the record. The block belongs to the caller, and this
    // function only builds an object in it.
    auto* desc = new (block) tvlvdecChannelDesc();
    tcore::ovra::OvraVdecDesc& image = desc->vdecDesc;
    const errno_t ret = memset_s(image.extendInfo, sizeof(image.extendInfo), 0, sizeof(image.extendInfo));
    if (ret != EOK) {
      TVL_LOGE_INNER_AT(site, "%s[Set][Mem]set vdecDesc extendInfo to 0 failed, dstLen = %u, srclen = %u, result = %d.",
                        image.extendInfoLen, image.extendInfoLen, ret);
      // An object made by placement new has to be destroyed by hand. Only the object ends here;
      // the memory is not freed, so that remains with the caller, who learns of the failure from
      // the null result.
      desc->~tvlvdecChannelDesc();
      return nullptr;
    }
    return desc;
  }
  // Splits the block in two. For a block at B, the image takes B up to B + kVdecImageLength and
  // the share area starts exactly there, ending at B + kHostDeviceBytes. The share area is not a
  // separate allocation and must not be freed by its own address.
  static void PlaceOnHost(tvlvdecChannelDesc* desc, uint64_t block) {
    desc->dataBuffer = OvraDataBuffer{block, kVdecImageLength};
    desc->shareBuffer = OvraDataBuffer{block + kVdecImageLength, kVdecShareLength};
  }
  // The device reads the image and writes the frame result in place.
  static void PlaceOnDevice(tvlvdecChannelDesc* desc) {
    // Both buffers refer to members of this same record, so the record must not be moved or copied
    // to another address once they are set.
    desc->dataBuffer = OvraDataBuffer{AsAddress(&desc->vdecDesc), kVdecImageLength};
    desc->shareBuffer = OvraDataBuffer{AsAddress(&desc->frameResult), kVdecShareLength};
  }
  // This hook and the two after it only log. They free nothing and return nothing, so undoing a
  // failed step is not their job.
  static void HostRecordFailed(size_t size, const log::CallSite& site) {
    TVL_LOGE_INNER_AT(site, "%s[Malloc][Mem]malloc memory failed. size is %zu.", size);
  }
  static void ImageFailed(rtError_t ret, const log::CallSite& site) {
    TVL_LOGE_INNER_AT(
        site, "%s[Malloc][Mem]malloc device memory for tvl vdec channel desc failed, runtime errorCode = %d", ret);
  }
  static void NewFailed(const log::CallSite& site) {
    TVL_LOGE_INNER_AT(site, "%s[Create][ChannelDesc]create tvlvdecChannelDesc with function new failed");
  }
};

}  // namespace

// Binds the shared template to the decode kind. The result is a plain function that
// CreateVdecChannelDesc can pass on by name.
tvlvdecChannelDesc* CreateVdecChannelDescOnHost() { return PlaceVideoChannelDescOnHost<VdecPlacement>(TVL_CALL_SITE); }
tvlvdecChannelDesc* CreateVdecChannelDescOnDevice() {
  return PlaceVideoChannelDescOnDevice<VdecPlacement>(TVL_CALL_SITE);
}

// The flag separates two kinds of null result: an unknown run mode, which is logged here with the
// caller's site, and a creation that failed under a known mode, for which this function adds no
// line.
tvlvdecChannelDesc* CreateVdecChannelDesc(uint32_t runMode, const log::CallSite& site) {
  bool known = true;
  tvlvdecChannelDesc* desc =
      PlaceVideoChannelDesc(runMode, CreateVdecChannelDescOnHost, CreateVdecChannelDescOnDevice, &known);
  if (!known) TVL_LOGE_INNER_AT(site, "%s[Unknown][Mode]unkown tvl run mode %d.", runMode);
  return desc;
}

// Runs its checks before it changes anything, then empties the parameters and releases the record
// under the given run mode. The mode must be the one used at creation, since it decides how the
// memory is released.
tvlovraError DestroyVdecChannelDesc(uint32_t runMode, tvlvdecChannelDesc* channelDesc, const log::CallSite& site) {
  // Null is a silent success, so destroying an absent descriptor is harmless.
  if (channelDesc == nullptr) return TVL_OVRA_SUCCESS;
  // A refused descriptor is left untouched, so the caller can destroy the channel and then call
  // again with the same pointer.
  if (channelDesc->channelCreated) {
    TVL_LOGE_AT(site, "%sVdec channel should be destroyed first before running tvlvdecDestroyChannelDesc");
    return TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS;
  }
  {
    // The inner braces matter: the lock must be let go before the release below, because the mutex
    // is a member of the record and destroying a locked mutex is undefined behaviour.
    std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
    channelDesc->params.clear();
  }
  // The destructor releases the callback infos still queued or mapped and
  // the condition variable.
  if (!ReleaseVideoChannelDesc(runMode, channelDesc)) {
    TVL_LOGE_INNER_AT(site, "%s[Check][RunMode]vdec destroy channel desc, unkown tvl run mode %d.", runMode);
    // The parameters are already cleared at this point, so after this error the descriptor is no
    // longer in its earlier state.
    return TVL_OVRA_ERROR_INTERNAL;
  }
  return TVL_OVRA_SUCCESS;
}

// The shared template does the work; this function only names the type and supplies the start line
// for the log.
tvlvdecFrameConfig* CreateVdecFrameConfig(const log::CallSite& site) {
  return CreateZeroedRecord<tvlvdecFrameConfig>(site, "tvlvdecFrameConfig",
                                                "start to execute tvlvdecCreateFrameConfig");
}

}  // namespace ovra
}  // namespace tvl

using tvl::ovra::MissingProcessor;
using tvl::ovra::VideoProcessor;

// Goes to the processor, not straight to CreateVdecChannelDesc, so the processor method decides
// how the descriptor is made.
tvlvdecChannelDesc* tvlvdecCreateChannelDesc() {
  return tvl::ovra::RunVideoExport<0x40032>(
      TVL_CALL_SITE, [](VideoProcessor& processor) { return processor.tvlvdecCreateChannelDesc(); });
}

tvlovraError tvlvdecDestroyChannelDesc(tvlvdecChannelDesc* channelDesc) {
  return tvl::ovra::RunVideoExport<0x40033>(
      TVL_CALL_SITE, [&](VideoProcessor& processor) { return processor.tvlvdecDestroyChannelDesc(channelDesc); });
}

tvlvdecFrameConfig* tvlvdecCreateFrameConfig() {
  return tvl::ovra::RunVideoExport<0x40036>(
      TVL_CALL_SITE, [](VideoProcessor& processor) { return processor.tvlvdecCreateFrameConfig(); });
}

tvlovraError tvlvdecDestroyFrameConfig(tvlvdecFrameConfig* frameConfig) {
  return tvl::ovra::RunVideoExport<0x40037>(
      TVL_CALL_SITE, [&](VideoProcessor& processor) { return processor.tvlvdecDestroyFrameConfig(frameConfig); });
}

// The accessors that reach a processor operation: a missing processor answers
// `failed` after the missing-processor line in the `missing` form.
#define TVL_VDEC_PROCESSOR_SETTER(Name, Type)                                                                  \
  tvlovraError tvlvdecSetChannelDesc##Name(tvlvdecChannelDesc* channelDesc, Type value) {                      \
    return tvl::ovra::WithProcessor<VideoProcessor>(                                                           \
        MissingProcessor::kVideoChecked, TVL_CALL_SITE, TVL_OVRA_ERROR_INTERNAL,                                \
        [&](VideoProcessor& processor) { return processor.tvlvdecSetChannelDesc##Name(channelDesc, value); }); \
  }

// Each use defines one setter that hands the value on without checking it here. If there is no
// processor, the descriptor is not touched and the caller gets TVL_OVRA_ERROR_INTERNAL.
TVL_VDEC_PROCESSOR_SETTER(ChannelId, uint32_t)
TVL_VDEC_PROCESSOR_SETTER(OutPicFormat, tvlovraPixelFormat)
TVL_VDEC_PROCESSOR_SETTER(OutPicWidth, uint32_t)
TVL_VDEC_PROCESSOR_SETTER(OutPicHeight, uint32_t)
TVL_VDEC_PROCESSOR_SETTER(RefFrameNum, uint32_t)
TVL_VDEC_PROCESSOR_SETTER(BitDepth, uint32_t)

#undef TVL_VDEC_PROCESSOR_SETTER

uint32_t tvlvdecGetChannelDescRefFrameNum(const tvlvdecChannelDesc* channelDesc) {
  // A missing processor yields 0, so a caller cannot tell that case from a stored 0. The bit-depth
  // getter below does the same but selects another form of the missing-processor line.
  return tvl::ovra::WithProcessor<VideoProcessor>(
      MissingProcessor::kVideoCheckedInner, TVL_CALL_SITE, 0u,
      [&](VideoProcessor& processor) { return processor.tvlvdecGetChannelDescRefFrameNum(channelDesc); });
}

uint32_t tvlvdecGetChannelDescBitDepth(const tvlvdecChannelDesc* channelDesc) {
  return tvl::ovra::WithProcessor<VideoProcessor>(
      MissingProcessor::kVideoChecked, TVL_CALL_SITE, 0u,
      [&](VideoProcessor& processor) { return processor.tvlvdecGetChannelDescBitDepth(channelDesc); });
}

// Writes the record directly, so unlike the processor setters above it works without a
// VideoProcessor.
tvlovraError tvlvdecSetChannelDescThreadId(tvlvdecChannelDesc* channelDesc, uint64_t threadId) {
  TVL_LOGD("start to execute tvlvdecSetChannelDescThreadId");
  if (channelDesc == nullptr) {
    TVL_LOGE("%schannelDesc is null.");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->threadId = threadId;
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlvdecSetChannelDescCallback(tvlvdecChannelDesc* channelDesc, tvlvdecCallback callback) {
  TVL_LOGD("start to execute tvlvdecSetChannelDescCallback");
  if (channelDesc == nullptr) {
    TVL_LOGE("%schannelDesc is null.");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // A null callback is refused before the assignment, so this setter can replace an earlier
  // callback but cannot clear it.
  if (callback == nullptr) {
    TVL_LOGE("%stvlvdecCallback is null.");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->callback = callback;
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlvdecSetChannelDescEnType(tvlvdecChannelDesc* channelDesc, uint32_t enType) {
  TVL_LOGD("start to execute tvlvdecSetChannelDescEnType");
  if (channelDesc == nullptr) {
    tvl::ovra::RefuseNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  constexpr uint32_t kEnTypeLimit = 0x80000000u;
  // Refuses the values that would be negative as a signed 32-bit number: 0x7fffffff is accepted
  // and 0x80000000 is not. This is why the reported reason speaks of values less than 0.
  if (enType >= kEnTypeLimit) {
    TVL_LOGE("%sunsupported enType, enType = %u", enType);
    char reason[32];
    // The finished text, "cannot less than 0", takes 18 characters and a terminator, which fits
    // the 32-byte buffer.
    std::snprintf(reason, sizeof(reason), "cannot less than %d", 0);
    tvl::ovra::log::ReportUnsupported("enType", reason);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->vdecDesc.enType = enType;
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlvdecSetChannelDescOutMode(tvlvdecChannelDesc* channelDesc, uint32_t outMode) {
  TVL_LOGD("start to execute tvlvdecSetChannelDescOutMode");
  if (channelDesc == nullptr) {
    TVL_LOGE("%schannelDesc is null.");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The limit is exclusive, so 0 and 1 are accepted and 2 is the first value refused.
  constexpr uint32_t kOutModeLimit = 2;
  if (outMode >= kOutModeLimit) {
    TVL_LOGE("%sunsupported outMode, outMode = %u", outMode);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->vdecDesc.outMode = outMode;
  return TVL_OVRA_SUCCESS;
}

uint32_t tvlvdecGetChannelDescOutMode(const tvlvdecChannelDesc* channelDesc) {
  TVL_LOGD("start to execute tvlvdecGetChannelDescOutMode");
  if (channelDesc == nullptr) {
    TVL_LOGE_INNER("%s[Check][Channeldesc]channelDesc is null.");
    // Zero is also an accepted output mode, so only the log line tells a null descriptor from a
    // channel set to mode 0.
    return 0;
  }
  return channelDesc->vdecDesc.outMode;
}

// The getters that read a field directly: a null descriptor answers 0 after
// its line.
#define TVL_VDEC_DIRECT_GETTER(Name, Type, expression)                    \
  Type tvlvdecGetChannelDesc##Name(const tvlvdecChannelDesc* channelDesc) { \
    TVL_LOGD("start to execute tvlvdecGetChannelDesc" #Name);              \
    if (channelDesc == nullptr) {                                           \
      TVL_LOGE("%schannelDesc is null");                                    \
      return Type{};                                                        \
    }                                                                       \
    return expression;                                                      \
  }

// Type{} gives each getter a zero of its own type: 0 for the numbers, a null pointer for the
// callback and the format whose value is 0 for the pixel format. The image keeps the format as a
// plain field, hence the cast back to the enumeration.
TVL_VDEC_DIRECT_GETTER(ChannelId, uint32_t, channelDesc->vdecDesc.channelId)
TVL_VDEC_DIRECT_GETTER(ThreadId, uint64_t, channelDesc->threadId)
TVL_VDEC_DIRECT_GETTER(Callback, tvlvdecCallback, channelDesc->callback)
TVL_VDEC_DIRECT_GETTER(EnType, uint32_t, channelDesc->vdecDesc.enType)
TVL_VDEC_DIRECT_GETTER(OutPicFormat, tvlovraPixelFormat,
                       static_cast<tvlovraPixelFormat>(channelDesc->vdecDesc.outPicFormat))
TVL_VDEC_DIRECT_GETTER(OutPicWidth, uint32_t, channelDesc->vdecDesc.outPicWidth)
TVL_VDEC_DIRECT_GETTER(OutPicHeight, uint32_t, channelDesc->vdecDesc.outPicHeight)

#undef TVL_VDEC_DIRECT_GETTER
