// ResizeSplitExecutor: the resize of a picture wider than one pipeline step
// reads (8192 columns) or writes (4096 columns). The output is cut into
// vertical stripes, one step each (GetDstPicNum answers their count); each
// step crops an input window a little wider than its stripe needs, scales it
// at the ratio of the whole picture and writes the stripe's columns of the
// one destination.
//
// A caller builds it with the source and destination, calls SetUserPara,
// which stores the request and checks it, and on true launches it as a
// single task (the step index arrives as the destination index). GenDrvCfg
// recomputes the stripe's geometry on every call and neither checks nor
// fails.
//
// Owns nothing but its copies. Not thread-safe: it belongs to the thread
// that built it.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class ResizeSplitExecutor : public OperatorExecutor {
 public:
  ResizeSplitExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~ResizeSplitExecutor() override;

  // The whole picture resized to the destination's size with
  // `interpolation`, then CheckUserPara.
  bool SetUserPara(uint32_t interpolation);
  // Refuses the area and YUV-scaler interpolations (first, with both
  // picture sizes in the reason), then the edition's interpolation check,
  // the source picture, CheckSplitSrcPicResolution and the destination.
  bool CheckUserPara() const;
  // Source width in [128, 32768] and height in [16, 32768] (the graph
  // bounds; the vision manager keeps its own callers to 16384 beforehand).
  bool CheckSplitSrcPicResolution() const;

  // Stripes: one more than the larger of the source's and destination's
  // 4096-column blocks.
  uint32_t GetDstPicNum() const override;
  // splitPara_ of stripe `stripe`.
  void CalResizePara(uint32_t stripe);
  // cropRegion_ from splitPara_'s input columns and rows.
  void CalCropPara();
  // Configures stripe dstIdx; srcIdx is always 0.
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  const ko_vpc_resize_info& ResizeInfo() const { return resizeInfo_; }
  const ko_vpc_crop_region& CropRegion() const { return cropRegion_; }
  const SplitPara& Split() const { return splitPara_; }

 protected:
  ko_vpc_resize_info resizeInfo_{};
  ko_vpc_crop_region cropRegion_{};
  SplitPara splitPara_{};
};

}  // namespace Vpc
}  // namespace Ovra
