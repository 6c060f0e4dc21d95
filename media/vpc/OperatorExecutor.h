// The base of the vision executors: one object per vision request that knows
// how many hardware pipeline steps the request takes and fills the edition
// configuration builder for each of them. The vision TLV list (VpcTlvlist)
// drives it: for a single task (task-group count 0) it asks GenCfg for every
// (source, destination) pair, source-major; for a batch task it has
// BuildTaskGroup split the outputs into groups and asks GenCfg (or, on the
// wide-picture graph path, GenDrvCfgHighRes) for every stripe of every output.
// The vision processor hands it the channel's colour-conversion setting
// (SetChnCscInfo) and workspaces (SetChnWorkspacePara) first.
//
// A derived class sets the counts in its constructor and setters: srcPicNum_
// (sources, or passes of a multi-pass operator), dstPicNum_ (outputs per
// source; a batch executor stores its total number of outputs, at most 256),
// stripeNums_ (the steps of each output of a batch, 256 entries of 1 at
// construction) and pipelineSrcMap_ (output index -> source index, filled for
// every output of a batch). The caller of a batch sets the task-group count
// after construction (at most 16 groups fit a TLV list). None of the counts
// may change while a list is built.
//
// Not thread-safe: an executor belongs to the thread that built it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/ChnMemory.h"
#include "engine/CscInfo.h"
#include "engine/VpcCfgBuilder.h"

namespace Ovra {
namespace Vpc {

class OperatorExecutor {
 public:
  using Builder = std::shared_ptr<VpcCfgBuilder>;

  // Outputs of a batch task that the stripe counts cover.
  static constexpr uint32_t kMaxBatchOutputs = 256;

  // One source, one destination, one stripe per output, no task groups, no
  // colour conversion, no workspaces; the chip type of the platform record.
  OperatorExecutor();
  virtual ~OperatorExecutor();

  OperatorExecutor(const OperatorExecutor&) = delete;
  OperatorExecutor& operator=(const OperatorExecutor&) = delete;

  // Destinations per source (a batch: outputs in all): dstPicNum_.
  virtual uint32_t GetDstPicNum() const;
  // Fills the builder for step (srcIdx, dstIdx); a batch passes the output
  // index as dstIdx.
  virtual void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) = 0;
  // Fills the builder for one stripe of a wide-picture output; the base
  // writes nothing.
  virtual void GenDrvCfgHighRes(Builder& builder, uint32_t srcIdx, uint32_t pipeIdx, uint32_t stripeIdx);

  // Hands the colour-conversion setting to the builder, then GenDrvCfg.
  void GenCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx);
  // srcPicNum_ x GetDstPicNum (32-bit product).
  uint32_t GetPipelineNum() const;
  // Writes N / G into each of the G = TaskGroupNum() entries of `groupSizes`
  // and one more into the first N mod G of them (N = GetDstPicNum); the
  // array must hold G entries and G must not be 0.
  void BuildTaskGroup(uint32_t* groupSizes) const;
  void SetChnCscInfo(const CscInfo& csc) { cscInfo_ = csc; }
  void SetChnWorkspacePara(const std::vector<ChnWorkspace>& workspaces) { chnWorkspaces_ = workspaces; }

  uint32_t SrcPicNum() const { return srcPicNum_; }
  // The member itself, which a batch build compares with the group count.
  uint32_t DstPicNum() const { return dstPicNum_; }
  uint32_t TaskGroupNum() const { return taskGroupNum_; }
  void SetTaskGroupNum(uint32_t groups) { taskGroupNum_ = groups; }
  // Steps of output `output` of a batch; false when the output lies beyond
  // the stripe counts.
  bool StripeNum(uint32_t output, uint32_t& stripes) const;
  // Source of output `output` of a batch; false when the map lacks it.
  bool PipelineSrc(uint32_t output, uint32_t& src) const;
  const CscInfo& ChnCscInfo() const { return cscInfo_; }
  const std::vector<ChnWorkspace>& ChnWorkspaces() const { return chnWorkspaces_; }
  uint32_t ChipType() const { return chipType_; }

 protected:
  uint32_t srcPicNum_ = 1;
  uint32_t dstPicNum_ = 1;
  std::vector<uint32_t> stripeNums_;
  uint32_t taskGroupNum_ = 0;
  std::map<uint32_t, uint32_t> pipelineSrcMap_;
  std::vector<ChnWorkspace> chnWorkspaces_;
  uint32_t chipType_;
  CscInfo cscInfo_{};
};

}  // namespace Vpc
}  // namespace Ovra
