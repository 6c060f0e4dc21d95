// ConvertColorExecutor: one pass that converts a picture into the pixel
// format of its destination (YUV to RGB, RGB to YUV, YUV to YUV), or, in the
// 4:2:0 mode, into a 4:2:0 destination through kernel 48. The colour matrix
// is the channel's, which the processor hands to the base; the user's alpha
// value (ko_csc_conf) reaches the output of a four-channel 8-bit
// destination.
//
// The caller builds it, calls SetUserPara, then CheckUserPara (or the graph
// form) and launches only on true. Owns no memory; not thread-safe.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class ConvertColorExecutor : public OperatorExecutor {
 public:
  ConvertColorExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~ConvertColorExecutor() override;

  // Stores the mode and the option's alpha (none without an option). A
  // destination of width or height 0 takes the source's size and the least
  // strides of its own format, in `dstPic` and in the executor's copy.
  void SetUserPara(bool toYuv420, ko_vpc_pic_info& dstPic, const ko_csc_conf* cscConf);
  // The source, destination and common picture checks, then the alpha value
  // (at most 255) of an option.
  bool CheckUserPara() const;
  // The graph limits of the three picture checks; the alpha is not read.
  bool CheckUserParaForGraph() const;

  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  bool ToYuv420() const { return toYuv420_; }
  bool HasCscAlpha() const { return hasCscAlpha_; }
  uint32_t CscAlpha() const { return cscAlpha_; }

 private:
  // Both checks: the internal errors of a refused picture, `forGraph` the
  // graph limits; the internal errors name `site`, the check that runs them.
  bool CheckPictures(const ovra::log::CallSite& site, bool forGraph) const;

  bool toYuv420_ = false;
  bool hasCscAlpha_ = false;
  uint32_t cscAlpha_ = 0;
};

}  // namespace Vpc
}  // namespace Ovra
