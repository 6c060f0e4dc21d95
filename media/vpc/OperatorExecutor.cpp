/*
 * Holds the bookkeeping shared by vision requests: the counts set by a derived executor become
 * pipeline steps, group sizes and per-output lookups, and each step's configuration is passed on
 * to the derived GenDrvCfg. The lookups answer false and leave their result argument untouched
 * when the output index is unknown.
 */
#include "vpc/OperatorExecutor.h"

#include "api/PlatformInfo.h"

namespace Ovra {
namespace Vpc {

OperatorExecutor::OperatorExecutor()
    : stripeNums_(kMaxBatchOutputs, 1), chipType_(ovra::PlatformInfo::Instance().GetChipType()) {}

OperatorExecutor::~OperatorExecutor() = default;

uint32_t OperatorExecutor::GetDstPicNum() const { return dstPicNum_; }

void OperatorExecutor::GenDrvCfgHighRes(Builder& builder, uint32_t srcIdx, uint32_t pipeIdx, uint32_t stripeIdx) {
  (void)builder;
  (void)srcIdx;
  (void)pipeIdx;
  (void)stripeIdx;
}

void OperatorExecutor::GenCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  if (builder) builder->SetUserCsc(cscInfo_);
  GenDrvCfg(builder, srcIdx, dstIdx);
}

uint32_t OperatorExecutor::GetPipelineNum() const { return srcPicNum_ * GetDstPicNum(); }

void OperatorExecutor::BuildTaskGroup(uint32_t* groupSizes) const {
  const uint32_t groups = taskGroupNum_;
  if (groupSizes == nullptr || groups == 0) return;
  const uint32_t outputs = GetDstPicNum();
  // With 10 outputs and 4 groups the sizes are 3, 3, 2, 2; with fewer outputs than groups the last
  // groups get 0.
  for (uint32_t g = 0; g < groups; ++g) groupSizes[g] = outputs / groups + (g < outputs % groups ? 1 : 0);
}

bool OperatorExecutor::StripeNum(uint32_t output, uint32_t& stripes) const {
  if (output >= stripeNums_.size()) return false;
  stripes = stripeNums_[output];
  return true;
}

bool OperatorExecutor::PipelineSrc(uint32_t output, uint32_t& src) const {
  auto it = pipelineSrcMap_.find(output);
  if (it == pipelineSrcMap_.end()) return false;
  src = it->second;
  return true;
}

}  // namespace Vpc
}  // namespace Ovra
