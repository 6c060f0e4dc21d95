// The pass scheme of the executors that need several runs of the pipeline
// over one picture within one task (erode and dilate, covers and lines,
// mosaics, on-screen display): n passes, pass 0 reading the source picture
// and writing the destination, every later pass reading the destination and
// writing it again. The executor stores the pass count in the base's
// srcPicNum_, so that the pass number arrives as the source index of each
// step; the drawing executors give pass p the regions perPass x p to
// perPass x p + perPass - 1 of the request.
//
// Also the start that every such pass shares, and the picture checks of the
// operators that keep the picture format.
//
// Not thread-safe: part of an executor, which belongs to one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "ko_mpi_vpc.h"
#include "vpc/executors/ExecutorStages.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class PassScheme {
 public:
  // ceil(count / perPass): passes of `count` regions (perPass not 0).
  static uint32_t PassNum(uint32_t count, uint32_t perPass) { return count / perPass + (count % perPass != 0 ? 1 : 0); }

  // Replaces the pass inputs by `passes` of them: `src` for pass 0, `dst`
  // for the others. Answers `passes`.
  uint32_t Config(uint32_t passes, const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst) {
    pics_.clear();
    if (passes == 0) return 0;
    pics_.push_back(src);
    pics_.insert(pics_.end(), passes - 1, dst);
    return passes;
  }

  // The input picture of pass `pass`; the source of a pass beyond those
  // configured (none is asked for).
  const ko_vpc_pic_info& Input(uint32_t pass, const ko_vpc_pic_info& src) const {
    return pass < pics_.size() ? pics_[pass] : src;
  }
  const std::vector<ko_vpc_pic_info>& Inputs() const { return pics_; }

  // The start of pass `pass` of `executor`: the builder's defaults, the
  // kernel of the pass input's and the destination's formats, the pass
  // input as the whole input and the destination as output, the main
  // pipeline, and pass-through chroma filters.
  void BeginPass(const OperatorExecutor& executor, OperatorExecutor::Builder& builder, uint32_t pass) const {
    if (!builder) return;
    const ko_vpc_pic_info& in = Input(pass, executor.SrcPic());
    const ko_vpc_pic_info& dst = executor.DstPic();
    OpenPass(builder, executor.GetUsualKernelFmt(in.picture_format, dst.picture_format), in, dst);
    executor.DisableUvFilter(builder, in.picture_format);
  }

 private:
  std::vector<ko_vpc_pic_info> pics_;
};

// List `pass` of the per-pass region lists; an empty list beyond them.
template <typename Region>
std::vector<Region> PassList(const std::vector<std::vector<Region>>& lists, uint32_t pass) {
  return pass < lists.size() ? lists[pass] : std::vector<Region>();
}

// The pictures of an operator that keeps the format: equal formats among the
// 8-bit operator formats (`u8`) or also the floating-point ones, the operator
// resolution limits and equal sizes, then the source and the destination.
// Each check reports its own refusal.
inline bool CheckOperatorPictures(const OperatorExecutor& executor, bool u8) {
  const ko_vpc_pic_info& src = executor.SrcPic();
  const ko_vpc_pic_info& dst = executor.DstPic();
  const bool formats = u8 ? executor.CheckOpSupportedFormatU8(src.picture_format, dst.picture_format)
                          : executor.CheckOpSupportedFormat(src.picture_format, dst.picture_format);
  return formats && executor.CheckOpCommonPara(src, dst) && executor.CheckSrcPicPara(src) &&
         executor.CheckDstPicPara(dst);
}

}  // namespace Vpc
}  // namespace Ovra
