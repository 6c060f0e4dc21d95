// The kernel of the "ReverseV2" operator, registered under its type while
// the library loads: input 0 reversed along its height or width axis (the
// first value of input 1; negative axes count from the last dimension) into
// output 0, as one flip entry (vertical for the height axis, horizontal for
// the width axis). NHWC and NCHW pictures of 3 or 4 dimensions are served,
// ND ones by the layout their shape implies; any other axis is refused.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "gx/graph_types.h"
#include "gxrt/ovra_context.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_REVERSE_V2_Kernel_Reg;

class ReverseV2Kernel : public OvraKernel {
 public:
  // What BuildOvraArgs reads; zero until then.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_flip_mode flipMode;  // 1 vertical (height axis), 0 horizontal (width axis)
  };

  ReverseV2Kernel();
  ~ReverseV2Kernel() override;

  // The source, GetReverseConfig, then the destination.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The flip mode of input 1's first axis over input 0's layout and shape.
  int GetReverseConfig(const gxrt::OvraContext* context);
  // The flip mode of `axis` of a `format` picture of `shape`: true, or false
  // after "only support h, w reverse.".
  bool ConfigFlipDirection(gx::Format format, gxrt::Shape shape, int axis);
  // Entry 0 and its TLV list in slice 0 (8192 bytes): 0, -1 after a
  // refusal, or the vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
