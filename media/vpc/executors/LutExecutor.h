// LutExecutor: one pass of the lookup-table block, which maps every sample
// of a picture through the caller's three 256-entry tables (histogram
// equalisation with a table the caller computed) into a destination of the
// same size and format.
//
// SetUserPara keeps the table even when its check refuses; the caller then
// discards the executor. Owns no memory; not thread-safe.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class LutExecutor : public OperatorExecutor {
 public:
  LutExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~LutExecutor() override;

  // Copies the table, then answers CheckUserPara.
  bool SetUserPara(const ko_vpc_lut_remap& lut);
  // The source, destination and common checks, equal formats, a source
  // format of 0 to 4 or 11 to 13.
  bool CheckUserPara() const;

  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  const ko_vpc_lut_remap& Lut() const { return lut_; }

 private:
  ko_vpc_lut_remap lut_{};
};

}  // namespace Vpc
}  // namespace Ovra
