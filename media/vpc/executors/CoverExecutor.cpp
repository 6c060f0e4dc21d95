/*
 * Draws filled covers and thick lines by reducing both to the same four-point region. Each setter
 * hands its own conversion to StoreRegions, which checks an element, turns it into points, adds
 * the six slopes between them and files the region under its pass. The pictures are checked last,
 * once the regions are stored. GenDrvCfg then sends one pass's list at a time, so a setter must
 * have returned true before it runs.
 */
#include "vpc/executors/CoverExecutor.h"

#include <limits>

#include "base/ovra_log.h"
#include "vpc/processor/VpcCheckRules.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kMaxColor = 0xFFFFFF;
constexpr uint32_t kCoverRect = 0;
constexpr uint32_t kCoverQuad = 1;
constexpr float kSlopeOne = 16384.0f;  // Q14: one pixel per row
constexpr uint32_t kPointNum = 4;

// The corner pairs of the six slopes, in the order of CoverRegion::slope.
constexpr uint32_t kSlopePairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// The cast makes the low bit test well defined for negative coordinates: -3 becomes 0xFFFFFFFD and
// counts as odd.
bool IsEven(int32_t value) { return (static_cast<uint32_t>(value) & 1U) == 0; }
bool IsEven(uint32_t value) { return (value & 1U) == 0; }

// `base` + `offset` in 32-bit wrapping arithmetic.
int32_t Offset(int32_t base, uint32_t offset) { return static_cast<int32_t>(static_cast<uint32_t>(base) + offset); }

CoverPoint Point(int32_t x, int32_t y) { return CoverPoint{x, y}; }
CoverPoint Point(const ko_point& p) { return CoverPoint{p.x, p.y}; }

}  // namespace

CoverExecutor::CoverExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

CoverExecutor::~CoverExecutor() = default;

// ---- setters ------------------------------------------------------------------------

template <typename Element, typename ToRegion>
bool CoverExecutor::StoreRegions(const ovra::log::CallSite& site, const Element* elements, uint32_t count,
                                 uint32_t& storedCount, const char* countParam, const char* countReason,
                                 const char* arrayParam, ToRegion&& toRegion) {
  // Stored before the range check, so a refused count is kept as well.
  storedCount = count;
  if (!PassRules(site, Rule(countParam, count >= 1 && count <= kMaxRegionNum, ValueText::Unsigned(count), countReason,
                            count, kMaxRegionNum))) {
    return false;
  }
  if (elements == nullptr) return RefuseNull(site, arrayParam);
  // Sizes the lists of regions_ that the loop below indexes; it must come after the count check
  // and before the first push_back.
  ConfigSrcPicInfo(count);
  for (uint32_t i = 0; i < count; ++i) {
    CoverRegion region{};
    // The first refused element ends the call. Regions before it stay stored, so the caller has to
    // go by the result.
    if (!toRegion(elements[i], region)) return false;
    region.enable = 1;
    // The slopes are derived from the points, so this has to follow toRegion.
    SetCoverSlope(region);
    // Regions fill the passes in input order: the first kRegionsPerPass go to pass 0, the next
    // ones to pass 1.
    regions_[i / kRegionsPerPass].push_back(region);
  }
  return CheckUserPara();
}

bool CoverExecutor::SetCoverPara(const ko_cover* covers, uint32_t count) {
  return StoreRegions(OVRA_CALL_SITE, covers, count, coverNum_, "cover number",
                      "the number of cover region %u should be [1, %u].", "cover",
                      [this](const ko_cover& cover, CoverRegion& region) {
                        if (!CheckCoverPara(cover)) return false;
                        region.colour = cover.color;
                        if (cover.type == kCoverQuad) {
                          for (uint32_t k = 0; k < kPointNum; ++k) region.point[k] = Point(cover.quad_cover.point[k]);
                          return true;
                        }
                        // CheckCoverPara has refused every type but quad and rectangle, so what is
                        // left here is a rectangle.
                        const ko_rect& r = cover.rect;
                        // The corners are inclusive: x 10 and width 4 give a right column of 13.
                        const int32_t right = Offset(r.x, r.width - 1U);
                        const int32_t bottom = Offset(r.y, r.height - 1U);
                        // Order: top left, top right, bottom left, bottom right. The line setter
                        // likewise puts one edge in points 0 and 1 and the opposite edge in 2 and
                        // 3.
                        region.point[0] = Point(r.x, r.y);
                        region.point[1] = Point(right, r.y);
                        region.point[2] = Point(r.x, bottom);
                        region.point[3] = Point(right, bottom);
                        return true;
                      });
}

bool CoverExecutor::SetLinePara(const ko_line* lines, uint32_t count) {
  return StoreRegions(OVRA_CALL_SITE, lines, count, lineNum_, "line number",
                      "the number of line number %u should be [1, %u].", "line",
                      [this](const ko_line& line, CoverRegion& region) {
                        if (!CheckLinePara(line)) return false;
                        region.colour = line.color;
                        const ko_point& s = line.start_point;
                        const ko_point& e = line.end_point;
                        // CheckLinePara has refused a thickness of 0, so this cannot wrap. The
                        // band includes both edges: thickness 4 gives an offset of 3.
                        const uint32_t t = line.thick - 1U;
                        region.point[0] = Point(s);
                        region.point[1] = Point(e);
                        // Moving a vertical line down would only slide it along itself and leave
                        // it one column wide, so it is widened sideways: (10, 20) to (10, 60) with
                        // thickness 4 gets its second edge at column 13.
                        if (s.x == e.x) {
                          // A vertical line: the band reaches t columns to the right.
                          region.point[2] = Point(Offset(s.x, t), s.y);
                          region.point[3] = Point(Offset(s.x, t), e.y);
                        } else {
                          // Any other line: t rows below.
                          region.point[2] = Point(s.x, Offset(s.y, t));
                          // For (0, 0) to (100, 50) with thickness 2 the second edge runs from (0,
                          // 1) to (100, 51).
                          region.point[3] = Point(e.x, Offset(e.y, t));
                        }
                        return true;
                      });
}

void CoverExecutor::ConfigSrcPicInfo(uint32_t count) {
  const uint32_t passes = PassScheme::PassNum(count, kRegionsPerPass);
  srcPicNum_ = passes_.Config(passes, srcPic_, dstPic_);
  // Replaces the lists of an earlier call with one empty list per pass, so regions do not pile up
  // when a setter runs again.
  regions_.assign(passes, std::vector<CoverRegion>());
}

void CoverExecutor::SetCoverSlope(CoverRegion& region) {
  for (uint32_t k = 0; k < 6; ++k) {
    region.slope[k] = CalcPointSlope(region.point[kSlopePairs[k][0]], region.point[kSlopePairs[k][1]]);
  }
}

// Columns per row in Q14, truncated to an integer: (0, 0) to (100, 50) gives 2 x 16384 = 32768,
// and (10, 0) to (0, 40) gives -0.25 x 16384 = -4096.
int32_t CoverExecutor::CalcPointSlope(const CoverPoint& a, const CoverPoint& b) {
  // A horizontal edge has no columns per row; it gets 0 and avoids the division by zero.
  if (a.y == b.y) return 0;
  // Converting before subtracting keeps far apart coordinates from overflowing int32_t. The price
  // is rounding above 2^24: rows 16777216 and 16777217 become the same float, which the next test
  // catches.
  const float dx = static_cast<float>(b.x) - static_cast<float>(a.x);
  const float dy = static_cast<float>(b.y) - static_cast<float>(a.y);
  if (dy == 0.0f) {
    // Two rows that round to one float: the quotient would be an infinity
    // of the sign of dx, or not a number.
    if (dx == 0.0f) return 0;
    return dx > 0.0f ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
  }
  const float slope = dx / dy * kSlopeOne;
  // From 131072 columns per row on, the scaled value exceeds int32_t, where a plain cast would be
  // undefined.
  return TruncateFill(static_cast<double>(slope));
}

// ---- checks -------------------------------------------------------------------------

bool CoverExecutor::IsPicFmtYuv420(ko_pixel_format format) {
  const auto f = static_cast<uint32_t>(format);
  return f == 1 || f == 2;
}

bool CoverExecutor::IsPicFmtYuv422(ko_pixel_format format) {
  static constexpr uint32_t kYuv422[] = {3, 4, 7, 8, 9, 10, 21};
  const auto f = static_cast<uint32_t>(format);
  for (uint32_t member : kYuv422) {
    if (member == f) return true;
  }
  return false;
}

// The source format alone decides, and both axes are then held to even values, for 4:2:2 as for
// 4:2:0.
bool CoverExecutor::NeedsEvenPoints() const {
  return IsPicFmtYuv420(srcPic_.picture_format) || IsPicFmtYuv422(srcPic_.picture_format);
}

bool CoverExecutor::CheckColorValidity(uint32_t color) const {
  return PassRules(OVRA_CALL_SITE, Rule("color", color <= kMaxColor, ValueText::Unsigned(color),
                                        "illegal color 0x%x, range is [0, 0xFFFFFF].", color));
}

// The colour is tested before the shape, so an element with both wrong is refused for its colour.
bool CoverExecutor::CheckCoverPara(const ko_cover& cover) const {
  if (!CheckColorValidity(cover.color)) return false;
  if (cover.type == kCoverQuad) return CheckCoverQuadPoint(cover.quad_cover);
  if (cover.type == kCoverRect) return CheckCoverRect(cover.rect);
  const auto type = static_cast<int32_t>(cover.type);
  return VPC_REFUSE(ValueText::Signed(type), "cover type", "cover type:%d not support, type should be [0, 1].", type);
}

// An even start with an even size covers whole chroma pairs: x 10 and width 4 span columns 10 to
// 13.
bool CoverExecutor::CheckCoverRect(const ko_rect& rect) const {
  if (!NeedsEvenPoints()) return true;
  const auto width = static_cast<int32_t>(rect.width);
  const auto height = static_cast<int32_t>(rect.height);
  return PassRules(
      OVRA_CALL_SITE,
      Rule("rect x", IsEven(rect.x), ValueText::Signed(rect.x), "rect x [%d] should be 2 aligned.", rect.x),
      Rule("rect y", IsEven(rect.y), ValueText::Signed(rect.y), "rect y [%d] should be 2 aligned.", rect.y),
      Rule("rect width", IsEven(rect.width), ValueText::Unsigned(rect.width), "rect width [%d] should be 2 aligned.",
           width),
      Rule("rect height", IsEven(rect.height), ValueText::Unsigned(rect.height),
           "rect height [%d] should be 2 aligned.", height));
}

bool CoverExecutor::CheckCoverQuadPoint(const ko_quad_cover& quad) const {
  if (!NeedsEvenPoints()) return true;
  // Stops at the first corner that is refused; the message carries its index k.
  for (uint32_t k = 0; k < kPointNum; ++k) {
    const int32_t x = quad.point[k].x;
    const int32_t y = quad.point[k].y;
    if (!PassRules(OVRA_CALL_SITE,
                   Rule("quad point x", IsEven(x), ValueText::Signed(x),
                        "quad point [%u] x [%d] and y [%d] should be 2 aligned.", k, x, y),
                   Rule("quad point y", IsEven(y), ValueText::Signed(y),
                        "quad point [%u] x:%d and y:%d should be 2 aligned.", k, x, y))) {
      return false;
    }
  }
  return true;
}

bool CoverExecutor::CheckLinePara(const ko_line& line) const {
  const int32_t sx = line.start_point.x;
  const int32_t sy = line.start_point.y;
  const int32_t ex = line.end_point.x;
  const int32_t ey = line.end_point.y;
  const uint32_t thick = line.thick;
  // Both coordinates must match for a refusal, so a purely horizontal or vertical line passes.
  if (!PassRules(OVRA_CALL_SITE, Rule("line.start_point.x", sx != ex || sy != ey, ValueText::Signed(sx),
                                      "The two points of line are the same: (%d, %d).", sx, sy))) {
    return false;
  }
  // Zero is even and would pass the alignment rule below, and the setter subtracts 1 from the
  // thickness, so it has to be stopped here.
  if (thick == 0) {
    // An error line only, without a report.
    OVRA_TLOGE(kVpcTag, "line thick:%u should be greater than 0.", thick);
    return false;
  }
  // Lifts the even rule for the points only; the thickness must be even for every format, so a
  // thickness of 1 is refused even on a source without subsampled chroma.
  const bool anyPoint = !NeedsEvenPoints();
  // The chain stops at the first refusal: thickness, then colour, then the points.
  return PassRules(OVRA_CALL_SITE, Rule("line thick", IsEven(thick), ValueText::Unsigned(thick),
                                        "line thick [%u] should be 2 aligned.", thick)) &&
         CheckColorValidity(line.color) &&
         PassRules(OVRA_CALL_SITE,
                   Rule("line start_point x", anyPoint || IsEven(sx), ValueText::Signed(sx),
                        "illegal start point: (%d, %d), should be 2 aligned.", sx, sy),
                   Rule("line start_point y", anyPoint || IsEven(sy), ValueText::Signed(sy),
                        "illegal start point: (%d, %d), should be 2 aligned.", sx, sy),
                   Rule("line end_point x", anyPoint || IsEven(ex), ValueText::Signed(ex),
                        "illegal end point: (%d, %d), should be 2 aligned.", ex, ey),
                   Rule("line end_point y", anyPoint || IsEven(ey), ValueText::Signed(ey),
                        "illegal end point: (%d, %d), should be 2 aligned.", ex, ey));
}

bool CoverExecutor::CheckUserPara() const { return CheckOperatorPictures(*this, true); }

// ---- configuration ------------------------------------------------------------------

void CoverExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)dstIdx;
  if (!builder) return;
  passes_.BeginPass(*this, builder, srcIdx);
  // The size sent with the regions is that of the picture this pass reads.
  const ko_vpc_pic_info& in = passes_.Input(srcIdx, srcPic_);
  // regions_ holds one list per pass, so the pass index also selects the regions.
  builder->SetPipeCover(PassList(regions_, srcIdx), in.picture_width, in.picture_height);
}

}  // namespace Vpc
}  // namespace Ovra
