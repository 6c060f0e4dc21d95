// The column geometry of one vertical stripe of a wide resize, shared by the
// executors that cut an output wider than one pipeline step writes into
// stripes (the crop-resize executor on the graph path, the resize-split
// executor).
//
// The output of `outWidth` columns is cut into `count` stripes of even
// boundaries; stripe i reads the input columns its outputs come from at
// `ratio` (input columns per output column), widened by at least 8 columns
// to the left (an even first column) and 9 to the right (an odd last
// column), so that neighbouring stripes overlap. The first stripe starts at
// input column 0, the last ends at `lastInCol`. Where a strong enlargement
// of a narrow input would reach outside the input, the window is clamped to
// [0, lastInCol].
//
// Thread-safe: a pure function.
#pragma once

#include <cstdint>

#include "base/ovra_log.h"
#include "vpc/config/VpcCfgPayload.h"

namespace Ovra {
namespace Vpc {

// Fills the input and output columns of stripe `stripe` of `count` (left and
// right of both, inclusive), rows 0 to `inBottom` of the input and 0 to
// `outBottom` of the output, and logs both at debug level for the step at
// `site`. `count` 0 is taken as 1.
void CalStripeSplitPara(const ovra::log::CallSite& site, uint32_t stripe, uint32_t count, uint32_t outWidth,
                        double ratio, uint32_t lastInCol, uint32_t inBottom, uint32_t outBottom, SplitPara& para);

}  // namespace Vpc
}  // namespace Ovra
