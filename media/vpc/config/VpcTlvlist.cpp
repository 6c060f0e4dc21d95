/*
 * Builds the TLV list of a vision task by letting an OperatorExecutor configure one node after
 * another. Both list builds run StartList first and return at once if it fails, then add batches
 * and fill them through BuildNode. The nodes share the single cfgBuilder_: the executor puts a
 * step's configuration into it and nodeBuilder_ writes that to the encoder, so a node must be
 * written before the next step is configured. The size is handed out after the last node succeeds.
 */
#include "vpc/config/VpcTlvlist.h"

#include "base/ovra_report.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr const char* kTag = "OVRA";
// The header counts nodes in 16 bits; a list must not count past them.
constexpr uint32_t kMaxCountedNodes = UINT16_MAX;

}  // namespace

VpcTlvlist::VpcTlvlist(void* buf, uint32_t capacity, ovra::ChipType chipType)
    : OvraTlvlist(buf, capacity),
      cfgBuilder_(VpcCfgBuilder::CreateVpcCfgBuilder(chipType)),
      groupSizes_{},
      chipType_(chipType) {}

VpcTlvlist::~VpcTlvlist() = default;

bool VpcTlvlist::StartList(const ovra::log::CallSite& site) {
  if (BuilderOutOfMemory()) return false;
  if (!cfgBuilder_) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "vpc config builder of chip type %u is null.", static_cast<uint32_t>(chipType_));
    return false;
  }
  if (!encoder_.InitTlvBuf(TLV_LIST_VPC)) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "init tlv buf fail.");
    return false;
  }
  return true;
}

bool VpcTlvlist::BuildNode(const ovra::log::CallSite& site, OperatorExecutor& executor, uint32_t src, uint32_t dst,
                           uint32_t stripe, bool split) {
  // The count is tested before the node is added: a list holding 65534 nodes still takes one more,
  // while one holding 65535 refuses, so the 16-bit count can't wrap.
  if (encoder_.GetTlvNodeNum() >= kMaxCountedNodes) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "tlv node num reaches %u, build tlv node fail.", kMaxCountedNodes);
    return false;
  }
  encoder_.AddTlvNode();
  // Without `split` the stripe number is not passed on, so the stripes of one output are
  // configured by repeated GenCfg calls with the same source and output.
  if (split) {
    executor.GenDrvCfgHighRes(cfgBuilder_, src, dst, stripe);
  } else {
    executor.GenCfg(cfgBuilder_, src, dst);
  }
  if (!nodeBuilder_.BuildTlvNode(cfgBuilder_, encoder_)) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "build tlv node fail.");
    return false;
  }
  return true;
}

bool VpcTlvlist::BuildTlvlist(OperatorExecutor& executor, uint32_t& size) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  if (!StartList(site)) return false;
  if (!encoder_.AddTlvBatch()) {
    OVRA_TLOGE_REPORT(kTag, "add tlv batch fail.");
    return false;
  }
  for (uint32_t i = 0; i < executor.SrcPicNum(); ++i) {
    for (uint32_t j = 0; j < executor.GetDstPicNum(); ++j) {
      if (!BuildNode(site, executor, i, j, 0, false)) return false;
    }
  }
  size = encoder_.GetActualSizeUsed();
  return true;
}

bool VpcTlvlist::BuildBatchTlvList(OperatorExecutor& executor, uint32_t& size, bool split) {
  const uint32_t taskGroups = executor.TaskGroupNum();
  // BuildTaskGroup fills that many entries of the group sizes.
  if (taskGroups == 0 || taskGroups > kMaxTaskGroups) {
    OVRA_TLOGE_REPORT(kTag, "task group num %u should be in [1, %u].", taskGroups, kMaxTaskGroups);
    return false;
  }
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  if (!StartList(site)) return false;
  // Outputs limit the batches as well: 4 task groups with 3 outputs give 3 batches, so no batch is
  // opened for a group beyond the outputs.
  const uint32_t groups = taskGroups < executor.DstPicNum() ? taskGroups : executor.DstPicNum();
  executor.BuildTaskGroup(groupSizes_);
  uint32_t taskBase = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    if (!encoder_.AddTlvBatch() || encoder_.BatchOverflow()) {
      OVRA_TLOGE_REPORT(kTag, "add tlv batch %u fail.", g + 1);
      return false;
    }
    // Tasks are numbered across the groups, and the number serves as the output index of the
    // nodes. Group sizes 3 and 2 give tasks 0 to 2 in the first batch and 3 to 4 in the second.
    for (uint32_t t = taskBase; t < taskBase + groupSizes_[g]; ++t) {
      uint32_t stripes = 0;
      uint32_t src = 0;
      if (!executor.StripeNum(t, stripes) || !executor.PipelineSrc(t, src)) {
        OVRA_TLOGE_REPORT(kTag, "task %u has no source or stripe count, build tlv node fail.", t);
        return false;
      }
      for (uint32_t s = 0; s < stripes; ++s) {
        if (!BuildNode(site, executor, src, t, s, split)) return false;
      }
    }
    taskBase += groupSizes_[g];
  }
  size = encoder_.GetActualSizeUsed();
  return true;
}

void VpcTlvlist::SetVpcSqe(Sqe& sqe, bool shortList, uint16_t nodeNum, bool graph) const {
  SetTypeWords(sqe, SQE_TYPE_VPC, graph, shortList, nodeNum);
}

}  // namespace Vpc
}  // namespace Ovra
