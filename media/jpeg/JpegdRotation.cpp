// Rotation of decoded pictures: which engine turns a picture upright, the
// sizes before and after the turn, the rotation entry of a launch, and the
// device variant's CPU rotation.
#include <cstring>
#include <memory>
#include <new>

#include "base/ErrorCodeConversion.h"
#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "jpeg/JpegdFormat.h"
#include "jpeg/JpegdProcessor.h"
#include "jpeg/JpegdProcessorDevice.h"
#include "vpc/manager/VpcManager.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";
constexpr const char* kAllocTag = "OVRA";
constexpr uint32_t kFirstTurn = 2;  // orientations 2 to 8 need a turn, a mirror or both
constexpr uint32_t kLastTurn = 8;
constexpr uint32_t kFirstSwap = 5;  // 5 to 8 swap width and height
// Both limits are inclusive: CheckVpcRotateSupported accepts a side of exactly 4096 or 8192
// pixels.
constexpr uint32_t kVisionLimitPellV2 = 8192;
constexpr uint32_t kVisionLimit = 4096;
// Returned when the manager cannot be allocated. GetRotationSqe tests its callee only for
// non-zero, so this value reaches its own caller as ERR_VDEC_SYS_ERROR.
constexpr uint32_t kMakeFailed = 0xFFFFFFFFu;

// Orientations 0 and 1, and values above 8 such as 9, count as upright, so a value outside the
// range leads to no turn instead of an error.
bool NeedsTurn(uint32_t orientation) { return orientation >= kFirstTurn && orientation <= kLastTurn; }

template <typename T>
T* PtrOf(uint64_t addr) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(addr));
}

// The formats the vision engine turns: the output format itself, or for
// 10000 the stream's raw format.
constexpr uint32_t kVisionPixelFormats[] = {KO_PIXEL_FORMAT_YUV_400, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420,
                                            KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_422,
                                            KO_PIXEL_FORMAT_YVU_SEMIPLANAR_422};
constexpr uint32_t kVisionRawFormats[] = {KO_JPEG_RAW_FORMAT_YUV400, KO_JPEG_RAW_FORMAT_YUV420,
                                          KO_JPEG_RAW_FORMAT_YUV422};

template <size_t N>
bool Listed(const uint32_t (&list)[N], uint32_t value) {
  for (uint32_t entry : list) {
    if (entry == value) return true;
  }
  return false;
}

uint32_t Larger(uint32_t a, uint32_t b) { return a > b ? a : b; }

// Copies the bit pattern, so a value that is not a named enumerator arrives unchanged. The copy
// reads sizeof(mode) bytes out of one 32-bit word, so the enum must not be wider than that.
ko_jpegd_precision_mode ModeOf(uint32_t bits) {
  ko_jpegd_precision_mode mode;
  std::memcpy(&mode, &bits, sizeof(mode));
  return mode;
}

// Source and destination are both built here from the same `pic`, so they carry the same pixel
// format: the turn changes sides and strides, never the format. Fields that are not assigned stay
// zero through the value initialisation.
ko_vpc_pic_info VpcPicture(uint64_t addr, uint32_t size, uint32_t width, uint32_t height, uint32_t widthStride,
                           uint32_t heightStride, const ko_vdec_pic_info& pic) {
  ko_vpc_pic_info out{};
  out.picture_address = addr;
  out.picture_buffer_size = size;
  out.picture_width = width;
  out.picture_height = height;
  out.picture_width_stride = widthStride;
  out.picture_height_stride = heightStride;
  // The two format enums are different types, so the value moves as raw bytes. This relies on both
  // having the same width and numbering.
  std::memcpy(&out.picture_format, &pic.pixel_format, sizeof(out.picture_format));
  return out;
}

// Takes the call site from the caller so that both lines are logged under one site. A `which`
// other than "src" selects the destination text.
void LogVpcPicture(const ovra::log::CallSite& site, const char* which, const ko_vpc_pic_info& p) {
  uint32_t format = 0;
  std::memcpy(&format, &p.picture_format, sizeof(format));
  if (std::strcmp(which, "src") == 0) {
    OVRA_TLOGD_AT(site, kTag,
                  "src picture info: format = %u, w = %u, h = %u, w_stride = %u, h_stride = %u, buffer size = %u\n",
                  format, p.picture_width, p.picture_height, p.picture_width_stride, p.picture_height_stride,
                  p.picture_buffer_size);
  } else {
    OVRA_TLOGD_AT(site, kTag,
                  "dest picture info: format = %u, w = %u, h = %u, w_stride = %u, h_stride = %u, buffer size = %u\n",
                  format, p.picture_width, p.picture_height, p.picture_width_stride, p.picture_height_stride,
                  p.picture_buffer_size);
  }
}

}  // namespace

// Carries the analysed sizes from `info` into the task and then picks the engine. `out.picInfo` is
// not filled here, yet the engine choice reads its format and sides, so it must be set before this
// call. workspaceSize is likewise only logged, not set.
void JpegdProcessor::GetRotateInfo(TaskInfo& task, const JpegdInfo& info) const {
  task.needSoftDecode = info.needSoftDecode;
  OutPicInfo& out = task.outPicInfo;
  out.rawFormat = info.rawFormat;
  RotateInfo& r = out.rotateInfo;
  r.width = info.width;
  r.height = info.height;
  r.widthStride = info.widthStride;
  r.heightStride = info.heightStride;
  r.orientation = info.orientation;
  r.rotWidth = info.rotWidth;
  r.rotHeight = info.rotHeight;
  r.rotWidthStride = info.rotWidthStride;
  r.rotHeightStride = info.rotHeightStride;
  // Has to follow the copies above: it reads rawFormat, orientation, rotWidth and rotHeight from
  // the task.
  CheckRotateSupported(task);
  OVRA_TLOGD(kTag,
             "orientation %u, befor rotate: w x h [%u, %u], stride [%u, %u], bufSize %u. after rotate: w x h [%u, "
             "%u], stride [%u, %u]",
             r.orientation, r.width, r.height, r.widthStride, r.heightStride, r.workspaceSize, r.rotWidth, r.rotHeight,
             r.rotWidthStride, r.rotHeightStride);
}

// Clears both flags first, so a reused task keeps no earlier choice. Afterwards exactly one flag
// is set for orientations 2 to 8 and neither for any other value; GetRotationSqe relies on this to
// add one entry or none.
void JpegdProcessor::CheckRotateSupported(TaskInfo& task) const {
  task.vpcRotate = 0;
  task.cpuRotate = 0;
  if (!NeedsTurn(task.outPicInfo.rotateInfo.orientation)) return;
  task.vpcRotate = CheckVpcRotateSupported(task) ? 1 : 0;
  task.cpuRotate = task.vpcRotate != 0 ? 0 : 1;
}

// The vision engine qualifies when the format is listed and both sides fit the chip's limit. A
// refusal is not an error: it is logged as information, and CheckRotateSupported then falls back
// to the CPU.
bool JpegdProcessor::CheckVpcRotateSupported(const TaskInfo& task) const {
  const uint32_t limit =
      (chipType_ == ovra::kChipPellV2A || chipType_ == ovra::kChipPellV2B) ? kVisionLimitPellV2 : kVisionLimit;
  const OutPicInfo& out = task.outPicInfo;
  const uint32_t format = PixelFormatBits(out.picInfo);
  // An unknown output format says nothing about the layout, so the raw format of the stream
  // decides instead.
  if (format == kPixelFormatUnknown) {
    if (!Listed(kVisionRawFormats, out.rawFormat)) {
      OVRA_TLOGI(kTag, "picture format = %d, raw format = %d is not supported.", static_cast<int32_t>(format),
                 static_cast<int32_t>(out.rawFormat));
      return false;
    }
  } else if (!Listed(kVisionPixelFormats, format)) {
    OVRA_TLOGI(kTag, "picture format = %d is not supported.", static_cast<int32_t>(format));
    return false;
  }
  // Each side is tested at its larger value before and after the turn. With a limit of 4096, a
  // picture 3000 wide and 5000 high at orientation 6 has rotWidth 5000, so w is 5000 and the
  // engine is refused; with 8192 it passes.
  const uint32_t w = Larger(out.picInfo.width, out.rotateInfo.rotWidth);
  const uint32_t h = Larger(out.picInfo.height, out.rotateInfo.rotHeight);
  if (w <= limit && h <= limit) return true;
  OVRA_TLOGI(kTag, "width = %u, height = %u is not supported.", w, h);
  return false;
}

void JpegdProcessor::GetImageType(ko_pixel_format format, ImageType& type) const {
  uint32_t bits = 0;
  std::memcpy(&bits, &format, sizeof(bits));
  type = ImageTypeOf(bits);
}

// Rounds the sides in place to suit the chroma subsampling, then derives the turned strides again.
// Grey, 4:4:4 and formats unknown to ImageTypeOf return early with sides and strides untouched.
// The strides before the turn are not changed on any path, since they describe a picture already
// laid out in memory.
void JpegdProcessor::SetAlignedWidthAndHeight(RotateInfo& rotate, ko_vdec_pic_info& pic,
                                              ko_jpegd_precision_mode mode) const {
  ImageType type = IMAGE_TYPE_NO_SUBSAMPLING;
  GetImageType(pic.pixel_format, type);
  if (type == IMAGE_TYPE_NO_SUBSAMPLING || type == IMAGE_TYPE_GREY) return;
  // IMAGE_TYPE_BOTH sets both flags, while a one-way type sets only its own.
  // AlignedByPrecisionMode gets the matching flag for each side, widths with `horizontal` and
  // heights with `vertical`.
  const bool horizontal = type == IMAGE_TYPE_HORIZONTAL || type == IMAGE_TYPE_BOTH;
  const bool vertical = type == IMAGE_TYPE_BOTH || type == IMAGE_TYPE_VERTICAL;
  AlignedByPrecisionMode(rotate.rotWidth, mode, horizontal);
  AlignedByPrecisionMode(rotate.rotHeight, mode, vertical);
  uint32_t modeBits = 0;
  std::memcpy(&modeBits, &mode, sizeof(modeBits));
  // Subsampled one way only and turned on its side: the sides before the
  // turn round up, so that the turned picture covers them.
  ko_jpegd_precision_mode before = mode;
  // For example, 4:2:2 at orientation 6 has its width before the turn handled under mode 1 even if
  // the task asked for another mode, unless that was mode 2, which is kept. 4:2:0 is left out
  // because it is subsampled both ways, so swapping the sides does not change which of them are
  // subsampled.
  if (modeBits != KO_JPEGD_PRECISION_MODE_2 && type != IMAGE_TYPE_BOTH && rotate.orientation >= kFirstSwap &&
      rotate.orientation <= kLastTurn) {
    before = KO_JPEGD_PRECISION_MODE_1;
  }
  AlignedByPrecisionMode(rotate.width, before, horizontal);
  AlignedByPrecisionMode(rotate.height, before, vertical);
  // Computed after the rounding, because a stride taken from the old side could end up shorter
  // than the rounded one.
  rotate.rotWidthStride = AlignUp(rotate.rotWidth, kWidthAlign);
  rotate.rotHeightStride = AlignUp(rotate.rotHeight, kHeightAlign);
}

// Appends one launch entry for the turn, or none when no turn is flagged. `tlvBuf` is written only
// when the vision entry succeeds, so the caller must give it a defined value beforehand. On
// failure nothing is appended to `sqes`.
uint32_t JpegdProcessor::GetRotationSqe(TaskInfo& task, std::vector<Sqe>& sqes, void*& tlvBuf) {
  if (task.vpcRotate == 0 && task.cpuRotate == 0) return 0;
  OutPicInfo& out = task.outPicInfo;
  // Must run before either entry is built: GetVpcRotationSqe copies the sides and strides out of
  // rotateInfo, so a later rounding would not reach the engine.
  SetAlignedWidthAndHeight(out.rotateInfo, out.picInfo, ModeOf(task.precisionMode));
  if (task.cpuRotate != 0) {
    sqes.push_back(SoftRotateOperator(task));
    return 0;
  }
  Sqe sqe{};
  uint64_t tlv = 0;
  if (GetVpcRotationSqe(task, sqe.word, tlv) != 0) {
    OVRA_TLOGE(kTag, "jpegd get rotation sqe failed\n");
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  sqes.push_back(sqe);
  tlvBuf = PtrOf<void>(tlv);
  return 0;
}

// Describes the picture before and after the turn and passes both on. Without the vpcRotate flag
// it returns 0 and leaves `sqe` and `tlvBuf` untouched, so 0 alone does not prove that an entry
// was written.
uint32_t JpegdProcessor::GetVpcRotationSqe(TaskInfo& task, uint32_t* sqe, uint64_t& tlvBuf) {
  if (task.vpcRotate == 0) return 0;
  const OutPicInfo& out = task.outPicInfo;
  const RotateInfo& r = out.rotateInfo;
  ko_vpc_pic_info src =
      VpcPicture(out.picInfo.vir_addr, r.workspaceSize, r.width, r.height, r.widthStride, r.heightStride, out.picInfo);
  ko_vpc_pic_info dst = VpcPicture(out.userOutAddr, r.workspaceSize, r.rotWidth, r.rotHeight, r.rotWidthStride,
                                   r.rotHeightStride, out.picInfo);
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  LogVpcPicture(site, "src", src);
  LogVpcPicture(site, "dest", dst);
  // A copy of the task's workspaces: the callee takes a non-const vector, and changes it makes
  // there do not reach the task.
  std::vector<uint64_t> buffers(r.workspaces.begin(), r.workspaces.end());
  return VisionRotationSqe(site, src, dst, r.orientation, sqe, tlvBuf, buffers);
}

// Builds a manager for this one call and lets it go on return. Only std::bad_alloc is caught, so
// any other exception passes to the caller. A non-zero result from the manager is translated to a
// decoder error code.
uint32_t JpegdProcessor::VisionRotationSqe(const ovra::log::CallSite& site, ko_vpc_pic_info& src,
                                           ko_vpc_pic_info& dst, uint32_t orientation, uint32_t* sqe,
                                           uint64_t& tlvBuf, std::vector<uint64_t>& buffers) {
  std::shared_ptr<ovra::VpcManager> manager;
  try {
    manager = std::make_shared<ovra::VpcManager>();
  } catch (const std::bad_alloc&) {
    OVRA_TLOGE_AT(site, kAllocTag, "Make shared failed");
    return kMakeFailed;
  }
  const int32_t ret = manager->GetRotationSqe(src, dst, orientation, sqe, tlvBuf, buffers);
  if (ret != 0) {
    OVRA_TLOGE_AT(site, kTag, "jpegd get rotation sqe failed\n");
    return ovra::VpcToVdecErrCode(static_cast<uint32_t>(ret));
  }
  OVRA_TLOGI_AT(site, kTag, "jpegd get rotation sqe success\n");
  return 0;
}

// Fills the CPU handler from the task's sizes. Call it after SetAlignedWidthAndHeight, since the
// handler gets copies and does not see later rounding. The source is chipOutAddr, whereas the
// vision path reads picInfo.vir_addr.
void JpegdProcessor::SetRotateInfo(JpegdRotateHandler& handler, OutPicInfo& outPicInfo) const {
  const RotateInfo& r = outPicInfo.rotateInfo;
  const uint32_t format = PixelFormatBits(outPicInfo.picInfo);
  handler.orientation = r.orientation;
  handler.source = PtrOf<uint8_t>(r.chipOutAddr);
  handler.destination = PtrOf<uint8_t>(outPicInfo.userOutAddr);
  handler.srcWidth = r.width;
  handler.srcHeight = r.height;
  handler.srcWidthStride = r.widthStride;
  handler.srcHeightStride = r.heightStride;
  handler.copySize = r.workspaceSize;
  handler.dstWidth = r.rotWidth;
  handler.dstHeight = r.rotHeight;
  handler.dstWidthStride = r.rotWidthStride;
  handler.dstHeightStride = r.rotHeightStride;
  // A 4:2:0 output has 4:2:0 chroma whatever the stream held, so a YUV444 stream decoded to
  // semi-planar 4:2:0 is turned as YUV420. For other outputs the raw format of the stream is used.
  const bool semiPlanar420 =
      format == KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420 || format == KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420;
  handler.imageFormat = semiPlanar420 ? static_cast<uint32_t>(KO_JPEG_RAW_FORMAT_YUV420) : outPicInfo.rawFormat;
  handler.pixelFormat = format;
  OVRA_TLOGD(kTag,
             "orientation %u, imageFormat %d, size %u. before rotate: width %u, height %u, widthStride %u, "
             "heightStride %u. after rotate: width %u, height %u, widthStride %u, heightStride %u",
             handler.orientation, static_cast<int32_t>(handler.imageFormat), handler.copySize, handler.srcWidth,
             handler.srcHeight, handler.srcWidthStride, handler.srcHeightStride, handler.dstWidth, handler.dstHeight,
             handler.dstWidthStride, handler.dstHeightStride);
}

// Turns the decoded picture on the CPU, then makes picInfo describe the result. It goes by the
// orientation alone and does not look at vpcRotate or cpuRotate.
void JpegdProcessorDevice::RotateOutputYuv(TaskInfo& task) {
  OutPicInfo& out = task.outPicInfo;
  RotateInfo& r = out.rotateInfo;
  if (!NeedsTurn(r.orientation)) return;
  OVRA_TLOGD(kTag, "enter rotate process, orientation = %u", r.orientation);
  const uint32_t format = PixelFormatBits(out.picInfo);
  task.widthStride = AlignUp(r.rotWidth, kWidthAlign);
  // Where DoubleChromaWidth holds, a chroma row takes twice the bytes of a luma row: a luma stride
  // of 640 gives a chroma stride of 1280.
  task.uvWidthStride = DoubleChromaWidth(format) ? 2 * task.widthStride : task.widthStride;
  task.heightStride = AlignUp(r.rotHeight, kHeightAlign);
  JpegdRotateHandler handler;
  SetAlignedWidthAndHeight(r, out.picInfo, ModeOf(task.precisionMode));
  SetRotateInfo(handler, out);
  (void)handler.RotateImage();
  // From here picInfo refers to the turned picture. This has to be in place before the decoded
  // buffer is released below.
  out.picInfo.vir_addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handler.destination));
  // The decoded picture's workspace goes now: it leaves the workspace list
  // too, so that the fetch does not free it a second time.
  const uint64_t decoded = r.chipOutAddr;
  FreeChipOutBuffer(out);
  // The address was saved beforehand because chipOutAddr is already zero when this condition
  // holds. If it is still set after the call, the entry stays listed for the later release.
  if (decoded != 0 && r.chipOutAddr == 0) r.workspaces.erase(decoded);
  out.picInfo.width = r.rotWidth;
  out.picInfo.height = r.rotHeight;
}

}  // namespace Jpegd
}  // namespace Ovra
