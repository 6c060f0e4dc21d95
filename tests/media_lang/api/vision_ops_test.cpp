// The vision operations of the kernel path on the simulated device, per
// engine version and run mode: the argument blocks byte for byte, the order
// of the copies, the kernel and its wait on the caller's stream, the outputs
// after synchronisation, the checks before anything is queued, the paths that
// queue first, and the failure of every runtime step.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ImageProcessor.h"
#include "alloc_fault.h"
#include "desc_fixture.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "ovra_manager.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"
#include "vision_fixture.h"

namespace {

using tvl_test::CallArgs;
using tvl_test::ErrorLines;
using tvl_test::EventChannels;
using tvl_test::LastBlock;
using tvl_test::QueuedSteps;
using tvl_test::HostRunMode;
using tvl_test::InnerReports;
using tvl_test::LinesOf;
using tvl_test::OpsTest;
using tvl_test::ReadBlock;
using tvl_test::RuntimeStatus;

class VisionOps : public OpsTest {};

TEST_F(VisionOps, SinglePictureBlocks) {
  tvlovraRoiConfig* paste = tvlovraCreateRoiConfig(10, 20, 30, 40);
  struct Case {
    const char* kernel;
    size_t length;
    std::function<tvlovraError()> run;
    bool resizeAt52, resizeAt60, pasteAt52;
  };
  const std::vector<Case> cases = {
      {"OvraResize", 52, [&] { return tvlovraVpcResizeAsync(channel_, in_, out_, resize_, Stream()); }, false, false,
       false},
      {"OvraCrop", 52, [&] { return tvlovraVpcCropAsync(channel_, in_, out_, crop_, Stream()); }, false, false, false},
      {"OvraCropResize", 60,
       [&] { return tvlovraVpcCropResizeAsync(channel_, in_, out_, crop_, resize_, Stream()); }, true, false, false},
      {"OvraCropAndPaste", 60,
       [&] { return tvlovraVpcCropAndPasteAsync(channel_, in_, out_, crop_, paste, Stream()); }, false, false, true},
      {"OvraCropResizeAndPaste", 68,
       [&] { return tvlovraVpcCropResizePasteAsync(channel_, in_, out_, crop_, paste, resize_, Stream()); }, false,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    taven_sim::ClearLaunches();
    ASSERT_EQ(c.run(), 0);
    const auto block = LastBlock(c.kernel);
    ASSERT_EQ(block.size(), c.length);
    EXPECT_EQ(ReadBlock<uint32_t>(block, 0), c.length);
    EXPECT_EQ(ReadBlock<uint32_t>(block, 4), 3u);
    EXPECT_EQ(ReadBlock<uint64_t>(block, 20), channel_->dataBuffer.data);
    EXPECT_EQ(ReadBlock<uint64_t>(block, 28), in_->dataBuffer.data);
    EXPECT_EQ(ReadBlock<uint64_t>(block, 36), out_->dataBuffer.data);
    if (std::string(c.kernel) == "OvraResize") {
      EXPECT_EQ(ReadBlock<uint32_t>(block, 44), resize_->ovraResizeConfig.interpolation);
      continue;
    }
    EXPECT_EQ(std::memcmp(block.data() + 44, crop_, 8), 0);
    if (c.pasteAt52) EXPECT_EQ(std::memcmp(block.data() + 52, paste, 8), 0);
    if (c.resizeAt52) EXPECT_EQ(std::memcmp(block.data() + 52, resize_, 8), 0);
    if (c.resizeAt60) EXPECT_EQ(std::memcmp(block.data() + 60, resize_, 8), 0);
  }
  EXPECT_EQ(tvlovraDestroyRoiConfig(paste), 0);
}

// Host run mode: the input and output copies, the kernel, its wait, the copy
// back; device run mode: the kernel and its wait only. The output carries
// what the kernel wrote once the stream is synchronised.
TEST_F(VisionOps, QueuedInOrderOnTheCallersStream) {
  taven_sim::SetOvraOperationRetCode(17);
  taven_sim::ClearCalls();
  ASSERT_EQ(tvlovraVpcCropAsync(channel_, in_, out_, crop_, Stream()), 0);
  std::vector<std::string> expected;
  if (HostRunMode()) expected = {"rtMemcpyAsync:1", "rtMemcpyAsync:1"};
  expected.push_back("rtCpuKernelLaunch");
  if (EventChannels()) {
    expected.push_back("rtStreamWaitEvent");
    expected.push_back("rtEventReset");
  } else {
    expected.push_back("rtNotifyWait");
  }
  if (HostRunMode()) expected.push_back("rtMemcpyAsync:2");
  EXPECT_EQ(QueuedSteps(), expected);
  for (const auto& copy : CallArgs("rtMemcpyAsync")) EXPECT_EQ(copy[3], tvl_test::AsAddress(Stream()));
  EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  EXPECT_EQ(out_->ovraPicDesc.retCode, 17u);
  EXPECT_EQ(LinesOf("tvlovraVpcCropAsync", "Launch vpc crop tasks success"), 1u);
}

TEST_F(VisionOps, BatchCropBlockAndCopies) {
  Batches batches(Stream(), 2, 4);
  uint32_t roiNums[] = {3, 1};
  tvlovraRoiConfig* areas[4];
  for (uint32_t i = 0; i < 4; ++i) areas[i] = tvlovraCreateRoiConfig(i, i + 1, i + 2, i + 3);
  taven_sim::SetOvraOperationRetCode(5);
  taven_sim::ClearCalls();
  ASSERT_EQ(tvlovraVpcBatchCropAsync(channel_, batches.src, roiNums, 2, batches.dst, areas, Stream()), 0);
  const auto block = LastBlock("OvraBatchCrop");
  ASSERT_EQ(block.size(), 80u);
  EXPECT_EQ(ReadBlock<uint64_t>(block, 20), channel_->dataBuffer.data);
  EXPECT_EQ(ReadBlock<uint64_t>(block, 28), batches.src->dataBuffer.data);
  EXPECT_EQ(ReadBlock<uint64_t>(block, 36), batches.dst->dataBuffer.data);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(block.data() + 44 + 8 * i, areas[i], 8), 0);
  EXPECT_EQ(ReadBlock<uint16_t>(block, 76), 3u);
  EXPECT_EQ(ReadBlock<uint16_t>(block, 78), 1u);
  if (HostRunMode()) {
    const auto copies = CallArgs("rtMemcpyAsync");
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ((std::vector<int64_t>{copies[0][1], copies[0][2]}), (std::vector<int64_t>{4 + 48 * 2, 1}));
    EXPECT_EQ((std::vector<int64_t>{copies[1][1], copies[1][2]}), (std::vector<int64_t>{4 + 48 * 4, 1}));
    EXPECT_EQ((std::vector<int64_t>{copies[2][1], copies[2][2]}), (std::vector<int64_t>{4 + 48 * 4, 2}));
  } else {
    // The batch buffers are written directly.
    EXPECT_TRUE(CallArgs("rtMemcpyAsync").empty());
    uint32_t count = 0;
    std::memcpy(&count, tvl_test::AsPointer(batches.src->dataBuffer.data), sizeof(count));
    EXPECT_EQ(count, 2u);
  }
  EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  uint32_t retCode = 0;
  if (HostRunMode()) {
    const uint8_t* image = reinterpret_cast<const uint8_t*>(&batches.dst->ovraBatchPicDesc) + 4 + 48 * 3 + 32;
    std::memcpy(&retCode, image, sizeof(retCode));
  } else {
    std::memcpy(&retCode, tvl_test::AsPointer(batches.dst->dataBuffer.data + 4 + 48 * 3 + 32), sizeof(retCode));
  }
  EXPECT_EQ(retCode, 5u);

  // The paste form carries pairs; the resize forms the configuration last.
  taven_sim::ClearLaunches();
  ASSERT_EQ(tvlovraVpcBatchCropResizePasteAsync(channel_, batches.src, roiNums, 2, batches.dst, areas, areas,
                                                resize_, Stream()),
            0);
  const auto pasted = LastBlock("OvraBatchCropResizeAndPaste");
  ASSERT_EQ(pasted.size(), 44u + 64 + 4 + 8);
  EXPECT_EQ(std::memcmp(pasted.data() + 44 + 16 * 3 + 8, areas[3], 8), 0);
  EXPECT_EQ(ReadBlock<uint16_t>(pasted, 108), 3u);
  EXPECT_EQ(std::memcmp(pasted.data() + 112, resize_, 8), 0);
  ASSERT_EQ(tvlovraVpcBatchCropResizeAsync(channel_, batches.src, roiNums, 2, batches.dst, areas, resize_, Stream()),
            0);
  EXPECT_EQ(LastBlock("OvraBatchCropResize").size(), 88u);
  ASSERT_EQ(tvlovraVpcBatchCropAndPasteAsync(channel_, batches.src, roiNums, 2, batches.dst, areas, areas, Stream()),
            0);
  EXPECT_EQ(LastBlock("OvraBatchCropAndPaste").size(), 112u);
  for (tvlovraRoiConfig* area : areas) tvlovraDestroyRoiConfig(area);
}

// In host run mode the copy back of a destination batch brings the count the
// device wrote; a count above the batch's two pictures reaches no further than
// those two in any later operation (ASan watches the host arrays).
TEST_F(VisionOps, DeviceWrittenBatchCountsStayWithinTheBatch) {
  if (!HostRunMode()) GTEST_SKIP() << "the device's count stays on the device";
  Batches one(Stream(), 1, 2);
  Batches four(Stream(), 4, 4);
  uint32_t roiNums[] = {2};
  tvlovraRoiConfig* areas[4] = {crop_, crop_, crop_, crop_};
  taven_sim::SetOvraBatchCountAnswer(1000);
  ASSERT_EQ(tvlovraVpcBatchCropAsync(channel_, one.src, roiNums, 1, one.dst, areas, Stream()), 0);
  ASSERT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  taven_sim::SetOvraBatchCountAnswer(-1);
  ASSERT_EQ(one.dst->ovraBatchPicDesc.batchSize, 1000u);
  EXPECT_EQ(tvlovraGetPicDesc(one.dst, 2), nullptr);
  EXPECT_NE(tvlovraGetPicDesc(one.dst, 1), nullptr);

  // As the source of four pictures: its two are checked and found too few.
  uint32_t ones[] = {1, 1, 1, 1};
  taven_sim::ResetCaptures();
  taven_sim::ClearCalls();
  EXPECT_EQ(tvlovraVpcBatchCropAsync(channel_, one.dst, ones, 4, four.dst, areas, Stream()), 100000);
  EXPECT_EQ(ErrorLines("ValidateAndConvertVpcBatchParams",
                       "[Check][BatchSize]srcBatchPicDescs batchSize less than roiNums size or size = 0, batch size = "
                       "2, size = 4."),
            1u);
  // As the destination of four regions: refused before a picture is packed.
  EXPECT_EQ(tvlovraVpcBatchCropAsync(channel_, four.src, ones, 4, one.dst, areas, Stream()), 100000);
  EXPECT_EQ(InnerReports("[Check][BatchSize]batchSize[2] must be larger than or equal to roi batch size[4]"), 1u);
  EXPECT_EQ(CallArgs("rtMemcpyAsync").size(), 1u) << "only the source went to the device";
  // Two regions still fit.
  EXPECT_EQ(tvlovraVpcBatchCropAsync(channel_, one.src, roiNums, 1, one.dst, areas, Stream()), 0);
}

// The batch builders read the source batch's count once: a count that grows
// between the allocation of the ROI counts and their check (a copy back of
// the batch on another stream; here the allocation itself raises it) does
// not let the check pass a size above the count that sized the allocation,
// and no count is written past it (ASan watches the array).
TEST_F(VisionOps, TheSourceBatchCountIsReadOnce) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  Batches batches(Stream(), 5, 8);
  uint32_t ones[] = {1, 1, 1, 1, 1};
  tvlovraRoiConfig* areas[5] = {crop_, crop_, crop_, crop_, crop_};
  // Border configurations exist from engine version 200 on.
  tvlovraBorderConfig* borders[5] = {};
  if (EventChannels()) {
    for (auto& border : borders) border = tvlovraCreateBorderConfig();
  }
  struct Case {
    const char* name;
    std::function<tvlovraError()> run;
  };
  std::vector<Case> cases = {
      {"batch crop", [&] { return tvlovraVpcBatchCropAsync(channel_, batches.src, ones, 5, batches.dst, areas, Stream()); }},
  };
  if (EventChannels()) {
    cases.push_back({"batch crop with borders", [&] {
                       return tvlovraVpcBatchCropResizeMakeBorderAsync(channel_, batches.src, ones, 5, batches.dst,
                                                                       areas, borders, resize_, Stream());
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    batches.src->ovraBatchPicDesc.batchSize = 3;
    ovra_test::RunAtNthAllocationOfSize(
        0, 3 * sizeof(uint16_t),
        [](void* batch) { static_cast<tvlovraBatchPicDesc*>(batch)->ovraBatchPicDesc.batchSize = 5; }, batches.src);
    EXPECT_EQ(c.run(), 100000);
    EXPECT_TRUE(ovra_test::DisarmAllocationFault()) << "the count grew after the allocation";
    EXPECT_EQ(ErrorLines("ValidateAndConvertVpcBatchParams",
                         "[Check][BatchSize]srcBatchPicDescs batchSize less than roiNums size or size = 0, batch size = "
                         "3, size = 5."),
              1u);
    EXPECT_TRUE(QueuedSteps().empty());
  }
  if (EventChannels()) {
    for (auto* border : borders) EXPECT_EQ(tvlovraDestroyBorderConfig(border), 0);
  }
}

// Nothing is queued when a check fails.
TEST_F(VisionOps, ChecksBeforeAnythingIsQueued) {
  Batches batches(Stream(), 2, 4);
  tvlovraRoiConfig* areas[4] = {crop_, crop_, crop_, crop_};
  struct Case {
    const char* name;
    std::function<tvlovraError()> run;
    tvlovraError code;
    const char* function;
    std::string line;
  };
  const auto batchCrop = [&](std::vector<uint32_t> counts, uint32_t size) {
    return [&, counts, size]() mutable {
      return tvlovraVpcBatchCropAsync(channel_, batches.src, counts.data(), size, batches.dst, areas, Stream());
    };
  };
  const std::vector<Case> cases = {
      {"resize without configuration",
       [&] { return tvlovraVpcResizeAsync(channel_, in_, out_, nullptr, Stream()); }, 100000,
       "tvlovraVpcResizeAsync", "[Verify][ResizeConfig]resize config tvlovraResizeConfig verify failed, result = 100000."},
      {"crop-resize without configuration",
       [&] { return tvlovraVpcCropResizeAsync(channel_, in_, out_, crop_, nullptr, Stream()); }, 100000,
       "ValidateParamForOvraVpcCropResizePaste", "[Check][resizeConfig]param must not be null."},
      {"paste without paste area",
       [&] { return tvlovraVpcCropAndPasteAsync(channel_, in_, out_, crop_, nullptr, Stream()); }, 100000,
       "ValidateParamForOvraVpcCropResizePaste", "[Check][pasteArea]param must not be null."},
      {"output format", [&] {
         out_->ovraPicDesc.format = 9999;
         return tvlovraVpcCropAsync(channel_, in_, out_, crop_, Stream());
       }, 100027, "ValidateParamForOvraVpcCropResizePaste",
       "[Verify][VpcOutputFormat]output tvlovraPicDesc format verify failed,result = 100027, format = 9999."},
      {"roi count 0", batchCrop({1, 0}, 2), 100000, "ValidateAndConvertVpcBatchParams",
       "[Check][Params]roiNums index[1] great than UINT16_MAX[65535] or its value is 0"},
      {"roi count 70000", batchCrop({70000, 1}, 2), 100000, "ValidateAndConvertVpcBatchParams",
       "[Check][Params]roiNums index[0] great than UINT16_MAX[65535] or its value is 70000"},
      {"roi total 257", batchCrop({200, 57}, 2), 100000, "ValidateAndConvertVpcBatchParams",
       "[Check][Params]the value of totalRoiNums[257] is invalid, it must be between in [1, 256]"},
      {"size 0", batchCrop({1, 1}, 0), 100000, "OvraVpcBatchCropResizeAsync", "[Check][size]param must be positive."},
      {"source batch smaller than size", batchCrop({1, 1, 1}, 3), 100000, "ValidateAndConvertVpcBatchParams",
       "[Check][BatchSize]srcBatchPicDescs batchSize less than roiNums size or size = 0, batch size = 2, size = 3."},
      {"source format beyond size", [&] {
         tvlovraGetPicDesc(batches.src, 1)->ovraPicDesc.format = 9999;
         uint32_t one = 1;
         return tvlovraVpcBatchCropAsync(channel_, batches.src, &one, 1, batches.dst, areas, Stream());
       }, 100027, "ValidateAndConvertVpcBatchParams",
       "[Verify][InputFormat]input tvlovraPicDesc format verify failed, result = 100027, format = 9999."},
      {"missing roi counts: refused before the missing notify", [&] {
         channel_->notify = nullptr;
         return tvlovraVpcBatchCropAsync(channel_, batches.src, nullptr, 2, batches.dst, areas, Stream());
       }, 100000, "OvraVpcBatchCropResizeAsync", "[Check][roiNums]param must not be null."},
  };
  void* notify = channel_->notify;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    taven_sim::ClearCalls();
    EXPECT_EQ(c.run(), c.code);
    EXPECT_EQ(ErrorLines(c.function, c.line), 1u);
    EXPECT_TRUE(QueuedSteps().empty());
    out_->ovraPicDesc.format = 1;
    tvlovraGetPicDesc(batches.src, 1)->ovraPicDesc.format = 1;
    channel_->notify = notify;
  }
  // A source batch too small is an input error, reported before any format
  // check; size 0 is refused before that.
  taven_sim::ResetCaptures();
  tvlovraGetPicDesc(batches.src, 0)->ovraPicDesc.format = 9999;
  uint32_t three[] = {1, 1, 1};
  EXPECT_EQ(tvlovraVpcBatchCropAsync(channel_, batches.src, three, 3, batches.dst, areas, Stream()), 100000);
  EXPECT_EQ(tvl_test::ReportsOf("EH0001").size(), 1u);
  EXPECT_EQ(LinesOf("ValidateAndConvertVpcBatchParams", "format verify failed"), 0u);
  tvlovraGetPicDesc(batches.src, 0)->ovraPicDesc.format = 1;

  // A channel that needs a notify and has none.
  channel_->notify = nullptr;
  taven_sim::ClearCalls();
  EXPECT_EQ(tvlovraVpcResizeAsync(channel_, in_, out_, resize_, Stream()), 100000);
  EXPECT_EQ(tvlovraVpcCropAsync(channel_, in_, out_, crop_, Stream()), 100000);
  EXPECT_EQ(tvlovraVpcBatchCropAsync(channel_, batches.src, three, 2, batches.dst, areas, Stream()), 100000);
  EXPECT_EQ(ErrorLines("tvlovraVpcResizeAsync", "[Check][channelDesc->notify]param must not be null."), 1u);
  EXPECT_EQ(ErrorLines("ValidateParamForOvraVpcCropResizePaste", "[Check][channelDesc->notify]param must not be null."),
            1u);
  EXPECT_EQ(ErrorLines("OvraVpcBatchCropResizeAsync", "[Check][channelDesc->notify]param must not be null."), 1u);
  EXPECT_TRUE(QueuedSteps().empty());
  channel_->notify = notify;
}

// The crop-resize builder queues the pictures before the configuration goes
// into its block; the batch builders queue the batches before their
// launchers check the areas. A failure there leaves those copies queued.
TEST_F(VisionOps, PathsThatQueueFirst) {
  taven_sim::ClearCalls();
  taven_sim::FailCalls("memcpy_s", 1, 34, 1);
  EXPECT_EQ(tvlovraVpcCropResizeAsync(channel_, in_, out_, crop_, resize_, Stream()), 500001);
  EXPECT_EQ(InnerReports("[Cpoy][ResizeConfig]copy resize config to args failed, result = 34."), 1u);
  EXPECT_EQ(CallArgs("rtMemcpyAsync").size(), HostRunMode() ? 2u : 0u);
  EXPECT_TRUE(CallArgs("rtCpuKernelLaunch").empty());

  Batches batches(Stream(), 2, 4);
  uint32_t roiNums[] = {3, 1};
  tvlovraRoiConfig* areas[4] = {crop_, crop_, crop_, nullptr};
  tvlovraRoiConfig* pastes[4] = {crop_, nullptr, crop_, crop_};
  tvlovraRoiConfig* full[4] = {crop_, crop_, crop_, crop_};
  taven_sim::ClearCalls();
  EXPECT_EQ(tvlovraVpcBatchCropAsync(channel_, batches.src, roiNums, 2, batches.dst, areas, Stream()), 100000);
  EXPECT_EQ(ErrorLines("LaunchTaskForVpcBatchCrop", "[Check][batchParams.cropAreas_[idx]]param must not be null."), 1u);
  EXPECT_EQ(tvlovraVpcBatchCropAndPasteAsync(channel_, batches.src, roiNums, 2, batches.dst, full, pastes, Stream()),
            100000);
  EXPECT_EQ(ErrorLines("LaunchTaskForVpcBatchCropAndPaste", "[Check][batchParams.pasteAreas_[idx]]param must not be null."),
            1u);
  EXPECT_EQ(CallArgs("rtMemcpyAsync").size(), HostRunMode() ? 4u : 0u);
  EXPECT_TRUE(CallArgs("rtCpuKernelLaunch").empty());
}

// Each runtime step failing gives its own text and code; the steps already
// queued stay queued.
TEST_F(VisionOps, RuntimeStepFailures) {
  constexpr int32_t kFault = 107000;
  const std::string code = std::to_string(RuntimeStatus(kFault));
  struct Step {
    const char* function;
    int skip;
    std::string text;
    size_t queuedCopies;
  };
  std::vector<Step> steps = {{"rtCpuKernelLaunch", 0, "[Launch][Task]launch ovra task failed, errorCode = " + code + ".",
                              HostRunMode() ? 2u : 0u}};
  if (HostRunMode()) {
    steps.push_back({"rtMemcpyAsync", 0, "[Copy][PicDesc]copy input pic desc to device failed, errorCode = " + code + ".", 0});
    steps.push_back({"rtMemcpyAsync", 1, "[Copy][PicDesc]copy output pic desc to device failed, errorCode = " + code + ".", 1});
    steps.push_back({"rtMemcpyAsync", 2, "[Copy][PicDesc]copy output pic desc from device failed, errorCode = " + code + ".", 2});
  }
  steps.push_back({EventChannels() ? "rtStreamWaitEvent" : "rtNotifyWait", 0,
                   "[Launch][Task]launch ovra task failed, errorCode = " + code + ".", HostRunMode() ? 2u : 0u});
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text + " skip " + std::to_string(step.skip));
    taven_sim::ResetCaptures();
    taven_sim::ClearCalls();
    taven_sim::FailCalls(step.function, 1, kFault, step.skip);
    EXPECT_EQ(tvlovraVpcCropAndPasteAsync(channel_, in_, out_, crop_, crop_, Stream()), RuntimeStatus(kFault));
    EXPECT_EQ(InnerReports(step.text), 1u);
    EXPECT_EQ(InnerReports("[Exec][CropAndPaste]execute tvlovraVpcCropAndPasteAsync failed, errorCode = " + code + "."),
              1u);
    size_t copies = 0;
    for (const auto& copy : CallArgs("rtMemcpyAsync")) copies += copy[2] == 1;
    EXPECT_EQ(copies, step.queuedCopies);
    EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  }
}

}  // namespace

namespace {

// An operation whose wait fails leaves its kernel queued and the channel's
// notify or event out of line: every later operation of the channel is
// refused before its kernel, so that none reads a result before its kernel
// is done; a new channel on the descriptor works again.
TEST_F(VisionOps, AFailedWaitRefusesTheChannelsLaterOperations) {
  constexpr int32_t kFault = 107000;
  const std::vector<const char*> waits =
      EventChannels() ? std::vector<const char*>{"rtStreamWaitEvent", "rtEventReset"}
                      : std::vector<const char*>{"rtNotifyWait"};
  const auto kernels = [](const std::string& name) {
    size_t count = 0;
    for (const auto& launch : taven_sim::Launches()) {
      for (const auto& task : launch.tasks) count += task.kernel_name == name;
    }
    return count;
  };
  for (const char* wait : waits) {
    SCOPED_TRACE(wait);
    taven_sim::ResetCaptures();
    taven_sim::ClearLaunches();
    taven_sim::FailCalls(wait, 1, kFault);
    EXPECT_EQ(tvlovraVpcCropAndPasteAsync(channel_, in_, out_, crop_, crop_, Stream()), RuntimeStatus(kFault));
    EXPECT_EQ(kernels("OvraCropAndPaste"), 1u);
    EXPECT_EQ(tvlovraVpcResizeAsync(channel_, in_, out_, resize_, Stream()), TVL_OVRA_ERROR_EOS_ABNORMAL);
    EXPECT_EQ(tvlovraVpcCropAsync(channel_, in_, out_, crop_, Stream()), TVL_OVRA_ERROR_EOS_ABNORMAL);
    EXPECT_EQ(taven_sim::CountLogs(tvl_test::kFailedChannelLine), 2u);
    EXPECT_EQ(kernels("OvraResize") + kernels("OvraCrop"), 0u);
    ASSERT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
    ASSERT_EQ(tvlovraDestroyChannel(channel_), 0);
    ASSERT_EQ(tvlovraCreateChannel(channel_), 0);
    EXPECT_EQ(tvlovraVpcResizeAsync(channel_, in_, out_, resize_, Stream()), 0);
    EXPECT_EQ(kernels("OvraResize"), 1u);
    ASSERT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  }
}

}  // namespace

namespace {

// A configuration whose length field was overwritten: only its own record
// goes into the block, never the bytes behind it.
TEST_F(VisionOps, AStrayConfigurationLengthCopiesOnlyTheRecord) {
  resize_->ovraResizeConfig.extendInfoLen = 64;
  taven_sim::ClearLaunches();
  ASSERT_EQ(tvlovraVpcCropResizeAsync(channel_, in_, out_, crop_, resize_, Stream()), 0);
  const auto block = LastBlock("OvraCropResize");
  ASSERT_EQ(block.size(), 60u);
  EXPECT_EQ(ReadBlock<uint32_t>(block, 0), 60u);
  EXPECT_EQ(std::memcmp(block.data() + 52, resize_, 8), 0);
  resize_->ovraResizeConfig.extendInfoLen = 0;
}

}  // namespace

namespace {

// A caller's count far beyond its source batch is refused by the batch
// check without sizing any allocation by it.
TEST_F(VisionOps, AHugeBatchSizeIsRefusedBeforeAnyAllocation) {
  Batches batches(Stream(), 2, 4);
  uint32_t roiNums[] = {1, 1};
  tvlovraRoiConfig* areas[4] = {crop_, crop_, crop_, crop_};
  // No allocation is sized by it: one of 2^32 - 1 counts would fail.
  const bool faults = ovra_test::AllocationFaultsAvailable();
  if (faults) ovra_test::FailAllocationsOfSize(std::size_t{0xffffffffu} * sizeof(uint16_t));
  taven_sim::ClearCalls();
  EXPECT_EQ(tvlovraVpcBatchCropAsync(channel_, batches.src, roiNums, 0xffffffffu, batches.dst, areas, Stream()),
            100000);
  EXPECT_EQ(taven_sim::CountLogs("srcBatchPicDescs batchSize less than roiNums size or size = 0, batch size = 2, "
                                 "size = 4294967295."),
            1u);
  if (faults) EXPECT_FALSE(ovra_test::DisarmAllocationFault());
  EXPECT_TRUE(CallArgs("rtCpuKernelLaunch").empty());
}

}  // namespace
