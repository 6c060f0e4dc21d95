/*
 * Compares pixel formats, interpolation values and the control-CPU kernel version with fixed
 * limits for one engine generation. The format checks each pass a sorted table to CheckFormatIn,
 * while the setter and the validator for resize configurations share one upper bound, so a value
 * the setter stores also passes the validator. The caller's resize configuration is the only
 * object written. Both command-list queries rest on one version predicate and so give the same
 * answer for a given version.
 */
#include "ImageProcessorV100.h"

#include "format_sets.h"
#include "ovra_descs.h"
#include "ovra_util.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

// Inclusive bound: 4 is accepted and 5 refused. The message texts spell out [0,4] by hand and have
// to change together with it.
constexpr uint32_t kMaxInterpolation = 4;

// clang-format off
constexpr uint32_t kVpcInputFormats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
constexpr uint32_t kVpcOutputFormats[] = {1, 2};
// The values have gaps, so a range test cannot replace the lookup: 6 and 1000 are neighbours here,
// and 7 is not listed.
constexpr uint32_t kJpegdOutputFormats[] = {1, 2, 3, 4, 5, 6, 1000, 1001, 10000};
// clang-format on
static_assert(IsStrictlySorted(kVpcInputFormats) && IsStrictlySorted(kVpcOutputFormats) &&
                  IsStrictlySorted(kJpegdOutputFormats),
              "format tables are sorted");

// Control-CPU kernel versions with read-only command-list memory and the
// command-list write buffer: [4, 100).
bool KernelHasCmdlistMemory(uint32_t version) { return version >= 4 && version < 100; }

}  // namespace

tvlovraError ImageProcessorV100::tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig* resizeConfig,
                                                                     uint32_t interpolation) {
  TVL_LOGD("start to execute tvlovraSetResizeConfigInterpolation.");
  if (resizeConfig == nullptr) {
    LogNullParam(TVL_CALL_SITE, "resizeConfig");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (interpolation > kMaxInterpolation) {
    TVL_LOGE("%sthe current interpolation[%u] is not support, only supporte [0,4]", interpolation);
    log::ReportInvalidNumber("interpolation", interpolation, "only supporte [0,4]");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  resizeConfig->ovraResizeConfig.interpolation = interpolation;
  return TVL_OVRA_SUCCESS;
}

// Refuses without looking at either argument, so a null descriptor gets the same code as a valid
// one.
tvlovraError ImageProcessorV100::tvlovraSetChannelDescMode(tvlovraChannelDesc*, uint32_t) {
  TVL_LOGE_INNER("%s[Set][Mode]Setting mode for channel desc is not supported in this version. Please check.");
  return TVL_OVRA_ERROR_FEATURE_UNSUPPORTED;
}

tvlovraError ImageProcessorV100::ValidateVpcInputFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kVpcInputFormats, format);
}

tvlovraError ImageProcessorV100::ValidateVpcOutputFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kVpcOutputFormats, format);
}

tvlovraError ImageProcessorV100::ValidateOvraResizeConfig(const tvlovraResizeConfig* resizeConfig) {
  if (resizeConfig == nullptr) {
    LogNullParam(TVL_CALL_SITE, "config");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const uint32_t interpolation = resizeConfig->ovraResizeConfig.interpolation;
  // The same value that the setter refuses with INVALID_PARAM gives FEATURE_UNSUPPORTED here.
  if (interpolation > kMaxInterpolation) {
    TVL_LOGE("%sthe current interpolation[%u] is not support, interpolation only can be set [0,4]", interpolation);
    log::ReportUnsupported("interpolation", "interpolation only can be set [0,4]");
    return TVL_OVRA_ERROR_FEATURE_UNSUPPORTED;
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV100::ValidateJpegdOutputFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kJpegdOutputFormats, format);
}

bool ImageProcessorV100::IsSupportReadOnlyCmdlist() { return KernelHasCmdlistMemory(GetTcoreVersion()); }

bool ImageProcessorV100::IsNeedCmdlistWriteBuffer() { return KernelHasCmdlistMemory(GetTcoreVersion()); }

}  // namespace ovra
}  // namespace tvl
