/*
 * Computes which output columns one vertical stripe writes and which input columns it reads for
 * them. The values depend on the arguments alone, so stripes can be computed in whatever order and
 * still meet without gap or overlap in the output.
 */
#include "vpc/executors/StripeGeometry.h"

#include <algorithm>

#include "base/ovra_log.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

// Columns a stripe reads beyond the source position of its first and last
// output column.
constexpr int64_t kLeftOverlap = 8;
constexpr int64_t kRightOverlap = 9;
constexpr uint32_t kEvenMask = ~1U;

}  // namespace

void CalStripeSplitPara(const ovra::log::CallSite& site, uint32_t stripe, uint32_t count, uint32_t outWidth,
                        double ratio, uint32_t lastInCol, uint32_t inBottom, uint32_t outBottom, SplitPara& para) {
  // Keeps the division below from dividing by zero.
  const uint32_t stripes = count == 0 ? 1 : count;
  // The remainder goes to the last stripe: 8193 columns in 3 stripes give a step of 2731, even
  // starts at 0, 2730 and 5462, and a last column of 8192.
  const uint32_t step = outWidth / stripes;
  para.outLeft = (stripe * step) & kEvenMask;
  if (stripe == 0) {
    para.inLeft = 0;
  } else {
    // Signed: a narrow input enlarged strongly lies less than 8 columns
    // right of column 0.
    const int64_t left = (static_cast<int64_t>(static_cast<double>(para.outLeft) * ratio) - kLeftOverlap) &
                         ~static_cast<int64_t>(1);
    para.inLeft = static_cast<uint32_t>(std::max<int64_t>(left, 0));
  }
  if (stripe + 1 >= stripes) {
    para.outRight = outWidth - 1;
    para.inRight = lastInCol;
  } else {
    para.outRight = (((stripe + 1) * step) & kEvenMask) - 1;
    // For stripe 0 of 8193 columns in 3 stripes at ratio 2, outRight is 2729, so 2 x 2729.5 =
    // 5459, plus 9 is 5468, made odd as 5469.
    const int64_t right =
        (static_cast<int64_t>(ratio * (static_cast<double>(para.outRight) + 0.5)) + kRightOverlap) |
        static_cast<int64_t>(1);
    para.inRight = static_cast<uint32_t>(std::min<int64_t>(right, lastInCol));
  }
  para.inTop = 0;
  para.inBottom = inBottom;
  para.outTop = 0;
  para.outBottom = outBottom;
  OVRA_TLOGD_AT(site, kVpcTag, "split_out_%u: left = %u, right = %u, top = %u, bottom = %u", stripe, para.outLeft,
                para.outRight, para.outTop, para.outBottom);
  OVRA_TLOGD_AT(site, kVpcTag, "split_in_%u: left = %u, right = %u, top = %u, bottom = %u", stripe, para.inLeft,
                para.inRight, para.inTop, para.inBottom);
}

}  // namespace Vpc
}  // namespace Ovra
