/*
 * Analyses the headers of one JPEG stream and turns them into the decode choice, formats,
 * orientation and buffer sizes that a task needs. ParseStream drives the work: it opens the
 * decompressor, and the checks then share that object together with the raw format and Huffman
 * table count. The marker walk must come before the ability check, which takes the table count,
 * and the ability check before the format conversion, which reads the raw format. Library errors
 * surface as exceptions from the error exit and end in ParseStream. Most helpers only bind the
 * shared layout routines to this decoder's dialect and state.
 */
#include "jpeg/JpegdSoftDec.h"

#include <cstddef>
#include <stdexcept>
#include <string>

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "jpeg/JpegdStreamBytes.h"
#include "layout/jpegd_util.h"
#include "layout/layout_refusal.h"
#include "taven/alog.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";
constexpr uint32_t kOrientationNone = 0;
constexpr uint32_t kOrientationUpright = 1;
// libjpeg's format_message takes no buffer length, so the buffer must have the size that the
// library itself declares.
constexpr size_t kLibMessageSize = JMSG_LENGTH_MAX;  // 200

// Filled by position, so the entries must keep the order of the struct's fields. The texts with
// conversions are format strings: their number and type of arguments have to stay as they are when
// the wording changes.
const ovra::JpegHeaderDialect kSoftDecDialect = {
    kTag,
    "",
    kJpegMaxSide,
    kOrientationNone,
    DLOG_DEBUG,
    DLOG_WARN,
    DLOG_WARN,
    "It does not support arithmetic code jpeg picture, only support huffman code",
    "It does not support progressive mode jpeg picture",
    "It does not support  %u huffman tables in one JPEG picture, max capability is %u",
    "The jpeg picture's resolution = %ux%u, valid range : %ux%u ~ %ux%u",
    "Invalid format, The jpeg picture's jpeg_color_space = %d, only support color space : %d or %d",
    "Invalid format, It is not YUV400/420/422/440/444 format jpeg picture",
    "JpegdSoftManualParseMarkers",
    "JpegdSoftManualParseSOS",
    "JpegGetOrientation",
};

// Output buffer rules by pixel format. A row is the width rounded up to 64
// for the YUV formats and `packedBytes` bytes a pixel rounded up to 16 for
// the packed RGB formats; the size is row x (height rounded up to 16) x
// num / den, in u32 arithmetic.
struct BufRule {
  uint32_t pixelFormat;
  uint32_t packedBytes;  // 0: a YUV format
  uint32_t num;
  uint32_t den;
};

// num / den is the total size relative to the luma plane. Chroma adds half a plane for 4:2:0
// (3/2), a whole one for 4:2:2 and 4:4:0 (2/1) and two for 4:4:4 (3/1). Packed formats have their
// bytes per pixel in the row already, hence 1/1.
constexpr BufRule kBufRules[] = {
    {KO_PIXEL_FORMAT_YUV_400, 0, 1, 1},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420, 0, 3, 2},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420, 0, 3, 2},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_422, 0, 2, 1},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_422, 0, 2, 1},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_440, 0, 2, 1},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_440, 0, 2, 1},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_444, 0, 3, 1},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_444, 0, 3, 1},
    {KO_PIXEL_FORMAT_RGB_888, 3, 1, 1},
    {KO_PIXEL_FORMAT_BGR_888, 3, 1, 1},
    {KO_PIXEL_FORMAT_XRGB_8888_14, 4, 1, 1},
    {KO_PIXEL_FORMAT_XRGB_8888_15, 4, 1, 1},
};

const uint8_t* StreamBytes(const ko_vdec_stream& stream) {
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(stream.addr));
}

bool SwapsSides(uint32_t orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace

uint32_t JpegdSoftDec::ParseStream(const ko_vdec_stream& stream, JpegdInfo& info) {
  // Replaces any decompressor left from before. The error exit passed here throws, whereas
  // libjpeg's default one ends the process.
  decompressor_.emplace(JpegdSoftDecErrorExit);
  try {
    // Stays inside the try because a damaged header is reported by an exception, not by a result.
    // `info` has not been touched yet if this fails.
    decompressor_->ReadHeader(StreamBytes(stream), stream.len);
  } catch (...) {
    // The error exit (or an allocation inside the library) ended the read.
    const ovra::RefusalReason reason("Call libjpeg failed, illegal input stream. len:%d\n",
                                     static_cast<int>(stream.len));
    OVRA_TLOGE_T(kTag, "%s", reason.text());
    reason.Report(ovra::ReportJpegNotSupported);
    decompressor_.reset();
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  }
  const jpeg_decompress_struct& dinfo = decompressor_->Get();

  // Needs the open decompressor: without it NeedSoftDecode skips the scan test and judges by the
  // end marker alone.
  info.needSoftDecode = NeedSoftDecode(stream) ? 1 : 0;
  // Sets the Huffman table count that the next check compares with the maximum, so the two calls
  // must keep this order.
  JpegdSoftManualScdHeader(stream);
  if (JpegdCheckSoftDecAbility() != 0) {
    OVRA_TLOGE_T(kTag, "check jpegd soft dec ability failed.\n");
    decompressor_.reset();
    return ovra::ERR_VDEC_NOT_SUPPORT;
  }
  const uint32_t format = JpegdConvertPicFormatToPixel(rawFormat_);
  uint32_t orientation = JpegGetOrientation(*decompressor_);
  // Orientation 0 means that the EXIF data gave none. It becomes 1, upright, so JpegdInfo always
  // carries a real orientation value.
  if (orientation == kOrientationNone) {
    OVRA_TLOGD_T(kTag, "didn't get jpeg orientation value, make it 1");
    orientation = kOrientationUpright;
  }

  info.componentNum = static_cast<uint32_t>(dinfo.num_components);
  info.rawFormat = rawFormat_;
  info.width = dinfo.image_width;
  info.height = dinfo.image_height;
  // Rows round up to 64 and heights to 16: a 1001x501 picture gets strides of 1024 and 512.
  info.widthStride = AlignUp(info.width, 64);
  info.heightStride = AlignUp(info.height, 16);
  info.bufSize = JpegdGetPicBufSize(info.width, info.height, format);
  info.orientation = orientation;
  // The size after the turn is computed afresh because the two sides are aligned differently. A
  // 640x480 4:2:0 picture at orientation 6 needs 640 x 480 x 3/2 = 460800 bytes before, but 512 x
  // 640 x 3/2 = 491520 after.
  const bool swap = SwapsSides(orientation);
  info.rotWidth = swap ? info.height : info.width;
  info.rotHeight = swap ? info.width : info.height;
  info.rotWidthStride = AlignUp(info.rotWidth, 64);
  info.rotHeightStride = AlignUp(info.rotHeight, 16);
  info.rotBufSize = JpegdGetPicBufSize(info.rotWidth, info.rotHeight, format);
  OVRA_TLOGD_T(kTag,
               "orientation %u, format %d. before rotate w, h [%u, %u], stride [%u, %u], bufSize %u, after rotate w, "
               "h [%u, %u], stride [%u, %u], bufSize %u",
               info.orientation, static_cast<int>(format), info.width, info.height, info.widthStride,
               info.heightStride, info.bufSize, info.rotWidth, info.rotHeight, info.rotWidthStride,
               info.rotHeightStride, info.rotBufSize);
  // `dinfo` refers into the decompressor, so this must come after its last use.
  decompressor_.reset();
  return 0;
}

// The header read stops at the first scan, so one component there out of three means the others
// follow in scans of their own. With no decompressor open, only the end marker counts.
bool JpegdSoftDec::NeedSoftDecode(const ko_vdec_stream& stream) const {
  if (decompressor_.has_value()) {
    const jpeg_decompress_struct& dinfo = decompressor_->Get();
    if (dinfo.num_components == 3 && dinfo.comps_in_scan == 1) {
      OVRA_TLOGW_T(kTag, "jpeg stream has 3 sos, it should do soft decode");
      return true;
    }
  }
  return !IsCaseValidEOI(stream);
}

bool JpegdSoftDec::IsCaseValidEOI(const ko_vdec_stream& stream) const {
  const uint32_t end = LastEoiEnd(StreamBytes(stream), stream.len);
  if (end == 0) {
    OVRA_TLOGW_T(kTag, "jpegd stream is not exist EOI, it should do soft decode!\n");
    return false;
  }
  // The logged position is just past the marker: a 1000-byte stream that ends in 0xFF 0xD9 logs
  // 1000.
  OVRA_TLOGI_T(kTag, "The position of 0xFFD9 in the stream is %u!\n", end);
  return true;
}

uint32_t JpegdSoftDec::JpegdCheckSoftDecAbility() {
  if (!decompressor_.has_value()) return ovra::ERR_VDEC_NOT_SUPPORT;
  return ovra::JpegSoftDecAbility(kSoftDecDialect, decompressor_->Get(), huffmanTableCount_, rawFormat_)
             ? 0
             : ovra::ERR_VDEC_NOT_SUPPORT;
}

bool JpegdSoftDec::JpegdCheckSoftDecValidSize() const {
  return decompressor_.has_value() &&
         ovra::JpegSoftDecValidSize(kSoftDecDialect, decompressor_->Get());
}

bool JpegdSoftDec::JpegdCheckSoftDecValidFormat() {
  return decompressor_.has_value() && ovra::JpegSoftDecValidFormat(kSoftDecDialect, decompressor_->Get(), rawFormat_);
}

bool JpegdSoftDec::CheckAndConfigFormat() {
  return decompressor_.has_value() && ovra::JpegSamplingRawFormat(decompressor_->Get(), rawFormat_);
}

uint32_t JpegdSoftDec::JpegGetOrientation(ovra::JpegDecompressor& decompressor) {
  return ovra::JpegExifOrientation(kSoftDecDialect, decompressor.Get().marker_list);
}

jpeg_saved_marker_ptr JpegdSoftDec::JpegdFindExifMarker(ovra::JpegDecompressor& decompressor) const {
  return ovra::JpegFindExifMarker(decompressor.Get().marker_list);
}

void JpegdSoftDec::JpegdSoftManualScdHeader(const ko_vdec_stream& stream) {
  ovra::JpegManualScdHeader(kSoftDecDialect, huffmanTableCount_, StreamBytes(stream), stream.len);
}

bool JpegdSoftDec::JpegdSoftManualParseMarkers(uint8_t marker, uint32_t& pos, const ko_vdec_stream& stream) {
  return ovra::JpegManualParseMarker(kSoftDecDialect, huffmanTableCount_, marker, pos, StreamBytes(stream),
                                     stream.len);
}

int32_t JpegdSoftDec::JpegdSoftManualParseSOS(uint32_t pos, const ko_vdec_stream& stream) {
  return ovra::JpegManualParseSos(kSoftDecDialect, huffmanTableCount_, pos, StreamBytes(stream), stream.len);
}

uint32_t JpegdSoftDec::JpegdConvertPicFormatToPixel(uint32_t rawFormat) const {
  const uint32_t format = ovra::JpegPixFmt2Ovra(static_cast<ovra::koJPEG_RAW_FORMAT_E>(rawFormat));
  if (format == kPixelFormatUnknown) OVRA_TLOGE_T(kTag, "JPEGD invalid inImgFormat: %u\n", rawFormat);
  return format;
}

uint32_t JpegdSoftDec::JpegdGetPicBufSize(uint32_t width, uint32_t height, uint32_t pixelFormat) const {
  const struct {
    uint32_t value;
    const char* param;
  } sides[] = {{width, "width"}, {height, "height"}};
  // Returns at the first side that is too large, so when both are, only the width is reported.
  for (const auto& side : sides) {
    if (side.value <= kJpegMaxSide) continue;
    ovra::RefuseInvalidValueAt(OVRA_CALL_SITE, kTag, std::to_string(side.value).c_str(), side.param,
                               "%s[%u] should be (0, %u]", side.param, side.value, kJpegMaxSide);
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  }
  return PicBufSize(width, height, pixelFormat);
}

uint32_t JpegdSoftDec::PicBufSize(uint32_t width, uint32_t height, uint32_t pixelFormat) const {
  if (pixelFormat == kPixelFormatUnknown) {
    ovra::RefuseInvalidValueAt(OVRA_CALL_SITE, kTag, "10000", "pixelFormat", "%s",
                               "Input param pixelFormat is KO_PIXEL_FORMAT_UNKNOWN, It can't calculate unknown pic "
                               "buffer size");
    return 0;
  }
  for (const BufRule& rule : kBufRules) {
    if (rule.pixelFormat != pixelFormat) continue;
    // A packed RGB row is aligned in bytes, not pixels: RGB_888 at width 101 takes 303 bytes,
    // rounded up to 304.
    const uint32_t row = rule.packedBytes == 0 ? AlignUp(width, 64) : AlignUp(rule.packedBytes * width, 16);
    // Multiplies before dividing, so 3/2 is not cut to 1: 1920x1080 in 4:2:0 gives 1920 x 1088 x 3
    // / 2 = 3133440. With sides up to 16384 the largest product is 2^30, which fits; a direct call
    // with larger sides can wrap.
    return row * AlignUp(height, 16) * rule.num / rule.den;
  }
  return 0;
}

// The caller must ensure that two bytes are readable. Bytes 12 34 (hex) give 0x1234 in big order
// and 0x3412 in little order.
uint16_t JpegdSoftDec::GetU16(const uint8_t* p, ByteOrder order) const {
  return order == ByteOrder::kBig ? static_cast<uint16_t>((p[0] << 8) | p[1])
                                  : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The order decides both which pair is the high half and how each pair is read: bytes 01 02 03 04
// give 0x01020304 in big order and 0x04030201 in little order. The halves are held as uint32_t so
// that the shift cannot reach a sign bit.
uint32_t JpegdSoftDec::GetU32(const uint8_t* p, ByteOrder order) const {
  const uint32_t high = GetU16(order == ByteOrder::kBig ? p : p + 2, order);
  const uint32_t low = GetU16(order == ByteOrder::kBig ? p + 2 : p, order);
  return high << 16 | low;
}

// libjpeg requires that its error exit does not return, so every path throws.
void JpegdSoftDec::JpegdSoftDecErrorExit(j_common_ptr cinfo) {
  if (cinfo == nullptr) {
    OVRA_TLOGE_T(kTag, "cinfo is nullptr\n");
    throw std::runtime_error("cinfo is nullptr\n");
  }
  if (cinfo->err == nullptr) {
    OVRA_TLOGE_T(kTag, "cinfo->err is nullptr\n");
    throw std::runtime_error("cinfo->err is nullptr\n");
  }
  // Zeroed so that the log prints an empty text when the library offers no format_message.
  char message[kLibMessageSize] = {};
  if (cinfo->err->format_message != nullptr) cinfo->err->format_message(cinfo, message);
  OVRA_TLOGW_T(kTag, "run libjpeg get error : %s\n", message);
  throw std::runtime_error("run libjpeg get error");
}

}  // namespace Jpegd
}  // namespace Ovra
