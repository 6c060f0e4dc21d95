/*
 * Checks a list of overlay regions and turns it into hardware settings for drawing them onto a
 * picture in one or more passes. SetOsdPara has to succeed before any step is generated: it sorts
 * the regions into passes, stores the pass count as the source count and copies the caller's word
 * table. GenDrvCfg then takes the source index as the pass number and hands that pass's regions to
 * the builder. One table of formats serves both the stride check and the inner format lookup.
 */
#include "vpc/executors/OsdExecutor.h"

#include <algorithm>

#include "vpc/config/ColorConvertor.h"
#include "vpc/processor/VpcCheckRules.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kMaxInvertedType = 3;
constexpr uint32_t kMaxAlpha = 255;
constexpr uint32_t kAlphaFormat = 33;  // the one overlay format with its own alphas
// This and the next value replace the caller's alphas for every format other than kAlphaFormat.
constexpr uint32_t kOpaqueBgAlpha = 0;
constexpr uint32_t kOpaqueFgAlpha = 255;
constexpr uint32_t kInvertEn0Bit = 2;  // inverted-colour types 2 and 3
constexpr uint32_t kInvertEn1Bit = 1;  // types 1 and 3
// The colour conversion of an overlay onto a YUV picture: XRGB to YUV.
constexpr uint32_t kOverlayCscSrc = 65;
constexpr uint32_t kOverlayCscDst = 49;

// An overlay format: its inner format and its stride rule,
// stride x strideFactor = width x widthFactor.
struct OsdFormatRow {
  uint32_t format;
  uint32_t innerFmt;
  // Two whole factors keep the rule free of division, so ratios below one stay exact.
  uint32_t strideFactor;
  uint32_t widthFactor;
  // Used directly as the format string in CheckOsdPicStride, so a new row must take the same four
  // arguments in the same order.
  const char* reason;  // (index, format, stride, width)
};

// For a width of 100, format 14 needs a stride of 400 and format 42 a stride of 50. Format 41 has
// no valid stride for a width of 66, since 66 is not a multiple of 4.
constexpr OsdFormatRow kOsdFormats[] = {
    {14, 0, 1, 4, "osd[%u] picture format:%d, stride:%u should be equal width:%u * 4.\n"},
    {33, 1, 1, 2, "osd[%u] picture format:%d, stride:%u should be equal width:%u * 2.\n"},
    {25, 2, 1, 2, "osd[%u] picture format:%d, stride:%u should be equal width:%u * 2.\n"},
    {41, 3, 4, 1, "osd[%u] picture format:%d, stride:%u * 4 should be equal width:%u.\n"},
    {42, 4, 2, 1, "osd[%u] picture format:%d, stride:%u * 2 should be equal width:%u.\n"},
};

// The result points into the constant table and needs no release; null means the format is not an
// overlay format.
const OsdFormatRow* FindOsdFormat(ko_pixel_format format) {
  const auto f = static_cast<uint32_t>(format);
  for (const OsdFormatRow& row : kOsdFormats) {
    if (row.format == f) return &row;
  }
  return nullptr;
}

}  // namespace

OsdExecutor::OsdExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

OsdExecutor::~OsdExecutor() = default;

// A false return can come after some members have been changed, so the executor must not go on to
// GenDrvCfg then.
bool OsdExecutor::SetOsdPara(const ko_osd* osd, const uint32_t* table, uint32_t count) {
  osdNum_ = count;
  if (!PassRules(OVRA_CALL_SITE, Rule("osd number ", count >= 1 && count <= kMaxRegionNum, ValueText::Unsigned(count),
                                      "the number of osd region %u should be [1, %u] \n", count, kMaxRegionNum))) {
    return false;
  }
  if (osd == nullptr) return VPC_REFUSE_NULL("osd");
  if (table == nullptr) return VPC_REFUSE_NULL("osd table");
  const uint32_t passes = PassScheme::PassNum(count, kRegionsPerPass);
  srcPicNum_ = passSrcPics_.Config(passes, srcPic_, dstPic_);
  // Replaces the lists of an earlier call, so regions do not pile up when the method is called
  // again.
  osdRegions_.assign(passes, std::vector<OsdRegion>());
  const bool yuv = CheckYuvInAndYuvOut(srcPic_.picture_format, dstPic_.picture_format);
  for (uint32_t i = 0; i < count; ++i) {
    const ko_osd& o = osd[i];
    // Has to come before the fields are used: it bounds each region by the source picture, which
    // keeps the 32-bit end sums below from wrapping.
    if (!CheckOsdPara(o, i)) return false;
    // Zeroed first, so a region that skips SetOsdCscPara keeps its conversion switched off.
    OsdRegion region{};
    region.enable = 1;
    // The 64-bit address is split into two words: 0x123456789 gives low 0x23456789 and high 0x1.
    region.addrLow = static_cast<uint32_t>(o.picture_address);
    region.addrHigh = static_cast<uint32_t>(o.picture_address >> 32);
    region.stride = o.stride;
    region.height = o.height;
    region.width = o.width;
    region.startX = o.start_x;
    // The end is exclusive: start 10 and width 20 give 30, the first column after the region.
    region.endX = o.start_x + o.width;
    region.startY = o.start_y;
    region.endY = o.start_y + o.height;
    region.innerFmt = GetOsdInnerFmt(o.picture_format);
    const bool ownAlpha = static_cast<uint32_t>(o.picture_format) == kAlphaFormat;
    region.bgAlpha = ownAlpha ? o.bg_alpha : kOpaqueBgAlpha;
    region.fgAlpha = ownAlpha ? o.fg_alpha : kOpaqueFgAlpha;
    SetOsdInvertedColor(region, o.osd_inverted_color);
    if (yuv) SetOsdCscPara(region);
    // Regions keep the caller's order: the first kRegionsPerPass go to pass 0, the next ones to
    // pass 1.
    osdRegions_[i / kRegionsPerPass].push_back(region);
  }
  // The caller must supply at least kTableWordNum words, whatever the region count. They are
  // copied, so the array may be released afterwards.
  std::copy(table, table + kTableWordNum, osdTable_);
  return CheckUserPara();
}

bool OsdExecutor::CheckOsdPara(const ko_osd& osd, uint32_t index) const {
  if (osd.picture_address == 0) return VPC_REFUSE_NULL("osd.picture_address");
  const uint32_t type = osd.osd_inverted_color;
  const uint32_t bg = osd.bg_alpha;
  const uint32_t fg = osd.fg_alpha;
  const bool ownAlpha = static_cast<uint32_t>(osd.picture_format) == kAlphaFormat;
  // The stride check stands behind the || and runs only once these rules have passed. Both alpha
  // limits apply to kAlphaFormat alone, as other formats ignore the caller's alphas.
  if (!PassRules(OVRA_CALL_SITE,
                 Rule("osd osd_inverted_color", type <= kMaxInvertedType, ValueText::Unsigned(type),
                      "osd [%u] inverted color type [%d] not supported, should be [0, 3]\n", index,
                      static_cast<int32_t>(type)),
                 Rule("osd bg_alpha", !ownAlpha || bg <= kMaxAlpha, ValueText::Unsigned(bg),
                      "osd[%u] bg alpha[%u] and fg alpha[%u], should be [0, 255].", index, bg, fg),
                 Rule("osd fg_alpha", !ownAlpha || fg <= kMaxAlpha, ValueText::Unsigned(fg),
                      "osd[%u] bg alpha[%u] and fg alpha[%u], should be [0, 255].", index, bg, fg)) ||
      !CheckOsdPicStride(osd.picture_format, osd.stride, osd.width, index)) {
    return false;
  }
  // The overlay engine writes wherever the region says: it must lie inside
  // the source picture (64-bit sums, so that nothing wraps).
  const uint32_t srcW = srcPic_.picture_width;
  const uint32_t srcH = srcPic_.picture_height;
  // In 32 bits a start of 4294967290 plus a width of 10 would wrap to 4 and pass the test below.
  const uint64_t xEnd = static_cast<uint64_t>(osd.start_x) + osd.width;
  const uint64_t yEnd = static_cast<uint64_t>(osd.start_y) + osd.height;
  // An end equal to the picture size is allowed: in a picture 1920 wide, start 1900 with width 20
  // passes and start 1901 does not. The reported value is the x end if that one is too large,
  // otherwise the y end.
  if (!PassRules(OVRA_CALL_SITE,
                 Rule("osd region", xEnd <= srcW && yEnd <= srcH, ValueText::Wide(xEnd > srcW ? xEnd : yEnd),
                      "osd[%u] region (%u, %u, %u, %u) exceeds input pic (%u, %u).", index, osd.start_x, osd.start_y,
                      osd.width, osd.height, srcW, srcH))) {
    return false;
  }
  // The overlay engine reads stride x height bytes of the overlay picture.
  return CheckDeviceMemory(osd.picture_address, static_cast<uint64_t>(osd.stride) * osd.height);
}

bool OsdExecutor::CheckOsdPicStride(ko_pixel_format format, uint32_t stride, uint32_t width, uint32_t index) const {
  const auto fmt = static_cast<int32_t>(format);
  const OsdFormatRow* row = FindOsdFormat(format);
  // Refusing unknown formats here means SetOsdPara later asks GetOsdInnerFmt only about formats
  // that have a row.
  if (row == nullptr) {
    return VPC_REFUSE(ValueText::Signed(fmt), "picFormat", "osd[%u] picture format:%d not supported. \n", index, fmt);
  }
  // Widened before multiplying: for format 41, a stride of 1073741824 times 4 would wrap to 0 in
  // 32 bits and match a width of 0.
  const bool holds =
      static_cast<uint64_t>(stride) * row->strideFactor == static_cast<uint64_t>(width) * row->widthFactor;
  return PassRules(OVRA_CALL_SITE,
                   Rule("stride", holds, ValueText::Unsigned(stride), row->reason, index, fmt, stride, width));
}

uint32_t OsdExecutor::GetOsdInnerFmt(ko_pixel_format format) {
  const OsdFormatRow* row = FindOsdFormat(format);
  // The 0 for an unknown format is also the inner format of 14, so the result means something only
  // after CheckOsdPicStride has accepted the format.
  return row != nullptr ? row->innerFmt : 0;
}

// Each bit of the type drives one enable: 0 sets neither, 1 sets invertEn1, 2 sets invertEn0 and 3
// sets both.
void OsdExecutor::SetOsdInvertedColor(OsdRegion& region, uint32_t type) {
  region.invertEn0 = (type & kInvertEn0Bit) != 0 ? 1 : 0;
  region.invertEn1 = (type & kInvertEn1Bit) != 0 ? 1 : 0;
}

void OsdExecutor::SetOsdCscPara(OsdRegion& region) {
  region.cscEn = 1;
  const ColorConvertor* convertor = ColorConvertor::GetColorConvertor(static_cast<VpcPictureFormat>(kOverlayCscSrc),
                                                                      static_cast<VpcPictureFormat>(kOverlayCscDst));
  if (convertor == nullptr) return;
  for (uint32_t k = 0; k < kCscWordNum; ++k) region.cscCoef[k] = convertor->GetCoeff(k);
}

bool OsdExecutor::CheckUserPara() const { return CheckOperatorPictures(*this, true); }

// The destination index is not needed, because passes are counted as sources and `srcIdx` alone
// selects the step.
void OsdExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)dstIdx;
  if (!builder) return;
  passSrcPics_.BeginPass(*this, builder, srcIdx);
  // The size handed over below comes from the picture chosen for this pass, so it follows the pass
  // and is not read straight from srcPic_.
  const ko_vpc_pic_info& in = passSrcPics_.Input(srcIdx, srcPic_);
  builder->SetPipeOsd(PassList(osdRegions_, srcIdx), osdTable_, in.picture_width, in.picture_height);
}

}  // namespace Vpc
}  // namespace Ovra
