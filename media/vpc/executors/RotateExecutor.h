// RotateExecutor: turns a picture by 90 or 270 degrees in one pipeline step
// with the rotation block, which only the PellV2 builder (chip types 7 and
// 8) configures; the 180-degree rotation is a FlipExecutor's.
//
// A caller builds it with the source and the turned destination (same
// format, width and height exchanged), calls SetRotatePara, which checks the
// request, and on true launches it as a single task of one step. GenDrvCfg
// neither checks nor fails.
//
// Owns nothing but its copies. Not thread-safe: it belongs to the thread
// that built it. The format set is built once, on first use.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class RotateExecutor : public OperatorExecutor {
 public:
  RotateExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~RotateExecutor() override;

  // Angle 0 (90 degrees) is rotation mode 0, angle 2 (270 degrees) mode 1,
  // then CheckRotatePara; any other angle is refused.
  bool SetRotatePara(ko_rotation angle);
  // The destination's width is the source's height and its height the
  // source's width; then the formats, the operator limits and both
  // pictures.
  bool CheckRotatePara() const;
  // Equal formats, and a format the rotation supports.
  bool CheckSupportedPicFmt() const;
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  uint32_t RotateMode() const { return rotateMode_; }

 protected:
  uint32_t rotateMode_ = 0;
};

}  // namespace Vpc
}  // namespace Ovra
