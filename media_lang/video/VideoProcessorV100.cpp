/*
 * Checks and stores two decode channel settings, the output picture format and the channel id, in
 * the descriptor's vdecDesc, the image that channel creation hands to the device. Each setter
 * refuses a null descriptor first, then a value out of range, and writes last, so a refused call
 * leaves the descriptor as it was.
 */
#include "VideoProcessorV100.h"

#include <cstdio>

#include "ovra_channel_descs.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {

tvlovraError VideoProcessorV100::tvlvdecSetChannelDescOutPicFormat(tvlvdecChannelDesc* channelDesc,
                                                                   tvlovraPixelFormat outPicFormat) {
  if (channelDesc == nullptr) {
    TVL_LOGE("%schannelDesc is null.");
    log::ReportNullParam("channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Compared as unsigned but logged as signed: an outPicFormat of -1 matches neither constant and
  // still shows as -1 in the line.
  const auto format = static_cast<uint32_t>(outPicFormat);
  if (format != PIXEL_FORMAT_YUV_SEMIPLANAR_420 && format != PIXEL_FORMAT_YVU_SEMIPLANAR_420) {
    TVL_LOGE(
        "%sthe current outPicFormat[%d] is not support in this version, only support PIXEL_FORMAT_YUV_SEMIPLANAR_420 "
        "and PIXEL_FORMAT_YVU_SEMIPLANAR_420",
        static_cast<int32_t>(format));
    char reason[64];
    std::snprintf(reason, sizeof(reason), "the current outPicFormat[%d]", static_cast<int32_t>(format));
    log::ReportUnsupported("outPicFormat", reason);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->vdecDesc.outPicFormat = format;
  return TVL_OVRA_SUCCESS;
}

tvlovraError VideoProcessorV100::tvlvdecSetChannelDescChannelId(tvlvdecChannelDesc* channelDesc, uint32_t channelId) {
  constexpr uint32_t kMaxChannelId = 31;
  if (channelDesc == nullptr) {
    TVL_LOGE("%schannelDesc is null.");
    log::ReportNullParam("channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The id is unsigned and needs no lower check: 31 passes, 32 is refused, and a -1 arrives as
  // 4294967295 and is refused too.
  if (channelId > kMaxChannelId) {
    TVL_LOGE_INNER("%sthe value of channelId[%u] is invalid, it should be between in [%u, %u]", channelId, 0u,
                   kMaxChannelId);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->vdecDesc.channelId = channelId;
  return TVL_OVRA_SUCCESS;
}

}  // namespace ovra
}  // namespace tvl
