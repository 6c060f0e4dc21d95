// Exports of the LUT map, border configuration and histogram. Creation,
// destruction and the LUT map and histogram accessors belong to the image
// processor (engine versions 200 and 300); the border configuration's
// setters and getters work on the record itself.
#include <cstdio>

#include "ovra_descs.h"
#include "ovra_export_frame.h"
#include "ovra_util.h"
#include "tvl_ovra.h"

using tvl::ovra::ImageProcessor;
using tvl::ovra::MissingProcessor;
using tvl::ovra::WithProcessor;

namespace {

// Bound for the index of the border value setter and getter. It must not exceed the length of the
// record's value array, because it is the only guard before that array is indexed.
constexpr uint32_t kBorderValues = 4;
constexpr uint32_t kUint16Max = 65535;
// Returned by the value getter when it has nothing to read. The setter accepts -1.0 as well, so
// this result alone does not prove a failure.
constexpr double kNoBorderValue = -1.0;

// R is deduced from the failed argument and is also the return type, which is why callers spell
// out its type. A bare nullptr would deduce std::nullptr_t and a bare 0 would deduce int, neither
// of which matches the export's result. The missing argument stays a parameter because the exports
// below pass different enumerators; a single default here would change what some of them hand to
// WithProcessor.
template <typename R, typename Op>
R WithImage(MissingProcessor missing, const tvl::ovra::log::CallSite& site, R failed, Op&& op) {
  return WithProcessor<ImageProcessor>(missing, site, failed, op);
}

// The check of the four u16 sides: false after the line and report.
bool SideFits(const char* side, uint32_t value, const tvl::ovra::log::CallSite& site) {
  // The bound is inclusive: 65535 passes and 65536 is refused.
  if (value <= kUint16Max) return true;
  TVL_LOGE_AT(site, "%sthe param of %s[%u] can't be larger than UINT16_MAX[%u]", side, value, kUint16Max);
  // The finished text, "can't be larger than UINT16_MAX[65535]", takes 38 characters plus the
  // terminator, so 48 bytes are enough. A longer wording would be cut by snprintf, not written
  // past the end. The buffer lives on the stack and is valid only until this function returns.
  char reason[48];
  std::snprintf(reason, sizeof(reason), "can't be larger than UINT16_MAX[%u]", kUint16Max);
  tvl::ovra::log::ReportInvalidNumber(side, value, reason);
  return false;
}

}  // namespace

tvlovraLutMap* tvlovraCreateLutMap() {
  // The cast gives WithImage the pointer type to deduce; the lambda's result has to fit the same
  // type.
  return WithImage(MissingProcessor::kImageCheckedInner, TVL_CALL_SITE, static_cast<tvlovraLutMap*>(nullptr),
                   [](ImageProcessor& processor) { return processor.tvlovraCreateLutMap(); });
}

tvlovraError tvlovraDestroyLutMap(tvlovraLutMap* lutMap) {
  return WithImage(MissingProcessor::kImageCheckedInner, TVL_CALL_SITE, tvlovraError{TVL_OVRA_ERROR_INTERNAL},
                   [&](ImageProcessor& processor) { return processor.tvlovraDestroyLutMap(lutMap); });
}

uint32_t tvlovraGetLutMapDims(const tvlovraLutMap* lutMap) {
  // The failure value is 0 dimensions, so a caller looping up to this count does nothing when no
  // processor is available.
  return WithImage(MissingProcessor::kImageCheckedInner, TVL_CALL_SITE, uint32_t{0},
                   [&](ImageProcessor& processor) { return processor.tvlovraGetLutMapDims(lutMap); });
}

tvlovraError tvlovraGetLutMapData(const tvlovraLutMap* lutMap, uint32_t dim, uint8_t** data, uint32_t* len) {
  // lutMap, dim, data and len go to the processor untouched; neither null pointers nor the range
  // of dim are tested at this level. On the failure path this function writes nothing to data or
  // len, so callers should look at the returned error before reading them.
  return WithImage(MissingProcessor::kImageCheckedInner, TVL_CALL_SITE, tvlovraError{TVL_OVRA_ERROR_INTERNAL},
                   [&](ImageProcessor& processor) { return processor.tvlovraGetLutMapData(lutMap, dim, data, len); });
}

tvlovraBorderConfig* tvlovraCreateBorderConfig() {
  return WithImage(MissingProcessor::kImageLowerInner, TVL_CALL_SITE, static_cast<tvlovraBorderConfig*>(nullptr),
                   [](ImageProcessor& processor) { return processor.tvlovraCreateBorderConfig(); });
}

tvlovraError tvlovraDestroyBorderConfig(tvlovraBorderConfig* borderConfig) {
  // Destroying passes a different MissingProcessor value than creating does, so the two calls are
  // not interchangeable templates for each other.
  return WithImage(MissingProcessor::kImageChecked, TVL_CALL_SITE, tvlovraError{TVL_OVRA_ERROR_INTERNAL},
                   [&](ImageProcessor& processor) { return processor.tvlovraDestroyBorderConfig(borderConfig); });
}

tvlovraHist* tvlovraCreateHist() {
  return WithImage(MissingProcessor::kImageLowerCaseChecked, TVL_CALL_SITE, static_cast<tvlovraHist*>(nullptr),
                   [](ImageProcessor& processor) { return processor.tvlovraCreateHist(); });
}

tvlovraError tvlovraDestroyHist(tvlovraHist* hist) {
  return WithImage(MissingProcessor::kImageLowerCaseSilent, TVL_CALL_SITE, tvlovraError{TVL_OVRA_ERROR_INTERNAL},
                   [&](ImageProcessor& processor) { return processor.tvlovraDestroyHist(hist); });
}

tvlovraError tvlovraClearHist(tvlovraHist* hist) {
  return WithImage(MissingProcessor::kImageLowerCaseChecked, TVL_CALL_SITE, tvlovraError{TVL_OVRA_ERROR_INTERNAL},
                   [&](ImageProcessor& processor) { return processor.tvlovraClearHist(hist); });
}

uint32_t tvlovraGetHistDims(tvlovraHist* hist) {
  // Unlike the LUT map's dimension getter, the failure value here is TVL_OVRA_ERROR_INTERNAL
  // converted to uint32_t, not 0. A caller must rule out that code before using the result as a
  // loop bound.
  return WithImage(MissingProcessor::kImageLowerCaseChecked, TVL_CALL_SITE, uint32_t{TVL_OVRA_ERROR_INTERNAL},
                   [&](ImageProcessor& processor) { return processor.tvlovraGetHistDims(hist); });
}

// The element and length types differ from the LUT map's getter: data points to uint32_t elements
// and len is a uint16_t, so the buffers and counters of the two are not interchangeable.
tvlovraError tvlovraGetHistData(tvlovraHist* hist, uint32_t dim, uint32_t** data, uint16_t* len) {
  return WithImage(MissingProcessor::kImageLowerCaseChecked, TVL_CALL_SITE, tvlovraError{TVL_OVRA_ERROR_INTERNAL},
                   [&](ImageProcessor& processor) { return processor.tvlovraGetHistData(hist, dim, data, len); });
}

uint32_t tvlovraGetHistRetCode(tvlovraHist* hist) {
  // The processor's answer and the failure value share one return channel, so
  // TVL_OVRA_ERROR_INTERNAL may come from either.
  return WithImage(MissingProcessor::kImageLowerCaseChecked, TVL_CALL_SITE, uint32_t{TVL_OVRA_ERROR_INTERNAL},
                   [&](ImageProcessor& processor) { return processor.tvlovraGetHistRetCode(hist); });
}

tvlovraError tvlovraSetBorderConfigValue(tvlovraBorderConfig* borderConfig, uint32_t index, double value) {
  if (borderConfig == nullptr) {
    tvl::ovra::RefuseNullParam(TVL_CALL_SITE, "borderConfig");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Valid indexes are 0 to 3. The type is unsigned, so a caller's -1 arrives as 4294967295 and is
  // refused here too.
  if (index >= kBorderValues) {
    TVL_LOGE("%sindex[%u] should be smaller than array[%u]", index, kBorderValues);
    // With a bound of 4 the text is "should be smaller than array[4]", 31 characters plus the
    // terminator, which fits in 48 bytes.
    char reason[48];
    std::snprintf(reason, sizeof(reason), "should be smaller than array[%u]", kBorderValues);
    tvl::ovra::log::ReportInvalidNumber("index", index, reason);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Any double is accepted, negative values and NaN included; only the index is checked.
  borderConfig->ovraBorderConfig.value[index] = value;
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlovraSetBorderConfigBorderType(tvlovraBorderConfig* borderConfig, uint32_t borderType) {
  if (borderConfig == nullptr) {
    tvl::ovra::RefuseNullParam(TVL_CALL_SITE, "borderConfig");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The type is stored as given; no list of permitted values is applied here.
  borderConfig->ovraBorderConfig.borderType = borderType;
  return TVL_OVRA_SUCCESS;
}

// Both refusals return kNoBorderValue, but they leave different traces: a null config is logged
// and reported, a bad index is only logged. The setter, by contrast, also reports the bad index.
double tvlovraGetBorderConfigValue(const tvlovraBorderConfig* borderConfig, uint32_t index) {
  if (borderConfig == nullptr) {
    TVL_LOGE("%s[Check][Borderconfig]border config is null.");
    tvl::ovra::log::ReportNullParam("borderConfig");
    return kNoBorderValue;
  }
  if (index >= kBorderValues) {
    TVL_LOGE("%sindex[%u] should be smaller than array[%u]", index, kBorderValues);
    return kNoBorderValue;
  }
  return borderConfig->ovraBorderConfig.value[index];
}

// A null config is logged and reported, then gives 0, the same result as a stored border type of
// 0.
uint32_t tvlovraGetBorderConfigBorderType(const tvlovraBorderConfig* borderConfig) {
  if (borderConfig == nullptr) {
    TVL_LOGE("%s[Check][Borderconfig]border config is null.");
    tvl::ovra::log::ReportNullParam("borderConfig");
    return 0;
  }
  return borderConfig->ovraBorderConfig.borderType;
}

// The four sides: the setter refuses values above UINT16_MAX.
#define TVL_BORDER_SIDE(Name, side)                                                        \
  tvlovraError tvlovraSetBorderConfig##Name(tvlovraBorderConfig* borderConfig, uint32_t side) { \
    if (borderConfig == nullptr) {                                                         \
      tvl::ovra::RefuseNullParam(TVL_CALL_SITE, "borderConfig");                           \
      return TVL_OVRA_ERROR_INVALID_PARAM;                                                 \
    }                                                                                      \
    if (!SideFits(#side, side, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;        \
    borderConfig->ovraBorderConfig.side = static_cast<uint16_t>(side);                     \
    return TVL_OVRA_SUCCESS;                                                               \
  }                                                                                        \
  uint32_t tvlovraGetBorderConfig##Name(const tvlovraBorderConfig* borderConfig) {         \
    if (borderConfig == nullptr) {                                                         \
      TVL_LOGE("%s[Check][BorderConfig]border config is null.");                           \
      tvl::ovra::log::ReportNullParam("borderConfig");                                     \
      return 0;                                                                            \
    }                                                                                      \
    return borderConfig->ovraBorderConfig.side;                                            \
  }

// Each use defines a setter and a getter. The second argument becomes the parameter name, the
// record field and, through #side, the name in the messages, so it must match the field exactly.
// For example, tvlovraSetBorderConfigTop(config, 70000) logs top[70000], returns
// TVL_OVRA_ERROR_INVALID_PARAM and leaves the old top in place. The getter gives 0 for a null
// config, as it does for a side set to 0.
TVL_BORDER_SIDE(Top, top)
TVL_BORDER_SIDE(Bottom, bottom)
TVL_BORDER_SIDE(Left, left)
TVL_BORDER_SIDE(Right, right)

#undef TVL_BORDER_SIDE
