// HistogramExecutor: one pass of the histogram block, which writes the
// statistics of a source picture (3072 bytes) to the caller's device
// address. The destination of the pass is derived from the source.
//
// The caller builds it from the source, calls SetHistogramPara and launches
// on true. Owns no memory (the statistics buffer is the caller's); not
// thread-safe.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class HistogramExecutor : public OperatorExecutor {
 public:
  static constexpr uint32_t kStatSize = 3072;

  explicit HistogramExecutor(const ko_vpc_pic_info& srcPic);
  ~HistogramExecutor() override;

  // Checks the source and the output's kStatSize bytes at `statAddr` (in
  // host run mode the driver is asked about them, as about a picture),
  // derives the destination and records the output; nothing is stored when
  // a check refuses. The configuration is not read.
  bool SetHistogramPara(const ko_vpc_histogram_config& config, uint64_t statAddr);
  // Width in [10, 4096], height in [6, 8192], a histogram format, then the
  // edition's source checks.
  bool CheckUserPara() const;
  // The destination (a copy of the source) in the format the block writes.
  void ReCalcDstPara();
  uint32_t GetHistogramKernelFmt(ko_pixel_format format) const;

  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  bool StatFlag() const { return statFlag_; }
  uint32_t StatSize() const { return statSize_; }
  uint64_t StatAddr() const { return statAddr_; }

 private:
  bool statFlag_ = false;
  uint32_t statSize_ = 0;
  uint64_t statAddr_ = 0;
};

}  // namespace Vpc
}  // namespace Ovra
