// What the kernels that adjust picture values share: one float32 parameter
// or a few of them read from an input tensor's host data, and the entry step
// over the brightness/contrast/normalisation executor ("AdjustBrightness",
// "AdjustBrightnessV2", "AdjustContrastWithMean", "ImgToTensor",
// "NormalizeV2") and over the hue/saturation executor ("AdjustHue",
// "AdjustSaturation").
//
// A kernel object is used by one thread and never shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/ovra_log.h"
#include "graph/OvraKernel.h"
#include "gxrt/ovra_context.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

namespace Vpc {
class HsvExecutor;
class PixAugExecutor;
}  // namespace Vpc

class AdjustKernel : public OvraKernel {
 protected:
  // `count` float32 values of input idx into `values`: no tensor there gives
  // the null-argument report tensorName, no usable address dataName, fewer
  // than count x 4 bytes the value-size refusal (param dataName); -1 after
  // each, on behalf of `site`. The element type is not looked at.
  static int ReadFloats(const ovra::log::CallSite& site, const gxrt::OvraContext* context, uint32_t idx,
                        const char* tensorName, const char* dataName, float* values, size_t count);

  // The entry step over src and dst: the executor's graph common checks
  // (refused: commonFailure), the format-equality check when formatFailure
  // is not null (refused: formatFailure), `configure`, then entry 0 and its
  // TLV list in slice 0 (argsSize / 10, flag false): 0, -1 after a refusal,
  // or the vision processor's media error code. sqeNum is kept. Every
  // refusal is made on behalf of `site`, the kernel's entry step.
  int BuildPixAugEntry(const ovra::log::CallSite& site, const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst,
                       const char* commonFailure, const char* formatFailure,
                       const std::function<void(Vpc::PixAugExecutor&)>& configure, OvraSqeInfoInter& sqeInfo) const;
  // The same over the hue/saturation executor: its graph picture checks
  // (refused: checkFailure), `configure`, then the entry as above.
  int BuildHsvEntry(const ovra::log::CallSite& site, const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst,
                    const char* checkFailure, const std::function<void(Vpc::HsvExecutor&)>& configure,
                    OvraSqeInfoInter& sqeInfo) const;
};

}  // namespace Ovra
