/*
 * Settles the output geometry of a software decode, maps pixel formats to JPEG raw formats by
 * scanning small tables, and words the channel error reports. FillSoftDecodePicInfo depends on its
 * order: the format is resolved first, it decides which sides are rounded, and the strides come
 * from the rounded sides. ReportNotCreated formats its reason with JpegdPrintf and passes it to
 * ReportChannelResource, which both logs and reports it.
 */
#include "jpeg/JpegdFormat.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>

#include <cstring>

#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "ko_common.h"
#include "layout/jpegd_util.h"

namespace Ovra {
namespace Jpegd {

bool DoubleChromaWidth(uint32_t pixelFormat) {
  // These formats keep chroma at full horizontal resolution. The 4:2:0 and 4:2:2 ones halve it, so
  // their interleaved pairs fit a row as wide as the luma row.
  constexpr uint32_t kDoubled[] = {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_444, KO_PIXEL_FORMAT_YVU_SEMIPLANAR_444,
                                   KO_PIXEL_FORMAT_YUV_SEMIPLANAR_440, KO_PIXEL_FORMAT_YVU_SEMIPLANAR_440};
  for (uint32_t format : kDoubled) {
    if (format == pixelFormat) return true;
  }
  return false;
}

namespace {

constexpr const char* kTag = "JPEGD";

// Which sides a format subsamples, so that they are made even.
struct EvenSides {
  uint32_t pixelFormat;
  bool width;
  bool height;
};
// A format without a row here, such as 4:4:4 or 4:0:0, keeps odd sizes.
constexpr EvenSides kEvenSides[] = {
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420, true, true},  {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420, true, true},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_422, true, false}, {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_422, true, false},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_440, false, true}, {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_440, false, true},
};

}  // namespace

void FillSoftDecodePicInfo(const ovra::log::CallSite& site, TaskInfo& task, const JpegdInfo& info) {
  ko_vdec_pic_info& pic = task.outPicInfo.picInfo;
  pic.width = info.width;
  pic.height = info.height;
  // A format the caller already set wins; only the unknown value lets the stream's raw format
  // decide.
  uint32_t format = PixelFormatBits(pic);
  if (format == kPixelFormatUnknown) {
    format = ovra::JpegPixFmt2Ovra(static_cast<ovra::koJPEG_RAW_FORMAT_E>(info.rawFormat));
    if (format == kPixelFormatUnknown) {
      OVRA_TLOGD_AT(site, kTag, "jpeg rawformat %u not in map, set default format KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420",
                    info.rawFormat);
      format = KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420;
    }
    // Written back so that later readers of the picture description see the resolved format.
    SetPixelFormatBits(pic, format);
  }
  for (const EvenSides& sides : kEvenSides) {
    if (sides.pixelFormat != format) continue;
    // Clearing the lowest bit rounds down, dropping an odd last column or row: 101x51 in 4:2:0
    // becomes 100x50.
    if (sides.width) pic.width &= ~1u;
    if (sides.height) pic.height &= ~1u;
  }
  // Must follow the rounding: a 4:2:0 width of 65 is now 64 and gives a stride of 64, not 128. A
  // 4:4:4 picture of 100x50 gets strides of 128 for luma, 256 for chroma and 64 rows.
  task.widthStride = AlignUp(pic.width, kWidthAlign);
  task.uvWidthStride = DoubleChromaWidth(format) ? 2 * task.widthStride : task.widthStride;
  task.heightStride = AlignUp(pic.height, kHeightAlign);
}

namespace {

struct RawFormatRow {
  uint32_t pixelFormat;
  uint32_t rawFormat;
};
// Both chroma orders share one raw format, because the raw format describes the sampling and not
// the order of U and V.
constexpr RawFormatRow kRawFormatOfPixel[] = {
    {KO_PIXEL_FORMAT_YUV_400, KO_JPEG_RAW_FORMAT_YUV400},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420, KO_JPEG_RAW_FORMAT_YUV420},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420, KO_JPEG_RAW_FORMAT_YUV420},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_422, KO_JPEG_RAW_FORMAT_YUV422},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_422, KO_JPEG_RAW_FORMAT_YUV422},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_444, KO_JPEG_RAW_FORMAT_YUV444},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_444, KO_JPEG_RAW_FORMAT_YUV444},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_440, KO_JPEG_RAW_FORMAT_YUV440},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_440, KO_JPEG_RAW_FORMAT_YUV440},
};

}  // namespace

bool RawFormatOfPixelFormat(uint32_t pixelFormat, uint32_t& rawFormat) {
  for (const RawFormatRow& row : kRawFormatOfPixel) {
    if (row.pixelFormat != pixelFormat) continue;
    rawFormat = row.rawFormat;
    return true;
  }
  return false;
}

void ReadEnhanceStream(ko_vdec_stream& stream, const ko_img_stream_enhance* enhance, size_t addrOffset,
                       size_t lenOffset) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(enhance);
  // Copied bytewise, so the offsets need no alignment. `enhance` must not be null, and the field
  // at each offset must be as wide as the member it fills.
  std::memcpy(&stream.addr, bytes + addrOffset, sizeof(stream.addr));
  std::memcpy(&stream.len, bytes + lenOffset, sizeof(stream.len));
}

void ReportChannelResource(const ovra::log::CallSite& site, int32_t chn, const std::string& reason) {
  OVRA_TLOGE_AT(site, kTag, "An error occurred on channel resource %d. Reason: %s", chn, reason.c_str());
  // Keys and values pair up by position, so both lists must keep the same order.
  ovra::ReportCatalogue("EN0005", {"channel", "reason"}, {std::to_string(chn), reason});
}

void ReportNotCreated(const ovra::log::CallSite& site, int32_t devId, int32_t chn, bool lineFeed) {
  ReportChannelResource(site, chn,
                        lineFeed ? JpegdPrintf("dev[%d] channel[%d] has not been created\n", devId, chn)
                                 : JpegdPrintf("dev[%d] channel[%d] has not been created", devId, chn));
}

uint64_t MonotonicUs() {
  timespec ts{};
  (void)clock_gettime(CLOCK_MONOTONIC, &ts);
  // Nanoseconds are cut to whole microseconds: 3 s and 4500 ns give 3000004. The clock's starting
  // point is arbitrary, so only differences between two readings mean anything.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

std::string JpegdPrintf(const char* fmt, ...) {
  char text[1024] = {};
  va_list args;
  va_start(args, fmt);
  (void)std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  // The string copies the text up to its terminator, so nothing refers to the local buffer after
  // the return.
  return text;
}

}  // namespace Jpegd
}  // namespace Ovra
