// Media channels of engine version 300: one media-library channel per mode
// bit of an image channel descriptor, created and destroyed through the
// bridges; the PNG decode channel stays on the kernel path.
#include "ImageProcessorV300.h"

#include <cstring>
#include <new>

#include "ko_mpi_for_tvl.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vdec.h"
#include "ovra_channel_descs.h"
#include "ovra_util.h"
#include "v300_common.h"

namespace tvl {
namespace ovra {
namespace {

constexpr uint32_t kDefaultSide = 8192;
constexpr uint32_t kDefaultPrecisionMode = 2;
constexpr uint32_t kVpcAttrSide = 4096;

// Parameter kinds of the channel descriptor's map.
constexpr int kMatrixKind = 1;
constexpr int kHeightKind = 2;
constexpr int kWidthKind = 3;
constexpr int kPrecisionKind = 5;
constexpr size_t kParamValueOffset = offsetof(tcore::ovra::OvraChannelParamRecord, value);

// kompiDestroyFuncMap: the destroy bridge of each media-channel mode, in
// increasing mode order; PNGD has none.
struct DestroyEntry {
  uint32_t mode;
  int32_t (*destroy)(int32_t);
};
constexpr DestroyEntry kompiDestroyFuncMap[] = {
    {kModeVpc, ko_mpi_vpc_destroy_chn_for_tvl},
    {kModeJpegd, ko_mpi_jpegd_destroy_chn_for_tvl},
    {kModeJpege, ko_mpi_jpege_destroy_chn_for_tvl},
};

int32_t (*DestroyFuncOf(uint32_t mode))(int32_t) {
  for (const DestroyEntry& entry : kompiDestroyFuncMap) {
    if (entry.mode == mode) return entry.destroy;
  }
  return nullptr;
}

// The creation steps of tvlovraCreateChannel, in their fixed order.
struct CreateStep {
  uint32_t bit;
  const char* line;
};
constexpr CreateStep kCreateSteps[] = {
    {kModeVpc, "start to create vpc channel"},
    {kModeJpegd, "start to create jpegd channel"},
    {kModeJpege, "start to create jpege channel"},
};

uint32_t ChannelModeOf(const tvlovraChannelDesc* channelDesc) { return channelDesc->ovraDesc.channelMode; }

// The value of a parameter kind; the caller holds the parameter mutex.
bool ParamValue(const tvlovraChannelDesc* channelDesc, int kind, uint32_t& value) {
  const auto found = channelDesc->params.find(kind);
  if (found == channelDesc->params.end() || found->second.value == nullptr ||
      found->second.length < kParamValueOffset + sizeof(value)) {
    return false;
  }
  std::memcpy(&value, found->second.value.get() + kParamValueOffset, sizeof(value));
  return true;
}

// Destroys one media channel; a failure is logged (under `site`, the
// destroying or recording operation's) and reported, not answered.
void DestroyMediaChannel(uint32_t mode, int32_t channel, const log::CallSite& site) {
  int32_t (*destroy)(int32_t) = DestroyFuncOf(mode);
  if (destroy == nullptr) return;
  if (destroy(channel) != 0) {
    TVL_LOGE_CALL_AT(site, "%sdestroy channel failed, mode is %d", static_cast<int32_t>(mode));
  }
}

// Records the media channel of `mode` for the creation `creation`. A
// channel the mode already held (an earlier creation's) is set aside in the
// creation, not destroyed yet: a rollback puts it back, so that a failed
// repeated creation leaves the descriptor's channels as they were. False
// when host memory ran out for the record: nothing was recorded, and the
// mode's earlier channel (if any) is where it was.
bool RecordMediaChannel(tvlovraChannelDesc* channelDesc, uint32_t mode, int32_t channel,
                        ImageProcessorV300::MediaChannelCreation* creation) {
  std::lock_guard<std::mutex> lock(channelDesc->mediaChannelMutex);
  try {
    auto found = channelDesc->mediaChannels.find(mode);
    if (found != channelDesc->mediaChannels.end()) {
      creation->replaced.emplace(mode, found->second);
      found->second = channel;
    } else {
      channelDesc->mediaChannels.emplace(mode, channel);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Only what is in place is this creation's to roll back.
  creation->made |= mode;
  return true;
}

// The rollback of a failed creation: the media channels of the modes it
// made are destroyed, in increasing mode order, and those modes get back the
// channels they held before (or none); what an earlier creation made stays,
// the kernel-path PNG decode channel included (this creation makes it last,
// after every media channel).
void RollBackCreation(tvlovraChannelDesc* channelDesc, const ImageProcessorV300::MediaChannelCreation& creation,
                      const log::CallSite& site) {
  std::lock_guard<std::mutex> lock(channelDesc->mediaChannelMutex);
  for (auto it = channelDesc->mediaChannels.begin(); it != channelDesc->mediaChannels.end();) {
    if ((creation.made & it->first) == 0) {
      ++it;
      continue;
    }
    TVL_LOGI_AT(site, "start to destroy channel %d", static_cast<int32_t>(it->first));
    DestroyMediaChannel(it->first, it->second, site);
    const auto earlier = creation.replaced.find(it->first);
    if (earlier != creation.replaced.end()) {
      it->second = earlier->second;
      ++it;
    } else {
      it = channelDesc->mediaChannels.erase(it);
    }
  }
}

// The decode precision of a new JPEG decode channel: the descriptor's
// parameter, 2 without one, set under the parameter mutex; the bridge's code.
int32_t SetJpegdPrecisionModeConfig(tvlovraChannelDesc* channelDesc, int32_t channel) {
  std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
  uint32_t precision = kDefaultPrecisionMode;
  (void)ParamValue(channelDesc, kPrecisionKind, precision);
  TVL_LOGI("in SetJpegdPrecisionModeConfig, precisionMode = %u", precision);
  ko_jpegd_precision_mode precisionMode;
  std::memcpy(&precisionMode, &precision, sizeof(precision));
  return ko_mpi_vdec_set_jpegd_precision_mode(channel, precisionMode);
}

}  // namespace

tvlovraError ImageProcessorV300::tvlovraCreateChannel(tvlovraChannelDesc* channelDesc) {
  TVL_LOGI("start to execute tvlovraCreateChannel");
  if (channelDesc == nullptr) {
    RefuseNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // A PNG decode channel that exists already is refused before any media
  // channel is replaced, so that the refusal changes nothing.
  const uint32_t mode = ChannelModeOf(channelDesc);
  if ((mode & kModePngd) != 0 && RefuseSecondCreation(channelDesc->channelCreated, TVL_CALL_SITE)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const int32_t init = ko_mpi_sys_init_for_tvl();
  if (init != 0) {
    LogKompiFailure(TVL_CALL_SITE, "ko_mpi_sys_init_for_tvl", init);
    return init;
  }
  TVL_LOGI("current mode is %u", mode);
  MediaChannelCreation creation;
  for (const CreateStep& step : kCreateSteps) {
    if ((mode & step.bit) == 0) continue;
    TVL_LOGI("%s", step.line);
    const tvlovraError ret = CreateKompiChannel(channelDesc, step.bit, &creation);
    if (ret != TVL_OVRA_SUCCESS) return ret;
  }
  // Every media channel of this creation exists: those it replaced go, so
  // that a repeated creation leaks nothing.
  for (const auto& entry : creation.replaced) DestroyMediaChannel(entry.first, entry.second, TVL_CALL_SITE);
  if ((mode & kModePngd) != 0) {
    TVL_LOGI("start to create pngd channel");
    const tvlovraError ret = OvraImageCreateChannel(channelDesc);
    if (ret != TVL_OVRA_SUCCESS) return ret;
  }
  TVL_LOGI("execute tvlovraCreateChannel successfully");
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV300::CreateKompiChannel(tvlovraChannelDesc* channelDesc, uint32_t mode,
                                                    MediaChannelCreation* creation) {
  const auto site = TVL_CALL_SITE;
  int32_t channel = -1;
  int32_t ret = 0;
  const char* failed = nullptr;
  bool recorded = true;
  if (mode == kModeVpc) {
    ko_vpc_chn_attr attr{};
    attr.attr_word[1] = kVpcAttrSide;
    attr.attr_word[2] = kVpcAttrSide;
    ret = ko_mpi_vpc_create_chn_for_tvl(&channel, &attr);
    if (ret != 0) {
      failed = "ko_mpi_vpc_create_chn_for_tvl";
    } else {
      // Recorded before the matrix call, so that a rollback destroys it too.
      recorded = RecordMediaChannel(channelDesc, mode, channel, creation);
    }
    if (recorded && failed == nullptr) {
      std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
      uint32_t matrix = 0;
      if (ParamValue(channelDesc, kMatrixKind, matrix)) {
        ko_csc_matrix cscMatrix;
        std::memcpy(&cscMatrix, &matrix, sizeof(matrix));
        ret = ko_mpi_sys_set_chn_csc_matrix(KO_ID_VPC, channel, cscMatrix, nullptr);
        if (ret != 0) failed = "ko_mpi_sys_set_chn_csc_matrix";
      }
    }
  } else if (mode == kModeJpegd) {
    ko_vdec_chn_attr attr{};
    attr.type = KO_PT_JPEG;
    attr.attr[0] = 1;
    ret = ko_mpi_jpegd_create_chn_for_tvl(&channel, &attr);
    if (ret != 0) {
      failed = "ko_mpi_jpegd_create_chn_for_tvl";
    } else {
      recorded = RecordMediaChannel(channelDesc, mode, channel, creation);
      if (recorded) ret = SetJpegdPrecisionModeConfig(channelDesc, channel);
      if (ret != 0) failed = "ko_mpi_vdec_set_jpegd_precision_mode";
    }
  } else if (mode == kModeJpege) {
    uint32_t height = kDefaultSide;
    uint32_t width = kDefaultSide;
    {
      std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
      (void)ParamValue(channelDesc, kHeightKind, height);
      (void)ParamValue(channelDesc, kWidthKind, width);
    }
    ko_venc_chn_attr attr{};
    attr.venc_attr.type = KO_PT_JPEG;
    attr.venc_attr.max_pic_width = width;
    attr.venc_attr.max_pic_height = height;
    attr.venc_attr.buf_size = 0;  // the caller supplies the output buffer of every encode
    attr.venc_attr.pic_width = width;
    attr.venc_attr.pic_height = height;
    ret = ko_mpi_jpege_create_chn_for_tvl(&channel, &attr);
    if (ret != 0) {
      failed = "ko_mpi_jpege_create_chn_for_tvl";
    } else {
      recorded = RecordMediaChannel(channelDesc, mode, channel, creation);
    }
  }
  if (!recorded) {
    // The channel the bridge just made is in no record: it goes here, and
    // the rollback takes what this creation recorded before it.
    TVL_LOGE_INNER_AT(site, "%s[Record][Channel]no host memory to record channel %d of mode %d", channel,
                      static_cast<int32_t>(mode));
    DestroyMediaChannel(mode, channel, site);
    RollBackCreation(channelDesc, *creation, site);
    TVL_LOGE_CALL_AT(site, "%screate channel %d fail", static_cast<int32_t>(mode));
    return TVL_OVRA_ERROR_BAD_ALLOC;
  }
  if (failed != nullptr) {
    LogKompiFailure(site, failed, ret);
    RollBackCreation(channelDesc, *creation, site);
    TVL_LOGE_CALL_AT(site, "%screate channel %d fail", static_cast<int32_t>(mode));
    return ret;
  }
  TVL_LOGI_AT(site, "crete %d channel %d success", static_cast<int32_t>(mode), channel);
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV300::tvlovraDestroyChannel(tvlovraChannelDesc* channelDesc) {
  TVL_LOGI("start to execute tvlovraDestroyChannel");
  if (channelDesc == nullptr) {
    RefuseNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The kernel-path PNG channel goes when it exists, whatever the mode says
  // now: the mode may have changed since it was made.
  if (channelDesc->channelCreated) {
    TVL_LOGI("start to destroy pngd channel");
    const tvlovraError ret = OvraImageDestroyChannel(channelDesc);
    if (ret != TVL_OVRA_SUCCESS) return ret;
  }
  std::lock_guard<std::mutex> lock(channelDesc->mediaChannelMutex);
  for (const auto& entry : channelDesc->mediaChannels) {
    TVL_LOGI("start to destroy channel %d", static_cast<int32_t>(entry.first));
    DestroyMediaChannel(entry.first, entry.second, TVL_CALL_SITE);
  }
  channelDesc->mediaChannels.clear();
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV300::GetKompiChannel(tvlovraChannelDesc* channelDesc, uint32_t mode, int32_t* channel) {
  std::lock_guard<std::mutex> lock(channelDesc->mediaChannelMutex);
  const auto found = channelDesc->mediaChannels.find(mode);
  if (found == channelDesc->mediaChannels.end()) {
    TVL_LOGE("%schannel %d is not created, please use tvlovraCreateChannel first", static_cast<int32_t>(mode));
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  *channel = found->second;
  return TVL_OVRA_SUCCESS;
}

}  // namespace ovra
}  // namespace tvl
