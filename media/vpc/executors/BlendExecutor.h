// BlendExecutor: one pass of the blend block, which lays layer 1 over the
// source at (left, top), mixed either by an alpha-layer picture (type 0) or
// by the weights alpha, beta and gamma (other types). In round-view
// stitching mode (the last pass of a stitching run, over the channel's
// intermediate pictures of format 10001 or 10002) the kernel is 49 and the
// colour-conversion mode and output swap follow the stitching formats.
//
// Outside stitching the check also makes sure the pass fits what the block
// reads: equal source and destination sizes, usable source, layer and alpha
// pictures and offsets that fit the 16-bit halves of the packed word. In
// stitching mode the source, layer and alpha pictures are the channel's own,
// but the destination is the caller's: it must have the middle pictures'
// size and pass the destination-picture checks.
//
// Owns no memory; not thread-safe.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class BlendExecutor : public OperatorExecutor {
 public:
  BlendExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~BlendExecutor() override;

  // Stores the layer, the type, the packed offset and (type 0) the alpha
  // layer or (other types) the weights, then answers CheckUserPara.
  bool SetUserPara(const ko_vpc_pic_info& layer1, const ko_vpc_blending_config& config, bool isRoundviewStitching);
  // Layer 1 and the alpha layer not of format 69; outside stitching also
  // the picture checks and offsets of at most 65535, in stitching mode the
  // destination's checks.
  bool CheckUserPara() const;

  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  uint32_t BlendType() const { return blendType_; }
  uint32_t BlendOffset() const { return blendOffset_; }
  const ko_vpc_pic_info& Layer1() const { return layer1_; }
  const ko_vpc_pic_info& LayerAlpha() const { return layerAlpha_; }
  const ko_vpc_blending_add_weight_config& AddWeight() const { return addWeight_; }
  bool IsRoundviewStitching() const { return isRoundviewStitching_; }

 private:
  // The checks outside stitching after the two format rules.
  bool CheckPicturesAndOffsets() const;
  // The checks in stitching mode after them: the destination of the source's
  // size, and a usable destination picture.
  bool CheckStitchingDestination() const;
  // The stitching colour-conversion mode of the source format, into
  // cscInfo_ (a source of another format is reported and keeps the
  // channel's mode), then handed to the builder.
  void SetStitchingCsc(const ovra::log::CallSite& site, Builder& builder);

  uint32_t blendType_ = 0;
  uint32_t blendOffset_ = 0;
  ko_vpc_pic_info layer1_{};
  ko_vpc_pic_info layerAlpha_{};
  ko_vpc_blending_add_weight_config addWeight_{};
  bool isRoundviewStitching_ = false;
  // The caller's offsets, for the check.
  uint32_t leftOffset_ = 0;
  uint32_t topOffset_ = 0;
};

}  // namespace Vpc
}  // namespace Ovra
