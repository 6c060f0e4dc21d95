/*
 * Gives the base behaviour of the image operations. Channel creation and destruction, and the
 * channel and picture descriptors, are forwarded to shared helpers, the descriptors together with
 * the run mode and this operation's call site. Resize, ROI and JPEG-encode configurations are
 * small malloc blocks made through NewConfig and released with free. The other public operations
 * answer through TVL_UNSUPPORTED with a constant from the table below and a refusal value that
 * fits their return type. The last few methods are hooks that answer fixed settings, apart from
 * the check of JPEG-encode input formats.
 */
#include "ImageProcessor.h"

#include <cstdlib>
#include <cstring>

#include "format_sets.h"
#include "ovra_channel_desc.h"
#include "ovra_channel_descs.h"
#include "ovra_desc_registry.h"
#include "ovra_descs.h"
#include "ovra_pic_desc.h"
#include "ovra_unsupported.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

// The base answers of the features a version lacks.
constexpr UnsupportedFeature kConvertColor{
    "[Unsupport][Version]This version can not support vpc convert color api. Please check.", "vpc convert color api",
    "Please check"};
constexpr UnsupportedFeature kPyrDown{
    "[Unsupport][Version]This version can not support vpc pyramid down api. Please check.", "vpc pyramid down api",
    "please check"};
constexpr UnsupportedFeature kEqualizeHist{
    "[Unsupport][Version]This version can not support vpc equalize hist api. Please check.", "vpc equalize hist api",
    "please check"};
constexpr UnsupportedFeature kMakeBorder{
    "[Unsupport][Version]This version can not support vpc make border api. Please check.", "vpc make border api",
    "please check"};
constexpr UnsupportedFeature kBatchCropResizeMakeBorder{
    "[Unsupport][Version]This version can not support vpc batch crop, resize and make border api. Please check.",
    "vpc make border api", "please check"};
constexpr UnsupportedFeature kCalcHist{
    "[Unsupport][Version]This version can not support vpc calculate hist api. Please check.", "vpc calculate hist api",
    "please check"};
// From here to kDestroyBorderConfig the second and third texts are null, unlike in the vpc
// entries, so whatever consumes an UnsupportedFeature has to accept null there.
constexpr UnsupportedFeature kCreateLutMap{
    "[Create][LutMap]tvl ovra create lut map is not supported in this version. Please check.", nullptr, nullptr};
constexpr UnsupportedFeature kDestroyLutMap{
    "[Destroy][LutMap]tvl ovra destroy lut map is not supported in this version. Please check.", nullptr, nullptr};
constexpr UnsupportedFeature kGetLutMapDims{
    "[Get][LutMapDims]tvl ovra get lut map dims is not supported in this version. Please check.", nullptr, nullptr};
constexpr UnsupportedFeature kGetLutMapData{
    "[Get][LutMapData]tvl ovra get lut map data is not supported in this version. Please check.", nullptr, nullptr};
constexpr UnsupportedFeature kCreateBorderConfig{
    "[Create][BorderConfig]tvl ovra create border config is not supported in this version. Please check.", nullptr,
    nullptr};
constexpr UnsupportedFeature kDestroyBorderConfig{
    "[Destroy][BorderConfig]tvl ovra destroy border config is not supported in this version. Please check.", nullptr,
    nullptr};
// Shared by the operations on a histogram object (create, destroy, clear and the getters); the
// calculation itself has its own entry, kCalcHist.
constexpr UnsupportedFeature kHist{"[Unsupport][Version]This version can not support vpc hist api. Please check.",
                                   "vpc hist api", "please check"};
// Each channel attribute has separate set and get entries, so that the message tells which
// direction was refused.
constexpr UnsupportedFeature kSetMatrix{
    "[Unsupport][Feature]Setting descMatrix for channel desc is not supported in this version. Please check.",
    "Setting descMatrix for channel desc", "please check"};
constexpr UnsupportedFeature kGetMatrix{
    "[Unsupport][Feature]Getting descMatrix for channel desc is not supported in this version. Please check.",
    "Getting descMatrix for channel desc", "please check"};
constexpr UnsupportedFeature kSetHeight{
    "[Unsupport][Feature]Setting height for channel desc is not supported in this version. Please check.",
    "Setting height for channel desc", "please check"};
constexpr UnsupportedFeature kGetHeight{
    "[Unsupport][Feature]Getting height for channel desc is not supported in this version. Please check.",
    "Getting height for channel desc", "please check"};
constexpr UnsupportedFeature kSetWidth{
    "[Unsupport][Feature]Setting width for channel desc is not supported in this version. Please check.",
    "Setting width for channel desc", "please check"};
constexpr UnsupportedFeature kGetWidth{
    "[Unsupport][Feature]Getting width for channel desc is not supported in this version. Please check.",
    "Getting width for channel desc", "please check"};
constexpr UnsupportedFeature kSetPrecisionMode{
    "[Unsupport][Feature]Setting precision mode for channel desc is not supported in this version. Please check.",
    "Setting precision mode for channel desc", "please check"};

// 2 x 1024 x 1024 bytes, the answer of GetCmdlistBufferSize.
constexpr uint64_t kCmdlistBufferSize = 2097152;
// Serves both as the base size of a configuration and as the number of bytes NewConfig clears, so
// a configuration that grows beyond 8 bytes needs more than a larger allocation to start out
// zeroed.
constexpr uint64_t kConfigSize = 8;

// A configuration block of `size` bytes (the registry's capacity included),
// its first 8 bytes zero; null after the line (under `site`, the creating
// operation's) when the size wraps to 0 in 32 bits or the allocation fails.
template <typename Config>
Config* NewConfig(uint64_t size, const char* sizeName, const log::CallSite& site) {
  // The size is narrowed before the check, so the value tested is the one malloc receives:
  // 4294967296 turns into 0 and is refused. A nonzero result must be at least kConfigSize, because
  // the memset below clears that many bytes whatever was allocated.
  const uint32_t allocation = static_cast<uint32_t>(size);
  if (allocation == 0) {
    // A zero size gets only the error line; a failed malloc below also gets an internal-error
    // report.
    TVL_LOGE_AT(site, "%s[Check][%s]param must be positive.", sizeName);
    return nullptr;
  }
  void* block = std::malloc(allocation);
  if (block == nullptr) {
    TVL_LOGE_INNER_AT(site, "%s[Malloc][Mem]malloc memory failed. size is %u.", allocation);
    return nullptr;
  }
  // Bytes after the first 8 keep whatever malloc returned, so code that uses a larger registered
  // capacity must set them itself.
  std::memset(block, 0, kConfigSize);
  return static_cast<Config*>(block);
}

}  // namespace

// The channel work is done entirely in the shared function; the processor keeps no record of the
// channel here, and the status is returned unchanged.
tvlovraError ImageProcessor::tvlovraCreateChannel(tvlovraChannelDesc* channelDesc) {
  return OvraImageCreateChannel(channelDesc);
}

tvlovraError ImageProcessor::tvlovraDestroyChannel(tvlovraChannelDesc* channelDesc) {
  return OvraImageDestroyChannel(channelDesc);
}

// The parameters are unnamed because nothing is read from them: null descriptors get the same
// refusal as valid ones, and nothing is queued on the stream. The same holds for the other refused
// operations below.
tvlovraError ImageProcessor::tvlovraVpcConvertColorAsync(tvlovraChannelDesc*, tvlovraPicDesc*, tvlovraPicDesc*, void*) {
  TVL_UNSUPPORTED(kConvertColor, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraVpcPyrDownAsync(tvlovraChannelDesc*, tvlovraPicDesc*, tvlovraPicDesc*, void*,
                                                    void*) {
  TVL_UNSUPPORTED(kPyrDown, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraVpcEqualizeHistAsync(tvlovraChannelDesc*, tvlovraPicDesc*, tvlovraPicDesc*,
                                                         tvlovraLutMap*, void*) {
  TVL_UNSUPPORTED(kEqualizeHist, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraVpcMakeBorderAsync(tvlovraChannelDesc*, tvlovraPicDesc*, tvlovraPicDesc*,
                                                       tvlovraBorderConfig*, void*) {
  TVL_UNSUPPORTED(kMakeBorder, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraVpcBatchCropResizeMakeBorderAsync(tvlovraChannelDesc*, tvlovraBatchPicDesc*,
                                                                      uint32_t*, uint32_t, tvlovraBatchPicDesc*,
                                                                      tvlovraRoiConfig*[], tvlovraBorderConfig*[],
                                                                      tvlovraResizeConfig*, void*) {
  TVL_UNSUPPORTED(kBatchCropResizeMakeBorder, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraVpcCalcHistAsync(tvlovraChannelDesc*, tvlovraPicDesc*, tvlovraHist*, void*, void*) {
  TVL_UNSUPPORTED(kCalcHist, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

// TVL_CALL_SITE is expanded here rather than in the helper, so that the helper's lines carry this
// operation's name.
tvlovraChannelDesc* ImageProcessor::tvlovraCreateChannelDesc() {
  return CreateChannelDesc(GetRunMode(), TVL_CALL_SITE);
}

// The run mode is asked for again instead of being taken from the descriptor, so the release
// relies on GetRunMode still answering the mode the descriptor was created under.
tvlovraError ImageProcessor::tvlovraDestroyChannelDesc(tvlovraChannelDesc* channelDesc) {
  return DestroyChannelDesc(GetRunMode(), channelDesc, TVL_CALL_SITE);
}

tvlovraPicDesc* ImageProcessor::tvlovraCreatePicDesc() { return CreatePicDesc(GetRunMode(), TVL_CALL_SITE); }

// As with channel descriptors, the current run mode decides the release, so it has to match the
// one used at creation.
tvlovraError ImageProcessor::tvlovraDestroyPicDesc(tvlovraPicDesc* picDesc) {
  return DestroyPicDesc(GetRunMode(), picDesc, TVL_CALL_SITE);
}

// The registry is asked for the size under the type's name, with 8 bytes as the base. The second
// name passed to NewConfig appears only in the line that refuses a zero size.
tvlovraResizeConfig* ImageProcessor::tvlovraCreateResizeConfig() {
  TVL_LOGI("start to execute tvlovraCreateResizeConfig");
  return NewConfig<tvlovraResizeConfig>(AllocationSize("tvlovraResizeConfig", kConfigSize), "tvlResizeConfigSize",
                                        TVL_CALL_SITE);
}

// Pairs with the malloc in NewConfig, so only a block from tvlovraCreateResizeConfig belongs here.
// Null is accepted, since free ignores it, and also answers success.
tvlovraError ImageProcessor::tvlovraDestroyResizeConfig(tvlovraResizeConfig* resizeConfig) {
  std::free(resizeConfig);
  return TVL_OVRA_SUCCESS;
}

// The refusal value is null here because the operation returns a pointer, so the caller sees the
// same result as for a failed creation.
tvlovraLutMap* ImageProcessor::tvlovraCreateLutMap() { TVL_UNSUPPORTED(kCreateLutMap, nullptr); }

tvlovraError ImageProcessor::tvlovraDestroyLutMap(tvlovraLutMap*) {
  TVL_UNSUPPORTED(kDestroyLutMap, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

// The return value is a count and not a status, so the refusal is expressed as 0 dimensions.
uint32_t ImageProcessor::tvlovraGetLutMapDims(const tvlovraLutMap*) { TVL_UNSUPPORTED(kGetLutMapDims, 0); }

// The two output pointers are not written, so the caller's variables keep their earlier contents
// after the refusal.
tvlovraError ImageProcessor::tvlovraGetLutMapData(const tvlovraLutMap*, uint32_t, uint8_t**, uint32_t*) {
  TVL_UNSUPPORTED(kGetLutMapData, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraBorderConfig* ImageProcessor::tvlovraCreateBorderConfig() { TVL_UNSUPPORTED(kCreateBorderConfig, nullptr); }

tvlovraError ImageProcessor::tvlovraDestroyBorderConfig(tvlovraBorderConfig*) {
  TVL_UNSUPPORTED(kDestroyBorderConfig, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

// Each edge is stored in 16 bits, so callers must stay within 0 to 65535: 65535 is kept, while
// 65536 would be stored as 0. The info line is written before the narrowing and shows the values
// as passed. The order of left and right or of top and bottom is not checked here.
tvlovraRoiConfig* ImageProcessor::tvlovraCreateRoiConfig(uint32_t left, uint32_t right, uint32_t top,
                                                         uint32_t bottom) {
  TVL_LOGI("start to execute tvlovraCreateRoiConfig, left[%u], right[%u], top[%u], bottom[%u]", left, right, top,
           bottom);
  // Uses the fixed 8 bytes without asking the registry, which is exactly the room four 16-bit
  // edges take. With this constant size the zero-size refusal cannot occur, leaving a failed
  // malloc as the one cause of null.
  auto* config = NewConfig<tvlovraRoiConfig>(kConfigSize, "tvlOvraRoiConfigSize", TVL_CALL_SITE);
  if (config != nullptr) {
    *config = tvlovraRoiConfig{static_cast<uint16_t>(left), static_cast<uint16_t>(right), static_cast<uint16_t>(top),
                               static_cast<uint16_t>(bottom)};
  }
  // Null is passed on as it is; NewConfig has already logged the failure.
  return config;
}

// The block comes from malloc on the host in every run mode, so no run mode is consulted; null
// answers success.
tvlovraError ImageProcessor::tvlovraDestroyRoiConfig(tvlovraRoiConfig* roiConfig) {
  std::free(roiConfig);
  return TVL_OVRA_SUCCESS;
}

// Unlike the resize and ROI creations this writes no start line, so a successful call leaves no
// trace from this method.
tvlovraJpegeConfig* ImageProcessor::tvlovraCreateJpegeConfig() {
  return NewConfig<tvlovraJpegeConfig>(AllocationSize("tvlovraJpegeConfig", kConfigSize), "tvlJpegeConfigSize",
                                       TVL_CALL_SITE);
}

// Same ownership rule as the other configurations: the block must come from the matching create
// call and is gone afterwards.
tvlovraError ImageProcessor::tvlovraDestroyJpegeConfig(tvlovraJpegeConfig* jpegeConfig) {
  std::free(jpegeConfig);
  return TVL_OVRA_SUCCESS;
}

tvlovraHist* ImageProcessor::tvlovraCreateHist() { TVL_UNSUPPORTED(kHist, nullptr); }

tvlovraError ImageProcessor::tvlovraDestroyHist(tvlovraHist*) {
  TVL_UNSUPPORTED(kHist, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraClearHist(tvlovraHist*) {
  TVL_UNSUPPORTED(kHist, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

// 0 stands for the refusal, as in tvlovraGetLutMapDims.
uint32_t ImageProcessor::tvlovraGetHistDims(tvlovraHist*) { TVL_UNSUPPORTED(kHist, 0); }

tvlovraError ImageProcessor::tvlovraGetHistData(tvlovraHist*, uint32_t, uint32_t**, uint16_t*) {
  TVL_UNSUPPORTED(kHist, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

// The 0 is the refusal value and was not read from a histogram; the error line is what tells the
// two apart.
uint32_t ImageProcessor::tvlovraGetHistRetCode(tvlovraHist*) { TVL_UNSUPPORTED(kHist, 0); }

// The channel attribute setters and getters from here on leave the descriptor unchanged, and the
// getters do not write their output.
tvlovraError ImageProcessor::tvlovraSetChannelDescMatrix(tvlovraChannelDesc*, uint32_t) {
  TVL_UNSUPPORTED(kSetMatrix, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraGetChannelDescMatrix(const tvlovraChannelDesc*, uint32_t*) {
  TVL_UNSUPPORTED(kGetMatrix, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraSetChannelDescHeight(tvlovraChannelDesc*, uint32_t) {
  TVL_UNSUPPORTED(kSetHeight, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraGetChannelDescHeight(const tvlovraChannelDesc*, uint32_t*) {
  TVL_UNSUPPORTED(kGetHeight, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraSetChannelDescWidth(tvlovraChannelDesc*, uint32_t) {
  TVL_UNSUPPORTED(kSetWidth, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraGetChannelDescWidth(const tvlovraChannelDesc*, uint32_t*) {
  TVL_UNSUPPORTED(kGetWidth, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError ImageProcessor::tvlovraSetJpegdPrecisionMode(tvlovraChannelDesc*, uint32_t) {
  TVL_UNSUPPORTED(kSetPrecisionMode, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

// Accepts the two semiplanar 4:2:0 and the four packed 4:2:2 layouts listed; the status is
// whatever CheckFormatIn answers for the format.
tvlovraError ImageProcessor::ValidateJpegeInputFormat(tvlovraPixelFormat format) {
  constexpr uint32_t kFormats[] = {PIXEL_FORMAT_YUV_SEMIPLANAR_420, PIXEL_FORMAT_YVU_SEMIPLANAR_420,
                                   PIXEL_FORMAT_YUYV_PACKED_422,    PIXEL_FORMAT_UYVY_PACKED_422,
                                   PIXEL_FORMAT_YVYU_PACKED_422,    PIXEL_FORMAT_VYUY_PACKED_422};
  // A new format has to be inserted at the place its numeric value demands; appending it out of
  // order or listing one twice stops the build.
  static_assert(IsStrictlySorted(kFormats), "sorted");
  return CheckFormatIn(kFormats, format);
}

// Overwrites the caller's value whatever it held; 0 is the notify type named in the info line.
void ImageProcessor::SetOvraWaitTaskType(uint32_t& waitTaskType) {
  waitTaskType = 0;
  TVL_LOGI("ovra wait task type is notify");
}

uint64_t ImageProcessor::GetCmdlistBufferSize() { return kCmdlistBufferSize; }

// Answers success without touching the descriptor, so a caller can run this step unconditionally.
// This differs from tvlovraSetChannelDescMatrix, which refuses.
tvlovraError ImageProcessor::SetCscMatrixForCompatibility(tvlovraChannelDesc*) { return TVL_OVRA_SUCCESS; }

// The descriptor is ignored, so the answer does not depend on the channel's settings, and null is
// acceptable.
bool ImageProcessor::IsNeedCmdlistBuffer(const tvlovraChannelDesc*) { return true; }

bool ImageProcessor::IsSupportReadOnlyCmdlist() { return true; }

// Taken with the two answers above: a command-list buffer is needed, a read-only one is supported,
// and no separate write buffer is asked for.
bool ImageProcessor::IsNeedCmdlistWriteBuffer() { return false; }

}  // namespace ovra
}  // namespace tvl
