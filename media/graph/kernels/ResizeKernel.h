// The kernel of the "Resize", "ResizeV2", "ResizeBicubic", "ResizeBilinearV2"
// and "ResizeNearestNeighborV2" operators, registered under these types while
// the library loads. It scales input 0 to the size of output 0 in one vision
// entry: a single-pass crop/resize executor when the destination is at most
// 4096 pixels wide, the striped resize executor when it is wider. The
// interpolation comes from a string attribute ("Resize": 4, "ResizeV2": 0)
// or is fixed by the type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graph/OvraKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_RESIZE_Kernel_Reg;
extern KO_API bool g_RESIZE_V2_Kernel_Reg;
extern KO_API bool g_RESIZE_BICUBIC_Kernel_Reg;
extern KO_API bool g_RESIZE_BILINEAR_Kernel_Reg;
extern KO_API bool g_RESIZE_NEAREST_NEIGHBOR_V2_Kernel_Reg;

class ResizeKernel : public OvraKernel {
 public:
  // What BuildOvraArgs reads; zero until then.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    uint32_t interpolation;  // 0 bilinear, 1 nearest, 2 bicubic
  };

  ResizeKernel();
  ~ResizeKernel() override;

  // The two pictures, then the interpolation by the operator type; another
  // type is refused ("resizeOpType").
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The interpolation of mode string attribute attrIdx: "cubic" 2,
  // "nearest" 1, and 0 for "linear" of "Resize" or "bilinear" of
  // "ResizeV2" (whole and case-sensitive); any other text is refused
  // ("interpolationMode").
  int GetInterpolationModeByAttr(const std::string& opType, const std::shared_ptr<OvraOpsDesc>& desc, uint32_t attrIdx);
  // Entry 0 and its TLV list in slice 0 (argsSize / 10): 0, -1 after a
  // refusal, or the vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
