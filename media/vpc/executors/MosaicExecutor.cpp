/*
 * Splits a list of mosaic regions into groups and programs one group per pass. SetUserPara sets up
 * the pass pictures and the groups, then checks the pictures and each region against the source
 * size. GenDrvCfg is called with a pass index and uses it to select both the input picture and the
 * region group. The groups therefore have to stay in step with the pass count given to the pass
 * scheme.
 */
#include "vpc/executors/MosaicExecutor.h"

#include "vpc/processor/VpcCheckRules.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kMinRegionSide = 8;

bool IsBlockSize(uint32_t size) { return size == KO_BLK_SIZE_8 || size == KO_BLK_SIZE_16 || size == KO_BLK_SIZE_32; }

// `start` + `size` as a signed 32-bit value (wrapping).
int32_t End(int32_t start, uint32_t size) { return static_cast<int32_t>(static_cast<uint32_t>(start) + size); }

}  // namespace

MosaicExecutor::MosaicExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

MosaicExecutor::~MosaicExecutor() = default;

// The count is checked before the pointer, so a null list with a count of 0 is refused for its
// count. The groups are stored before the region checks, so a refused request leaves them in the
// executor.
bool MosaicExecutor::SetUserPara(const ko_mosaic* mosaics, uint32_t count) {
  mosaicNum_ = count;
  if (!PassRules(OVRA_CALL_SITE,
                 Rule("mosaic number", count >= 1 && count <= kMaxRegionNum, ValueText::Unsigned(count),
                      "the number of mosaic region %u should be between [1, %u] \n", count, kMaxRegionNum))) {
    return false;
  }
  if (mosaics == nullptr) return VPC_REFUSE_NULL("mosaic");
  const uint32_t passes = PassScheme::PassNum(count, kRegionsPerPass);
  srcPicNum_ = passes_.Config(passes, srcPic_, dstPic_);
  regions_.assign(passes, std::vector<ko_mosaic>());
  // Regions keep the caller's order. Ten regions fill three passes with 4, 4 and 2 entries, and
  // region 5 becomes the second entry of pass 1.
  for (uint32_t j = 0; j < count; ++j) regions_[j / kRegionsPerPass].push_back(mosaics[j]);
  return CheckUserPara();
}

bool MosaicExecutor::CheckUserPara() const { return CheckOperatorPictures(*this, true) && CheckMosaicPara(); }

bool MosaicExecutor::CheckMosaicPara() const {
  const uint32_t w = srcPic_.picture_width;
  const uint32_t h = srcPic_.picture_height;
  for (uint32_t p = 0; p < regions_.size(); ++p) {
    const std::vector<ko_mosaic>& pass = regions_[p];
    // Reading the front of an empty group would be undefined, so such a group is skipped.
    if (pass.empty()) continue;
    const uint32_t b = pass.front().blk_size;
    const auto bText = static_cast<int32_t>(b);
    if (!PassRules(
            OVRA_CALL_SITE,
            Rule("blockSize", IsBlockSize(b), ValueText::Signed(bText),
                 "mosaic block size value %d should be KO_BLK_SIZE_8, KO_BLK_SIZE_16, or KO_BLK_SIZE_32.", bText))) {
      return false;
    }
    for (uint32_t k = 0; k < pass.size(); ++k) {
      // This is the region's index in the caller's list, used in the messages: entry 1 of pass 2
      // is region 9.
      const uint32_t n = p * kRegionsPerPass + k;
      const ko_rect& r = pass[k].rect;
      const auto blk = static_cast<int32_t>(pass[k].blk_size);
      // A start may be negative as long as the region reaches into the picture. With a width of 8,
      // a start of -4 ends at 4 and passes, while -8 ends at 0 and is refused.
      const int32_t xEnd = End(r.x, r.width);
      const int32_t yEnd = End(r.y, r.height);
      // The start is compared with the picture size in signed 64 bits; an unsigned 32-bit
      // comparison would turn -4 into 4294967292 and refuse a valid region.
      if (!PassRules(
              OVRA_CALL_SITE,
              Rule("multiPara blk_size", pass[k].blk_size == b, ValueText::Signed(blk),
                   "number %u block size %d is not equal to num 0 block size %u.", n, blk, b),
              Rule("multiPara rect.width", r.width >= kMinRegionSide, ValueText::Unsigned(r.width),
                   "mosaic region width %u cannot be less than min width 8.", r.width),
              Rule("multiPara rect.height", r.height >= kMinRegionSide, ValueText::Unsigned(r.height),
                   "mosaic region height %u cannot be less than min height 8.", r.height),
              Rule("multiPara rect.x", static_cast<int64_t>(r.x) < static_cast<int64_t>(w), ValueText::Signed(r.x),
                   "number %u mosaic region start_x %d need less than input pic width %u.", n, r.x, w),
              Rule("multiPara rect.y", static_cast<int64_t>(r.y) < static_cast<int64_t>(h), ValueText::Signed(r.y),
                   "number %u mosaic region start_y %d need less than pic height %u.", n, r.y, h),
              Rule("multiPara rect.x + multiPara rect.width", xEnd > 0, ValueText::Signed(xEnd),
                   "number %u mosaic region start_x %d plus width %u need greater than 0.", n, r.x, r.width),
              Rule("multiPara rect.y + multiPara rect.height", yEnd > 0, ValueText::Signed(yEnd),
                   "number %u mosaic region start_y %d plus height %u need greater than 0.", n, r.y, r.height))) {
        return false;
      }
    }
  }
  return true;
}

void MosaicExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)dstIdx;
  if (!builder) return;
  passes_.BeginPass(*this, builder, srcIdx);
  // The size given to the mosaic stage is that of this pass's own input, which after pass 0 is the
  // destination.
  const ko_vpc_pic_info& in = passes_.Input(srcIdx, srcPic_);
  builder->SetPipeMosaic(PassList(regions_, srcIdx), in.picture_width, in.picture_height);
}

}  // namespace Vpc
}  // namespace Ovra
