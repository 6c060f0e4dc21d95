// Exports of the ROI, resize and JPEG-encode configurations. Creation,
// destruction and the interpolation setter belong to the image processor;
// the other setters and getters work on the records themselves.
#include <cstdint>

#include "ovra_descs.h"
#include "ovra_export_frame.h"
#include "ovra_util.h"
#include "tvl_ovra.h"

using tvl::ovra::ImageProcessor;
using tvl::ovra::RefuseNullParam;

namespace {

// Inclusive upper bound for ROI sides: 65535 passes, 65536 is refused.
constexpr uint32_t kUint16Max = 65535;

// One oversized side refuses the whole set, and the single log line prints all four values, so the
// reader has to pick out the offender. This tests range only; how left relates to right, or top to
// bottom, is not looked at. The site comes from the caller, so the log line carries the export's
// call site and not this helper's.
bool SidesFit(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom, const tvl::ovra::log::CallSite& site) {
  if (left <= kUint16Max && right <= kUint16Max && top <= kUint16Max && bottom <= kUint16Max) return true;
  TVL_LOGE_AT(site, "%sparam great than UINT16_MAX, left=%u, right=%u, top=%u, bottom=%u.", left, right, top, bottom);
  return false;
}

// The checks of one ROI side's setter: false after the refusal.
bool RoiSideValid(const tvlovraRoiConfig* config, uint32_t value, const tvl::ovra::log::CallSite& site) {
  // Null is tested before the range, so a null config combined with a large value is refused as
  // null only.
  if (config == nullptr) {
    RefuseNullParam(site, "config");
    return false;
  }
  if (value > kUint16Max) {
    TVL_LOGE_AT(site, "%sparam great than UINT16_MAX.");
    return false;
  }
  return true;
}

}  // namespace

tvlovraRoiConfig* tvlovraCreateRoiConfig(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
  // Taken once outside the lambda so that RunImageExport and the range refusal inside it use the
  // same call site.
  const auto site = TVL_CALL_SITE;
  // The explicit return type is required: one branch returns nullptr and the other a pointer,
  // which lambda return type deduction would reject. The range check sits inside the lambda, so it
  // runs only once RunImageExport has a processor to pass, unlike the setters below, which need
  // none.
  return tvl::ovra::RunImageExport<0x4002a>(site, [&](ImageProcessor& processor) -> tvlovraRoiConfig* {
    if (!SidesFit(left, right, top, bottom, site)) return nullptr;
    return processor.tvlovraCreateRoiConfig(left, right, top, bottom);
  });
}

tvlovraError tvlovraDestroyRoiConfig(tvlovraRoiConfig* roiConfig) {
  return tvl::ovra::RunImageExport<0x4002b>(
      TVL_CALL_SITE, [&](ImageProcessor& processor) { return processor.tvlovraDestroyRoiConfig(roiConfig); });
}

tvlovraError tvlovraSetRoiConfigLeft(tvlovraRoiConfig* config, uint32_t left) {
  if (!RoiSideValid(config, left, TVL_CALL_SITE)) {
    // RoiSideValid returns false for two reasons. With a non-null config only the range can have
    // failed, so left=65536 is reported here, while a null config has already been handled by
    // RefuseNullParam.
    if (config != nullptr) tvl::ovra::log::ReportInvalidNumber("left", left, "great than UINT16_MAX");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The cast loses nothing after the check; without it 65536 would be stored as 0.
  config->left = static_cast<uint16_t>(left);
  return TVL_OVRA_SUCCESS;
}

// The other three sides refuse a large value without a report.
#define TVL_ROI_SIDE(Name, side)                                                                   \
  tvlovraError tvlovraSetRoiConfig##Name(tvlovraRoiConfig* config, uint32_t side) {                \
    if (!RoiSideValid(config, side, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;           \
    config->side = static_cast<uint16_t>(side);                                                   \
    return TVL_OVRA_SUCCESS;                                                                      \
  }

// The second argument serves as both parameter name and record field, so it must be spelled
// exactly like the field.
TVL_ROI_SIDE(Right, right)
TVL_ROI_SIDE(Top, top)
TVL_ROI_SIDE(Bottom, bottom)

#undef TVL_ROI_SIDE

tvlovraError tvlovraSetRoiConfig(tvlovraRoiConfig* config, uint32_t left, uint32_t right, uint32_t top,
                                 uint32_t bottom) {
  if (config == nullptr) {
    RefuseNullParam(TVL_CALL_SITE, "config");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // All four sides are tested before the record is written, so a refused call changes nothing:
  // with left=0 and right=70000, left is not stored either. The assignment that follows fills the
  // record by position, so it depends on the order left, right, top, bottom.
  if (!SidesFit(left, right, top, bottom, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  *config = tvlovraRoiConfig{static_cast<uint16_t>(left), static_cast<uint16_t>(right), static_cast<uint16_t>(top),
                             static_cast<uint16_t>(bottom)};
  return TVL_OVRA_SUCCESS;
}

tvlovraJpegeConfig* tvlovraCreateJpegeConfig() {
  return tvl::ovra::RunImageExport<0x4002c>(
      TVL_CALL_SITE, [](ImageProcessor& processor) { return processor.tvlovraCreateJpegeConfig(); });
}

tvlovraError tvlovraDestroyJpegeConfig(tvlovraJpegeConfig* jpegeConfig) {
  return tvl::ovra::RunImageExport<0x4002d>(
      TVL_CALL_SITE, [&](ImageProcessor& processor) { return processor.tvlovraDestroyJpegeConfig(jpegeConfig); });
}

tvlovraError tvlovraSetJpegeConfigLevel(tvlovraJpegeConfig* jpegeConfig, uint32_t level) {
  TVL_LOGD("start to execute tvlovraSetJpegeConfigLevel");
  if (jpegeConfig == nullptr) {
    RefuseNullParam(TVL_CALL_SITE, "jpegeConfig");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The level is stored as given, with no range check at this point.
  jpegeConfig->ovraJpegeConfig.level = level;
  return TVL_OVRA_SUCCESS;
}

// Null gives 0, which a caller cannot tell from a stored level of 0.
uint32_t tvlovraGetJpegeConfigLevel(const tvlovraJpegeConfig* jpegeConfig) {
  TVL_LOGD("start to execute tvlovraGetJpegeConfigLevel");
  if (jpegeConfig == nullptr) {
    TVL_LOGE("%sjpegeConfig is null");
    return 0;
  }
  return jpegeConfig->ovraJpegeConfig.level;
}

tvlovraResizeConfig* tvlovraCreateResizeConfig() {
  return tvl::ovra::RunImageExport<0x4002e>(
      TVL_CALL_SITE, [](ImageProcessor& processor) { return processor.tvlovraCreateResizeConfig(); });
}

tvlovraError tvlovraDestroyResizeConfig(tvlovraResizeConfig* resizeConfig) {
  return tvl::ovra::RunImageExport<0x4002f>(
      TVL_CALL_SITE, [&](ImageProcessor& processor) { return processor.tvlovraDestroyResizeConfig(resizeConfig); });
}

tvlovraError tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig* resizeConfig, uint32_t interpolation) {
  // Goes through WithProcessor directly, with TVL_OVRA_ERROR_INTERNAL as the failure value.
  // resizeConfig is not tested for null here; the processor receives it as passed.
  return tvl::ovra::WithProcessor<ImageProcessor>(
      tvl::ovra::MissingProcessor::kImageSilent, TVL_CALL_SITE, tvlovraError{TVL_OVRA_ERROR_INTERNAL},
      [&](ImageProcessor& processor) {
        return processor.tvlovraSetResizeConfigInterpolation(resizeConfig, interpolation);
      });
}

// Reads the record directly, so unlike the setter it works without a processor. Null is logged and
// gives 0.
uint32_t tvlovraGetResizeConfigInterpolation(const tvlovraResizeConfig* resizeConfig) {
  TVL_LOGD("start to execute tvlovraGetResizeConfigInterpolation");
  if (resizeConfig == nullptr) {
    TVL_LOGE("%sresizeConfig was nullptr.");
    return 0;
  }
  return resizeConfig->ovraResizeConfig.interpolation;
}
