// The TLV list of a vision task: one node per pipeline step, each the
// edition configuration record (VpcCfgBuilder) that the executor filled for
// the step, written by VpcTlvNodeBuilder. A single task is one batch of
// source count x GetDstPicNum nodes, source-major; a batch task is one TLV
// batch per task group (at most 16) with one node per stripe of each of the
// group's outputs.
//
// Failures leave a partial list in the buffer, which the caller discards,
// and the size untouched; each is an error line and an "EN9999" report.
// Not thread-safe (see OvraTlvlist).
#pragma once

#include <cstdint>
#include <memory>

#include "base/PlatformInfo.h"
#include "base/ovra_log.h"
#include "engine/OvraTlvlist.h"
#include "vpc/config/VpcCfgBuilder.h"
#include "vpc/config/VpcTlvNodeBuilder.h"

namespace Ovra {
namespace Vpc {

class OperatorExecutor;

class VpcTlvlist : public OvraTlvlist {
 public:
  // Task groups a list can hold: the header counts 16 batches.
  static constexpr uint32_t kMaxTaskGroups = OvraTlvEncoder::kMaxBatches;

  // Binds the encoder to `buf` and creates the configuration builder of the
  // chip edition (none for chip types other than 5, 7 and 8: every build then
  // fails).
  VpcTlvlist(void* buf, uint32_t capacity, ovra::ChipType chipType);
  ~VpcTlvlist() override;

  // Whether the chip edition has a builder that host memory was too short to
  // make ("Make shared failed" was logged): every build then fails without
  // a line of its own.
  bool BuilderOutOfMemory() const { return !cfgBuilder_ && VpcCfgBuilder::HasEdition(chipType_); }

  // The single-task list; on success `size` = bytes written + 1.
  bool BuildTlvlist(OperatorExecutor& executor, uint32_t& size);
  // The batch list; `split` configures each stripe through GenDrvCfgHighRes
  // in place of GenCfg. Refuses a task-group count of 0 or above 16, an
  // output without a source in the executor's map or beyond its stripe
  // counts.
  bool BuildBatchTlvList(OperatorExecutor& executor, uint32_t& size, bool split);
  // Word 0: bit 15 cleared when `graph`, then type 12; word 3: short-list
  // flag and node count.
  void SetVpcSqe(Sqe& sqe, bool shortList, uint16_t nodeNum, bool graph) const;

  // Tasks of each batch of the last batch build (zero until one ran).
  const uint32_t* GroupSizes() const { return groupSizes_; }

 private:
  // InitTlvBuf with kind 0, after checking that there is a builder. The
  // lines of both steps name `site`, the list build that runs them.
  bool StartList(const ovra::log::CallSite& site);
  // One counted node of step (src, dst) or, when `split`, of stripe `stripe`.
  bool BuildNode(const ovra::log::CallSite& site, OperatorExecutor& executor, uint32_t src, uint32_t dst,
                 uint32_t stripe, bool split);

  VpcTlvNodeBuilder nodeBuilder_;
  std::shared_ptr<VpcCfgBuilder> cfgBuilder_;
  uint32_t groupSizes_[kMaxTaskGroups];
  ovra::ChipType chipType_;
};

}  // namespace Vpc
}  // namespace Ovra
