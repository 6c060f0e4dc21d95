// The kernel of the "Crop" operator, registered under its type while the
// library loads: one rectangle of input 0, at the offsets [top, left] of list
// attribute 1 and of the size that input 1's storage shape gives (laid out
// as input 0), copied unscaled to output 0 by the batch crop-and-resize
// executor.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_CROP_Kernel_Reg;

class CropKernel : public OvraKernel {
 public:
  // What BuildOvraArgs reads; zero until then but the region count.
  struct Params {
    ko_vpc_crop_resize_paste_region region;
    ko_vpc_pic_info srcPic;
    uint32_t regionNum;  // always 1
  };

  CropKernel();
  ~CropKernel() override;

  // The source, the region's destination, then GetCropConfig.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The crop window and its unscaled resize; fewer than two offsets are
  // refused ("Crop Offset Size"), further offsets ignored; an offset
  // outside [-2^31, 2^32) ("Crop Offset") or a size dimension outside
  // [0, 2^32) ("storageDim") is refused. A negative offset above that
  // becomes a huge offset, left to the executor.
  int GetCropConfig(const std::shared_ptr<OvraOpsDesc>& desc);
  // Entry 0 and its TLV list in slice 0: 0, -1 after a refusal, or the
  // vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{{}, {}, 1};
};

}  // namespace Ovra
