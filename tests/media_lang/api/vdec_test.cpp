// Video-decode channel descriptors and channels on the simulated device, in
// the run mode and with the engine answer of the registration: the
// descriptor and its accessors, the serialised parameters, channel creation
// and destruction, frames through the get-frame pipeline to the user's
// callback on the report thread, the end of stream and every runtime
// failure of a send.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "VideoProcessor.h"
#include "call_sweep.h"
#include "callbacks_in_flight.h"
#include "desc_fixture.h"
#include "kernel_args.h"
#include "ovra_channel_descs.h"
#include "ovra_manager.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"
#include "vdec_fixture.h"
#include "vdec_steps.h"

namespace {

using tvl_test::At;
using tvl_test::AsAddress;
using tvl_test::Blocks;
using tvl_test::AsPointer;
using tvl_test::CallArgs;
using tvl_test::CallReports;
using tvl_test::DecodeChannel;
using tvl_test::Header;
using tvl_test::HostRunMode;
using tvl_test::InnerReports;
using tvl_test::LinesOf;
using tvl_test::LiveBlock;
using tvl_test::ReportThread;
using tvl_test::RuntimeStatus;

constexpr int32_t kFault = 107000;
constexpr uint64_t kReportThread = 0x5eed;

int32_t Engine() { return tvl::ovra::OvraManager::GetInstance().GetOvraVersion(); }
bool V200() { return Engine() != 100; }
tvl::ovra::VideoProcessor& Processor() { return *tvl::ovra::OvraManager::GetInstance().GetVideoProcessor(); }


// Ends the device's decoder of a channel whose destroy kernel never ran.
void EndDecoder(const tvlvdecChannelDesc* desc) {
  std::vector<uint8_t> block = tvl::ovra::MakeKernelArgs({desc->dataBuffer.data}, 0);
  EXPECT_EQ(rtCpuKernelLaunch("libovra_kernels.so", "OvraDestroyVdecChannel", 1, block.data(),
                              static_cast<uint32_t>(block.size()), nullptr, nullptr),
            RT_ERROR_NONE);
}

constexpr int kEosWaitLimitMs = 1000;

size_t LiveWaits() { return taven_sim::LiveNotifyCount() + taven_sim::LiveEventCount(); }

void DestroyWithinBound(tvlvdecChannelDesc* desc) {
  tvl_test::DestroyWithinBound(desc, tvlvdecDestroyChannel, "tvlvdecDestroyChannel");
}

// A new channel on the descriptor of a destroyed one: it is created, a
// frame sent on it comes back to the user, its end of stream comes back and
// it is destroyed.
void ExpectANewChannelWorks(DecodeChannel& channel) {
  const size_t delivered = channel.recorder.Count();
  ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
  ASSERT_EQ(channel.SendData(), 0);
  ASSERT_TRUE(channel.recorder.WaitFor(delivered + 1));
  EXPECT_EQ(channel.SendEos(), 0);
  EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
}

// The bound of a decode destruction for the test's limits: two end-of-stream
// waits and the drain limit, and a second for the runtime's own
// synchronisations on a loaded machine.
std::chrono::milliseconds DestructionBound() {
  return 2 * std::chrono::milliseconds(kEosWaitLimitMs) + tvl::ovra::CallbackDrainLimit() + std::chrono::seconds(1);
}

// A destruction that must end within DestructionBound; answers its code. The
// guard lets one that waits up to a raised runtime wait limit (10 s) end and
// fail the bound instead of aborting the executable.
tvlovraError DestroyInItsBound(tvlvdecChannelDesc* desc) {
  ovra_test::HangGuard guard(std::chrono::seconds(15), "tvlvdecDestroyChannel");
  const auto start = std::chrono::steady_clock::now();
  const tvlovraError ret = tvlvdecDestroyChannel(desc);
  EXPECT_LT(std::chrono::steady_clock::now() - start, DestructionBound());
  return ret;
}

// The channel's descriptor is destroyed, and a new one with the same channel
// id is created and works.
void ExpectTheIdCreatedAgain(DecodeChannel& channel, uint32_t channelId) {
  EXPECT_EQ(tvlvdecDestroyChannelDesc(channel.desc), 0);
  channel.desc = nullptr;
  DecodeChannel again(kReportThread, channelId);
  ExpectANewChannelWorks(again);
}

class VdecTest : public tvl_test::DescTest {
 protected:
  void SetUp() override {
    DescTest::SetUp();
    // Long enough for an end of stream that does come on a loaded machine;
    // the cases that lose it wait the whole limit.
    tvl::ovra::vdec::SetEosWaitLimit(std::chrono::milliseconds(kEosWaitLimitMs));
    streams_ = taven_sim::Streams().size();
    waits_ = LiveWaits();
  }
  void TearDown() override {
    reports_.Stop();
    taven_sim::HoldDecodedFrames(false);
    taven_sim::HoldDecodeEos(false);
    taven_sim::ReturnDecodedFramesLater(false);
    taven_sim::SetDecodeFrameStatus(0);
    taven_sim::SetStreamWaitLimit(-1);
    taven_sim::SetDeviceCapability(0, 1, 0, 0);
    EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
    EXPECT_EQ(taven_sim::Streams().size(), streams_);
    EXPECT_EQ(LiveWaits(), waits_);
    EXPECT_EQ(taven_sim::DecoderCount(), 0u);
    DescTest::TearDown();
  }

  // The get-frame stream's work of the calls recorded so far, by name.
  std::vector<std::string> GetStreamWork(const tvlvdecChannelDesc* desc) {
    const int64_t stream = static_cast<int64_t>(AsAddress(desc->getFrameStream));
    std::vector<std::string> work;
    for (const auto& call : taven_sim::CallsOf(
             {"rtCpuKernelLaunch", "rtNotifyWait", "rtStreamWaitEvent", "rtEventReset", "rtCallbackLaunch"})) {
      const auto& a = call.args;
      const bool onGet = (call.function == "rtCpuKernelLaunch" && a[1] == stream) ||
                         (call.function == "rtNotifyWait" && a[1] == stream) ||
                         (call.function == "rtStreamWaitEvent" && a[0] == stream) ||
                         (call.function == "rtEventReset" && a[1] == stream) ||
                         (call.function == "rtCallbackLaunch" && a[1] == stream);
      if (onGet) work.push_back(call.function);
    }
    return work;
  }

  ReportThread reports_{kReportThread};
  size_t streams_ = 0;
  size_t waits_ = 0;
};

// --- the descriptor -------------------------------------------------------------

TEST_F(VdecTest, NewDescriptorAndItsDestruction) {
  tvlvdecChannelDesc* desc = tvlvdecCreateChannelDesc();
  ASSERT_NE(desc, nullptr);
  EXPECT_TRUE(desc->needNotify);
  EXPECT_TRUE(desc->isFirstFrame);
  EXPECT_FALSE(desc->channelCreated);
  EXPECT_EQ(desc->vdecDesc.extendInfoLen, 0u);
  const tcore::ovra::OvraVdecDesc zero{};
  EXPECT_EQ(std::memcmp(&desc->vdecDesc, &zero, sizeof(zero)), 0);
  EXPECT_EQ(desc->dataBuffer.length, 1064u);
  EXPECT_EQ(desc->shareBuffer.length, 2048u);
  if (HostRunMode()) {
    EXPECT_EQ(desc->shareBuffer.data, desc->dataBuffer.data + 1064);
    EXPECT_EQ(LiveBlock(AsPointer(desc->dataBuffer.data)).size, 1064u + 2048u);
  } else {
    EXPECT_EQ(desc->dataBuffer.data, AsAddress(&desc->vdecDesc));
    EXPECT_EQ(desc->shareBuffer.data, AsAddress(&desc->frameResult));
  }
  // A descriptor whose channel exists stays as it was.
  desc->channelCreated = true;
  EXPECT_EQ(tvlvdecDestroyChannelDesc(desc), TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS);
  EXPECT_EQ(taven_sim::CountLogs("Vdec channel should be destroyed first before running tvlvdecDestroyChannelDesc"),
            1u);
  EXPECT_EQ(tvlvdecSetChannelDescOutPicWidth(desc, 7), 0);
  desc->channelCreated = false;
  EXPECT_EQ(tvlvdecDestroyChannelDesc(desc), 0);
  EXPECT_EQ(tvlvdecDestroyChannelDesc(nullptr), 0);

  tvlvdecFrameConfig* config = tvlvdecCreateFrameConfig();
  ASSERT_NE(config, nullptr);
  const uint8_t zeros[8] = {};
  EXPECT_EQ(std::memcmp(config, zeros, sizeof(zeros)), 0);
  EXPECT_EQ(tvlvdecDestroyFrameConfig(config), 0);
  EXPECT_EQ(tvlvdecDestroyFrameConfig(nullptr), 0);
}

TEST_F(VdecTest, AccessorRangesByVersion) {
  DecodeChannel channel(kReportThread);
  tvlvdecChannelDesc* desc = channel.desc;
  struct Case {
    const char* what;
    std::function<tvlovraError()> call;
    tvlovraError v100;
    tvlovraError v200;
  };
  const tvlovraError bad = TVL_OVRA_ERROR_INVALID_PARAM;
  // clang-format off
  const Case cases[] = {
      {"channel id 31", [&] { return tvlvdecSetChannelDescChannelId(desc, 31); }, 0, 0},
      {"channel id 32", [&] { return tvlvdecSetChannelDescChannelId(desc, 32); }, bad, 0},
      {"channel id 255", [&] { return tvlvdecSetChannelDescChannelId(desc, 255); }, bad, 0},
      {"channel id 256", [&] { return tvlvdecSetChannelDescChannelId(desc, 256); }, bad, bad},
      {"format 1", [&] { return tvlvdecSetChannelDescOutPicFormat(desc, PIXEL_FORMAT_YUV_SEMIPLANAR_420); }, 0, 0},
      {"format 2", [&] { return tvlvdecSetChannelDescOutPicFormat(desc, PIXEL_FORMAT_YVU_SEMIPLANAR_420); }, 0, 0},
      {"format 12", [&] { return tvlvdecSetChannelDescOutPicFormat(desc, PIXEL_FORMAT_RGB_888); }, bad, 0},
      {"format 3", [&] { return tvlvdecSetChannelDescOutPicFormat(desc, PIXEL_FORMAT_YUV_SEMIPLANAR_422); }, bad, bad},
      {"out mode 1", [&] { return tvlvdecSetChannelDescOutMode(desc, 1); }, 0, 0},
      {"out mode 2", [&] { return tvlvdecSetChannelDescOutMode(desc, 2); }, bad, bad},
      {"type 2^31 - 1", [&] { return tvlvdecSetChannelDescEnType(desc, 0x7FFFFFFFu); }, 0, 0},
      {"type 2^31", [&] { return tvlvdecSetChannelDescEnType(desc, 0x80000000u); }, bad, bad},
      {"null callback", [&] { return tvlvdecSetChannelDescCallback(desc, nullptr); }, bad, bad},
      {"null thread desc", [&] { return tvlvdecSetChannelDescThreadId(nullptr, 1); }, bad, bad},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), V200() ? c.v200 : c.v100);
  }
  // The accepted values stayed; the refused ones changed nothing.
  EXPECT_EQ(tvlvdecGetChannelDescChannelId(desc), V200() ? 255u : 31u);
  EXPECT_EQ(tvlvdecGetChannelDescOutPicFormat(desc), V200() ? PIXEL_FORMAT_RGB_888 : PIXEL_FORMAT_YVU_SEMIPLANAR_420);
  EXPECT_EQ(tvlvdecGetChannelDescOutMode(desc), 1u);
  EXPECT_EQ(tvlvdecGetChannelDescEnType(desc), 0x7FFFFFFFu);
  EXPECT_EQ(tvlvdecGetChannelDescCallback(desc), &tvl_test::Recorder::Callback);
  EXPECT_EQ(tvlvdecGetChannelDescThreadId(desc), kReportThread);
  EXPECT_EQ(tvlvdecGetChannelDescOutPicWidth(desc), 64u);
  EXPECT_EQ(tvlvdecGetChannelDescOutPicHeight(desc), 32u);
  EXPECT_EQ(LinesOf("tvlvdecSetChannelDescEnType", "unsupported enType, enType = 2147483648"), 1u);
  const auto unsupported = taven_sim::FindReports("EH0006");
  ASSERT_FALSE(unsupported.empty());
  EXPECT_EQ(ovra_test::KeyValues(unsupported.back()),
            (std::vector<std::string>{"feature=enType", "reason=cannot less than 0"}));
  EXPECT_EQ(LinesOf("tvlvdecSetChannelDescOutMode", "unsupported outMode, outMode = 2"), 1u);
  // Null descriptors: getters answer 0.
  EXPECT_EQ(tvlvdecGetChannelDescChannelId(nullptr), 0u);
  EXPECT_EQ(tvlvdecGetChannelDescCallback(nullptr), nullptr);
  EXPECT_EQ(tvlvdecGetChannelDescOutMode(nullptr), 0u);
  EXPECT_EQ(InnerReports("[Check][Channeldesc]channelDesc is null."), 1u);
}

TEST_F(VdecTest, ParametersOfTheVersions) {
  DecodeChannel channel(kReportThread);
  tvlvdecChannelDesc* desc = channel.desc;
  uint32_t matrix = 9;
  if (!V200()) {
    EXPECT_EQ(tvlvdecSetChannelDescBitDepth(desc, 10), TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
    EXPECT_EQ(tvlvdecGetChannelDescBitDepth(desc), 0u);
    EXPECT_EQ(tvlvdecSetChannelDescRefFrameNum(desc, 4), TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
    EXPECT_EQ(tvlvdecGetChannelDescRefFrameNum(desc), 0u);
    EXPECT_EQ(Processor().tvlvdecSetChannelDescMatrix(desc, 1), TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
    EXPECT_EQ(Processor().tvlvdecGetChannelDescMatrix(desc, &matrix), TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
    EXPECT_EQ(InnerReports("[Unsupport][Feature]Setting bit depth for vedc channel desc is not supported in this "
                           "version. Please check."),
              1u);
    EXPECT_TRUE(desc->params.empty());
    EXPECT_EQ(desc->vdecDesc.refFrameNum, 0u);
    return;
  }
  EXPECT_EQ(Processor().tvlvdecGetChannelDescMatrix(desc, &matrix), 0);
  EXPECT_EQ(matrix, 0u);
  EXPECT_EQ(Processor().tvlvdecSetChannelDescMatrix(desc, 3), 0);
  EXPECT_EQ(Processor().tvlvdecSetChannelDescMatrix(desc, 5), 0);
  EXPECT_EQ(Processor().tvlvdecSetChannelDescMatrix(desc, 6), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(desc->params.size(), 1u);
  EXPECT_EQ(desc->params.count(2), 1u);
  EXPECT_EQ(Processor().tvlvdecGetChannelDescMatrix(desc, &matrix), 0);
  EXPECT_EQ(matrix, 5u);
  const auto invalid = taven_sim::FindReports("EH0001");
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(ovra_test::KeyValues(invalid[0]),
            (std::vector<std::string>{"param=matrixFormat", "value=6", "reason=not supported in this version"}));
  EXPECT_EQ(tvlvdecGetChannelDescBitDepth(desc), 0u);
  EXPECT_EQ(tvlvdecSetChannelDescBitDepth(desc, 10), 0);
  EXPECT_EQ(tvlvdecSetChannelDescBitDepth(desc, 12), 0);
  EXPECT_EQ(tvlvdecGetChannelDescBitDepth(desc), 12u);
  EXPECT_EQ(tvlvdecSetChannelDescRefFrameNum(desc, 4), 0);
  EXPECT_EQ(tvlvdecGetChannelDescRefFrameNum(desc), 4u);
  // A stored record that went missing.
  desc->params[1].value.reset();
  EXPECT_EQ(tvlvdecSetChannelDescBitDepth(desc, 8), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(LinesOf("tvlvdecSetChannelDescBitDepth", "[Check][ovraVdecBitDepthConfig]param must not be null."), 1u);
  EXPECT_EQ(tvlvdecGetChannelDescBitDepth(desc), 0u);
}

TEST_F(VdecTest, SerialisedParameters) {
  if (!V200()) GTEST_SKIP() << "parameters of versions 200 and 300";
  struct Case {
    const char* what;
    bool bitDepth;
    bool matrix;
    std::vector<uint32_t> words;  // the extension area's first words
    uint32_t length;
  };
  const Case cases[] = {
      {"nothing", false, false, {}, 0},
      {"a bit depth", true, false, {0x40001, 10}, 8},
      {"a matrix", false, true, {0x40001, 0, 0x40003, 4}, 16},
      {"both", true, true, {0x40001, 10, 0x40003, 4}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeChannel channel(kReportThread);
    if (c.bitDepth) ASSERT_EQ(tvlvdecSetChannelDescBitDepth(channel.desc, 10), 0);
    if (c.matrix) ASSERT_EQ(Processor().tvlvdecSetChannelDescMatrix(channel.desc, 4), 0);
    ASSERT_EQ(tvl::ovra::vdec::SetVdecParamToVdecChannel(channel.desc), 0);
    EXPECT_EQ(channel.desc->vdecDesc.extendInfoLen, c.length);
    std::vector<uint32_t> words(c.words.size());
    if (!words.empty()) std::memcpy(words.data(), channel.desc->vdecDesc.extendInfo, words.size() * sizeof(uint32_t));
    EXPECT_EQ(words, c.words);
  }
}

// --- creation and destruction ---------------------------------------------------

TEST_F(VdecTest, CreateAndDestroyAChannel) {
  DecodeChannel channel(kReportThread, 3);
  tvlvdecChannelDesc* desc = channel.desc;
  taven_sim::ClearCalls();
  ASSERT_EQ(tvlvdecCreateChannel(desc), 0);
  EXPECT_TRUE(desc->channelCreated);
  EXPECT_NE(desc->sendFrameStream, nullptr);
  EXPECT_NE(desc->getFrameStream, nullptr);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 1u);
  EXPECT_EQ(CallArgs("rtSubscribeReport"),
            (std::vector<std::vector<int64_t>>{{static_cast<int64_t>(kReportThread),
                                                static_cast<int64_t>(AsAddress(desc->getFrameStream))}}));
  EXPECT_EQ(LiveWaits(), waits_ + 2);
  EXPECT_EQ(desc->waitTaskType, V200() ? 1u : 0u);
  EXPECT_EQ(taven_sim::LiveEventCount() - (V200() ? 2 : 0) + taven_sim::LiveNotifyCount() - (V200() ? 0 : 2),
            waits_);
  if (V200()) EXPECT_EQ(CallArgs("rtEventCreateWithFlag"), (std::vector<std::vector<int64_t>>{{11}, {11}}));
  EXPECT_NE(desc->vdecDesc.sendFrameNotifyId, 0u);
  EXPECT_NE(desc->vdecDesc.getFrameNotifyId, 0u);
  const auto create = Blocks("OvraCreateVdecChannel");
  ASSERT_EQ(create.size(), 1u);
  ASSERT_EQ(create[0].size(), 36u);
  EXPECT_EQ((std::vector<uint32_t>{At<uint32_t>(create[0], 0), At<uint32_t>(create[0], 4), At<uint32_t>(create[0], 8)}),
            (std::vector<uint32_t>{36, 2, 0}));
  EXPECT_EQ(At<uint64_t>(create[0], 20), desc->dataBuffer.data);
  EXPECT_EQ(At<uint64_t>(create[0], 28), desc->shareBuffer.data);
  EXPECT_EQ(taven_sim::DecoderCount(), 1u);
  EXPECT_EQ(taven_sim::CountLogs("success to call tvlvdecCreateChannel, channelId=3, sendFrameNotifyId="), 1u);

  taven_sim::ClearLaunches();
  ASSERT_EQ(tvlvdecDestroyChannel(desc), 0);
  EXPECT_FALSE(desc->channelCreated);
  EXPECT_EQ(desc->sendFrameStream, nullptr);
  const auto destroy = Blocks("OvraDestroyVdecChannel");
  ASSERT_EQ(destroy.size(), 1u);
  EXPECT_EQ(destroy[0].size(), 28u);
  EXPECT_EQ(At<uint64_t>(destroy[0], 20), desc->dataBuffer.data);
  // The end of stream went first and was never handed to the user.
  EXPECT_EQ(Blocks("OvraSendVdecFrame").size(), 1u);
  EXPECT_EQ(channel.recorder.Count(), 0u);
  EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), 0u);
}

// A creation while the channel exists is refused and changes nothing: the
// streams, waits, subscription and device decoder stay the first creation's.
TEST_F(VdecTest, ASecondCreationIsRefused) {
  DecodeChannel channel(kReportThread);
  tvlvdecChannelDesc* desc = channel.desc;
  ASSERT_EQ(tvlvdecCreateChannel(desc), 0);
  void* const sendStream = desc->sendFrameStream;
  void* const getWait = desc->getFrameNotify;
  const uint32_t getId = desc->vdecDesc.getFrameNotifyId;
  taven_sim::ResetCaptures();
  taven_sim::ClearLaunches();
  EXPECT_EQ(tvlvdecCreateChannel(desc), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(taven_sim::CountLogs(
                "[Check][Channel]the channel of this descriptor already exists, destroy it before creating it again."),
            1u);
  EXPECT_TRUE(desc->channelCreated);
  EXPECT_EQ(desc->sendFrameStream, sendStream);
  EXPECT_EQ(desc->getFrameNotify, getWait);
  EXPECT_EQ(desc->vdecDesc.getFrameNotifyId, getId);
  EXPECT_EQ(taven_sim::Streams().size(), streams_ + 2);
  EXPECT_EQ(LiveWaits(), waits_ + 2);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 1u);
  EXPECT_TRUE(taven_sim::Launches().empty());
  // The channel works on and one destruction ends it.
  ASSERT_EQ(channel.SendData(), 0);
  ASSERT_TRUE(channel.recorder.WaitFor(1));
  ASSERT_EQ(tvlvdecDestroyChannel(desc), 0);
}

TEST_F(VdecTest, SuperTaskChannelsRunWithoutWaits) {
  if (V200()) GTEST_SKIP() << "super-tasks of version 100";
  taven_sim::SetDeviceCapability(0, 1, 0, 1);
  DecodeChannel channel(kReportThread, 2);
  tvlvdecChannelDesc* desc = channel.desc;
  ASSERT_EQ(tvlvdecCreateChannel(desc), 0);
  EXPECT_FALSE(desc->needNotify);
  EXPECT_EQ(LiveWaits(), waits_);
  EXPECT_EQ(desc->vdecDesc.sendFrameNotifyId, 0u);
  EXPECT_EQ(desc->vdecDesc.getFrameNotifyId, 0u);
  EXPECT_EQ(Blocks("OvraCreateVdecChannelV2").size(), 1u);
  EXPECT_EQ(taven_sim::CountLogs("success to call tvlvdecCreateChannel, channelId=2, sendStreamId="), 1u);
  ASSERT_EQ(channel.SendData(), 0);
  ASSERT_TRUE(channel.recorder.WaitFor(1));
  ASSERT_EQ(tvlvdecDestroyChannel(desc), 0);
  EXPECT_EQ(Blocks("OvraSendVdecFrameV2").size(), 2u);
  EXPECT_EQ(Blocks("OvraGetVdecFrameV2").size(), 2u);
  EXPECT_EQ(Blocks("OvraDestroyVdecChannelV2").size(), 1u);
  EXPECT_EQ(channel.recorder.Count(), 1u);
}

TEST_F(VdecTest, CreationRefusalsAndFailures) {
  {
    DecodeChannel channel(kReportThread);
    channel.desc->callback = nullptr;
    EXPECT_EQ(tvlvdecCreateChannel(channel.desc), TVL_OVRA_ERROR_INVALID_PARAM);
    EXPECT_EQ(LinesOf("tvlvdecCreateChannel", Header("CREATE") + "[Check][channelDesc->callback]param must not be null."),
              1u);
    EXPECT_EQ(taven_sim::Streams().size(), streams_);
    EXPECT_EQ(taven_sim::CallCount("rtStreamCreate"), 0u);
  }
  struct Case {
    const char* function;
    int skip;
    const char* text;
    bool cleans;  // the waits and streams made before are destroyed
  };
  const Case cases[] = {
      {V200() ? "rtEventCreateWithFlag" : "rtNotifyCreate", 0,
       V200() ? "[Create][Event]fail to create sendFrameEvent, runtime errorCode = 107000"
              : "[Create][Notify]fail to create sendFrameNotify, runtime errorCode = 107000",
       false},
      {"rtStreamCreate", 1, "[Create][Stream]fail to create getFrameStream, runtime errorCode = 107000", true},
      {"rtGetStreamId", 0, "[Get][StreamId]fail to get sendStreamId, runtime errorCode = 107000", true},
      {"rtSubscribeReport", 0, "[Subscribe][Report]subscribe report failed, errorCode = 107000", true},
      {"rtCpuKernelLaunch", 0, "[Launch][Kernel]create vdec channel call rtCpuKernelLaunch failed, runtime errorCode = "
                               "107000",
       true},
      {"rtStreamSynchronize", 0, "[Sync][Stream]fail to synchronize sendFrameStream, runtime errorCode = 107000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    taven_sim::ResetCaptures();
    DecodeChannel channel(kReportThread);
    taven_sim::FailCalls(c.function, 1, kFault, c.skip);
    EXPECT_EQ(tvlvdecCreateChannel(channel.desc), RuntimeStatus(kFault));
    EXPECT_EQ(taven_sim::CountLogs(c.text), 1u);
    EXPECT_EQ(CallReports(c.text), 1u);
    EXPECT_FALSE(channel.desc->channelCreated);
    EXPECT_EQ(channel.desc->sendFrameStream, nullptr);
    EXPECT_EQ(channel.desc->getFrameStream, nullptr);
    EXPECT_EQ(taven_sim::Streams().size(), streams_);
    EXPECT_EQ(LiveWaits(), waits_);
    EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
    const uint64_t destroyed = taven_sim::CallCount("rtEventDestroy") + taven_sim::CallCount("rtNotifyDestroy") +
                               taven_sim::CallCount("rtStreamDestroy");
    EXPECT_EQ(destroyed > 0, c.cleans);
    const bool subscribed = std::string(c.function) == "rtCpuKernelLaunch" ||
                            std::string(c.function) == "rtStreamSynchronize";
    EXPECT_EQ(taven_sim::CallCount("rtUnSubscribeReport"), subscribed ? 1u : 0u);
    // The create kernel ran before the failed synchronisation.
    if (std::string(c.function) == "rtStreamSynchronize") EndDecoder(channel.desc);
  }
}

TEST_F(VdecTest, DestructionOfChannelsThatWentWrong) {
  // Never created: the end-of-stream send refuses, nothing was subscribed
  // and nothing is launched.
  {
    DecodeChannel channel(kReportThread);
    taven_sim::ClearLaunches();
    EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), TVL_OVRA_ERROR_INVALID_PARAM);
    EXPECT_EQ(taven_sim::CountLogs("please execute tvlvdecCreateChannel before tvlvdecSendFrame"), 1u);
    EXPECT_EQ(taven_sim::CallCount("rtUnSubscribeReport"), 0u);
    EXPECT_TRUE(taven_sim::Launches().empty());
  }
  // A failing unsubscription does not fail the destruction.
  {
    DecodeChannel channel(kReportThread);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    void* getStream = channel.desc->getFrameStream;
    taven_sim::FailCalls("rtUnSubscribeReport", 1, kFault);
    EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
    EXPECT_EQ(taven_sim::CountLogs("[Unsubscribe][Report]fail to UnSubscribeReport thread, runtime errorCode = 107000"),
              1u);
    EXPECT_FALSE(channel.desc->channelCreated);
    // The machine kept that subscription: end it for the leak check.
    EXPECT_EQ(rtUnSubscribeReport(kReportThread, getStream), RT_ERROR_NONE);
  }
  // A destruction failing after the end of stream destroys the device
  // channel, releases the subscription before the streams and lets the
  // descriptor go.
  {
    DecodeChannel channel(kReportThread);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    const int64_t getStream = static_cast<int64_t>(AsAddress(channel.desc->getFrameStream));
    taven_sim::ClearCalls();
    // The end of stream synchronises the send-frame stream; the next one is
    // the get-frame stream's.
    taven_sim::FailCalls("rtStreamSynchronize", 1, kFault, 1);
    taven_sim::ClearLaunches();
    EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), RuntimeStatus(kFault));
    EXPECT_EQ(taven_sim::CountLogs("[Sync][Stream]fail to synchronize getFrameStream, runtime errorCode = 107000."), 1u);
    EXPECT_FALSE(channel.desc->channelCreated);
    const auto calls = taven_sim::CallsOf({"rtUnSubscribeReport", "rtStreamDestroy"});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].function, "rtUnSubscribeReport");
    EXPECT_EQ(calls[0].args[1], getStream);
    EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
    EXPECT_EQ(Blocks("OvraDestroyVdecChannel").size(), 1u);
    EXPECT_EQ(taven_sim::DecoderCount(), 0u);
  }
  // An abnormal channel that cannot be reset fails the destruction. So does
  // an end of stream that cannot be sent (its send kernel is refused), the
  // channel in line, failing the destruction there. Both destroy the device
  // channel all the same, so that its id is given back, and let the
  // descriptor go. A second destruction then meets a channel that does not
  // exist: refused, with nothing launched.
  const struct {
    const char* name;
    bool abnormal;
    std::vector<std::string> texts;
  } failures[] = {
      {"reset",
       true,
       {"[Launch][Task]vdec reset channel task call rtCpuKernelLaunch failed, runtime errorCode = 107000, channelId = "
        "9.",
        "[Reset][Channel]reset channel failed, errorCode = " + std::to_string(RuntimeStatus(kFault)) +
            ", channelId = 9",
        "[Check][Timeout]execute WaitEosIsTimeout failed, errorCode = " + std::to_string(RuntimeStatus(kFault)) +
            ", channelId = 9"}},
      {"end of stream",
       false,
       {"[Launch][Task]vdec send frame task call rtCpuKernelLaunch failed, runtime errorCode = 107000.",
        "[Send][Eos]send eos to sendFrameStream failed, errorCode = " + std::to_string(RuntimeStatus(kFault)),
        "[Check][Timeout]execute WaitEosIsTimeout failed, errorCode = " + std::to_string(RuntimeStatus(kFault)) +
            ", channelId = 9"}},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    DecodeChannel channel(kReportThread, 9);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    channel.desc->isAbnormal = f.abnormal;
    taven_sim::ResetCaptures();
    taven_sim::ClearLaunches();
    taven_sim::FailCalls("rtCpuKernelLaunch", 1, kFault);
    EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), RuntimeStatus(kFault));
    for (const std::string& text : f.texts) EXPECT_EQ(taven_sim::CountLogs(text), 1u) << text;
    EXPECT_FALSE(channel.desc->channelCreated);
    EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
    EXPECT_EQ(Blocks("OvraDestroyVdecChannel").size(), 1u);
    EXPECT_EQ(taven_sim::DecoderCount(), 0u);
    taven_sim::ClearLaunches();
    EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), TVL_OVRA_ERROR_INVALID_PARAM);
    EXPECT_TRUE(taven_sim::Launches().empty());
    ExpectTheIdCreatedAgain(channel, 9);
  }
}

// Get-frame work queued without its callback (the first send's callback
// launch fails, the channel stays in line), then a second send that fails
// the channel: on version 100 its get-frame wait (the notify out of line) or
// its send-frame wait (the notify in line), on versions 200 and 300 its
// get-frame or send-frame event wait. The decoder holds the frames, so that
// the reset drops both, or has returned what it could before the
// destruction. The destruction ends within its bound, waits behind
// no wait whose frame the reset dropped, lets no stale work take its end of
// stream, and destroys the device channel: the descriptor then goes, and a
// channel with the same id is created again. The runtime's wait limit is
// raised above the destruction's bound: a stale wait must not be ended by the
// runtime first.
TEST_F(VdecTest, WorkLeftWithoutItsCallbackThenAFailedSendThenTheDestruction) {
  struct Case {
    const char* function;
    int skip;
    bool v200;
    bool outOfLine;  // the get-frame signal: no end of stream after the reset
  };
  const Case cases[] = {
      {"rtNotifyWait", 1, false, true},
      {"rtNotifyWait", 0, false, false},
      {"rtStreamWaitEvent", 1, true, false},
      {"rtStreamWaitEvent", 0, true, false},
  };
  taven_sim::SetStreamWaitLimit(10000);
  for (const bool held : {true, false}) {
    for (const Case& c : cases) {
      if (c.v200 != V200()) continue;
      SCOPED_TRACE(std::string(c.function) + " after " + std::to_string(c.skip));
      SCOPED_TRACE(held);
      taven_sim::ResetCaptures();
      DecodeChannel channel(kReportThread, 10);
      ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
      taven_sim::HoldDecodedFrames(held);
      taven_sim::FailCalls("rtCallbackLaunch", 1, kFault);
      EXPECT_EQ(channel.SendData(), RuntimeStatus(kFault));
      EXPECT_FALSE(channel.desc->isAbnormal);
      taven_sim::FailCalls(c.function, 1, kFault, c.skip);
      EXPECT_EQ(channel.SendData(), RuntimeStatus(kFault));
      EXPECT_TRUE(channel.desc->isAbnormal);
      taven_sim::ClearLaunches();
      EXPECT_EQ(DestroyInItsBound(channel.desc), 0);
      EXPECT_FALSE(channel.desc->channelCreated);
      EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), 1u);
      // Otherwise the end of stream came back, met by the work left behind.
      EXPECT_EQ(taven_sim::CountLogs("no end of stream after the reset: get frame work no callback meets would take it, "
                                     "channelId = 10"),
                c.outOfLine ? 1u : 0u);
      EXPECT_EQ(taven_sim::CountLogs("Execute WaitEosIsTimeout success, channelId = 10"), c.outOfLine ? 0u : 1u);
      EXPECT_EQ(Blocks("OvraDestroyVdecChannel").size(), 1u);
      EXPECT_EQ(taven_sim::DecoderCount(), 0u);
      EXPECT_EQ(channel.recorder.Count(), 0u);
      taven_sim::HoldDecodedFrames(false);
      ExpectTheIdCreatedAgain(channel, 10);
    }
  }
}

// A frame callback that still hands on when an abnormal channel is reset: it
// took the next frame out of the queue before the reset, and launches that
// frame's get-frame work after it, once the destruction has decided to send
// its end of stream; then that launch fails. Complete work without its
// callback takes the end of stream, which queues only its callback behind
// it: the end of stream comes back. Part of the work (version 100: the
// get-frame kernel without its wait; versions 200 and 300: the wait without
// the callback and the release) leaves the signal out of line: the end of
// stream gets no get-frame work and counts as not come back. Either way the
// destruction answers 0 within its bound and runs the destroy kernel, the
// descriptor goes, and the id is created again. The report thread is held
// before its launch, and the destroying thread where it sends its end of
// stream; the runtime's wait limit is raised above the destruction's bound,
// so that no stale wait is ended by the runtime first.
TEST_F(VdecTest, AHandingOnCallbackWhoseLaunchFailsAfterTheReset) {
  struct Case {
    const char* name;
    bool v200;
    std::vector<const char*> failing;  // the next call of each fails
    bool back;
  };
  const Case cases[] = {
      {"callback", false, {"rtCallbackLaunch"}, true},
      {"notify wait", false, {"rtNotifyWait"}, false},
      {"callback", true, {"rtCallbackLaunch"}, true},
      {"callback and release", true, {"rtCallbackLaunch", "rtCpuKernelLaunch"}, false},
  };
  constexpr const char* kSend = "start to execute tvlvdecSendFrame";
  taven_sim::SetStreamWaitLimit(10000);
  for (const Case& c : cases) {
    if (c.v200 != V200()) continue;
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    DecodeChannel channel(kReportThread, 13);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    taven_sim::HoldDecodedFrames(true);
    ASSERT_EQ(channel.SendData(), 0);
    // The second frame is queued, and its failed synchronisation fails the
    // channel.
    taven_sim::FailCalls("rtStreamSynchronize", 1, kFault);
    ASSERT_EQ(channel.SendData(), RuntimeStatus(kFault));
    ASSERT_TRUE(channel.desc->isAbnormal);
    const uint64_t queries = taven_sim::CallCount("rtCtxGetCurrent");
    taven_sim::BlockCalls("rtCtxGetCurrent");
    taven_sim::HoldDecodedFrames(false);
    std::future<tvlovraError> destroyed;
    // Lets every held thread go, also when an assertion leaves early.
    struct Unhold {
      ~Unhold() { taven_sim::ClearFaults(); }
    } unhold;
    ovra_test::WaitForCallAfter("rtCtxGetCurrent", queries);
    ASSERT_GT(taven_sim::CallCount("rtCtxGetCurrent"), queries);
    taven_sim::ClearLogs();
    taven_sim::ClearLaunches();
    taven_sim::HoldAtLog(kSend);
    destroyed = std::async(std::launch::async, [&] { return DestroyInItsBound(channel.desc); });
    ASSERT_TRUE(taven_sim::WaitForLog(kSend, 5000));
    for (const char* function : c.failing) taven_sim::FailCalls(function, 1, kFault);
    taven_sim::Release("rtCtxGetCurrent");
    ASSERT_TRUE(channel.desc->callbacksInFlight.WaitNone(std::chrono::seconds(5)));
    taven_sim::ReleaseLogHold();
    EXPECT_EQ(destroyed.get(), 0);
    EXPECT_FALSE(channel.desc->channelCreated);
    EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), 1u);
    EXPECT_EQ(taven_sim::CountLogs("Execute WaitEosIsTimeout success, channelId = 13"), c.back ? 1u : 0u);
    EXPECT_EQ(taven_sim::CountLogs("the end of stream after the reset has no get frame work: get frame work no "
                                   "callback meets would take it, channelId = 13"),
              c.back ? 0u : 1u);
    EXPECT_EQ(Blocks("OvraDestroyVdecChannel").size(), 1u);
    EXPECT_EQ(taven_sim::DecoderCount(), 0u);
    EXPECT_EQ(channel.recorder.Count(), 0u);
    ExpectTheIdCreatedAgain(channel, 13);
  }
}

// --- host memory running out in the frame pipeline ---------------------------

// Frames sent behind the first one while the decoder holds them all: the
// first launches its own get-frame work, the others are queued, and the
// queue's next entry is the 32nd, where a queue kept in blocks of 32 entries
// takes a new block.
constexpr int kQueuedBehindTheFirst = 31;

// The end of stream of a channel whose frames were let go, within the guard;
// it must come back (0).
void ExpectTheEndOfStreamBack(DecodeChannel& channel) {
  ovra_test::HangGuard hang(std::chrono::seconds(10), "the end of stream");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel.SendEos(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kEosWaitLimitMs));
}

// Each host allocation of a send in turn fails, with 31 frames queued: the
// send is refused before its kernel, with nothing queued, and the channel
// stays in line; every frame sent before comes back, and so does the end of
// stream; the destruction ends within its bound, and the id is created
// again.
TEST_F(VdecTest, HostMemoryRunningOutInASendBehindQueuedFrames) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  bool fired = true;
  for (int n = 0; fired; ++n) {
    SCOPED_TRACE(n);
    DecodeChannel channel(kReportThread, 11);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    taven_sim::HoldDecodedFrames(true);
    for (int i = 0; i <= kQueuedBehindTheFirst; ++i) ASSERT_EQ(channel.SendData(), 0);
    // The frame's own descriptors are made before the fault is armed.
    tvlovraStreamDesc* input = channel.Input();
    tvlovraPicDesc* output = channel.Output();
    tvl_test::FrameTag* tag = channel.Tag();
    ovra_test::FailNthAllocation(n);
    const tvlovraError sent = tvlvdecSendFrame(channel.desc, input, output, nullptr, tag);
    fired = ovra_test::DisarmAllocationFault();
    if (fired) {
      EXPECT_TRUE(sent == TVL_OVRA_ERROR_BAD_ALLOC || sent == TVL_OVRA_ERROR_INVALID_PARAM) << sent;
    } else {
      EXPECT_EQ(sent, 0);
    }
    EXPECT_FALSE(channel.desc->isAbnormal);
    EXPECT_EQ(channel.desc->taskQueue.size(), static_cast<size_t>(kQueuedBehindTheFirst) + (sent == 0 ? 1u : 0u));
    taven_sim::HoldDecodedFrames(false);
    ExpectTheEndOfStreamBack(channel);
    EXPECT_EQ(channel.recorder.Count(), static_cast<size_t>(kQueuedBehindTheFirst) + (sent == 0 ? 2u : 1u));
    EXPECT_EQ(DestroyInItsBound(channel.desc), 0);
    EXPECT_EQ(taven_sim::DecoderCount(), 0u);
    ExpectTheIdCreatedAgain(channel, 11);
  }
}

// Runs `fn` on the report thread `thread`, as a host callback of a stream of
// the test's own subscribed to it, and waits for it.
void RunOnTheReportThread(uint64_t thread, rtCallback_t fn, void* data) {
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  EXPECT_EQ(rtSubscribeReport(thread, stream), RT_ERROR_NONE);
  EXPECT_EQ(rtCallbackLaunch(fn, data, stream, true), RT_ERROR_NONE);
  EXPECT_EQ(rtStreamSynchronize(stream), RT_ERROR_NONE);
  EXPECT_EQ(rtUnSubscribeReport(thread, stream), RT_ERROR_NONE);
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

// The report thread's allocation fault of the test below: armed by the user
// callback of `armingFrame`, disarmed by RunOnTheReportThread.
struct RequeueFault {
  int armingFrame = 0;
  int n = 0;  // FailNthAllocation's count
  bool fired = false;
};
RequeueFault g_requeueFault;

// Records the frame; the arming frame's callback then makes the next
// callback's launch of the next queued frame fail (its context query), so
// that the frame goes back into the queue, and arms the n-th host allocation
// of the report thread from then on to fail.
void RequeueFaultCallback(tvlovraStreamDesc* input, tvlovraPicDesc* output, void* userData) {
  tvl_test::Recorder::Callback(input, output, userData);
  if (static_cast<tvl_test::FrameTag*>(userData)->index != g_requeueFault.armingFrame) return;
  taven_sim::FailCalls("rtCtxGetCurrent", 1, kFault);
  ovra_test::FailNthAllocation(g_requeueFault.n);
}

void DisarmRequeueFault(void*) { g_requeueFault.fired = ovra_test::DisarmAllocationFault(); }

// The same on the report thread, where a frame's callback fails to launch
// the next queued frame's get-frame work and puts that frame back at the
// front of the queue: the frame taken is the last of the queue's first block
// of 32 entries, so that a queue kept in blocks needs a new one for the
// front. Each host allocation of the report thread while it puts the frame
// back fails in turn: the frame is not lost (the next send's work brings it
// back, and then that send's frame), the end of stream comes back, the
// destruction ends within its bound, and the id is created again.
TEST_F(VdecTest, HostMemoryRunningOutWhereTheReportThreadPutsAFrameBack) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  bool fired = true;
  for (int n = 0; fired; ++n) {
    SCOPED_TRACE(n);
    DecodeChannel channel(kReportThread, 12);
    ASSERT_EQ(tvlvdecSetChannelDescCallback(channel.desc, RequeueFaultCallback), 0);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    // The callback of frame 31 launches frame 32's work; frame 32's takes
    // frame 33, the last entry of the first block, and fails to launch it.
    g_requeueFault = RequeueFault{kQueuedBehindTheFirst, n, false};
    taven_sim::HoldDecodedFrames(true);
    for (int i = 0; i <= kQueuedBehindTheFirst + 1; ++i) ASSERT_EQ(channel.SendData(), 0);
    taven_sim::HoldDecodedFrames(false);
    ASSERT_TRUE(channel.recorder.WaitFor(kQueuedBehindTheFirst));
    ASSERT_TRUE(taven_sim::WaitForLog(
        (V200() ? "[Get][curContext]" : "[Get][Context]") + std::string("get ctx failed, runtime errorCode = 107000, "
                                                                        "channelId = 12."),
        5000));
    ASSERT_EQ(rtStreamSynchronize(channel.desc->getFrameStream), RT_ERROR_NONE);
    RunOnTheReportThread(kReportThread, DisarmRequeueFault, nullptr);
    fired = g_requeueFault.fired;
    EXPECT_FALSE(channel.desc->isAbnormal);
    EXPECT_EQ(channel.desc->taskQueue.size(), 1u);
    ASSERT_EQ(channel.SendData(), 0);
    ExpectTheEndOfStreamBack(channel);
    // Frame 32's callback failed its launch and called nobody.
    EXPECT_EQ(channel.recorder.Count(), static_cast<size_t>(kQueuedBehindTheFirst) + 2);
    EXPECT_EQ(DestroyInItsBound(channel.desc), 0);
    EXPECT_EQ(taven_sim::DecoderCount(), 0u);
    ExpectTheIdCreatedAgain(channel, 12);
  }
}

// --- frames -----------------------------------------------------------------------

TEST_F(VdecTest, FramesComeBackInOrderOnTheReportThread) {
  DecodeChannel channel(kReportThread, 1);
  tvlvdecChannelDesc* desc = channel.desc;
  ASSERT_EQ(tvlvdecCreateChannel(desc), 0);
  taven_sim::ClearCalls();
  taven_sim::ClearLaunches();
  taven_sim::HoldDecodedFrames(true);
  tvlovraStreamDesc* inputs[3];
  tvlovraPicDesc* outputs[3];
  tvl_test::FrameTag* tags[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(channel.SendData(&inputs[i], &outputs[i], &tags[i]), 0);
  // The first frame launched its own get-frame work; the others wait.
  EXPECT_EQ(taven_sim::CountLogs("launch tasks in get stream only for first frame, channelId=1."), 1u);
  EXPECT_EQ(taven_sim::CountLogs("channelId=1, task queue size is 1."), 1u);
  EXPECT_EQ(taven_sim::CountLogs("channelId=1, task queue size is 2."), 1u);
  EXPECT_EQ(taven_sim::CallCount("rtCallbackLaunch"), 1u);
  const auto sends = Blocks("OvraSendVdecFrame");
  ASSERT_EQ(sends.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(sends[i].size(), 52u);
    EXPECT_EQ(At<uint32_t>(sends[i], 0), 52u);
    EXPECT_EQ(At<uint32_t>(sends[i], 4), 3u);
    EXPECT_EQ(At<uint64_t>(sends[i], 20), desc->dataBuffer.data);
    EXPECT_EQ(At<uint64_t>(sends[i], 28), inputs[i]->dataBuffer.data);
    EXPECT_EQ(At<uint64_t>(sends[i], 36), outputs[i]->dataBuffer.data);
    EXPECT_EQ(At<uint64_t>(sends[i], 44), static_cast<uint64_t>(i + 1));
  }
  taven_sim::HoldDecodedFrames(false);
  ASSERT_TRUE(channel.recorder.WaitFor(3));
  const auto frames = channel.recorder.Frames();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].input, inputs[i]);
    EXPECT_EQ(frames[i].output, outputs[i]);
    EXPECT_EQ(frames[i].userData, tags[i]);
    EXPECT_EQ(frames[i].thread, reports_.thread());
    // The decoder's picture reached the host copy.
    EXPECT_EQ(outputs[i]->ovraPicDesc.width, 64u);
    EXPECT_EQ(outputs[i]->ovraPicDesc.height, 32u);
  }
  // Frame 1's callback launched frame 2's work before the user saw frame 1.
  EXPECT_EQ(frames[0].callbackLaunches, 2u);
  EXPECT_EQ(frames[1].callbackLaunches, 3u);

  ASSERT_EQ(channel.SendEos(), 0);
  EXPECT_EQ(channel.recorder.Count(), 3u);
  EXPECT_EQ(At<uint64_t>(Blocks("OvraSendVdecFrame").back(), 44), 0u);
  EXPECT_EQ(At<uint64_t>(Blocks("OvraSendVdecFrame").back(), 36), 0u);
  EXPECT_TRUE(desc->frameInfoMap.empty());
  // Ids start at 1 again after an end of stream.
  ASSERT_EQ(channel.SendData(), 0);
  EXPECT_EQ(At<uint64_t>(Blocks("OvraSendVdecFrame").back(), 44), 1u);
  ASSERT_TRUE(channel.recorder.WaitFor(4));

  // The get-frame stream's work per frame.
  const std::vector<std::string> perFrame =
      V200() ? std::vector<std::string>{"rtStreamWaitEvent", "rtEventReset", "rtCallbackLaunch", "rtCpuKernelLaunch"}
             : std::vector<std::string>{"rtCpuKernelLaunch", "rtNotifyWait", "rtCallbackLaunch"};
  std::vector<std::string> expected;
  for (int frame = 0; frame < 5; ++frame) expected.insert(expected.end(), perFrame.begin(), perFrame.end());
  if (V200()) expected.erase(expected.begin() + 15);  // no release for the end of stream
  EXPECT_EQ(GetStreamWork(desc), expected);
  ASSERT_EQ(tvlvdecDestroyChannel(desc), 0);
  EXPECT_EQ(channel.recorder.Count(), 4u);
}

TEST_F(VdecTest, SkippedFramesAndEndOfStreamRefusals) {
  DecodeChannel channel(kReportThread);
  tvlvdecChannelDesc* desc = channel.desc;
  ASSERT_EQ(tvlvdecCreateChannel(desc), 0);
  tvl_test::FrameTag* tag = channel.Tag();
  ASSERT_EQ(tvlvdecSendSkippedFrame(desc, channel.Input(), nullptr, tag), 0);
  ASSERT_TRUE(channel.recorder.WaitFor(1));
  EXPECT_EQ(channel.recorder.Frames()[0].output, nullptr);
  EXPECT_EQ(channel.recorder.Frames()[0].userData, tag);
  EXPECT_EQ(At<uint64_t>(Blocks("OvraSendVdecFrame").back(), 36), 0u);
  EXPECT_EQ(At<uint64_t>(Blocks("OvraSendVdecFrame").back(), 44), 1u);
  // An end of stream cannot be skipped; nothing is sent.
  const size_t sent = Blocks("OvraSendVdecFrame").size();
  EXPECT_EQ(tvlvdecSendSkippedFrame(desc, channel.Input(true), nullptr, nullptr), TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
  EXPECT_EQ(InnerReports("[Check][Params]eos frame does not support skipping"), 1u);
  EXPECT_EQ(Blocks("OvraSendVdecFrame").size(), sent);
  // A data frame needs an output picture.
  EXPECT_EQ(tvlvdecSendFrame(desc, channel.Input(), nullptr, nullptr, nullptr), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(LinesOf("CheckAndCopyVdecInfoData", Header("OVRA") + "[Check][output]param must not be null."), 1u);
  EXPECT_EQ(tvlvdecSendFrame(desc, nullptr, nullptr, nullptr, nullptr), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(Blocks("OvraSendVdecFrame").size(), sent);
  ASSERT_EQ(tvlvdecDestroyChannel(desc), 0);
  EXPECT_EQ(channel.recorder.Count(), 1u);
}

TEST_F(VdecTest, AnUnknownFrameIdCallsNobodyAndTheFramesBehindItStillCome) {
  DecodeChannel channel(kReportThread, 4);
  tvlvdecChannelDesc* desc = channel.desc;
  ASSERT_EQ(tvlvdecCreateChannel(desc), 0);
  taven_sim::HoldDecodedFrames(true);
  tvl_test::FrameTag* second = nullptr;
  ASSERT_EQ(channel.SendData(), 0);
  ASSERT_EQ(channel.SendData(nullptr, nullptr, &second), 0);
  {
    std::lock_guard<std::mutex> lock(desc->frameInfoMutex);
    desc->frameInfoMap.erase(1);
  }
  taven_sim::HoldDecodedFrames(false);
  ASSERT_TRUE(channel.recorder.WaitFor(1));
  EXPECT_EQ(taven_sim::CountLogs("[Find][FrameId]the value of frameId[1] is invalid, channelId = 4"), 1u);
  EXPECT_EQ(taven_sim::CountLogs("[Get][VdecCallInfo]get vdec callback info failed, channelId = 4."), 1u);
  EXPECT_EQ(channel.recorder.Frames()[0].userData, second) << "the second frame's, not the unknown first's";
  ASSERT_EQ(tvlvdecDestroyChannel(desc), 0);
  EXPECT_EQ(channel.recorder.Count(), 1u);
}

TEST_F(VdecTest, TheNextTaskIsLaunchedUnderTheChannelsContext) {
  rtContext_t channelContext = nullptr;
  rtContext_t reportContext = nullptr;
  ASSERT_EQ(rtCtxCreate(&reportContext, 0, 0), RT_ERROR_NONE);
  ASSERT_EQ(rtCtxCreate(&channelContext, 0, 0), RT_ERROR_NONE);
  {
    reports_.Stop();
    ReportThread reports(kReportThread, reportContext);
    DecodeChannel channel(kReportThread);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    EXPECT_EQ(channel.desc->savedContext, channelContext);
    taven_sim::HoldDecodedFrames(true);
    taven_sim::ClearLaunches();
    ASSERT_EQ(channel.SendData(), 0);
    ASSERT_EQ(channel.SendData(), 0);
    taven_sim::HoldDecodedFrames(false);
    ASSERT_TRUE(channel.recorder.WaitFor(2));
    // The second frame's task (its get-frame kernel; on version 200 its
    // release kernel) is launched by the first frame's callback, on the
    // report thread, under the channel's context; the user's callback then
    // runs under the thread's own again.
    const std::string perFrame = V200() ? "OvraReleaseVdecFrame" : "OvraGetVdecFrame";
    size_t perFrameLaunches = 0;
    for (const taven_sim::Launch& launch : taven_sim::Launches()) {
      EXPECT_EQ(launch.context, channelContext) << launch.tasks.front().kernel_name;
      for (const taven_sim::LaunchedTask& task : launch.tasks) {
        perFrameLaunches += task.kernel_name.rfind(perFrame, 0) == 0 ? 1 : 0;
      }
    }
    EXPECT_EQ(perFrameLaunches, 2u);
    for (const auto& frame : channel.recorder.Frames()) EXPECT_EQ(frame.context, reportContext);
    ASSERT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
  }
  EXPECT_EQ(rtCtxSetCurrent(nullptr), RT_ERROR_NONE);
  EXPECT_EQ(rtCtxDestroy(channelContext), RT_ERROR_NONE);
  EXPECT_EQ(rtCtxDestroy(reportContext), RT_ERROR_NONE);
}

// Failures on the callback's side, in the callback of the first of two
// frames the decoder held back: it cannot read its result, cannot get or set
// the channel's context, cannot launch the second frame's task, or the
// user's callback is gone. Where the second frame's task could not be
// launched it goes back to the front of the queue, and the next frame sent
// brings both back in order.
TEST_F(VdecTest, FailuresInTheFrameCallback) {
  struct Case {
    const char* name;
    const char* function;  // the failing call, or null for a missing user callback
    std::vector<std::string> texts;
    std::vector<int> delivered;  // tags reaching the user, the third frame's included
  };
  const std::string ctx = V200() ? "curContext" : "Context";
  const std::vector<Case> cases = {
      {"read-back", "rtMemcpy",
       {"[Copy][Mem]memcpy frameId to host memory failed, dstSize = 64, srcSize = 64, runtime errorCode = 107000",
        "[Get][VdecCallInfo]get vdec callback info failed, channelId = 8."},
       {2, 3}},
      {"context get", "rtCtxGetCurrent", {"[Get][" + ctx + "]get ctx failed, runtime errorCode = 107000, channelId = 8."},
       {2, 3}},
      {"context set", "rtCtxSetCurrent", {"[Set][" + ctx + "]set ctx failed, runtime errorCode = 107000, channelId = 8."},
       {2, 3}},
      {"next launch", V200() ? "rtStreamWaitEvent" : "rtCpuKernelLaunch",
       {V200() ? "[Wait][Event]wait for a event to release frame stream failed, runtime errorCode = 107000"
               : "[Launch][Task]vdec get frame task call rtCpuKernelLaunch failed, runtime errorCode = 107000.",
        V200() ? "[Launch][Task]launch task for get stream failed." : "[Get][Context]launch task for get stream failed."},
       {2, 3}},
      {"no user callback", nullptr, {"[Check][Callback]call back func is null!"}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    DecodeChannel channel(kReportThread, 8);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    taven_sim::HoldDecodedFrames(true);
    ASSERT_EQ(channel.SendData(), 0);
    ASSERT_EQ(channel.SendData(), 0);
    if (c.function != nullptr) {
      taven_sim::FailCalls(c.function, 1, kFault);
    } else {
      channel.desc->callback = nullptr;
    }
    taven_sim::HoldDecodedFrames(false);
    for (const std::string& text : c.texts) EXPECT_TRUE(taven_sim::WaitForLog(text, 5000)) << text;
    // The callback writes its line before it puts the next frame's task back:
    // the third frame is sent once the callback has returned.
    ASSERT_EQ(rtStreamSynchronize(channel.desc->getFrameStream), RT_ERROR_NONE);
    if (c.function == nullptr) channel.desc->callback = &tvl_test::Recorder::Callback;
    // Kernel launches slowed: where the third frame's send launches a task
    // while the queue still holds the second's, the callback it queues runs
    // and launches the next task before the sender has finished its own.
    taven_sim::Fault slow;
    slow.count = -1;
    slow.fail = false;
    slow.delay_ms = 50;
    taven_sim::InjectFault("rtCpuKernelLaunch", slow);
    tvl_test::FrameTag* third = nullptr;
    ASSERT_EQ(channel.SendData(nullptr, nullptr, &third), 0);
    ASSERT_TRUE(channel.recorder.WaitFor(c.delivered.size()));
    taven_sim::ClearFault("rtCpuKernelLaunch");
    ASSERT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
    std::vector<int> delivered;
    for (const auto& frame : channel.recorder.Frames()) delivered.push_back(static_cast<tvl_test::FrameTag*>(frame.userData)->index);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(third->index, 3);
    taven_sim::ClearFaults();
  }
}

TEST_F(VdecTest, CallbacksWithoutAChannelOrShareBuffer) {
  auto callback = V200() ? tvl::ovra::vdec::GetVdecFrameCallbackV200 : tvl::ovra::vdec::GetVdecFrameCallback;
  DecodeChannel channel(kReportThread);
  channel.desc->shareBuffer.data = 0;
  callback(nullptr);
  callback(channel.desc);
  const char* text = V200() ? "[Check][Params]GetVdecFrameCallback callbackData = " :
                            "[Check][Pointer]GetVdecFrameCallback callbackData = ";
  EXPECT_EQ(taven_sim::CountLogs(text), 2u);
  EXPECT_EQ(taven_sim::CountLogs("but channelDesc or shareBuffer is null."), 2u);
  if (V200()) {
    const auto reports = taven_sim::FindReports("EH0002");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(ovra_test::KeyValues(reports[0]), (std::vector<std::string>{"param=channelDesc or shareBuffer"}));
  } else {
    size_t inner = 0;
    for (const auto& report : taven_sim::FindReports(tvl::kInnerErrorReportCode)) {
      inner += report.text.find("GetVdecFrameCallback callbackData") != std::string::npos;
    }
    EXPECT_EQ(inner, 2u);
  }
  EXPECT_EQ(channel.recorder.Count(), 0u);
}

// In device run mode the share buffer is the record's own frame result,
// which the device writes: the callback copies it into host memory once and
// reads only that copy.
TEST_F(VdecTest, DeviceRunModeCopiesTheFrameResultOnce) {
  if (HostRunMode()) GTEST_SKIP() << "device run mode";
  DecodeChannel channel(kReportThread);
  ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
  taven_sim::ClearCalls();
  ASSERT_EQ(channel.SendData(), 0);
  ASSERT_TRUE(channel.recorder.WaitFor(1));
  const int64_t share = static_cast<int64_t>(channel.desc->shareBuffer.data);
  size_t resultCopies = 0;
  for (const auto& call : CallArgs("rtMemcpy")) resultCopies += call[1] == 64;
  EXPECT_EQ(resultCopies, 1u);
  EXPECT_EQ(share, static_cast<int64_t>(AsAddress(&channel.desc->frameResult)));
  EXPECT_EQ(channel.desc->frameResult.frameId, 1u);
  ASSERT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
}

// --- end of stream ------------------------------------------------------------------

TEST_F(VdecTest, AbnormalEndsOfStreamOnVersion200) {
  if (!V200()) GTEST_SKIP() << "the timed end of stream of versions 200 and 300";
  struct Case {
    const char* what;
    bool lose;
    tvlovraError result;
    const char* text;
  };
  const Case cases[] = {
      {"lost", true, TVL_OVRA_ERROR_EOS_TIMEOUT, "[Wait][Eos]Wait eos frame is over 120 seconds, channelId = 5"},
      {"status 16", false, TVL_OVRA_ERROR_EOS_ABNORMAL, "get eos from abnormal channel, channelId = 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    DecodeChannel channel(kReportThread, 5);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    ASSERT_EQ(channel.SendData(), 0);
    ASSERT_TRUE(channel.recorder.WaitFor(1));
    taven_sim::HoldDecodeEos(c.lose);
    taven_sim::SetDecodeFrameStatus(c.lose ? 0 : 16);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.SendEos(), c.result);
    if (c.lose) EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kEosWaitLimitMs));
    EXPECT_EQ(taven_sim::CountLogs(c.text), 1u);
    EXPECT_TRUE(channel.desc->isAbnormal);
    // The abnormal channel refuses sends until its destruction resets it.
    EXPECT_EQ(channel.SendData(), TVL_OVRA_ERROR_EOS_ABNORMAL);
    EXPECT_EQ(taven_sim::CountLogs(tvl_test::kFailedChannelLine), 1u);
    taven_sim::HoldDecodeEos(false);
    taven_sim::SetDecodeFrameStatus(0);
    taven_sim::ClearLaunches();
    EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
    EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), 1u);
    EXPECT_EQ(Blocks("OvraSendVdecFrame").size(), 1u);
    EXPECT_EQ(Blocks("OvraDestroyVdecChannel").size(), 1u);
    EXPECT_EQ(channel.recorder.Count(), 1u);
    // The descriptor serves a new channel that starts afresh.
    ExpectANewChannelWorks(channel);
  }
}

// Version 200: an end of stream that does not come back after the reset of
// an abnormal channel fails the destruction once its wait limit is over,
// instead of leaving it to wait without a limit for that end of stream's
// get-frame work, and the device channel is destroyed all the same, so that
// its id is given back. With the lost end of stream's callback in flight the
// rest of the channel is kept: it refuses every send, and a destruction
// releases it once that callback has run.
TEST_F(VdecTest, AnEndOfStreamLostAfterTheResetFailsTheDestructionInTime) {
  if (!V200()) GTEST_SKIP() << "the timed end of stream of versions 200 and 300";
  const std::chrono::milliseconds drainLimit = tvl::ovra::CallbackDrainLimit();
  tvl::ovra::SetCallbackDrainLimit(std::chrono::milliseconds(200));
  DecodeChannel channel(kReportThread, 5);
  ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
  ASSERT_EQ(channel.SendData(), 0);
  ASSERT_TRUE(channel.recorder.WaitFor(1));
  taven_sim::HoldDecodeEos(true);
  EXPECT_EQ(channel.SendEos(), TVL_OVRA_ERROR_EOS_TIMEOUT);
  taven_sim::ResetCaptures();
  taven_sim::ClearLaunches();
  const auto start = std::chrono::steady_clock::now();
  {
    ovra_test::HangGuard guard(std::chrono::milliseconds(4500), "tvlvdecDestroyChannel");
    EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), TVL_OVRA_ERROR_EOS_TIMEOUT);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
  EXPECT_EQ(InnerReports("[Send][Eos]the end of stream after the reset did not come back, errorCode = 507017, "
                         "channelId = 5"),
            1u);
  EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), 1u);
  EXPECT_EQ(Blocks("OvraDestroyVdecChannel").size(), 1u);
  EXPECT_EQ(taven_sim::DecoderCount(), 0u);
  EXPECT_TRUE(channel.desc->channelCreated);
  EXPECT_EQ(tvlvdecDestroyChannelDesc(channel.desc), TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS);
  // The kept channel refuses sends, and a destruction while the callback is
  // still in flight fails again without launching anything.
  taven_sim::ClearLaunches();
  EXPECT_EQ(channel.SendData(), TVL_OVRA_ERROR_EOS_ABNORMAL);
  EXPECT_EQ(taven_sim::CountLogs(tvl_test::kFailedChannelLine), 1u);
  EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), TVL_OVRA_ERROR_EOS_TIMEOUT);
  EXPECT_TRUE(taven_sim::Launches().empty());
  EXPECT_TRUE(channel.desc->channelCreated);
  // The get-frame wait the callback is queued behind ends (the test records
  // its event): the callback runs, and the destruction releases the rest.
  EXPECT_EQ(rtEventRecord(channel.desc->getFrameNotify, nullptr), RT_ERROR_NONE);
  ASSERT_TRUE(channel.desc->callbacksInFlight.WaitNone(std::chrono::seconds(5)));
  taven_sim::HoldDecodeEos(false);
  EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
  EXPECT_FALSE(channel.desc->channelCreated);
  EXPECT_TRUE(taven_sim::Launches().empty());
  EXPECT_EQ(channel.recorder.Count(), 1u);
  tvl::ovra::SetCallbackDrainLimit(drainLimit);
}

// A user callback that throws ends that callback after its error line and
// never reaches the report loop: the frames behind it still come back, the
// channel's count of callbacks in flight ends and the destruction answers 0.
void ThrowingFrameCallback(tvlovraStreamDesc*, tvlovraPicDesc*, void*) { throw std::runtime_error("user failure"); }

TEST_F(VdecTest, AThrowingUserCallbackEndsOnlyItself) {
  DecodeChannel channel(kReportThread, 3);
  ASSERT_EQ(tvlvdecSetChannelDescCallback(channel.desc, ThrowingFrameCallback), 0);
  ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
  taven_sim::HoldDecodedFrames(true);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(channel.SendData(), 0);
  taven_sim::HoldDecodedFrames(false);
  EXPECT_EQ(channel.SendEos(), 0);
  EXPECT_EQ(taven_sim::CountLogs("[Run][Callback]a frame callback ended by an exception: user failure"), 3u);
  EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
  EXPECT_EQ(channel.desc->callbacksInFlight.Count(), 0u);
}

// Each runtime failure of a send: its text, the converted code, and the
// user never sees the frame. A failure before the send-frame kernel was
// queued leaves the channel as it was, and so does a failed callback launch,
// whose frame the get-frame work still takes (version 200 releases it): the
// next frame comes back to the user. Any other failure after the kernel
// leaves the device holding a packet that no get-frame work matches, or an
// unknown part of it (a failed synchronisation, on every version): the
// channel is abnormal, the next send is refused with the failed channel's
// code, and the destruction resets the device channel by itself and ends
// within the bound. The decoder holds its frames while the failing send
// runs, so that no callback races with it.
TEST_F(VdecTest, RuntimeFailuresOfASend) {
  struct Case {
    const char* function;
    int skip;
    const char* text;
    bool v100;
    bool v200;
    bool hostOnly;
    bool abnormal;  // the failure leaves the device out of line with the host
    bool stale;     // the frame's callback is queued: it comes and finds the frame unknown
  };
  // clang-format off
  const Case cases[] = {
      {"rtMemcpy", 0, "[Copy][Mem]memcpy output pic desc to device memory failed, size = 48, runtime errorCode = 107000.", true, true, true, false, false},
      {"rtMemcpy", 1, "[Copy][Mem]memcpy input stream desc to device memory failed, size = 45, runtime errorCode = 107000.", true, true, true, false, false},
      {"rtCpuKernelLaunch", 0, "[Launch][Task]vdec send frame task call rtCpuKernelLaunch failed, runtime errorCode = 107000.", true, true, false, false, false},
      {"rtNotifyWait", 0, "[Wait][Notify]wait for a notify to send frame stream failed, runtime errorCode = 107000", true, false, false, true, false},
      {"rtStreamWaitEvent", 0, "[Wait][Event]wait for a event to send frame stream failed,                        runtime errorCode = 107000", false, true, false, true, false},
      {"rtEventReset", 0, "[Reset][Event]reset a event to send frame stream failed,                        runtime errorCode = 107000", false, true, false, true, false},
      {"rtCpuKernelLaunch", 1, "[Launch][Task]vdec get frame task call rtCpuKernelLaunch failed, runtime errorCode = 107000.", true, false, false, true, false},
      {"rtNotifyWait", 1, "[Wait][Notify]wait for a notify to get frame stream failed,                    runtime errorCode = 107000", true, false, false, true, false},
      {"rtStreamWaitEvent", 1, "[Wait][Event]wait for a event to release frame stream failed, runtime errorCode = 107000", false, true, false, true, false},
      {"rtEventReset", 1, "[Reset][Event]reset a event to release frame stream failed, runtime errorCode = 107000", false, true, false, true, false},
      {"rtCallbackLaunch", 0, "[Launch][Callback]launch callback to get frame stream failed, runtime errorCode = 107000", true, false, false, false, false},
      {"rtCallbackLaunch", 0, "[Launch][Callback]launch callback to release frame stream failed, runtime errorCode = 107000", false, true, false, false, false},
      {"rtCpuKernelLaunch", 1, "[Launch][Kernel]vdec release frame task call rtCpuKernelLaunch failed, runtime errorCode = 107000.", false, true, false, true, true},
      {"rtStreamSynchronize", 0, "[Sync][Stream]fail to synchronize sendFrameStream, runtime errorCode = 107000.", true, false, false, true, true},
      {"rtStreamSynchronize", 0, "[Sync][Stream]vdec fail to synchronize sendFrameStream, runtime errorCode = 107000, channelId = 6.", false, true, false, true, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    if (!(V200() ? c.v200 : c.v100) || (c.hostOnly && !HostRunMode())) continue;
    SCOPED_TRACE(c.text);
    // An end of stream of version 100 waits without a limit.
    ovra_test::HangGuard hang(std::chrono::seconds(10), c.text);
    taven_sim::ResetCaptures();
    DecodeChannel channel(kReportThread, 6);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    taven_sim::HoldDecodedFrames(true);
    taven_sim::FailCalls(c.function, 1, kFault, c.skip);
    EXPECT_EQ(channel.SendData(), RuntimeStatus(kFault));
    EXPECT_EQ(taven_sim::CountLogs(c.text), 1u);
    EXPECT_EQ(CallReports(c.text), 1u);
    EXPECT_EQ(channel.desc->isAbnormal, c.abnormal);
    EXPECT_TRUE(channel.desc->frameInfoMap.empty());
    const size_t sent = Blocks("OvraSendVdecFrame").size();
    taven_sim::HoldDecodedFrames(false);
    // The failed frame's callback, where one was launched, finds it unknown
    // once the decoder returned the frame.
    if (c.stale) EXPECT_TRUE(taven_sim::WaitForLog("[Find][FrameId]the value of frameId[1] is invalid", 5000));
    tvl_test::FrameTag* tag = nullptr;
    if (!c.abnormal) {
      // The channel goes on: the next frame comes back to the user.
      ASSERT_EQ(channel.SendData(nullptr, nullptr, &tag), 0);
      ASSERT_TRUE(channel.recorder.WaitFor(1));
    } else {
      EXPECT_EQ(channel.SendData(nullptr, nullptr, &tag), TVL_OVRA_ERROR_EOS_ABNORMAL);
      EXPECT_EQ(channel.SendEos(), TVL_OVRA_ERROR_EOS_ABNORMAL);
      EXPECT_EQ(taven_sim::CountLogs(tvl_test::kFailedChannelLine), 2u);
      EXPECT_EQ(Blocks("OvraSendVdecFrame").size(), sent);
    }
    taven_sim::ClearLaunches();
    DestroyWithinBound(channel.desc);
    EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), c.abnormal ? 1u : 0u);
    EXPECT_EQ(channel.recorder.Count(), c.abnormal ? 0u : 1u);
    if (!c.abnormal) EXPECT_EQ(channel.recorder.Frames()[0].userData, tag);
  }
}

// The same with an earlier frame whose get-frame work is outstanding when a
// later send fails after its kernel: the destruction's reset and end of
// stream still come back, and the earlier frame reaches the user when the
// decoder returns it before the reset.
TEST_F(VdecTest, AFailedSendBehindAnOutstandingFrame) {
  struct Case {
    const char* function;
    int skip;
    bool v200;
  };
  const Case cases[] = {
      {"rtNotifyWait", 0, false},      {"rtStreamSynchronize", 0, false}, {"rtStreamWaitEvent", 0, true},
      {"rtEventReset", 0, true},       {"rtStreamSynchronize", 0, true},
  };
  for (const bool returnedFirst : {true, false}) {
    for (const Case& c : cases) {
      if (c.v200 != V200()) continue;
      SCOPED_TRACE(std::string(c.function) + (returnedFirst ? ", first frame returned" : ", nothing returned"));
      ovra_test::HangGuard hang(std::chrono::seconds(10), c.function);
      taven_sim::ResetCaptures();
      DecodeChannel channel(kReportThread, 8);
      ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
      taven_sim::HoldDecodedFrames(true);
      tvl_test::FrameTag* first = nullptr;
      ASSERT_EQ(channel.SendData(nullptr, nullptr, &first), 0);
      taven_sim::FailCalls(c.function, 1, kFault, c.skip);
      EXPECT_EQ(channel.SendData(), RuntimeStatus(kFault));
      EXPECT_TRUE(channel.desc->isAbnormal);
      EXPECT_EQ(channel.SendData(), TVL_OVRA_ERROR_EOS_ABNORMAL);
      if (returnedFirst) {
        taven_sim::HoldDecodedFrames(false);
        ASSERT_TRUE(channel.recorder.WaitFor(1));
      }
      DestroyWithinBound(channel.desc);
      taven_sim::HoldDecodedFrames(false);
      ASSERT_EQ(channel.recorder.Count(), returnedFirst ? 1u : 0u);
      if (returnedFirst) EXPECT_EQ(channel.recorder.Frames()[0].userData, first);
    }
  }
}

// A report thread served by the test itself (see ServeReports).
constexpr uint64_t kServedThread = 0xd21e;

// Runs the report loop of `thread` on this thread until `done` is ready: the
// callbacks queued for it and, once a destruction waits for its end of
// stream and the get-frame stream has settled with nothing left to run but a
// wait, the returns the decoder keeps (ReturnDecodedFramesLater). So a
// callback that a stale signal let through reads the share buffer before the
// end of stream's result is written, as it may on a device.
void ServeReports(std::future<tvlovraError>& done, uint64_t thread, void* getStream) {
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (taven_sim::ProcessReports(thread, 5) > 0) continue;
    if (taven_sim::CountLogs("eos wait, channelId=") > 0 && taven_sim::WaitStreamSettled(getStream, 5)) {
      (void)taven_sim::ReturnLateFrames();
    }
  }
}

// A first frame's send failing at each of its queuing calls in turn, on a
// decoder whose results come some time after the kernels that make them
// due: the device may decode the failed frame and signal it with no host
// work to take the signal. The destruction is not misled by what it left
// (on version 200 an event still recorded, on version 100 a notify record or
// a get-frame request): it answers 0 within its bound, runs the destroy
// kernel, so that the channel id is free again and the channel can be
// created anew on the descriptor; the user never sees the failed frame, and
// the device writes into no freed memory.
TEST_F(VdecTest, EachQueuingCallOfAFailedSendThenTheDestruction) {
  const std::vector<std::string> functions = {"rtCpuKernelLaunch", "rtNotifyWait",     "rtStreamWaitEvent",
                                              "rtEventReset",      "rtCallbackLaunch", "rtStreamSynchronize"};
  std::vector<ovra_test::PlatformCall> calls;
  {
    DecodeChannel channel(kReportThread, 6);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    calls = ovra_test::CallsMadeBy(functions, [&] { EXPECT_EQ(channel.SendData(), 0); });
    ASSERT_TRUE(channel.recorder.WaitFor(1));
    ASSERT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
  }
  ASSERT_GE(calls.size(), 5u);
  for (const ovra_test::PlatformCall& call : calls) {
    SCOPED_TRACE(ovra_test::NameOf(call));
    // A misled end-of-stream wait of version 100 would wait for ever.
    ovra_test::HangGuard hang(std::chrono::seconds(10), ovra_test::NameOf(call));
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
    DecodeChannel channel(kServedThread, 6);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    taven_sim::ReturnDecodedFramesLater(true);
    taven_sim::FailCalls(call.function, 1, kFault, call.skip);
    EXPECT_EQ(channel.SendData(), RuntimeStatus(kFault));
    taven_sim::ClearFaults();
    // What the device holds of the failed frame comes back before the
    // destruction, once the get-frame stream ran what it could.
    void* getStream = channel.desc->getFrameStream;
    EXPECT_TRUE(taven_sim::WaitStreamSettled(getStream, 5000));
    (void)taven_sim::ReturnLateFrames();
    const auto start = std::chrono::steady_clock::now();
    std::future<tvlovraError> destroyed =
        std::async(std::launch::async, [&] { return tvlvdecDestroyChannel(channel.desc); });
    ServeReports(destroyed, kServedThread, getStream);
    EXPECT_EQ(destroyed.get(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * kEosWaitLimitMs + 2000));
    EXPECT_EQ(Blocks("OvraDestroyVdecChannel").size(), 1u);
    EXPECT_EQ(taven_sim::DecoderCount(), 0u);
    EXPECT_EQ(channel.recorder.Count(), 0u);
    EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u);
    // The channel is made again on the descriptor, with its id, and works.
    taven_sim::ReturnDecodedFramesLater(false);
    ReportThread reports(kServedThread);
    ExpectANewChannelWorks(channel);
  }
}

// The second of two frames has its get-frame work launched by the first
// frame's callback, on the report thread, and that launch fails part-way:
// version 100 queued the get-frame kernel without its wait, versions 200
// and 300 the wait without its reset or without the release. The device
// then holds the frame with its signal out of line, and the channel is
// abnormal as after a send that fails so: the next send is refused, and the
// destruction resets it and ends in line. A failed callback launch leaves the
// frame's work complete, and the channel goes on.
TEST_F(VdecTest, AReportThreadLaunchLeftPartWayFailsTheChannel) {
  struct Case {
    const char* function;
    bool v200;
    bool abnormal;
  };
  const Case cases[] = {
      {"rtNotifyWait", false, true},      {"rtCallbackLaunch", false, false}, {"rtEventReset", true, true},
      {"rtCpuKernelLaunch", true, true}, {"rtCallbackLaunch", true, false},
  };
  for (const Case& c : cases) {
    if (c.v200 != V200()) continue;
    SCOPED_TRACE(c.function);
    ovra_test::HangGuard hang(std::chrono::seconds(10), c.function);
    taven_sim::ResetCaptures();
    DecodeChannel channel(kReportThread, 8);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    taven_sim::HoldDecodedFrames(true);
    ASSERT_EQ(channel.SendData(), 0);
    ASSERT_EQ(channel.SendData(), 0);
    // The next such call is the report thread's, for the second frame.
    taven_sim::FailCalls(c.function, 1, kFault);
    taven_sim::HoldDecodedFrames(false);
    EXPECT_TRUE(taven_sim::WaitForLog(
        V200() ? "[Launch][Task]launch task for get stream failed." : "[Get][Context]launch task for get stream failed.",
        5000));
    // Every callback queued so far has run.
    ASSERT_EQ(rtStreamSynchronize(channel.desc->getFrameStream), RT_ERROR_NONE);
    EXPECT_EQ(static_cast<bool>(channel.desc->isAbnormal), c.abnormal);
    taven_sim::ClearLaunches();
    EXPECT_EQ(channel.SendData(), c.abnormal ? TVL_OVRA_ERROR_EOS_ABNORMAL : 0);
    EXPECT_EQ(Blocks("OvraSendVdecFrame").size(), c.abnormal ? 0u : 1u);
    DestroyWithinBound(channel.desc);
    EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), c.abnormal ? 1u : 0u);
    EXPECT_EQ(Blocks("OvraDestroyVdecChannel").size(), 1u);
  }
}

// The end of stream is queued behind a held frame, and the launch of its
// get-frame work by that frame's callback, on the report thread, fails; or
// it is queued behind two, and the launch of the second frame's work fails,
// after which nothing launches the end of stream's. Either way no callback
// of the end of stream runs (its work, or the frame's ahead of it, queued
// none, part or all but the callback). Its sender is told at once, on every
// version, that the channel failed, rather than waiting for it (without a
// limit on version 100); the channel refuses sends, and the destruction
// resets it at once and destroys the device channel.
TEST_F(VdecTest, AnEndOfStreamWhoseGetFrameWorkFailsOnTheReportThread) {
  struct Case {
    const char* function;
    bool v100;
    bool v200;
  };
  const Case cases[] = {
      {"rtCallbackLaunch", true, true},  {"rtNotifyWait", true, false},     {"rtStreamWaitEvent", false, true},
      // Versions 200 and 300 launch no kernel for the end of stream's work.
      {"rtEventReset", false, true},     {"rtCpuKernelLaunch", true, false}, {"rtCtxSetCurrent", true, true},
  };
  for (const int framesAhead : {1, 2}) {
    for (const Case& c : cases) {
      if (!(V200() ? c.v200 : c.v100)) continue;
      SCOPED_TRACE(c.function);
      SCOPED_TRACE(framesAhead);
      ovra_test::HangGuard hang(std::chrono::seconds(10), c.function);
      DecodeChannel channel(kReportThread, 8);
      ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
      taven_sim::HoldDecodedFrames(true);
      for (int i = 0; i < framesAhead; ++i) ASSERT_EQ(channel.SendData(), 0);
      taven_sim::ResetCaptures();
      std::chrono::steady_clock::time_point released;
      // Fails the report thread's next call once the end of stream waits
      // behind the held frames, then lets them come back; joined below.
      std::thread release([&] {
        EXPECT_TRUE(taven_sim::WaitForLog("eos wait, channelId=8.", 5000));
        taven_sim::FailCalls(c.function, 1, kFault);
        released = std::chrono::steady_clock::now();
        taven_sim::HoldDecodedFrames(false);
      });
      EXPECT_EQ(channel.SendEos(), TVL_OVRA_ERROR_EOS_ABNORMAL);
      const auto answered = std::chrono::steady_clock::now();
      release.join();
      EXPECT_LT(answered - released, std::chrono::milliseconds(kEosWaitLimitMs / 2));
      EXPECT_TRUE(channel.desc->isAbnormal);
      ASSERT_EQ(rtStreamSynchronize(channel.desc->getFrameStream), RT_ERROR_NONE);
      taven_sim::ClearLaunches();
      EXPECT_EQ(channel.SendData(), TVL_OVRA_ERROR_EOS_ABNORMAL);
      EXPECT_TRUE(Blocks("OvraSendVdecFrame").empty());
      const auto start = std::chrono::steady_clock::now();
      DestroyWithinBound(channel.desc);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kEosWaitLimitMs / 2));
      EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), 1u);
      EXPECT_EQ(Blocks("OvraDestroyVdecChannel").size(), 1u);
      EXPECT_EQ(taven_sim::DecoderCount(), 0u);
      // The callback whose launch failed ended without calling the user.
      EXPECT_EQ(channel.recorder.Count(), 0u);
    }
  }
}

// The end of stream's own callback cannot read its result back, so that it
// cannot tell it ended the stream: with no frame left behind it, its sender
// is answered at once that the channel failed (not left waiting without a
// limit, or for the whole limit), and the destruction resets the channel.
// The end of stream is sent alone or behind a held frame that comes back.
TEST_F(VdecTest, AnEndOfStreamWhoseResultCannotBeRead) {
  for (const int framesAhead : {0, 1}) {
    SCOPED_TRACE(framesAhead);
    ovra_test::HangGuard hang(std::chrono::seconds(10), "an end of stream whose result cannot be read");
    DecodeChannel channel(kReportThread, 9);
    ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
    taven_sim::HoldDecodedFrames(true);
    taven_sim::HoldDecodeEos(true);
    for (int i = 0; i < framesAhead; ++i) ASSERT_EQ(channel.SendData(), 0);
    taven_sim::ResetCaptures();
    taven_sim::ClearLaunches();
    std::chrono::steady_clock::time_point released;
    // Fails the read-back of the end of stream's callback (the held frame's
    // comes first) once its sender waits, then lets the decoder return
    // everything; joined below.
    std::thread release([&] {
      EXPECT_TRUE(taven_sim::WaitForLog("eos wait, channelId=9.", 5000));
      taven_sim::FailCalls("rtMemcpy", 1, kFault, framesAhead);
      released = std::chrono::steady_clock::now();
      taven_sim::HoldDecodedFrames(false);
      taven_sim::HoldDecodeEos(false);
    });
    EXPECT_EQ(channel.SendEos(), TVL_OVRA_ERROR_EOS_ABNORMAL);
    const auto answered = std::chrono::steady_clock::now();
    release.join();
    EXPECT_LT(answered - released, std::chrono::milliseconds(kEosWaitLimitMs / 2));
    EXPECT_EQ(taven_sim::CountLogs("[Get][VdecCallInfo]get vdec callback info failed, channelId = 9."), 1u);
    EXPECT_EQ(channel.recorder.Count(), static_cast<size_t>(framesAhead));
    EXPECT_TRUE(channel.desc->isAbnormal);
    EXPECT_EQ(channel.SendData(), TVL_OVRA_ERROR_EOS_ABNORMAL);
    const auto start = std::chrono::steady_clock::now();
    DestroyWithinBound(channel.desc);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kEosWaitLimitMs / 2));
    EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), 1u);
    EXPECT_EQ(taven_sim::DecoderCount(), 0u);
    ExpectANewChannelWorks(channel);
  }
}

// A frame queued before a failed synchronisation stays queued and ends, when
// a later callback launches it, in the line of an unknown frame.
TEST_F(VdecTest, AFrameQueuedBeforeAFailedSynchronisation) {
  DecodeChannel channel(kReportThread, 7);
  ASSERT_EQ(tvlvdecCreateChannel(channel.desc), 0);
  taven_sim::HoldDecodedFrames(true);
  ASSERT_EQ(channel.SendData(), 0);
  // Frame 2 is queued behind frame 1, then its synchronisation fails.
  taven_sim::FailCalls("rtStreamSynchronize", 1, kFault);
  EXPECT_EQ(channel.SendData(), RuntimeStatus(kFault));
  EXPECT_EQ(channel.desc->taskQueue.size(), 1u);
  taven_sim::HoldDecodedFrames(false);
  ASSERT_TRUE(channel.recorder.WaitFor(1));
  ASSERT_TRUE(taven_sim::WaitForLog("[Find][FrameId]the value of frameId[2] is invalid, channelId = 7", 5000));
  EXPECT_EQ(tvlvdecDestroyChannel(channel.desc), 0);
  EXPECT_EQ(channel.recorder.Count(), 1u);
}

// Memory running out for a kernel's argument block (the n-th allocation of
// its size in the call): the step answers 100000 after the "args" line and
// undoes what it made, and the descriptor works on.
TEST_F(VdecTest, ArgumentBlockOutOfMemory) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  DecodeChannel channel(kReportThread);
  tvlvdecChannelDesc* desc = channel.desc;
  tvlovraStreamDesc* input = channel.Input();
  tvlovraPicDesc* output = channel.Output();
  const std::set<void*> memory = tvl_test::LiveAddresses();
  // Creation: streams, waits and subscription released.
  EXPECT_EQ(tvl_test::WithoutArgumentBlock(0, 36, [&] { return tvlvdecCreateChannel(desc); }),
            TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_FALSE(desc->channelCreated);
  EXPECT_EQ(desc->sendFrameStream, nullptr);
  EXPECT_EQ(desc->getFrameStream, nullptr);
  EXPECT_EQ(taven_sim::Streams().size(), streams_);
  EXPECT_EQ(LiveWaits(), waits_);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
  EXPECT_EQ(taven_sim::DecoderCount(), 0u);
  EXPECT_EQ(tvl_test::LiveAddresses(), memory);
  ASSERT_EQ(tvlvdecCreateChannel(desc), 0);

  // A send's block: the frame is forgotten and the next send starts the
  // get-frame work again.
  EXPECT_EQ(tvl_test::WithoutArgumentBlock(0, 52, [&] { return tvlvdecSendFrame(desc, input, output, nullptr, nullptr); }),
            TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_TRUE(desc->frameInfoMap.empty());
  EXPECT_TRUE(desc->taskQueue.empty());
  EXPECT_TRUE(desc->isFirstFrame);
  EXPECT_FALSE(desc->isAbnormal);
  if (!V200()) {
    // Version 100's get-frame block: the device took the packet, so the
    // channel is abnormal until its destruction resets it; a new channel
    // on the descriptor starts in line.
    EXPECT_EQ(tvl_test::WithoutArgumentBlock(0, 28,
                                             [&] { return tvlvdecSendFrame(desc, input, output, nullptr, nullptr); }),
              TVL_OVRA_ERROR_INVALID_PARAM);
    EXPECT_TRUE(desc->frameInfoMap.empty());
    EXPECT_TRUE(desc->isFirstFrame);
    EXPECT_TRUE(desc->isAbnormal);
    taven_sim::ClearLaunches();
    DestroyWithinBound(desc);
    EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), 1u);
    ASSERT_EQ(tvlvdecCreateChannel(desc), 0);
    EXPECT_FALSE(desc->isAbnormal);
  }
  tvl_test::FrameTag* tag = nullptr;
  ASSERT_EQ(channel.SendData(nullptr, nullptr, &tag), 0);
  ASSERT_TRUE(channel.recorder.WaitFor(1));
  EXPECT_EQ(channel.recorder.Frames()[0].userData, tag);

  if (!V200()) {
    // Version 100: the end of stream's get-frame block fails after its send
    // kernel, so the destruction resets the device channel and sends its end
    // of stream again, which comes back.
    taven_sim::ClearLaunches();
    {
      ovra_test::HangGuard hang(std::chrono::milliseconds(4500), "tvlvdecDestroyChannel");
      EXPECT_EQ(tvl_test::WithoutArgumentBlock(0, 28, [&] { return tvlvdecDestroyChannel(desc); }), 0);
    }
    EXPECT_FALSE(desc->channelCreated);
    EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), 1u);
    EXPECT_EQ(Blocks("OvraSendVdecFrame").size(), 2u);
    EXPECT_EQ(taven_sim::DecoderCount(), 0u);
  } else {
    // The destroy block: nothing released, so that the next call destroys.
    EXPECT_EQ(tvl_test::WithoutArgumentBlock(0, 28, [&] { return tvlvdecDestroyChannel(desc); }),
              TVL_OVRA_ERROR_INVALID_PARAM);
    EXPECT_TRUE(desc->channelCreated);
    EXPECT_EQ(taven_sim::DecoderCount(), 1u);
    EXPECT_EQ(taven_sim::SubscriptionCount(), 1u);
    EXPECT_EQ(tvlvdecDestroyChannel(desc), 0);
  }
  EXPECT_EQ(channel.recorder.Count(), 1u);
}

}  // namespace
