/*
 * Turns a source picture, up to three destinations and a read window into the payload block cfg_
 * that describes one pipeline task. CreateVpcCfgBuilder picks the builder of a chip; SetDefaultVal
 * and SetPicInfo then lay the ground, and SetPipeMainChnProcess clears the optional units and
 * configures the path from the read ports through the conversions to the write ports of output 0.
 * The setters share srcPic_, dstPic_, roi_ and cfg_ and compute from what these hold at the time
 * of the call. Pictures, window, kernel format and flip therefore have to be in place before the
 * setters that read them.
 */
#include "vpc/config/VpcCfgBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "base/ovra_log.h"
#include "vpc/config/ColorConvertor.h"
#include "vpc/config/VpcCfgBuilderPellV2.h"
#include "vpc/config/VpcCfgBuilderTarnV2.h"
#include "vpc/config/VpcPipeSwitch.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kDefaultKernelFmt = VPC_FMT_RGB888_PACKED;
constexpr uint32_t kDefaultRouteA = 1;
constexpr uint32_t kDefaultRouteB = 2;
constexpr uint32_t kDefaultErrMask = 0xE0FC;
constexpr uint32_t kSubChnNum = 2;
constexpr uint32_t kSwappedPlaneRank = 16;  // formats that store planes 0 and 2 the other way round
constexpr uint32_t kUvDownWordNum = 6;
constexpr uint32_t kOutUvDownCoeff[kUvDownWordNum] = {0, 0, 256, 0, 0, 0};
// The mode arrives as a 64-bit value, of which SetPipeCsc stores the low five bytes.
constexpr uint32_t kCscModeBytes = 5;

// Read-count entries 0 to 4 after SetDefaultVal.
constexpr uint8_t kRdNrDefault[kCvdrRdNrNum][4] = {{1, 5, 0, 1}, {1, 5, 0, 1}, {1, 5, 0, 1}, {1, 5, 0, 1}, {1, 5, 1, 5}};

// Gives every edition a creator of the same function type, so that kEditions can hold them as
// plain pointers.
template <typename Edition>
std::shared_ptr<VpcCfgBuilder> MakeEdition() {
  return std::make_shared<Edition>();
}

struct EditionRow {
  ovra::ChipType chip;
  std::shared_ptr<VpcCfgBuilder> (*make)();
};

// HasEdition and CreateVpcCfgBuilder both search this table, so a new row makes a chip known to
// both at once.
constexpr EditionRow kEditions[] = {
    {ovra::kChipTarnV2, &MakeEdition<VpcCfgBuilderTarnV2>},
    {ovra::kChipPellV2A, &MakeEdition<VpcCfgBuilderPellV2>},
    {ovra::kChipPellV2B, &MakeEdition<VpcCfgBuilderPellV2>},
};

}  // namespace

bool VpcCfgBuilder::HasEdition(ovra::ChipType chipType) {
  for (const EditionRow& row : kEditions) {
    if (row.chip == chipType) return true;
  }
  return false;
}

// Null means either a chip without a row or a failed allocation; only the second is logged, and
// HasEdition tells the two apart. Exceptions other than bad_alloc pass through to the caller.
std::shared_ptr<VpcCfgBuilder> VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType chipType) {
  for (const EditionRow& row : kEditions) {
    if (row.chip != chipType) continue;
    try {
      return row.make();
    } catch (const std::bad_alloc&) {
      OVRA_TLOGE("OVRA", "Make shared failed");
      return nullptr;
    }
  }
  return nullptr;
}

VpcCfgBuilder::VpcCfgBuilder()
    : cfg_{}, fmtCfg_(&FormatConfig::GetInstance()), resizeCfg_{}, srcPic_{}, dstPic_{}, roi_{}, cscInfo_{} {
  // Padding bytes inside a payload (after the swap enable byte) are sent
  // too: zero every byte, not only the fields.
  static_assert(std::is_trivially_copyable<VpcCfgPayloads>::value, "the payloads are plain bytes");
  std::memset(&cfg_, 0, sizeof(cfg_));
}

// ---- base bodies of the edition slots ----------------------------------------

void VpcCfgBuilder::SetPipeRotate(uint32_t, uint32_t, uint32_t) {}
// The empty bodies of this group leave cfg_ untouched: a call that ends here configures nothing
// and reports nothing.
void VpcCfgBuilder::SetPipeCover(const std::vector<CoverRegion>&, uint32_t, uint32_t) {}
void VpcCfgBuilder::SetPipeOsd(const std::vector<OsdRegion>&, const uint32_t*, uint32_t, uint32_t) {}
void VpcCfgBuilder::SetPipeMosaic(const std::vector<ko_mosaic>&, uint32_t, uint32_t) {}
void VpcCfgBuilder::SetPipePrePadding(const ko_vpc_make_border_info&, uint32_t, uint32_t) {}
void VpcCfgBuilder::SetPipeNormalize(const Normalize&) {}
void VpcCfgBuilder::SetPipeHsv(const Hsv&) {}
void VpcCfgBuilder::SetPipeClip(const VpcClip&) {}
void VpcCfgBuilder::SetPipeEnhance(const Enhance&) {}
void VpcCfgBuilder::SetPipeContrast(const Contrast&) {}
void VpcCfgBuilder::SetPipeConvert() {}

// ---- lifecycle ------------------------------------------------------------------

void VpcCfgBuilder::SetDefaultVal() {
  // SetPipePreCrop, SetPipeIn0Csc and SetPipeOutCsc read the kernel format, so SetKernelFmt has to
  // come after this default and before them.
  cfg_.pipeTop.kernelFmt = kDefaultKernelFmt;
  cfg_.pipeTop.channelOut = CHANNEL_OUT_DEFAULT;
  cfg_.top.bitWidth = BIT_WIDTH_DEFAULT;
  cfg_.top.readType = READ_TYPE_DEFAULT;
  // SetPicInfo replaces this route when it is given sub destinations, so the defaults must be
  // written before the pictures are set.
  cfg_.top.routeA = kDefaultRouteA;
  cfg_.top.routeB = kDefaultRouteB;
  // Assigned, not merged: bits added earlier through SetErrMask are lost here.
  cfg_.top.errMask = kDefaultErrMask;
  cfg_.top.intMerge = 0;
  std::memcpy(cfg_.cvdr.rdNr, kRdNrDefault, sizeof(kRdNrDefault));
}

// Takes the start mark back and switches the optional units off, so that a builder used again
// carries none of them into the next task. Units a task needs, and SetVpcStart, must therefore
// follow this call. The swaps and the UV up-sampling and down-sampling stages are not touched
// here; SetPipeMainChnProcess sets them for the input and output 0.
void VpcCfgBuilder::PipeLineInit() {
  cfg_.top.start = 0;
  cfg_.chnCtrl.affineMode = 0;
  vp_disable(&cfg_.cvdr);
  crop_disable(&cfg_.preCrop);
  crop_disable(&cfg_.postCrop);
  padding_disable(&cfg_.prePadding);
  for (Padding& padding : cfg_.postPadding) padding_disable(&padding);
  for (Resize& resize : cfg_.resize) resize_disable(&resize);
  for (YuvScale& scale : cfg_.yuvScale) yuvscaler_disable(&scale);
  hsv_disable(&cfg_.hsv);
  pixaug_disable(&cfg_.dataAug);
  affine_disable(&cfg_.affine);
  mosaic_disable(&cfg_.mosaic);
  cover_disable(&cfg_.cover);
  osd_disable(&cfg_.osd);
  csc_disable(&cfg_.in0Csc);
  for (OutConversion& out : cfg_.out) csc_disable(&out.csc);
  // Clearing vEn is enough for the ports: FlipsRead and FlipsWrite both require it, so an old
  // vMode has no effect on them.
  cfg_.flip.hEn = 0;
  cfg_.flip.vEn = 0;
  cfg_.convert.enable[0] = 0;
  cfg_.convert.enable[1] = 0;
  cfg_.blend.enable = 0;
  cfg_.histogram.enable = 0;
  cfg_.lut.enable = 0;
  cfg_.filter.enable = 0;
  cfg_.rotate.enable = 0;
}

// Needs SetPicInfo, the kernel format and any user colour settings beforehand, and configures
// output 0 only. Because PipeLineInit clears the flip, the ports are set up here for top-down
// access; a vertical flip enabled afterwards reaches the addresses only when the port setters run
// again.
void VpcCfgBuilder::SetPipeMainChnProcess() {
  PipeLineInit();
  SetPipeTop();
  SetPipeCvdrIn0Rd();
  SetPipeIn0Swap(true);
  SetPipeIn0UvUp(UVUP_BY_FORMAT);
  SetPipeIn0Csc();
  // A null pointer selects the coefficients of the source format and also enables the stage.
  SetPipeIn0UvDown(nullptr, 0);
  SetPipeOutUvUp(UVUP_BY_FORMAT, 0);
  SetPipeOutCsc(0);
  SetPipeOutUvDown(true, 0);
  SetPipeOutSwap(true, 0);
  SetPipeCvdrWr();
}

// ---- scalar setters ---------------------------------------------------------------

void VpcCfgBuilder::SetKernelFmt(VpcPictureFormat fmt) { cfg_.pipeTop.kernelFmt = fmt; }
void VpcCfgBuilder::SetChannelOut(ChannelOutType type) { cfg_.pipeTop.channelOut = type; }
void VpcCfgBuilder::SetBitWidth(BitWidth width) { cfg_.top.bitWidth = width; }
void VpcCfgBuilder::SetReadType(ReadType type) { cfg_.top.readType = type; }
// Bits only accumulate here; SetDefaultVal is what resets the mask.
void VpcCfgBuilder::SetErrMask(uint32_t bits) { cfg_.top.errMask |= bits; }
void VpcCfgBuilder::SetVpcStart() { cfg_.top.start = 1; }
void VpcCfgBuilder::SetPipeIntMerge(uint32_t value) { cfg_.top.intMerge = value; }

// ---- pictures and window ------------------------------------------------------------

void VpcCfgBuilder::SetPicInfo(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst,
                               const ko_vpc_pic_info* subDst, uint32_t count) {
  srcPic_ = src;
  dstPic_[0] = dst;
  // The window starts as the whole source, with inclusive bounds: a width of 1920 gives 0 to 1919.
  // Width and height must not be 0, as the subtraction is unsigned. A crop window has to be set
  // after this call, which would overwrite it.
  roi_ = {0, src.picture_width - 1, 0, src.picture_height - 1, src.picture_width, src.picture_height};
  if (count == 0 || subDst == nullptr) return;
  // Only the destinations the caller passed are read.
  const uint32_t subs = std::min(count, kSubChnNum);
  // Slot 0 is the main destination, so sub destination i becomes output 1 + i, the number the
  // output setters expect.
  for (uint32_t i = 0; i < subs; ++i) dstPic_[1 + i] = subDst[i];
  cfg_.top.routeA = kSubChnRouteA;
}

// Leaves a margin of at least two pixels before the region and rounds down to even: 7 gives 4.
// Starts up to 2 answer 0, which also keeps the unsigned subtraction from wrapping.
uint32_t VpcCfgBuilder::EnlargeMinEdge(uint32_t start) const { return start <= 2 ? 0 : (start - 2) & ~1U; }

// Answers the inclusive last position after adding a margin of at least two pixels, odd unless the
// limit cuts it: start 10 and length 20 end at 30 and give 31, length 21 gives 33.
uint32_t VpcCfgBuilder::EnlargeMaxEdge(uint32_t length, uint32_t limit, uint32_t start) const {
  const uint32_t end = start + length;  // one past the region
  // This one test serves both cases below: when end + 1 is less than limit - 1, end + 2 is still
  // inside the picture.
  if (end + 1 >= limit - 1) return limit - 1;
  return (end % 2 == 0) ? end + 1 : end + 2;
}

// Sets the window that is read from memory. Without acceleration it is exactly the crop; with it,
// the crop grows by a margin and is aligned to the chroma steps, and SetPipePreCrop then cuts the
// exact region out of it. Call it after SetPicInfo and before SetPipeTop, the input read ports and
// SetPipePreCrop, which all use roi_.
void VpcCfgBuilder::SetPipePreCropAccelerate(const ko_vpc_crop_region& crop, bool accelerate) {
  if (!accelerate) {
    roi_ = {crop.left_offset, crop.left_offset + crop.crop_width - 1, crop.top_offset,
            crop.top_offset + crop.crop_height - 1, crop.crop_width, crop.crop_height};
  } else {
    const uint32_t h0 = EnlargeMinEdge(crop.left_offset);
    const uint32_t h1 = EnlargeMaxEdge(crop.crop_width, srcPic_.picture_width, crop.left_offset);
    const uint32_t r0 = EnlargeMinEdge(crop.top_offset);
    const uint32_t r1 = EnlargeMaxEdge(crop.crop_height, srcPic_.picture_height, crop.top_offset);
    const uint32_t sw = fmtCfg_->GetPixelStep(srcPic_.picture_format, kWidthStep);
    const uint32_t sh = fmtCfg_->GetPixelStep(srcPic_.picture_format, kHeightStep);
    // The window grows outwards to whole chroma steps, so that no chroma sample is split. A crop
    // at 7 of width 10 in a wide picture has the edges 4 and 19; with step 2 this gives hmin 4,
    // hmax 19 and width 16.
    roi_.hmin = sw * (h0 / sw);
    roi_.hmax = sw * (h1 / sw + 1) - 1;
    roi_.width = sw * (h1 / sw - h0 / sw + 1);
    roi_.vmin = sh * (r0 / sh);
    roi_.vmax = sh * (r1 / sh) + sh - 1;
    roi_.height = sh * (r1 / sh - r0 / sh + 1);
  }
  OVRA_TLOGD("VPC", "roi hmin %u, hmax %u, vmin %u, vmax %u, width %u, height %u", roi_.hmin, roi_.hmax, roi_.vmin,
             roi_.vmax, roi_.width, roi_.height);
}

void VpcCfgBuilder::SetPipePreCrop(const ko_vpc_crop_region& crop) {
  // The crop unit counts from the start of the window that was read, not from the picture. With
  // left 7, width 10 and hmin 4 the region is 3 to 12. roi_ must already enclose the crop, or the
  // unsigned subtraction wraps.
  uint32_t x0 = crop.left_offset - roi_.hmin;
  uint32_t x1 = x0 + crop.crop_width;
  // The start rounds up and the end down, so only pixel pairs that lie wholly inside the crop
  // remain: x0 = 3 and x1 = 13 become elements 2 to 5.
  if (cfg_.pipeTop.kernelFmt == VPC_FMT_YUV422_PACKED) {  // two pixels per element
    x0 = (x0 + 1) / 2;
    x1 = x1 / 2;
  }
  // The whole unit is assigned, so this has to follow PipeLineInit, which disables it.
  cfg_.preCrop = {x0, x1 - 1, crop.top_offset - roi_.vmin, crop.top_offset + crop.crop_height - roi_.vmin - 1};
}

// The input size is that of the read window, not of the source picture, so roi_ must be final.
// Sizes are stored minus one and must not be 0.
void VpcCfgBuilder::SetPipeTop() {
  cfg_.top.in0HeightM1 = roi_.height - 1;
  cfg_.top.in0WidthM1 = roi_.width - 1;
  cfg_.top.out[0] = {dstPic_[0].picture_height - 1, dstPic_[0].picture_width - 1};
  cfg_.top.in0Fmt = fmtCfg_->TransToVpcFmt(srcPic_.picture_format);
  // The second input follows the first by default. SetPipeTopIn1 must come later, or this line
  // overwrites its format.
  cfg_.top.in1Fmt = cfg_.top.in0Fmt;
  cfg_.top.outFmt[0] = fmtCfg_->TransToVpcFmt(dstPic_[0].picture_format);
}

void VpcCfgBuilder::SetPipeTopIn1(const ko_vpc_pic_info& pic) {
  cfg_.top.in1HeightM1 = pic.picture_height - 1;
  cfg_.top.in1WidthM1 = pic.picture_width - 1;
  cfg_.top.in1Fmt = fmtCfg_->TransToVpcFmt(pic.picture_format);
}

void VpcCfgBuilder::SetPipeOutPicSize(uint32_t width, uint16_t height, uint32_t output) {
  if (output >= kVpcOutNum) return;
  // Height comes first in the braces, as in SetPipeTop; it is widened before the subtraction so
  // that both values are unsigned.
  cfg_.top.out[output] = {static_cast<uint32_t>(height) - 1, width - 1};
}

// ---- read ports ------------------------------------------------------------------------

uint64_t VpcCfgBuilder::PlaneRowOffset(uint32_t plane, uint32_t row, const uint32_t strides[kPlaneNum],
                                       uint32_t heightStride, uint32_t heightStep) {
  // The planes lie one after another in a single buffer, and the height stride, not the visible
  // height, decides where the next one starts. With height stride 1080, height step 2 and strides
  // 1920, 960 and 960, row 100 is at 2121600 in plane 1 and at 2640000 in plane 2. The products
  // are widened to 64 bits so that large pictures do not wrap.
  const uint64_t plane0 = static_cast<uint64_t>(heightStride) * strides[0];
  switch (plane) {
    case 0:
      return static_cast<uint64_t>(row) * strides[0];
    case 1:
      return plane0 + static_cast<uint64_t>(row / heightStep) * strides[1];
    default:
      return plane0 + static_cast<uint64_t>(heightStride / heightStep) * strides[1] +
             static_cast<uint64_t>(row / heightStep) * strides[2];
  }
}

// vMode decides which side runs backwards: nonzero the read ports, zero the write ports. The two
// tests are never true together, so a picture is not flipped twice.
bool VpcCfgBuilder::FlipsRead() const { return cfg_.flip.vEn != 0 && cfg_.flip.vMode != 0; }
bool VpcCfgBuilder::FlipsWrite() const { return cfg_.flip.vEn != 0 && cfg_.flip.vMode == 0; }

void VpcCfgBuilder::SetPipeCvdrIn0RdPort(const uint32_t strides[kPlaneNum], uint32_t plane) {
  const uint32_t fmt = srcPic_.picture_format;
  CvdrRdPort& port = cfg_.cvdr.rd[plane];
  port.pixelFmt = fmtCfg_->GetPixelFmt(fmt, plane);
  // A missing plane has stride 0, and stride minus one would wrap. The other fields of an idle
  // port keep their former values.
  if (port.pixelFmt == VPC_PIXEL_FMT_IDEL) return;
  port.du = fmtCfg_->GetDu(fmt, plane);
  port.lineSizeM1 = fmtCfg_->GetLineSize(roi_.width, fmt, plane) - 1;
  port.frameHeightM1 = fmtCfg_->GetFrameHeight(roi_.height, fmt, plane) - 1;
  port.strideM1 = strides[plane] - 1;
  const bool flip = FlipsRead();
  // A flipped read starts at the last picture row and goes upwards, so the window's vmin is not
  // used then. PlaneRowOffset divides the row for the chroma planes: 1079 becomes 539 with height
  // step 2.
  const uint32_t row = flip ? srcPic_.picture_height - 1 : roi_.vmin;
  const uint64_t offset = fmtCfg_->GetOffset(roi_.hmin, fmt, plane) +
                          PlaneRowOffset(plane, row, strides, srcPic_.picture_height_stride,
                                         fmtCfg_->GetPixelStep(fmt, kHeightStep));
  port.addr = srcPic_.picture_address + offset;
  port.reverse = flip ? 1 : 0;
}

// This wrapper and the next two each fix the plane and ignore their unnamed argument, for which
// SetPipeCvdrIn0Rd passes 0.
void VpcCfgBuilder::SetPipeCvdrIn0RdPort0(const uint32_t strides[kPlaneNum], uint32_t) {
  SetPipeCvdrIn0RdPort(strides, 0);
}
void VpcCfgBuilder::SetPipeCvdrIn0RdPort1(const uint32_t strides[kPlaneNum], uint32_t) {
  SetPipeCvdrIn0RdPort(strides, 1);
}
void VpcCfgBuilder::SetPipeCvdrIn0RdPort2(const uint32_t strides[kPlaneNum], uint32_t) {
  SetPipeCvdrIn0RdPort(strides, 2);
}

void VpcCfgBuilder::SetPipeCvdrIn0Rd() {
  const uint32_t fmt = srcPic_.picture_format;
  uint32_t strides[kPlaneNum];
  for (uint32_t j = 0; j < kPlaneNum; ++j) strides[j] = fmtCfg_->GetStride(srcPic_.picture_width_stride, fmt, j);
  SetPipeCvdrIn0RdPort0(strides, 0);
  SetPipeCvdrIn0RdPort1(strides, 0);
  SetPipeCvdrIn0RdPort2(strides, 0);
  // Whole ports change places, address and stride included, so this must wait until all three are
  // filled. Port 0 then reads plane 2.
  if (fmtCfg_->GetImgFmtRank(fmt) == kSwappedPlaneRank) std::swap(cfg_.cvdr.rd[0], cfg_.cvdr.rd[2]);
}

// Describes a further input by its plane 0 alone and reads the full picture: neither roi_ nor the
// flip applies. A port number out of range is ignored.
void VpcCfgBuilder::SetPipeCvdrVpRdSingle(const ko_vpc_pic_info& pic, uint32_t port) {
  if (port >= kCvdrRdPortNum) return;
  const uint32_t fmt = pic.picture_format;
  CvdrRdPort& rd = cfg_.cvdr.rd[port];
  rd.du = fmtCfg_->GetDu(fmt, 0);
  rd.pixelFmt = fmtCfg_->GetPixelFmt(fmt, 0);
  rd.lineSizeM1 = fmtCfg_->GetLineSize(pic.picture_width, fmt, 0) - 1;
  rd.frameHeightM1 = fmtCfg_->GetFrameHeight(pic.picture_height, fmt, 0) - 1;
  rd.strideM1 = fmtCfg_->GetStride(pic.picture_width_stride, fmt, 0) - 1;
  rd.addr = pic.picture_address;
}

void VpcCfgBuilder::SetPipeCvdrIn1Rd(const ko_vpc_pic_info& pic, uint32_t port) { SetPipeCvdrVpRdSingle(pic, port); }

void VpcCfgBuilder::SetPipeCvdrIn2Rd(const ko_vpc_pic_info& pic, uint32_t port) {
  // With blending enabled, only the alpha-layer type has a third picture to read; for other types
  // the port stays as it is. The blend settings must therefore be written before this call.
  if (cfg_.blend.enable != 0 && cfg_.blend.type != KO_VPC_BLENDING_ALPHA_LAYER) return;
  SetPipeCvdrVpRdSingle(pic, port);
}

void VpcCfgBuilder::SetPipeBlendCvdrInRd(const ko_vpc_pic_info& in1, const ko_vpc_pic_info& in2) {
  constexpr uint32_t kLayer1Port = 3;
  constexpr uint32_t kAlphaPort = 6;
  SetPipeCvdrIn1Rd(in1, kLayer1Port);
  SetPipeCvdrIn2Rd(in2, kAlphaPort);
}

void VpcCfgBuilder::SetPipeCopyChannelValue() {
  OVRA_TLOGD("VPC", "Set Pipeline for Executor CopyChannelValueExecutor.");
  SetPipeCvdrIn0RdCopy1ChnTo3Chn();
}

void VpcCfgBuilder::SetPipeCvdrIn0RdCopy1ChnTo3Chn() {
  uint32_t stride = fmtCfg_->GetStride(srcPic_.picture_width_stride, srcPic_.picture_format, 0);
  // The one stride is that of plane 0, because all three ports are pointed at that plane.
  for (uint32_t port = 0; port < kPlaneNum; ++port) SetPipeCvdrIn0RdPortCopy1ChnTo3Chn(&stride, 0, port);
}

void VpcCfgBuilder::SetPipeCvdrIn0RdPortCopy1ChnTo3Chn(const uint32_t* strides, uint32_t, uint32_t port) {
  if (strides == nullptr || port >= kPlaneNum) return;
  const uint32_t fmt = srcPic_.picture_format;
  CvdrRdPort& rd = cfg_.cvdr.rd[port];
  rd.pixelFmt = fmtCfg_->GetPixelFmt(fmt, port);
  if (rd.pixelFmt == VPC_PIXEL_FMT_IDEL) return;
  // From here on the facts of plane 0 are used whatever the port, so the ports that are not idle
  // fetch the same samples from the same address.
  rd.du = fmtCfg_->GetDu(fmt, 0);
  rd.lineSizeM1 = fmtCfg_->GetLineSize(roi_.width, fmt, 0) - 1;
  rd.frameHeightM1 = fmtCfg_->GetFrameHeight(roi_.height, fmt, 0) - 1;
  rd.strideM1 = strides[0] - 1;
  rd.addr = srcPic_.picture_address + fmtCfg_->GetOffset(roi_.hmin, fmt, 0) +
            static_cast<uint64_t>(roi_.vmin) * strides[0];
}

void VpcCfgBuilder::SetPipeCvdrRdNr(uint8_t entry, uint8_t value) {
  if (entry >= kCvdrRdNrNum) return;
  // Changes only the third value of an entry; the other three stay as SetDefaultVal wrote them.
  cfg_.cvdr.rdNr[entry][2] = value;
}

// ---- write ports --------------------------------------------------------------------------

void VpcCfgBuilder::SetPipeCvdrWrPort(uint32_t top, uint32_t left, uint32_t width, const uint32_t strides[kPlaneNum],
                                      uint32_t output, uint32_t plane) {
  if (output >= kVpcOutNum) return;
  const ko_vpc_pic_info& dst = dstPic_[output];
  const uint32_t fmt = dst.picture_format;
  // Each output owns three consecutive ports: plane 2 of output 1 is port 5.
  CvdrWrPort& port = cfg_.cvdr.wr[kPlaneNum * output + plane];
  port.pixelFmt = fmtCfg_->GetPixelFmt(fmt, plane);
  if (port.pixelFmt == VPC_PIXEL_FMT_IDEL) return;
  port.lineSizeM1 = fmtCfg_->GetLineSize(width, fmt, plane) - 1;
  port.strideM1 = strides[plane] - 1;
  const bool flip = FlipsWrite();
  // A flipped write starts at the last row of the destination and goes upwards; top is not used
  // then.
  const uint32_t row = flip ? dst.picture_height - 1 : top;
  const uint64_t offset =
      fmtCfg_->GetOffset(left, fmt, plane) +
      PlaneRowOffset(plane, row, strides, dst.picture_height_stride, fmtCfg_->GetPixelStep(fmt, kHeightStep));
  port.addr = dst.picture_address + offset;
  port.reverse = flip ? 1 : 0;
}

void VpcCfgBuilder::SetPipeCvdrWrPort0(uint32_t top, uint32_t left, uint32_t width, const uint32_t strides[kPlaneNum],
                                       uint32_t output) {
  SetPipeCvdrWrPort(top, left, width, strides, output, 0);
}
void VpcCfgBuilder::SetPipeCvdrWrPort1(uint32_t top, uint32_t left, uint32_t width, const uint32_t strides[kPlaneNum],
                                       uint32_t output) {
  SetPipeCvdrWrPort(top, left, width, strides, output, 1);
}
void VpcCfgBuilder::SetPipeCvdrWrPort2(uint32_t top, uint32_t left, uint32_t width, const uint32_t strides[kPlaneNum],
                                       uint32_t output) {
  SetPipeCvdrWrPort(top, left, width, strides, output, 2);
}

// Aims an output at a rectangle inside its destination: the strides come from the whole picture,
// while the line size comes from the pasted width. left and top move the start address in every
// plane, scaled by the chroma steps for planes 1 and 2.
void VpcCfgBuilder::SetPipePaste(uint32_t top, uint32_t left, uint32_t width, uint32_t output) {
  if (output >= kVpcOutNum) return;
  const ko_vpc_pic_info& dst = dstPic_[output];
  uint32_t strides[kPlaneNum];
  for (uint32_t j = 0; j < kPlaneNum; ++j) strides[j] = fmtCfg_->GetStride(dst.picture_width_stride, dst.picture_format, j);
  SetPipeCvdrWrPort0(top, left, width, strides, output);
  SetPipeCvdrWrPort1(top, left, width, strides, output);
  SetPipeCvdrWrPort2(top, left, width, strides, output);
  // The ports of this output trade places as on the read side, after all three have been filled.
  if (fmtCfg_->GetImgFmtRank(dst.picture_format) == kSwappedPlaneRank) {
    std::swap(cfg_.cvdr.wr[kPlaneNum * output], cfg_.cvdr.wr[kPlaneNum * output + 2]);
  }
}

// Covers the whole picture of output 0; other outputs get their ports through SetPipePaste.
void VpcCfgBuilder::SetPipeCvdrWr() { SetPipePaste(0, 0, dstPic_[0].picture_width, 0); }

// Idles the ports of output 0 only. It has to follow SetPipeCvdrWr, which writes their formats
// again.
void VpcCfgBuilder::SetVlcWrIDEL() {
  for (uint32_t j = 0; j < kPlaneNum; ++j) cfg_.cvdr.wr[j].pixelFmt = VPC_PIXEL_FMT_IDEL;
}

// ---- conversions ----------------------------------------------------------------------------

void VpcCfgBuilder::SetPipeIn0Swap(bool on) {
  if (!on) {
    // The old pattern stays behind but has no say once the enable is off.
    cfg_.in0Swap.swapEn = false;
    return;
  }
  const Swap swap = fmtCfg_->GetSwapCfg(srcPic_.picture_format);
  cfg_.in0Swap.swapEn = swap.swapEn;
  cfg_.in0Swap.in0Swap = swap.in0Swap;
}

void VpcCfgBuilder::SetPipeOutSwap(bool on, uint32_t output) {
  if (output >= kVpcOutNum) return;
  Swap& out = cfg_.out[output].swap;
  if (!on) {
    out.swapEn = false;
    return;
  }
  // One table row serves both ends of the pipeline: the input takes in0Swap from it, an output
  // takes outSwap.
  const Swap swap = fmtCfg_->GetSwapCfg(dstPic_[output].picture_format);
  out.swapEn = swap.swapEn;
  out.outSwap = swap.outSwap;
}

// Forces a pattern regardless of the destination format. Call it after SetPipeOutSwap, which would
// replace it.
void VpcCfgBuilder::DirectSetPipeOutSwap(uint32_t pattern, uint32_t output) {
  if (output >= kVpcOutNum) return;
  cfg_.out[output].swap.swapEn = true;
  cfg_.out[output].swap.outSwap = pattern;
}

void VpcCfgBuilder::SetPipeIn0UvUp(UvupMethod method) {
  // Any method other than by-format is stored as its own number.
  cfg_.in0UvUp = method == UVUP_BY_FORMAT ? static_cast<uint8_t>(fmtCfg_->GetUvupEn(srcPic_.picture_format))
                                          : static_cast<uint8_t>(method);
}

void VpcCfgBuilder::SetPipeOutUvUp(UvupMethod method, uint32_t output) {
  if (output >= kVpcOutNum) return;
  // Unlike the input stage, an output does not ask the format table: by-format simply means 0.
  cfg_.out[output].uvUp = method == UVUP_BY_FORMAT ? 0 : static_cast<uint8_t>(method);
}

// Affects only conversions set up afterwards; coefficients already in cfg_ are not computed again.
void VpcCfgBuilder::SetUserCsc(const CscInfo& info) { cscInfo_ = info; }

// A pair with a colour convertor gets coefficients, which depend on cscInfo_, and an enabled unit.
// For any other pair the unit is disabled and old coefficients remain, but the mode bytes are
// still written, taken from DataConvertor.
void VpcCfgBuilder::SetPipeCsc(Csc& csc, VpcPictureFormat src, VpcPictureFormat dst) {
  uint64_t mode = 0;
  if (const ColorConvertor* convertor = ColorConvertor::GetColorConvertor(src, dst)) {
    csc.enable = 1;
    convertor->GetCoeff(csc.coeff, cscInfo_);
    mode = convertor->GetCscMode(src, dst);
  } else {
    csc.enable = 0;
    mode = DataConvertor::GetInstance().GetCscMode(src, dst);
  }
  // The lowest byte goes first: a mode of 0x0102030405 is stored as 05, 04, 03, 02, 01.
  for (uint32_t b = 0; b < kCscModeBytes; ++b) csc.mode[b] = static_cast<uint8_t>(mode >> (8 * b));
}

void VpcCfgBuilder::SetPipeIn0Csc() {
  const auto kernel = static_cast<VpcPictureFormat>(cfg_.pipeTop.kernelFmt);
  const VpcPictureFormat src = fmtCfg_->TransToVpcFmt(srcPic_.picture_format);
  // The kernel works with a fourth component that the source does not supply, so it has to be
  // inserted on the way in.
  if (kernel == VPC_FMT_XRGB8888_PACKED && src != VPC_FMT_XRGB8888_PACKED) cfg_.in0Csc.alphaInsert = 1;
  SetPipeCsc(cfg_.in0Csc, src, kernel);
}

void VpcCfgBuilder::SetPipeOutCsc(uint32_t output) {
  if (output >= kVpcOutNum) return;
  const auto kernel = static_cast<VpcPictureFormat>(cfg_.pipeTop.kernelFmt);
  const VpcPictureFormat dst = fmtCfg_->TransToVpcFmt(dstPic_[output].picture_format);
  Csc& csc = cfg_.out[output].csc;
  // The mirror case of the input: the destination has a fourth component that the kernel format
  // lacks.
  if (kernel != VPC_FMT_XRGB8888_PACKED && dst == VPC_FMT_XRGB8888_PACKED) csc.alphaInsert = 1;
  SetPipeCsc(csc, kernel, dst);
}

// Applies to output 0 and is ignored unless that destination is XRGB8888. Insertion is switched on
// even when the kernel format already has the fourth component.
void VpcCfgBuilder::SetPipeCscAlpha(uint32_t alpha) {
  if (fmtCfg_->TransToVpcFmt(dstPic_[0].picture_format) != VPC_FMT_XRGB8888_PACKED) return;
  cfg_.out[0].csc.alphaInsert = 1;
  cfg_.out[0].csc.alpha = alpha;
}

void VpcCfgBuilder::SetPipeIn0UvDown(const uint32_t* coefficients, uint32_t count) {
  UvDown& uv = cfg_.in0UvDown;
  if (coefficients != nullptr) {
    // At most six words are replaced, and a shorter list leaves the remaining ones as they were.
    // The enable is not touched on this path; it relies on an earlier call with a null pointer,
    // such as the one in SetPipeMainChnProcess.
    std::copy_n(coefficients, std::min(count, kUvDownWordNum), uv.coeff);
    return;
  }
  const UvDownCoeff coeff = fmtCfg_->GetUvDownCoeff(srcPic_.picture_format);
  std::copy(coeff.begin(), coeff.end(), uv.coeff);
  uv.enable = 1;
}

void VpcCfgBuilder::SetPipeOutUvDown(bool on, uint32_t output) {
  if (output >= kVpcOutNum) return;
  UvDown& uv = cfg_.out[output].uvDown;
  // The stage is enabled with the same fixed coefficients whether on is true or false; the
  // argument only changes the flags.
  uv.enable = 1;
  std::copy(std::begin(kOutUvDownCoeff), std::end(kOutUvDownCoeff), uv.coeff);
  if (on) {
    uv.outFlag[0] = 1;
    uv.outFlag[1] = 1;
  } else {
    uv.outFlag[0] = 0;
  }
}

// ---- helpers of the edition builders ------------------------------------------------------------

void VpcCfgBuilder::FillPackedColour(Padding& padding, const ko_vpc_scalar& fill) {
  const auto c0 = static_cast<uint32_t>(TruncateFill(fill.val[0]));
  const auto c1 = static_cast<uint32_t>(TruncateFill(fill.val[1]));
  const auto c2 = static_cast<uint32_t>(TruncateFill(fill.val[2]));
  // Packs the components with the first one highest: 1, 2 and 3 give 0x010203. The masks keep the
  // low 8 bits of each, so a larger value cannot spill into its neighbour.
  const uint32_t colour = ((c0 << 16) & 0xFF0000U) | ((c1 << 8) & 0xFFFFU) | (c2 & 0xFFU);
  // The same colour goes into two of the fill words; the others keep their values.
  padding.fill[2] = colour;
  padding.fill[5] = colour;
}

void VpcCfgBuilder::FillPadding(Padding& padding, const ko_vpc_make_border_info& info, uint32_t width,
                                uint32_t height) {
  // Sets the geometry and the enable but no colour, which FillPackedColour or the caller has to
  // supply. Width and height must not be 0, since they are stored minus one.
  padding.enable = 1;
  padding.borderType = info.border_type;
  padding.bottom = info.bottom;
  padding.top = info.top;
  padding.right = info.right;
  padding.left = info.left;
  padding.heightM1 = height - 1;
  padding.widthM1 = width - 1;
}

// Translates the mode through ResizeConfig and stores the sizes as they are, not minus one as the
// ports do. It does not enable the unit, so the caller has to see to that.
void VpcCfgBuilder::FillResize(Resize& unit, ResizeMode mode, uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                               uint32_t outHeight) const {
  unit.funcType = resizeCfg_.FuncType(mode);
  unit.alignMode = resizeCfg_.AlignMode(mode);
  unit.rndCtrl = resizeCfg_.RndCtrl(mode);
  unit.inHeight = inHeight;
  unit.inWidth = inWidth;
  unit.outHeight = outHeight;
  unit.outWidth = outWidth;
  unit.word104 = 0;
}

}  // namespace Vpc
}  // namespace Ovra
