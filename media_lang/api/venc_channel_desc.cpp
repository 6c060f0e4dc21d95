// Video-encode channel descriptors and frame configurations: their creation
// and release by run mode, and the exports that create, destroy, fill and
// read them.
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
#include "ovra_venc_channel_desc.h"
#include "taven/runtime.h"
#include "taven/secstr.h"
#include "tvl_ovra.h"
#include "video_channel_desc_place.h"
#include "zeroed_record.h"

namespace tvl {
namespace ovra {
namespace {

// Creates, releases and gives access to encode channel descriptors, with VencPlacement telling the
// shared placement templates how this kind is sized, built and laid out. When v100 is set, a
// descriptor also owns a device buffer, allocated before the record and freed before it. Creation
// and destruction must therefore agree on both the run mode and v100. Accessors either go through
// a VideoProcessor or touch the record directly, and for the picture format the setter does the
// former and the getter the latter.
static_assert(AllocationSize("tcore::ovra::OvraVencDesc", 48) == kVencImageLength &&
                  sizeof(tcore::ovra::OvraVencDesc) == kVencImageLength,
              "the encode image and its extension area");
// Keeps vencDesc at the end of the record: whatever follows must be smaller than the record's
// alignment. A field added behind it that makes the tail reach that size stops the build.
static_assert(sizeof(tvlvencChannelDesc) - (offsetof(tvlvencChannelDesc, vencDesc) +
                                            sizeof(tcore::ovra::OvraVencDesc)) <
                  alignof(tvlvencChannelDesc),
              "the device image ends the record (only padding follows)");

// The encode kind of video channel descriptor placement.
struct VencPlacement {
  using Desc = tvlvencChannelDesc;
  // Host mode needs device memory for the image alone, as the encode kind has no share area,
  // unlike the decode kind.
  static constexpr uint64_t kHostDeviceBytes = kVencImageLength;

  static size_t RecordSize() {
    return static_cast<size_t>(AllocationSize("tvlvencChannelDesc", sizeof(tvlvencChannelDesc)));
  }
  // The record with its extension area zeroed.
  static tvlvencChannelDesc* Construct(void* block, const log::CallSite& site) {
    // Construction happens in memory supplied by the caller, and the parentheses value-initialise
    // the record.
    auto* desc = new (block) tvlvencChannelDesc();
    tcore::ovra::OvraVencDesc& image = desc->vencDesc;
    const errno_t ret = memset_s(image.extendInfo, sizeof(image.extendInfo), 0, sizeof(image.extendInfo));
    if (ret != EOK) {
      TVL_LOGE_INNER_AT(site, "%s[Set][Mem]set vencDesc extendInfo to 0 failed, dstLen = %u, srclen = %u, result = %d.",
                        static_cast<uint32_t>(sizeof(image.extendInfo)),
                        static_cast<uint32_t>(sizeof(image.extendInfo)), ret);
      // Undoes the placement new without freeing the block, which is still the caller's to release
      // after the null result.
      desc->~tvlvencChannelDesc();
      return nullptr;
    }
    return desc;
  }
  static void PlaceOnHost(tvlvencChannelDesc* desc, uint64_t block) {
    // The whole device block is the image, so its address is used without an offset.
    desc->dataBuffer = OvraDataBuffer{block, kVencImageLength};
  }
  static void PlaceOnDevice(tvlvencChannelDesc* desc) {
    // The buffer points to the image inside this record, so the address holds only while the
    // record stays in place.
    desc->dataBuffer = OvraDataBuffer{AsAddress(&desc->vencDesc), kVencImageLength};
  }
  static void HostRecordFailed(size_t size, const log::CallSite& site) {
    TVL_LOGE_INNER_AT(site, "%s[Malloc][ChannelDesc]malloc memory failed. size is %zu.", size);
  }
  static void ImageFailed(rtError_t ret, const log::CallSite& site) {
    TVL_LOGE_INNER_AT(site, "%smalloc device memory for tvl venc channel desc failed, runtime errorCode = %d", ret);
  }
  static void NewFailed(const log::CallSite& site) {
    TVL_LOGE_INNER_AT(site, "%s[Create][ChannelDesc]create tvlvencChannelDesc with function new failed");
  }
};

}  // namespace

// Gives the encode variant of the template a plain function name that CreateVencChannelDesc can
// pass to the run-mode choice.
tvlvencChannelDesc* CreateVencChannelDescOnHost() { return PlaceVideoChannelDescOnHost<VencPlacement>(TVL_CALL_SITE); }
tvlvencChannelDesc* CreateVencChannelDescOnDevice() {
  return PlaceVideoChannelDescOnDevice<VencPlacement>(TVL_CALL_SITE);
}

// With v100 set, the device buffer is allocated first and attached to the descriptor once that
// exists. Without it, the buffer fields are left as construction made them. In both cases the run
// mode chooses where the record is placed.
tvlvencChannelDesc* CreateVencChannelDesc(uint32_t runMode, bool v100, const log::CallSite& site) {
  void* buffer = nullptr;
  if (v100) {
    const rtError_t ret = rtMalloc(&buffer, kVencDefaultBufSize, kDescMemoryType, kDescModuleId);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL_AT(site, "%s[Malloc][Mem]alloc device memory failed, size=%zu, runtime errorCode = %d",
                       static_cast<size_t>(kVencDefaultBufSize), ret);
      // Nothing else has been allocated yet, so a plain return is enough.
      return nullptr;
    }
  }
  // Starts as true and is handed over by address, so that an unknown run mode can be told from a
  // creation that failed under a known one.
  bool known = true;
  tvlvencChannelDesc* desc =
      PlaceVideoChannelDesc(runMode, CreateVencChannelDescOnHost, CreateVencChannelDescOnDevice, &known);
  // Both branches report the same condition; only the wording depends on v100.
  if (!known && v100) {
    TVL_LOGE_INNER_AT(site, "%s[Check][RunMode]unkown tvl run mode %d.", runMode);
  } else if (!known) {
    TVL_LOGE_INNER_AT(site, "%s[Check][RunMode]tvlvencCreateChannelDesc failed, unkown tvl run mode %d.", runMode);
  }
  if (v100) {
    if (desc == nullptr) {
      // Without a descriptor nobody would hold the buffer's address, so it has to be released
      // here. This covers an unknown run mode as well as a failed creation.
      FreeDeviceAddr(buffer);
      return nullptr;
    }
    desc->bufAddr = AsAddress(buffer);
    // Address and size are each kept twice, in the record and in the image. Destruction frees by
    // the record's copy, so a change to one copy has to be made to the other too.
    desc->vencDesc.bufAddr = desc->bufAddr;
    desc->bufSize = kVencDefaultBufSize;
    desc->vencDesc.bufSize = kVencDefaultBufSize;
  }
  TVL_LOGI_AT(site, "tvlvencCreateChannelDesc success.");
  return desc;
}

// Refuses a descriptor in use, then empties the parameters, frees the v100 buffer and last
// releases the record. The order matters because the buffer's address and the mutex are both
// stored in the record.
tvlovraError DestroyVencChannelDesc(uint32_t runMode, tvlvencChannelDesc* channelDesc, bool v100,
                                    const log::CallSite& site) {
  // Null succeeds without a log line, so callers need no check of their own.
  if (channelDesc == nullptr) return TVL_OVRA_SUCCESS;
  // Tested before anything is released, so a refused descriptor stays usable and can be destroyed
  // once its channel is gone.
  if (channelDesc->channelCreated) {
    TVL_LOGE_AT(site, "%sVenc channel should be destroyed first before running tvlvencDestroyChannelDesc");
    return TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS;
  }
  {
    // The lock ends with this block. It must not last until the release below, which would destroy
    // the mutex while it is held.
    std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
    channelDesc->params.clear();
  }
  // An address of 0 means that there is no buffer to free, for instance after an earlier call that
  // has already freed it.
  if (v100 && channelDesc->bufAddr != 0) {
    // A failed free is only logged. The function carries on, so the record is still released and
    // the result does not show this failure.
    const rtError_t ret = rtFree(AsPointer(channelDesc->bufAddr));
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL_AT(site, "%s[Check][RunMode]free device mem failed, runtime errorCode = %d", ret);
    }
    // Cleared even if the free failed. Should the release below fail on an unknown mode, the
    // record survives, and a second destroy call then skips the buffer instead of freeing it
    // twice.
    channelDesc->bufAddr = 0;
  }
  if (!ReleaseVideoChannelDesc(runMode, channelDesc)) {
    if (v100) {
      TVL_LOGE_INNER_AT(site, "%s[Destroy][ChannelDesc]venc destroy channel desc failed, unkown tvl run mode %d.",
                        runMode);
    } else {
      TVL_LOGE_INNER_AT(site, "%s[Check][ChannelDesc]tvlvencDestroyChannelDesc failed, unkown tvl run mode %d.",
                        runMode);
    }
    // The record has not been released here, but its parameters are gone and, with v100 set, so is
    // its buffer.
    return TVL_OVRA_ERROR_INTERNAL;
  }
  return TVL_OVRA_SUCCESS;
}

// Names the type and the start line for the shared template, as the decode counterpart does.
tvlvencFrameConfig* CreateVencFrameConfig(const log::CallSite& site) {
  return CreateZeroedRecord<tvlvencFrameConfig>(site, "tvlvencFrameConfig",
                                                "start to execute tvlvencCreateFrameConfig");
}

}  // namespace ovra
}  // namespace tvl

using tvl::ovra::MissingProcessor;
using tvl::ovra::VideoProcessor;

// The v100 choice is not visible to users of this export: it takes no arguments, and the processor
// method settles how the descriptor is made.
tvlvencChannelDesc* tvlvencCreateChannelDesc() {
  return tvl::ovra::RunVideoExport<0x40038>(
      TVL_CALL_SITE, [](VideoProcessor& processor) { return processor.tvlvencCreateChannelDesc(); });
}

tvlovraError tvlvencDestroyChannelDesc(tvlvencChannelDesc* channelDesc) {
  return tvl::ovra::RunVideoExport<0x40039>(
      TVL_CALL_SITE, [&](VideoProcessor& processor) { return processor.tvlvencDestroyChannelDesc(channelDesc); });
}

tvlvencFrameConfig* tvlvencCreateFrameConfig() {
  return tvl::ovra::RunVideoExport<0x4003a>(
      TVL_CALL_SITE, [](VideoProcessor& processor) { return processor.tvlvencCreateFrameConfig(); });
}

tvlovraError tvlvencDestroyFrameConfig(tvlvencFrameConfig* config) {
  return tvl::ovra::RunVideoExport<0x4003b>(
      TVL_CALL_SITE, [&](VideoProcessor& processor) { return processor.tvlvencDestroyFrameConfig(config); });
}

// The setters and getters answered by a processor operation: a missing
// processor answers `failed` after the missing-processor line in the
// `missing` form. The getters drop the operation's support flag.
#define TVL_VENC_PROCESSOR_SETTER(Name, Type, missing)                                                           \
  tvlovraError tvlvencSetChannelDesc##Name(tvlvencChannelDesc* channelDesc, Type value) {                        \
    return tvl::ovra::WithProcessor<VideoProcessor>(                                                             \
        missing, TVL_CALL_SITE, tvlovraError{TVL_OVRA_ERROR_INTERNAL},                                           \
        [&](VideoProcessor& processor) { return processor.tvlvencSetChannelDesc##Name(channelDesc, value); });   \
  }
// The flag is a local that exists only because the operation wants an address for it. Callers
// therefore get 0 for a missing processor and have no way to learn whether the value is supported.
#define TVL_VENC_PROCESSOR_GETTER(Name, Type, missing)                                     \
  Type tvlvencGetChannelDesc##Name(const tvlvencChannelDesc* channelDesc) {                \
    return tvl::ovra::WithProcessor<VideoProcessor>(                                       \
        missing, TVL_CALL_SITE, Type{0}, [&](VideoProcessor& processor) {                  \
          bool isSupport = false;                                                          \
          return processor.tvlvencGetChannelDesc##Name(channelDesc, &isSupport);           \
        });                                                                                \
  }

// The third argument picks the form of the missing-processor line and has no effect on the value
// returned. It is chosen per accessor, not per field: the BufAddr setter and getter use different
// forms, so keep them as they are if the log text matters.
TVL_VENC_PROCESSOR_SETTER(PicFormat, uint32_t, MissingProcessor::kVideoCapitalInner)
TVL_VENC_PROCESSOR_SETTER(BufAddr, uint64_t, MissingProcessor::kVideoLowerCaseInner)
TVL_VENC_PROCESSOR_SETTER(BufSize, uint32_t, MissingProcessor::kVideoDescNullInner)
TVL_VENC_PROCESSOR_SETTER(RcMode, uint32_t, MissingProcessor::kVideoLowerCaseInner)
TVL_VENC_PROCESSOR_SETTER(SrcRate, uint32_t, MissingProcessor::kVideoLowerCaseInner)
TVL_VENC_PROCESSOR_SETTER(MaxBitRate, uint32_t, MissingProcessor::kVideoLowerCaseInner)
TVL_VENC_PROCESSOR_GETTER(BufSize, uint32_t, MissingProcessor::kVideoDescNullInner)
TVL_VENC_PROCESSOR_GETTER(BufAddr, uint64_t, MissingProcessor::kVideoDescNullInner)
TVL_VENC_PROCESSOR_GETTER(RcMode, uint32_t, MissingProcessor::kVideoCheckedInner)
TVL_VENC_PROCESSOR_GETTER(SrcRate, uint32_t, MissingProcessor::kVideoCheckedInner)
TVL_VENC_PROCESSOR_GETTER(MaxBitRate, uint32_t, MissingProcessor::kVideoCheckedInner)

#undef TVL_VENC_PROCESSOR_SETTER
#undef TVL_VENC_PROCESSOR_GETTER

tvlovraError tvlvencSetChannelDescThreadId(tvlvencChannelDesc* channelDesc, uint64_t threadId) {
  // This setter and the direct ones below write no start line, so a successful call leaves no
  // trace in the log.
  if (channelDesc == nullptr) {
    TVL_LOGE("%schannelDesc is null.");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->threadId = threadId;
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlvencSetChannelDescCallback(tvlvencChannelDesc* channelDesc, tvlvencCallback callback) {
  if (channelDesc == nullptr) {
    TVL_LOGE_INNER("%s[Check][channelDesc]channelDesc is null.");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Tested before the assignment, so a refused call keeps the earlier callback and null cannot be
  // used to remove it.
  if (callback == nullptr) {
    TVL_LOGE_INNER("%s[Check][Callback]callback is null.");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->callback = callback;
  return TVL_OVRA_SUCCESS;
}

// The setters and getters of the image's plain fields, without range checks.
#define TVL_VENC_FIELD(Name, field)                                                         \
  tvlovraError tvlvencSetChannelDesc##Name(tvlvencChannelDesc* channelDesc, uint32_t value) { \
    if (channelDesc == nullptr) {                                                           \
      TVL_LOGE_INNER("%s[Check][channelDesc]channelDesc is null.");                         \
      return TVL_OVRA_ERROR_INVALID_PARAM;                                                  \
    }                                                                                       \
    channelDesc->vencDesc.field = value;                                                    \
    return TVL_OVRA_SUCCESS;                                                                \
  }                                                                                         \
  uint32_t tvlvencGetChannelDesc##Name(const tvlvencChannelDesc* channelDesc) {             \
    if (channelDesc == nullptr) {                                                           \
      TVL_LOGE_INNER("%s[Check][ChannelDesc]channelDesc is null.");                         \
      return 0;                                                                             \
    }                                                                                       \
    return channelDesc->vencDesc.field;                                                     \
  }

// Each use makes a setter and a getter that work on the image in the record and need no processor.
// A null descriptor reads as 0, the same as a field that holds 0.
TVL_VENC_FIELD(EnType, enType)
TVL_VENC_FIELD(PicWidth, picWidth)
TVL_VENC_FIELD(PicHeight, picHeight)
TVL_VENC_FIELD(KeyFrameInterval, keyFrameInterval)

#undef TVL_VENC_FIELD

uint32_t tvlvencGetChannelDescPicFormat(const tvlvencChannelDesc* channelDesc) {
  if (channelDesc == nullptr) {
    TVL_LOGE_INNER("%s[Check][ChannelDesc]channelDesc is null.");
    // The fallback is a real pixel format and not an error value, so a caller that may hold a null
    // descriptor must test for it beforehand.
    return PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  }
  return channelDesc->vencDesc.picFormat;
}

// There is no direct setter for the channel id here, only this read of the image's field.
uint32_t tvlvencGetChannelDescChannelId(const tvlvencChannelDesc* channelDesc) {
  if (channelDesc == nullptr) {
    TVL_LOGE_INNER("%s[Check][ChannelDesc]channelDesc is null");
    return 0;
  }
  return channelDesc->vencDesc.channelId;
}

uint64_t tvlvencGetChannelDescThreadId(const tvlvencChannelDesc* channelDesc) {
  if (channelDesc == nullptr) {
    TVL_LOGE_INNER("%s[Check][ChannelDesc]channelDesc is null");
    return 0;
  }
  // The thread id is kept in the record itself and not in vencDesc, so it is not part of the
  // image.
  return channelDesc->threadId;
}

tvlvencCallback tvlvencGetChannelDescCallback(const tvlvencChannelDesc* channelDesc) {
  // An unset callback is treated like a null descriptor: both are logged as an error and give
  // null. Reading the callback before one is set therefore leaves an error line.
  if (channelDesc == nullptr || channelDesc->callback == nullptr) {
    TVL_LOGE_INNER("%s[Check][ChannelDesc]channelDesc or callback is null.");
    return nullptr;
  }
  return channelDesc->callback;
}

tvlovraError tvlvencSetFrameConfigForceIFrame(tvlvencFrameConfig* config, uint8_t forceIFrame) {
  if (config == nullptr) {
    tvl::ovra::RefuseNullParam(TVL_CALL_SITE, "config");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Stores a strict 0 or 1: a forceIFrame of 5 is kept as 1, and the getter returns 1 for it.
  config->config.forceIFrame = forceIFrame != 0 ? 1 : 0;
  return TVL_OVRA_SUCCESS;
}

uint8_t tvlvencGetFrameConfigForceIFrame(const tvlvencFrameConfig* config) {
  // A null configuration is both logged and reported as a null parameter, then answered with 0,
  // which also means that no I-frame is forced.
  if (config == nullptr) {
    TVL_LOGE("%s[Check][Config]config is null");
    tvl::ovra::log::ReportNullParam("config");
    return 0;
  }
  return config->config.forceIFrame;
}

tvlovraError tvlvencSetFrameConfigEos(tvlvencFrameConfig* config, uint8_t eos) {
  if (config == nullptr) {
    tvl::ovra::RefuseNullParam(TVL_CALL_SITE, "config");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Reduced to 0 or 1 in the same way, so an eos of 255 reads back as 1.
  config->config.eos = eos != 0 ? 1 : 0;
  return TVL_OVRA_SUCCESS;
}

uint8_t tvlvencGetFrameConfigEos(const tvlvencFrameConfig* config) {
  // Logs without the extra report made by the force-I-frame getter. The 0 returned is the same as
  // for a configuration without the end mark.
  if (config == nullptr) {
    TVL_LOGE("%sconfig is null");
    return 0;
  }
  return config->config.eos;
}
