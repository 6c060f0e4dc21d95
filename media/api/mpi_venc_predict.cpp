// JPEG-encode output-size prediction: how many bytes of output the JPEG
// encode of one picture needs, from its width, height and format group, and
// the check of the quality record handed with it. No encode operation is
// called; the encode interface is asked for only to learn that an
// implementation family exists.
//
// Thread-safe; no state.
#include <string>

#include "api/ovra_export_frame.h"
#include "base/PlatformInfo.h"
#include "ko_mpi_venc.h"
#include "layout/layout_refusal.h"

namespace {

using ovra::IVencWrapper;

constexpr uint32_t kMinSide = 32;
constexpr uint32_t kMaxSide = 8192;
constexpr uint32_t kMaxSidePellV2 = 16384;  // chip types 7 and 8
constexpr uint32_t kSideAlign = 16;
// Image bytes plus the 768-byte header allowance, raised to a multiple of
// 2 MiB: + (2 MiB - 1 + 768), then the low 21 bits cleared.
constexpr uint32_t kAllowanceAndRound = 0x2002FF;
constexpr uint32_t kGranuleMask = 0xFFE00000;

constexpr uint32_t kAnyQuality = 0xFFFFFFFF;
constexpr uint32_t kMinQuality = 1;
constexpr uint32_t kMaxQuality = 100;
constexpr uint32_t kMinQuantisation = 1;
constexpr uint32_t kMaxQuantisation = 255;

enum class Sampling { kYuv420, kYuv422 };

struct FormatSampling {
  uint32_t format;
  Sampling sampling;
};
constexpr FormatSampling kPredictedFormats[] = {
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420, Sampling::kYuv420}, {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420, Sampling::kYuv420},
    {KO_PIXEL_FORMAT_YUYV_PACKED_422, Sampling::kYuv422},    {KO_PIXEL_FORMAT_UYVY_PACKED_422, Sampling::kYuv422},
    {KO_PIXEL_FORMAT_YVYU_PACKED_422, Sampling::kYuv422},    {KO_PIXEL_FORMAT_VYUY_PACKED_422, Sampling::kYuv422},
};

// The three quantisation tables in the order they are scanned at each index.
struct QuantisationTable {
  const uint8_t (ko_venc_jpeg_param::*table)[64];
  const char* name;
};
constexpr QuantisationTable kQuantisationTables[] = {
    {&ko_venc_jpeg_param::y_qt, "jpeg_param->y_qt["},
    {&ko_venc_jpeg_param::cb_qt, "jpeg_param->cb_qt["},
    {&ko_venc_jpeg_param::cr_qt, "jpeg_param->cr_qt["},
};
constexpr size_t kQuantisationEntries = 64;

uint32_t Align16(uint32_t value) { return (value + kSideAlign - 1) & ~(kSideAlign - 1); }

// One side of the picture within [32, maxSide] (CheckPicSize).
bool SideAccepted(const ovra::log::CallSite& site, uint32_t side, const char* name, uint32_t maxSide) {
  if (side >= kMinSide && side <= maxSide) return true;
  ovra::RefuseInvalidValueAt(site, "WRAP", std::to_string(side).c_str(), name, "must be [%u, %u]", kMinSide, maxSide);
  return false;
}

// 0 when the quality record is acceptable, -1 after its refusal was logged
// and reported. The quality factor is checked first; the tables are checked
// whatever it is, index by index across the three tables.
int32_t check_jpege_param(const ko_venc_jpeg_param& param) {
  if (param.qfactor != kAnyQuality && (param.qfactor < kMinQuality || param.qfactor > kMaxQuality)) {
    ovra::RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", std::to_string(param.qfactor).c_str(), "jpeg_param->qfactor",
                               "it should be %#X or between in [%u, %u]", kAnyQuality, kMinQuality, kMaxQuality);
    return -1;
  }
  for (size_t i = 0; i < kQuantisationEntries; ++i) {
    for (const QuantisationTable& table : kQuantisationTables) {
      if ((param.*table.table)[i] != 0) continue;
      const std::string name = std::string(table.name) + std::to_string(i) + "]";
      ovra::RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", "0", name.c_str(), "must be [%u, %u]", kMinQuantisation,
                                 kMaxQuantisation);
      return -1;
    }
  }
  return 0;
}

}  // namespace

KO_EXTERN_C KO_API int32_t ko_mpi_venc_get_jpege_predicted_size(const ko_video_frame_info* frame,
                                                                const ko_venc_jpeg_param* jpeg_param, uint32_t* size) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ovra::RunExport<IVencWrapper>(site, ovra::NullInterface::kInternal, {}, [&](IVencWrapper&) -> int32_t {
    if (ovra::ChipTypeIn({ovra::kChipPellV2B})) return static_cast<int32_t>(ovra::ERR_VENC_NOT_SUPPORT);
    if (ovra::RefuseNullArgument({{frame, "frame"}, {jpeg_param, "jpeg_param"}, {size, "size"}}, site)) {
      return static_cast<int32_t>(ovra::ERR_VENC_NULL_PTR);
    }
    const ko_video_frame& picture = frame->v_frame;
    const uint32_t maxSide = ovra::ChipTypeIn({ovra::kChipPellV2A, ovra::kChipPellV2B}) ? kMaxSidePellV2 : kMaxSide;
    if (!SideAccepted(site, picture.width, "frame->v_frame.width", maxSide) ||
        !SideAccepted(site, picture.height, "frame->v_frame.height", maxSide)) {
      return static_cast<int32_t>(ovra::ERR_VENC_ILLEGAL_PARAM);
    }
    const FormatSampling* format = nullptr;
    for (const FormatSampling& entry : kPredictedFormats) {
      if (entry.format == static_cast<uint32_t>(picture.pixel_format)) format = &entry;
    }
    if (format == nullptr) {
      ovra::RefuseInvalidValueAt(site, "WRAP", std::to_string(static_cast<int32_t>(picture.pixel_format)).c_str(),
                                 "frame->v_frame.pixel_format", "%s", "must be YUV420 or YUV422");
      return static_cast<int32_t>(ovra::ERR_VENC_ILLEGAL_PARAM);
    }
    if (check_jpege_param(*jpeg_param) != 0) return static_cast<int32_t>(ovra::ERR_VENC_ILLEGAL_PARAM);
    const uint32_t image = format->sampling == Sampling::kYuv420
                               ? (Align16(picture.width) * Align16(picture.height) * 3) >> 1
                               : Align16(2 * picture.width) * Align16(picture.height);
    *size = (image + kAllowanceAndRound) & kGranuleMask;
    return 0;
  });
}
