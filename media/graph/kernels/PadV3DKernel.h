// The kernel of the "PadV3D" operator, registered under its type while the
// library loads: borders above, below, left and right of the RGB picture of
// input 0 into output 0, as one make-border vision entry. The border sizes
// come from the (before, after) pairs of attribute 0 that stand for the
// picture's height and width, the border type from the mode string of
// attribute 2 and the fill of channels 0 to 2 from the integer attribute 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graph/OvraKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_PAD_V3D_Kernel_Reg;

class PadV3DKernel : public OvraKernel {
 public:
  // What BuildOvraArgs reads; zero until then.
  struct Params {
    ko_vpc_make_border_info border;
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
  };

  PadV3DKernel();
  ~PadV3DKernel() override;

  // The two pictures, then GetPadV3DConfig.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The border request: paddings, value, mode and input 0's dimension count
  // read in this order, then the pairs chosen by the source format (12 and
  // 1012 interleaved, 69 and 1006 planar) and dimension count. A padding
  // outside [-2^31, 2^32) is refused ("paddings"); a negative padding above
  // that becomes a huge border, left to the executor's checks.
  int GetPadV3DConfig(const std::shared_ptr<OvraOpsDesc>& desc);
  // Entry 0 and its TLV list in slice 0 (at most 8192 bytes unless the
  // destination is split): 0, -1 after a refusal, or the vision processor's
  // media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  // The border type of a border mode ("constant", "edge", "symmetric",
  // "reflect"; whole and case-sensitive): false for any other text.
  static bool FindBorderMode(const std::string& mode, ko_vpc_bord_type& type);

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
