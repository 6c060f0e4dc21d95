// FlipExecutor: mirrors a picture horizontally, vertically or both in one
// pipeline step; the 180-degree rotation is the flip in both directions.
// RotateExecutor (RotateExecutor.h) turns by 90 or 270 degrees.
//
// A caller builds it with the source and destination (same format and
// size), runs the checks of its path (CheckFlipSupportedPicFmt and
// CheckUserPara for the media API, CheckUserParaForGraph for the graph
// kernel, SetRotatePara for the rotation), sets the mode, and launches it
// as a single task of one step. GenDrvCfg neither checks nor fails.
//
// Owns nothing but its copies. Not thread-safe: it belongs to the thread
// that built it. The format sets are built once, on first use.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

// Where a flip stage sits in the pipeline; every caller passes 0. Any
// 32-bit value may be stored.
enum PipelinePos : uint32_t {
  PIPELINE_POS_0 = 0,
  PIPELINE_POS_1 = 1,
};

class FlipExecutor : public OperatorExecutor {
 public:
  FlipExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~FlipExecutor() override;

  // Mode 0 flips horizontally, 1 vertically, 2 both; each position is 1 when
  // its argument is 1, else 0. Another mode is refused and sets nothing.
  bool SetUserPara(ko_flip_mode mode, PipelinePos xFlipPos, PipelinePos yFlipPos);
  // Equal sizes within the operator limits, then the source and destination
  // pictures; the graph form with the graph limits.
  bool CheckUserPara() const;
  bool CheckUserParaForGraph() const;
  // Equal formats, and a format the flip supports.
  bool CheckFlipSupportedPicFmt() const;
  // Equal formats, and on chip types 5, 7 and 8 a format that edition's
  // 180-degree rotation supports (no further test on another chip type).
  bool CheckRotateSupportedPicFmt() const;
  // CheckRotateSupportedPicFmt, then CheckUserPara's checks.
  bool CheckRotatePara() const;
  // The 180-degree rotation: CheckRotatePara, then both flips at position 0.
  bool SetRotatePara();
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  bool XFlip() const { return xFlip_; }
  bool YFlip() const { return yFlip_; }
  uint8_t XFlipPos() const { return xFlipPos_; }
  uint8_t YFlipPos() const { return yFlipPos_; }

 protected:
  bool xFlip_ = false;
  bool yFlip_ = false;
  uint8_t xFlipPos_ = 0;
  uint8_t yFlipPos_ = 0;
};

}  // namespace Vpc
}  // namespace Ovra
