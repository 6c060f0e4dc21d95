// The JPEG decode processor's checks of a media-API decode request and its
// image queries.
#include <cstring>
#include <string>

#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "jpeg/JpegdFormat.h"
#include "jpeg/JpegdProcessor.h"
#include "jpeg/JpegdSoftDec.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";

// Output formats each raw format decodes into (10000, the decoder's choice,
// everywhere): semi-planar 4:2:0 and the semi-planar layout of its own
// sampling in either chroma order, grey also into grey.
struct RawFormatRule {
  // Doubles as the row's index in kRawFormatRules, but the lookup goes by position and does not
  // read this field.
  uint32_t rawFormat;
  const char* name;
  // Rows with fewer than five formats are padded with kPixelFormatUnknown. The padding is compared
  // like any other entry, so a request for that value matches in every row.
  uint32_t accepted[5];
};
// Rows must stand in the numeric order of the raw formats. For example, output format 3 passes
// only for YUV422 and 1000 only for YUV440, so a swapped row would apply the wrong list.
constexpr RawFormatRule kRawFormatRules[] = {
    {KO_JPEG_RAW_FORMAT_YUV444, "YUV444", {1, 2, 5, 6, kPixelFormatUnknown}},
    {KO_JPEG_RAW_FORMAT_YUV422, "YUV422", {1, 2, 3, 4, kPixelFormatUnknown}},
    {KO_JPEG_RAW_FORMAT_YUV420, "YUV420", {1, 2, kPixelFormatUnknown, kPixelFormatUnknown, kPixelFormatUnknown}},
    {KO_JPEG_RAW_FORMAT_YUV440, "YUV440", {1, 2, 1000, 1001, kPixelFormatUnknown}},
    {KO_JPEG_RAW_FORMAT_YUV400, "YUV400", {0, 1, 2, kPixelFormatUnknown, kPixelFormatUnknown}},
};
static_assert(sizeof(kRawFormatRules) / sizeof(kRawFormatRules[0]) == KO_JPEG_RAW_FORMAT_YUV400 + 1,
              "one row per raw format, indexed by it");

// The per-raw-format check at `site`.
uint32_t CheckOutputFormat(const ovra::log::CallSite& site, uint32_t rawFormat, uint32_t format) {
  // There is no bounds check here, so rawFormat must be a valid row number. The callers below pass
  // constants.
  const RawFormatRule& rule = kRawFormatRules[rawFormat];
  for (uint32_t accepted : rule.accepted) {
    if (accepted == format) return 0;
  }
  // The signed form is for the message only; the comparison above is unsigned. A format of
  // 0xFFFFFFFF is shown as -1.
  const int32_t shown = static_cast<int32_t>(format);
  OVRA_TREPORT_INVALID_VALUE_AT(
      site, kTag, std::to_string(shown), "pixel_format",
      JpegdPrintf("The raw format of jpeg picture is %s, but output format[%d] is invalid", rule.name, shown));
  return ovra::ERR_VDEC_ILLEGAL_PARAM;
}

// The two words that hold top with bottom and left with right.
bool HasRegion(const ko_vdec_pic_info& pic) {
  return pic.offset_top != 0 || pic.offset_bottom != 0 || pic.offset_left != 0 || pic.offset_right != 0;
}

// Offsets as the messages show them: widened to 32 bits, then unsigned.
uint32_t Shown(int16_t offset) { return static_cast<uint32_t>(static_cast<int32_t>(offset)); }

}  // namespace

// A request with any nonzero offset takes the region check alone, so its buffer size and output
// format are not looked at here. Otherwise the size is checked before the format, and a request
// wrong in both reports only buffer_size.
uint32_t JpegdProcessor::ParameterCheck(const ko_vdec_pic_info& pic, const JpegdInfo& info) const {
  if (HasRegion(pic)) return ParameterCheckForRegionDec(pic, info);
  const uint32_t ret = ParameterCheckForBufSize(OVRA_CALL_SITE, pic, info);
  return ret != 0 ? ret : ParameterCheckForFormat(pic, info);
}

uint32_t JpegdProcessor::ParameterCheckForBufSize(const ovra::log::CallSite& site, const ko_vdec_pic_info& pic,
                                                  const JpegdInfo& info) const {
  const uint32_t format = PixelFormatBits(pic);
  // With the format left to the decoder, the limit is the size already held in the parse result.
  // Otherwise it is computed from the rot dimensions and the requested format.
  const uint32_t needed = format == kPixelFormatUnknown
                              ? info.rotBufSize
                              : JpegdSoftDec().JpegdGetPicBufSize(info.rotWidth, info.rotHeight, format);
  // The limit is inclusive: with 1000 bytes needed, a buffer_size of 1000 passes and 999 is
  // reported.
  if (pic.buffer_size >= needed) return 0;
  // The width and height printed are those of the request, whereas the needed size came from the
  // parsed picture, so the two may not match.
  OVRA_TREPORT_INVALID_VALUE_AT(
      site, kTag, std::to_string(pic.buffer_size), "buffer_size",
      JpegdPrintf("buffer_size[%u] should not be less than %u, the other parameters:format[%u], oritation[%u], "
                  "width[%u], height[%u]",
                  pic.buffer_size, needed, format, info.orientation, pic.width, pic.height));
  return ovra::ERR_VDEC_ILLEGAL_PARAM;
}

uint32_t JpegdProcessor::ParameterCheckForRegionDec(const ko_vdec_pic_info& pic, const JpegdInfo& info) const {
  // Orientations 0 and 1 both count as upright; from 2 upwards a region is refused.
  const bool upright = info.orientation < 2;
  if (upright && info.needSoftDecode == 0) return 0;
  // Negative offsets appear as large numbers, so -2 is printed as 4294967294.
  const std::string offsets = JpegdPrintf(
      "The parameters offset_top[%u]&offset_bottom[%u]&offset_left[%u]&offset_right[%u] should be 0",
      Shown(pic.offset_top), Shown(pic.offset_bottom), Shown(pic.offset_left), Shown(pic.offset_right));
  // Orientation takes precedence when both causes apply: a picture with orientation 6 that also
  // needs software decoding is reported for its factor 6.
  const std::string cause =
      upright ? std::string("The jpeg picture can only be decoded by software")
              : JpegdPrintf("The jpeg picture contains orientation factor[%u]", info.orientation);
  OVRA_TREPORT_NOT_SUPPORT(kTag, cause + ", " + offsets);
  return ovra::ERR_VDEC_ILLEGAL_PARAM;
}

// Picks the member check by raw format and hands it the requested output format. The order of
// kChecks must follow the raw format values, as in kRawFormatRules, and a new raw format needs an
// entry in both.
uint32_t JpegdProcessor::ParameterCheckForFormat(const ko_vdec_pic_info& pic, const JpegdInfo& info) const {
  using Check = uint32_t (JpegdProcessor::*)(uint32_t) const;
  // Indexed by raw format.
  static constexpr Check kChecks[] = {
      &JpegdProcessor::ParameterCheckFor444RawFormat, &JpegdProcessor::ParameterCheckFor422RawFormat,
      &JpegdProcessor::ParameterCheckFor420RawFormat, &JpegdProcessor::ParameterCheckFor440RawFormat,
      &JpegdProcessor::ParameterCheckFor400RawFormat,
  };
  // Guards the table lookup below. The comparison is unsigned, so a value such as 0xFFFFFFFF is
  // refused too, and the message shows it as -1.
  if (info.rawFormat >= sizeof(kChecks) / sizeof(kChecks[0])) {
    OVRA_TREPORT_JPEG_NOT_SUPPORT(
        kTag, JpegdPrintf("The raw format of jpeg picture is %d, It is not supported", static_cast<int32_t>(info.rawFormat)));
    return ovra::ERR_VDEC_NOT_SUPPORT;
  }
  return (this->*kChecks[info.rawFormat])(PixelFormatBits(pic));
}

// This and the four checks after it differ only in the raw format they fix. Each expands
// OVRA_CALL_SITE itself, so a report carries the site of the specific check and not that of the
// shared helper.
uint32_t JpegdProcessor::ParameterCheckFor400RawFormat(uint32_t format) const {
  return CheckOutputFormat(OVRA_CALL_SITE, KO_JPEG_RAW_FORMAT_YUV400, format);
}
uint32_t JpegdProcessor::ParameterCheckFor420RawFormat(uint32_t format) const {
  return CheckOutputFormat(OVRA_CALL_SITE, KO_JPEG_RAW_FORMAT_YUV420, format);
}
uint32_t JpegdProcessor::ParameterCheckFor422RawFormat(uint32_t format) const {
  return CheckOutputFormat(OVRA_CALL_SITE, KO_JPEG_RAW_FORMAT_YUV422, format);
}
uint32_t JpegdProcessor::ParameterCheckFor440RawFormat(uint32_t format) const {
  return CheckOutputFormat(OVRA_CALL_SITE, KO_JPEG_RAW_FORMAT_YUV440, format);
}
uint32_t JpegdProcessor::ParameterCheckFor444RawFormat(uint32_t format) const {
  return CheckOutputFormat(OVRA_CALL_SITE, KO_JPEG_RAW_FORMAT_YUV444, format);
}

// ---- queries -----------------------------------------------------------------------

uint32_t JpegdProcessor::GetPicBufSize(const ko_pic_buf_attr& attr) const {
  uint32_t format = 0;
  // Copies the bits of pixel_format unchanged into an unsigned word, so a value outside the named
  // formats still reaches the size calculation as it is.
  std::memcpy(&format, &attr.pixel_format, sizeof(format));
  return JpegdSoftDec().JpegdGetPicBufSize(attr.width, attr.height, format);
}

namespace {

// The image query of both entry points (at `site`): the parse result in
// `parsed`.
uint32_t ReadImageInfo(const ovra::log::CallSite& site, const ko_vdec_stream* stream, ko_img_info* info,
                       JpegdInfo& parsed) {
  // Both pointers are tested before either is used. If both are null, the report names the stream.
  if (stream == nullptr || info == nullptr) {
    OVRA_TREPORT_NULL_PTR_AT(site, kTag, stream == nullptr ? "stream" : "img_info");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  // A failed parse returns its own code, and info keeps what it held before.
  const uint32_t ret = JpegdSoftDec().ParseStream(*stream, parsed);
  if (ret != 0) return ret;
  info->width = parsed.rotWidth;
  info->height = parsed.rotHeight;
  info->width_stride = parsed.rotWidthStride;
  info->height_stride = parsed.rotHeightStride;
  // Reports the larger of the two sizes, so 3000 and 3200 give 3200. A buffer of that size
  // therefore also meets the rotBufSize limit in ParameterCheckForBufSize.
  info->img_buf_size = parsed.bufSize > parsed.rotBufSize ? parsed.bufSize : parsed.rotBufSize;
  // This is the raw format numbering that indexes kRawFormatRules, not the output format numbering
  // of its accepted lists.
  info->pixel_format = parsed.rawFormat;
  return 0;
}

}  // namespace

uint32_t JpegdProcessor::GetImageInfo(const ko_vdec_stream* stream, ko_img_info* info) const {
  // Serves only as working space for the parse; the caller sees just the fields copied into info.
  JpegdInfo parsed{};
  return ReadImageInfo(OVRA_CALL_SITE, stream, info, parsed);
}

uint32_t JpegdProcessor::GetImageInfoForTvl(const ko_vdec_stream* stream, ko_img_info* info,
                                            int32_t* components) const {
  JpegdInfo parsed{};
  const uint32_t ret = ReadImageInfo(OVRA_CALL_SITE, stream, info, parsed);
  if (ret != 0) return ret;
  // The component count is optional: a null pointer skips it, and after a failed query it is not
  // written.
  if (components != nullptr) *components = static_cast<int32_t>(parsed.componentNum);
  // Reading info is valid here because ReadImageInfo returns an error for a null one.
  OVRA_TLOGI(kTag,
             "Image Info: width = %u, height = %u, width_stride = %u, height_stride = %u, pixel_format = %u, "
             "img_buf_size = %u\n",
             info->width, info->height, info->width_stride, info->height_stride, info->pixel_format,
             info->img_buf_size);
  return 0;
}

}  // namespace Jpegd
}  // namespace Ovra
