// The kernel of the "CropAndResize" and "CropAndResizeV2" operators,
// registered under these types while the library loads (the two are served
// alike): per box of input 1 (y1, x1, y2, x2 normalised to the source), a
// rectangle of input 0 scaled to the size of input 3's pair (height, width)
// into output i, by the batch crop-and-resize executor. Every box index of
// input 2 must name source 0; the method is string attribute 1.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_CROP_AND_RESIZE_Kernel_Reg;
extern KO_API bool g_CROP_AND_RESIZE_V2_Kernel_Reg;

class CropResizeKernel : public OvraKernel {
 public:
  // The most boxes of one operator.
  static constexpr uint32_t kMaxRegionNum = 256;

  // What BuildOvraArgs reads; zero until then. The region array is fixed:
  // the kernel's storage does not grow with the box count.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_crop_resize_paste_region regions[kMaxRegionNum];
    uint32_t regionNum;  // the box count
  };

  CropResizeKernel();
  ~CropResizeKernel() override;

  // The source, the destinations of the boxes, then GetCropResizeConfig.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The method and, box by box, its index, crop window and resize size;
  // regions filled before a refused box stay filled.
  int GetCropResizeConfig(const std::shared_ptr<OvraOpsDesc>& desc);
  // Entry 0 and its TLV list in slice 0: 0, -1 after a refusal, or the
  // vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  // Box `box` of values y1, x1, y2, x2 as the crop window of `region` on the
  // source, in single precision; a value that is not finite or whose pixel
  // position does not fit 64 bits is refused ("box value") on behalf of
  // `site`, the call site of the configuration read.
  int ConvertBox(const ovra::log::CallSite& site, uint32_t box, const float values[4], ko_vpc_crop_region& crop) const;

  Params params_{};
};

}  // namespace Ovra
