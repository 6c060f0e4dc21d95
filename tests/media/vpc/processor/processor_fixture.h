// Helpers of the vision processor and TLV list tests: a scriptable executor
// and a scriptable JPEG encode parser (the contracts the lists drive), the TLV
// list reader of the test support, and a fixture with a fresh processor on an
// initialised device 0 of the simulated machine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/PlatformInfo.h"
#include "device_fixture.h"
#include "jpeg/JpegdTlvlist.h"
#include "jpeg/JpegeTlvList.h"
#include "jpeg/JpegeTaskInfo.h"
#include "engine/Runtime.h"
#include "taven/ovra_dev_nodes.h"
#include "taven_sim/device.h"
#include "taven_sim/drivers.h"
#include "tlv_list_reader.h"
#include "vpc/executors/OperatorExecutor.h"
#include "vpc/processor/VpcProcessor.h"

namespace processor_test {

using ovra_test::ReadAt;
using ovra_test::Script;

// An executor whose counts the test sets and that records every step it is
// asked to configure. Each step switches every block off, which makes the
// smallest node (1408 bytes): five fit one 8192-byte block, six do not.
class ScriptedExecutor : public Ovra::Vpc::OperatorExecutor {
 public:
  struct Step {
    uint32_t src;
    uint32_t dst;
    uint32_t stripe;
    bool highRes;
    bool operator==(const Step& other) const {
      return src == other.src && dst == other.dst && stripe == other.stripe && highRes == other.highRes;
    }
  };

  // A single task of src x dst steps.
  explicit ScriptedExecutor(uint32_t src = 1, uint32_t dst = 1) {
    srcPicNum_ = src;
    dstPicNum_ = dst;
  }
  // A batch of `outputs` outputs in `groups` task groups, `stripes` steps
  // each, output t reading source t % sources.
  static std::unique_ptr<ScriptedExecutor> Batch(uint32_t groups, uint32_t outputs, uint32_t stripes = 1,
                                                 uint32_t sources = 1) {
    auto executor = std::make_unique<ScriptedExecutor>(sources, outputs);
    executor->taskGroupNum_ = groups;
    for (uint32_t t = 0; t < outputs && t < kMaxBatchOutputs; ++t) {
      executor->pipelineSrcMap_[t] = t % sources;
      executor->stripeNums_[t] = stripes;
    }
    return executor;
  }
  void SetStripes(uint32_t output, uint32_t stripes) { stripeNums_[output] = stripes; }
  void DropSource(uint32_t output) { pipelineSrcMap_.erase(output); }

  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override {
    steps.push_back(Step{srcIdx, dstIdx, 0, false});
    builder->PipeLineInit();
    // What a histogram writes and a warp reads, as their executors name it.
    if (resultAddr != 0) builder->SetPipeHistogram(64, resultAddr, false);
    if (workspaceAddr != 0) {
      Ovra::Vpc::Affine affine{};
      affine.lutAddrLow = static_cast<uint32_t>(workspaceAddr);
      affine.lutAddrHigh = static_cast<uint32_t>(workspaceAddr >> 32);
      builder->SetPipeAffine(affine, false);
    }
  }
  void GenDrvCfgHighRes(Builder& builder, uint32_t srcIdx, uint32_t pipeIdx, uint32_t stripeIdx) override {
    steps.push_back(Step{srcIdx, pipeIdx, stripeIdx, true});
    builder->PipeLineInit();
  }

  std::vector<Step> steps;
  // Device memory the single task's configuration names (0: none): a
  // result buffer, channel memory.
  uint64_t resultAddr = 0;
  uint64_t workspaceAddr = 0;
};

using ovra_test::ListView;
using ovra_test::ReadList;

// A stitching record of four cameras of camW x camH into a width x height
// picture.
inline Ovra::Vpc::ChnStitchWorkspace StitchRequest(uint32_t camW, uint32_t camH, uint32_t width, uint32_t height) {
  Ovra::Vpc::ChnStitchWorkspace ws{};
  for (ko_remap_lut& lut : ws.luts) {
    lut.src_pic_width = 1280;
    lut.src_pic_height = 720;
    lut.dest_pic_width = camW;
    lut.dest_pic_height = camH;
  }
  ws.dstWidth = width;
  ws.dstHeight = height;
  return ws;
}

// One entry of a workspace request: the largest pictures of use `func`.
inline ko_vpc_workspace_param WorkspaceRequest(uint32_t func, uint32_t srcW, uint32_t srcH, uint32_t dstW,
                                               uint32_t dstH, uint64_t reserved = 0) {
  ko_vpc_workspace_param param{};
  param.func = func;
  param.max_source_pic_width = srcW;
  param.max_source_pic_height = srcH;
  param.max_dest_pic_width = dstW;
  param.max_dest_pic_height = dstH;
  param.reserved = reserved;
  return param;
}

inline size_t LiveBlocks(taven_sim::MemoryKind kind) {
  size_t count = 0;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) count += block.kind == kind ? 1 : 0;
  return count;
}
inline size_t LiveReadOnly() { return LiveBlocks(taven_sim::MemoryKind::kReadOnly); }

constexpr uint32_t kErrIllegalParam = 0xA0078003;
constexpr uint32_t kErrExist = 0xA0078004;
constexpr uint32_t kErrUnexist = 0xA0078005;
constexpr uint32_t kErrNotPerm = 0xA0078009;
constexpr uint32_t kErrNoMem = 0xA007800C;
constexpr uint32_t kErrBufEmpty = 0xA007800E;
constexpr uint32_t kErrBufFull = 0xA007800F;
constexpr uint32_t kErrNotReady = 0xA0078010;
constexpr uint32_t kErrSysError = 0xA0078015;

// Each test starts with a new processor on an initialised device 0 and empty
// captures; the channels it made are destroyed afterwards and no command-list
// memory may be left then.
class ProcessorTest : public ovra_test::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ovra_test::DeviceTest::SetUp());
    processor = Ovra::Vpc::VpcProcessor::CreateVpcProcessor();
    ASSERT_TRUE(processor);
    ASSERT_EQ(processor->Init(0), 0u);
    taven_sim::ResetCaptures();
  }
  void TearDown() override {
    taven_sim::ClearFaults();
    taven_sim::ClearReportScripts();
    (void)taven_sim::ReleaseHeldReports();
    taven_sim::HoldEvents(false);
    (void)taven_sim::ReleaseHeldEvents();
    taven_sim::SetCurrentDevice(0);
    for (int32_t chn : channels_) (void)processor->DestroyChn(chn);
    EXPECT_EQ(LiveReadOnly(), 0u) << "command-list memory left behind";
    processor.reset();
    ovra_test::DeviceTest::TearDown();
  }

  // A channel with a stream of its own (or none), destroyed at the end.
  int32_t NewChannel(bool withStream = true) {
    int32_t chn = -1;
    EXPECT_EQ(processor->SysCreateChn(chn, withStream), 0u);
    channels_.insert(chn);
    return chn;
  }
  void Forget(int32_t chn) { channels_.erase(chn); }
  void Track(int32_t chn) { channels_.insert(chn); }

  std::shared_ptr<Ovra::Vpc::VpcProcessor> processor;

 private:
  std::set<int32_t> channels_;
};

}  // namespace processor_test
