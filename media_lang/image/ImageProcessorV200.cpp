/*
 * Sets up channel descriptors and resize configurations for one engine generation and checks
 * formats and limits against fixed tables. Matrix, height, width and precision mode travel one
 * path: the setter checks its range, then StoreParam writes a record into the descriptor's
 * parameter map under the descriptor's mutex. The getters go through ReadParam, which takes the
 * same mutex and falls back to a default when no record exists. Mode, interpolation and extend
 * info are written straight into the caller's structure without that lock. Other methods answer
 * from constants, the channel mode or the control-CPU kernel version.
 */
#include "ImageProcessorV200.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "extend_info.h"
#include "format_sets.h"
#include "ovra_util.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

constexpr uint64_t kCmdlistBufferSize = 4194304;
// Control-CPU kernel versions below this one need a command-list buffer for
// every channel.
constexpr uint32_t kKernelWithoutCmdlistBuffer = 2;
constexpr uint32_t kMaxInterpolation = 2;
// The limits for matrix, resolution and precision mode are inclusive, since the setters refuse
// only values greater than them.
constexpr uint32_t kMaxMatrix = 5;
constexpr uint32_t kMaxResolution = 8192;
constexpr uint32_t kMaxPrecisionMode = 2;
// The union of the four mode flags doubles as the largest number tvlovraSetChannelDescMode
// accepts, so a further flag with a higher bit must be added here to get past that check.
constexpr uint32_t kEveryMode = OVRA_CHANNEL_MODE_VPC | OVRA_CHANNEL_MODE_JPEGD | OVRA_CHANNEL_MODE_JPEGE |
                                OVRA_CHANNEL_MODE_PNGD;
// Byte count of the single uint32_t value that follows a record's header.
constexpr uint16_t kParamPayload = sizeof(uint32_t);

// clang-format off
constexpr uint32_t kVpcInputFormats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 1000, 1001};
// Formats 5 to 10 are accepted as input but not as output. Three checks read this table: VPC
// output, colour conversion output and make-border output, so an edit here changes all of them.
constexpr uint32_t kVpcOutputFormats[] = {0, 1, 2, 3, 4, 11, 12, 13, 14, 15, 16, 17};
constexpr uint32_t kJpegdOutputFormats[] = {0, 1, 2, 3, 4, 5, 6, 1000, 1001, 10000};
constexpr uint32_t kEqualizeHistFormats[] = {0, 1, 2, 3, 4, 11, 12, 13};
// A single entry is sorted by nature, which is why this table does not appear in the assertion
// below.
constexpr uint32_t kPyrDownFormats[] = {0};
constexpr uint32_t kCalcHistFormats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1000, 1001};
// clang-format on
static_assert(IsStrictlySorted(kVpcInputFormats) && IsStrictlySorted(kVpcOutputFormats) &&
                  IsStrictlySorted(kJpegdOutputFormats) && IsStrictlySorted(kEqualizeHistFormats) &&
                  IsStrictlySorted(kCalcHistFormats) && sizeof(kVpcInputFormats) == 20 * sizeof(uint32_t) &&
                  sizeof(kCalcHistFormats) == 16 * sizeof(uint32_t),
              "format tables are sorted");

// The channel parameters: map kind, record type, the record's name in the
// missing-record line, the value read when absent.
enum ParamIndex { kMatrixParam, kHeightParam, kWidthParam, kPrecisionParam };
// One row per channel parameter. `kind` is the key in the descriptor's map and `recordType` the
// tag in the stored record; they are numbered independently, so height has kind 2 but record type
// 5.
struct ParamKind {
  int kind;
  uint16_t recordType;
  const char* recordName;
  uint32_t absentValue;
};
// Rows are picked by ParamIndex, so their order must follow the enumerators;
// SetCscMatrixForCompatibility also takes row 0 by number. An unset height or width reads as 8192,
// the largest value its setter accepts.
constexpr ParamKind kParams[] = {
    {1, 3, "ovraCscMatrixConfig", 0},
    {2, 5, "heightConfig", kMaxResolution},
    {3, 4, "widthConfig", kMaxResolution},
    {5, 7, "precisionModeConfig", 0},
};
// Records in the map are read as raw bytes, so the value is found by its byte offset and not
// through a typed pointer.
constexpr size_t kRecordValueOffset = offsetof(tcore::ovra::OvraChannelParamRecord, value);

// False after the line (under `site`, the parameter operation's) and report
// for a null descriptor.
bool ChannelDescGiven(const tvlovraChannelDesc* channelDesc, const log::CallSite& site) {
  if (channelDesc != nullptr) return true;
  TVL_LOGE_AT(site, "%s[Check][ChannelDesc]channelDesc is null.");
  log::ReportNullParam("channelDesc or extendInfo");
  return false;
}

// Overwrites the kind's record in place or adds a new one.
tvlovraError StoreParam(tvlovraChannelDesc* channelDesc, ParamIndex index, uint32_t value,
                        const log::CallSite& site) {
  const ParamKind& param = kParams[index];
  {
    // ReadParam takes the same mutex, so a reader sees either the old value or the new one. The
    // block ends the lock before the log line, which uses nothing from the descriptor.
    std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
    const tvlovraError ret =
        StoreParamRecordLocked(channelDesc->params, param.kind, param.recordType, value, param.recordName, site);
    if (ret != TVL_OVRA_SUCCESS) return ret;
  }
  TVL_LOGD_AT(site, "set %s success, value = %u", param.recordName, value);
  return TVL_OVRA_SUCCESS;
}

// An absent record is not an error: the caller gets the kind's default together with success, for
// example 8192 for a width that was never set. On every error return `*value` stays as it was.
tvlovraError ReadParam(const tvlovraChannelDesc* channelDesc, ParamIndex index, uint32_t* value,
                       const log::CallSite& site) {
  if (!ChannelDescGiven(channelDesc, site)) return TVL_OVRA_ERROR_INVALID_PARAM;
  const ParamKind& param = kParams[index];
  if (value == nullptr) {
    LogNullParam(site, index == kMatrixParam ? "matrix" : (index == kHeightParam ? "height" : "width"));
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The parameter map is guarded even for a reader of a const descriptor.
  auto& desc = const_cast<tvlovraChannelDesc&>(*channelDesc);
  std::lock_guard<std::mutex> lock(desc.paramMutex);
  auto found = desc.params.find(param.kind);
  // The iterator is used only while the lock is held, since a setter running at the same time
  // could change the map.
  if (found == desc.params.end()) {
    *value = param.absentValue;
    if (index == kHeightParam) TVL_LOGI_AT(site, "get default height, height = %u", *value);
    if (index == kWidthParam) TVL_LOGI_AT(site, "get default width, width = %u", *value);
    return TVL_OVRA_SUCCESS;
  }
  // An entry without a record behind it is refused, not treated as absent; otherwise a damaged
  // entry would pass for the default.
  if (found->second.value == nullptr) {
    if (index == kMatrixParam) {
      TVL_LOGE_INNER_AT(site, "%s[Check][%s]param must not be null.", param.recordName);
    } else {
      LogNullParam(site, param.recordName);
    }
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Copying bytes puts no alignment demand on the record's storage, which a direct uint32_t read
  // would.
  std::memcpy(value, found->second.value.get() + kRecordValueOffset, sizeof(*value));
  return TVL_OVRA_SUCCESS;
}

}  // namespace

tvlovraError ImageProcessorV200::tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig* resizeConfig,
                                                                     uint32_t interpolation) {
  TVL_LOGD("start to execute tvlovraSetResizeConfigInterpolation.");
  if (resizeConfig == nullptr) {
    LogNullParam(TVL_CALL_SITE, "resizeConfig");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (interpolation > kMaxInterpolation) {
    TVL_LOGE("%s[Check][Interpolation]the current interpolation[%u] is not support.", interpolation);
    // The longest text fits: 26 characters before the number, at most 10 digits, the bracket and
    // the terminator make 38 of 64 bytes.
    char feature[64];
    std::snprintf(feature, sizeof(feature), "the current interpolation[%u]", interpolation);
    log::ReportUnsupported(feature, "not support");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  resizeConfig->ovraResizeConfig.interpolation = interpolation;
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV200::tvlovraSetChannelDescMode(tvlovraChannelDesc* channelDesc, uint32_t mode) {
  TVL_LOGI("start to execute tvlovraSetChannelDescMode");
  if (channelDesc == nullptr) {
    LogNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The mode is a set of flags. Zero would select nothing and is refused, while combinations such
  // as VPC with JPEGD pass because no subset of the flags exceeds their union.
  if (mode == 0 || mode > kEveryMode) {
    TVL_LOGE("%s[Check][Params]the current mode[%u] is not support", mode);
    char feature[48];
    std::snprintf(feature, sizeof(feature), "the current mode[%u]", mode);
    log::ReportUnsupported(feature, "not support");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->ovraDesc.channelMode = mode;
  return TVL_OVRA_SUCCESS;
}

// Null check, range check and store run in that order, so a refused value leaves an earlier
// setting in place. Setting 1 and then 4 makes tvlovraGetChannelDescMatrix return 4.
tvlovraError ImageProcessorV200::tvlovraSetChannelDescMatrix(tvlovraChannelDesc* channelDesc, uint32_t matrix) {
  if (!ChannelDescGiven(channelDesc, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  if (matrix > kMaxMatrix) {
    TVL_LOGE("%s[Check][matrixFormat]input format[%u] is not supported in this version", matrix);
    log::ReportInvalidNumber("matrixFormat", matrix, "not supported in this version");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return StoreParam(channelDesc, kMatrixParam, matrix, TVL_CALL_SITE);
}

tvlovraError ImageProcessorV200::tvlovraGetChannelDescMatrix(const tvlovraChannelDesc* channelDesc, uint32_t* matrix) {
  return ReadParam(channelDesc, kMatrixParam, matrix, TVL_CALL_SITE);
}

tvlovraError ImageProcessorV200::tvlovraSetChannelDescHeight(tvlovraChannelDesc* channelDesc, uint32_t height) {
  if (!ChannelDescGiven(channelDesc, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  // 8192 passes and 8193 is refused. The report text carries the limit as a literal, so it has to
  // follow kMaxResolution by hand.
  if (height > kMaxResolution) {
    TVL_LOGE("%s[Check][height]input height[%u] is larger than max resolution ratio[%u]", height, kMaxResolution);
    log::ReportInvalidNumber("height", height, "is larger than max resolution ratio[8192]");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return StoreParam(channelDesc, kHeightParam, height, TVL_CALL_SITE);
}

tvlovraError ImageProcessorV200::tvlovraGetChannelDescHeight(const tvlovraChannelDesc* channelDesc, uint32_t* height) {
  return ReadParam(channelDesc, kHeightParam, height, TVL_CALL_SITE);
}

tvlovraError ImageProcessorV200::tvlovraSetChannelDescWidth(tvlovraChannelDesc* channelDesc, uint32_t width) {
  if (!ChannelDescGiven(channelDesc, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  if (width > kMaxResolution) {
    TVL_LOGE("%s[Check][width]input width[%u] is larger than max resolution ratio[%u]", width, kMaxResolution);
    log::ReportInvalidNumber("width", width, "is larger than max resolution ratio[8192]");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return StoreParam(channelDesc, kWidthParam, width, TVL_CALL_SITE);
}

tvlovraError ImageProcessorV200::tvlovraGetChannelDescWidth(const tvlovraChannelDesc* channelDesc, uint32_t* width) {
  return ReadParam(channelDesc, kWidthParam, width, TVL_CALL_SITE);
}

// Shares the descriptor's map with matrix, height and width but uses kind 5, so setting it leaves
// those three records alone.
tvlovraError ImageProcessorV200::tvlovraSetJpegdPrecisionMode(tvlovraChannelDesc* channelDesc, uint32_t mode) {
  if (!ChannelDescGiven(channelDesc, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  if (mode > kMaxPrecisionMode) {
    TVL_LOGE("%s[Check][precisionMode]input precisionMode[%u] is not one of (0, 1, 2)", mode);
    log::ReportInvalidNumber("precisionMode", mode, "is not one of (0, 1, 2)");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return StoreParam(channelDesc, kPrecisionParam, mode, TVL_CALL_SITE);
}

tvlovraError ImageProcessorV200::ValidateVpcInputFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kVpcInputFormats, format);
}

tvlovraError ImageProcessorV200::ValidateVpcOutputFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kVpcOutputFormats, format);
}

tvlovraError ImageProcessorV200::ValidateOvraResizeConfig(const tvlovraResizeConfig* resizeConfig) {
  if (resizeConfig == nullptr) {
    LogNullParam(TVL_CALL_SITE, "config");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const uint32_t interpolation = resizeConfig->ovraResizeConfig.interpolation;
  // Here 3 gives FEATURE_UNSUPPORTED, while the setter answers the same number with INVALID_PARAM,
  // so callers should not expect one code from both.
  if (interpolation > kMaxInterpolation) {
    TVL_LOGE("%s[Check][Interpolation]the current interpolation[%u] is not support", interpolation);
    log::ReportUnsupported("interpolation", "interpolation only can be set [0,2]");
    return TVL_OVRA_ERROR_FEATURE_UNSUPPORTED;
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessorV200::ValidateJpegdOutputFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kJpegdOutputFormats, format);
}

// The result goes out through the reference and replaces whatever the caller held there.
void ImageProcessorV200::SetOvraWaitTaskType(uint32_t& waitTaskType) {
  waitTaskType = 1;
  TVL_LOGI("ovra wait task type is event.");
}

uint64_t ImageProcessorV200::GetCmdlistBufferSize() { return kCmdlistBufferSize; }

// Appends a matrix record to the extend info of a channel whose mode includes VPC; other channels
// return success unchanged. The descriptor must not be null, because it is dereferenced at once.
// The mode has to be set before the call, and each further call appends another record.
tvlovraError ImageProcessorV200::SetCscMatrixForCompatibility(tvlovraChannelDesc* channelDesc) {
  tcore::ovra::OvraChannelDesc& image = channelDesc->ovraDesc;
  if ((image.channelMode & OVRA_CHANNEL_MODE_VPC) == 0) return TVL_OVRA_SUCCESS;
  TVL_LOGD("need set csc matrix param in v200 vpc channel for compatibility");
  const uint32_t length = image.extendInfoLen;
  // The value 0 equals the matrix default in kParams, so the record states what the getter reports
  // when no matrix was set.
  const tcore::ovra::OvraChannelParamRecord record{kParams[0].recordType, kParamPayload, 0};
  const tvlovraError ret = CopyExtendRecord(image.extendInfo, length, &record, sizeof(record), TVL_CALL_SITE);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  // The used length grows only after the copy succeeded, so a failed copy leaves it describing the
  // earlier content.
  image.extendInfoLen = length + static_cast<uint32_t>(sizeof(record));
  return TVL_OVRA_SUCCESS;
}

bool ImageProcessorV200::IsNeedCmdlistBuffer(const tvlovraChannelDesc* channelDesc) {
  // A null descriptor is allowed and counts as a channel without VPC. The answer then depends on
  // the kernel version alone: version 1 gives true, version 2 gives false.
  const bool vpcMode = channelDesc != nullptr && (channelDesc->ovraDesc.channelMode & OVRA_CHANNEL_MODE_VPC) != 0;
  return vpcMode || GetTcoreVersion() < kKernelWithoutCmdlistBuffer;
}

tvlovraError ImageProcessorV200::ValidateConvertColorOutputFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kVpcOutputFormats, format);
}

tvlovraError ImageProcessorV200::ValidateEqualizeHistFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kEqualizeHistFormats, format);
}

// Shares its table with ValidateVpcInputFormat, so both checks accept the same formats.
tvlovraError ImageProcessorV200::ValidateMakeBorderInputFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kVpcInputFormats, format);
}

tvlovraError ImageProcessorV200::ValidateMakeBorderOutputFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kVpcOutputFormats, format);
}

tvlovraError ImageProcessorV200::ValidatePyrDownFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kPyrDownFormats, format);
}

// Narrower than the VPC input check: formats 14 to 17 are valid there but are refused as histogram
// sources.
tvlovraError ImageProcessorV200::ValidateCalcHistFormat(tvlovraPixelFormat format) {
  return CheckFormatIn(kCalcHistFormats, format);
}

}  // namespace ovra
}  // namespace tvl
