// The JPEG image information and size predictions of engine versions 100
// and 200: the argument checks, then the host readers of jpeg_info.h.
#include "ImageProcessor.h"
#include "jpeg_info.h"
#include "ovra_descs.h"
#include "ovra_util.h"
#include "vision_checks.h"

namespace tvl {
namespace ovra {
namespace {

// Inclusive side limits for a picture to be encoded, used by the encode prediction: 8192 passes,
// 8193 does not. The decode prediction does not apply them here.
constexpr uint32_t kMinSide = 32;
constexpr uint32_t kMaxSide = 8192;

}  // namespace

// data is checked first, so a null stream is an error even when no output is wanted.
tvlovraError ImageProcessor::tvlovraJpegGetImageInfo(const void* data, uint32_t size, uint32_t* width,
                                                     uint32_t* height, int32_t* components,
                                                     tvlovraJpegFormat* format) {
  if (data == nullptr) {
    LogNullParam(TVL_CALL_SITE, "data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // With no output requested, the call succeeds without looking at the stream, whatever it holds.
  // If at least one is set, the null ones are passed on to the reader as they are.
  if (width == nullptr && height == nullptr && components == nullptr && format == nullptr) {
    TVL_LOGI("no need to get jpeg info");
    return TVL_OVRA_SUCCESS;
  }
  return ReadJpegImageInfo(data, size, width, height, components, format, TVL_CALL_SITE);
}

tvlovraError ImageProcessor::tvlovraJpegPredictDecSize(const void* data, uint32_t dataSize,
                                                       tvlovraPixelFormat outputPixelFormat, uint32_t* decSize) {
  if (!AllPresent(TVL_CALL_SITE, {{data != nullptr, "data"}, {decSize != nullptr, "decSize"}})) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const uint32_t format = static_cast<uint32_t>(outputPixelFormat);
  // The validator's own code is replaced by TVL_OVRA_ERROR_FORMAT_NOT_MATCH, whereas
  // tvlovraJpegDecodeAsync returns that code unchanged.
  if (ValidateJpegdOutputFormat(outputPixelFormat) != TVL_OVRA_SUCCESS) {
    TVL_LOGE("%soutput tvlovraPicDesc format verify failed, format = %d.", static_cast<int32_t>(format));
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  return PredictJpegDecodeSize(data, dataSize, format, decSize, TVL_CALL_SITE);
}

// Works from the host-side descriptor alone and launches nothing.
tvlovraError ImageProcessor::tvlovraJpegPredictEncSize(const tvlovraPicDesc* inputDesc,
                                                       const tvlovraJpegeConfig* config, uint32_t* size) {
  if (!AllPresent(TVL_CALL_SITE,
                  {{inputDesc != nullptr, "inputDesc"}, {config != nullptr, "config"}, {size != nullptr, "size"}})) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Bound only after the null check, since forming the reference dereferences inputDesc.
  const tcore::ovra::OvraPicDesc& pic = inputDesc->ovraPicDesc;
  if (pic.width < kMinSide || pic.width > kMaxSide) {
    TVL_LOGE("%swidth = %u invalid, it should be between in [%u, %u].", pic.width, kMinSide, kMaxSide);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (pic.height < kMinSide || pic.height > kMaxSide) {
    TVL_LOGE("%sheight = %u invalid, it should be between in [%u, %u].", pic.height, kMinSide, kMaxSide);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The sides are judged before the format, so a picture wrong in both is reported as
  // TVL_OVRA_ERROR_INVALID_PARAM.
  if (ValidateJpegeInputFormat(static_cast<tvlovraPixelFormat>(pic.format)) != TVL_OVRA_SUCCESS) {
    TVL_LOGE("%sinput tvlovraPicDesc format verify failed, format = %u.", pic.format);
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  return PredictJpegEncodeSize(pic, size, TVL_CALL_SITE);
}

}  // namespace ovra
}  // namespace tvl
