// Video-encode channel descriptors, channels and frames on the simulated
// device, in the run mode and with the engine answer of the registration,
// and the channel-descriptor parameter API.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "callbacks_in_flight.h"
#include "desc_fixture.h"
#include "hang_guard.h"
#include "kernel_args.h"
#include "ovra_channel_descs.h"
#include "ovra_manager.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"
#include "vdec_fixture.h"
#include "venc_steps.h"

namespace {

using tvl_test::At;
using tvl_test::Blocks;
using tvl_test::CallReports;
using tvl_test::InnerReports;
using tvl_test::ReportThread;
using tvl_test::RuntimeStatus;

constexpr uint64_t kReportThread = 0x7eed;
constexpr int32_t kFault = 107000;

bool V200() { return tvl::ovra::OvraManager::GetInstance().GetOvraVersion() != 100; }
bool HostRunMode() { return tvl::ovra::VideoProcessor::GetRunMode() == 1; }
size_t LiveWaits() { return taven_sim::LiveNotifyCount() + taven_sim::LiveEventCount(); }

// Ends the device's encoder of a channel whose destroy kernel never ran.
void EndEncoder(const tvlvencChannelDesc* desc) {
  std::vector<uint8_t> block = tvl::ovra::MakeKernelArgs({desc->dataBuffer.data}, 0);
  EXPECT_EQ(rtCpuKernelLaunch("libovra_kernels.so", "OvraDestroyVencChannel", 1, block.data(),
                              static_cast<uint32_t>(block.size()), nullptr, nullptr),
            RT_ERROR_NONE);
}

struct Got {
  tvlovraPicDesc* input;
  tvlovraStreamDesc* output;
  uint32_t size;
  std::thread::id thread;
};
std::mutex g_mu;
std::vector<Got> g_got;

void OnFrame(tvlovraPicDesc* input, tvlovraStreamDesc* output, void*) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_got.push_back({input, output, tvlovraGetStreamDescSize(output), std::this_thread::get_id()});
}

// Waits until `count` callbacks ran (at most 5 s).
bool WaitForCallbacks(size_t count) {
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(g_mu);
      if (g_got.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A user callback whose first call waits (at most 5 s) until the test opens
// the latch: the encoder keeps that frame's output until the callback and
// the release behind it have run, so that it returns the next frame's result
// only then.
struct Latch {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
};
Latch g_latch;

void OnFrameHeldFirst(tvlovraPicDesc* input, tvlovraStreamDesc* output, void* userData) {
  {
    std::unique_lock<std::mutex> lock(g_latch.mu);
    if (!g_latch.entered) {
      g_latch.entered = true;
      g_latch.cv.notify_all();
      g_latch.cv.wait_for(lock, std::chrono::seconds(5), [] { return g_latch.open; });
    }
  }
  OnFrame(input, output, userData);
}

bool WaitLatchEntered() {
  std::unique_lock<std::mutex> lock(g_latch.mu);
  return g_latch.cv.wait_for(lock, std::chrono::seconds(5), [] { return g_latch.entered; });
}

void OpenLatch() {
  std::lock_guard<std::mutex> lock(g_latch.mu);
  g_latch.open = true;
  g_latch.cv.notify_all();
}

void ResetLatch() {
  std::lock_guard<std::mutex> lock(g_latch.mu);
  g_latch.entered = false;
  g_latch.open = false;
}

void DestroyWithinBound(tvlvencChannelDesc* desc) {
  tvl_test::DestroyWithinBound(desc, tvlvencDestroyChannel, "tvlvencDestroyChannel");
}

class VencTest : public tvl_test::DescTest {
 protected:
  void SetUp() override {
    DescTest::SetUp();
    streams_ = taven_sim::Streams().size();
    waits_ = LiveWaits();
    ResetLatch();
    std::lock_guard<std::mutex> lock(g_mu);
    g_got.clear();
  }
  void TearDown() override {
    OpenLatch();
    for (tvlovraPicDesc* pic : pics_) EXPECT_EQ(tvlovraDestroyPicDesc(pic), 0);
    for (void* buffer : buffers_) EXPECT_EQ(tvlovraFree(buffer), 0);
    if (config_ != nullptr) EXPECT_EQ(tvlvencDestroyFrameConfig(config_), 0);
    reports_.Stop();
    EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
    EXPECT_EQ(taven_sim::EncoderCount(), 0u);
    EXPECT_EQ(taven_sim::Streams().size(), streams_);
    EXPECT_EQ(LiveWaits(), waits_);
    EXPECT_EQ(tvl::ovra::venc::CallbackInfoManager::Instance().Size(), 0u);
    DescTest::TearDown();
  }
  tvlvencChannelDesc* Desc(uint32_t width = 64, uint32_t height = 32) {
    tvlvencChannelDesc* desc = tvlvencCreateChannelDesc();
    EXPECT_NE(desc, nullptr);
    EXPECT_EQ(tvlvencSetChannelDescThreadId(desc, kReportThread), 0);
    EXPECT_EQ(tvlvencSetChannelDescCallback(desc, OnFrame), 0);
    EXPECT_EQ(tvlvencSetChannelDescPicWidth(desc, width), 0);
    EXPECT_EQ(tvlvencSetChannelDescPicHeight(desc, height), 0);
    return desc;
  }
  tvlovraPicDesc* Pic(uint32_t size) {
    tvlovraPicDesc* pic = tvlovraCreatePicDesc();
    void* data = nullptr;
    EXPECT_EQ(tvlovraMalloc(&data, 64), 0);
    buffers_.push_back(data);
    pics_.push_back(pic);
    EXPECT_EQ(tvlovraSetPicDescData(pic, data), 0);
    EXPECT_EQ(tvlovraSetPicDescSize(pic, size), 0);
    return pic;
  }
  tvlvencFrameConfig* Config() {
    if (config_ == nullptr) config_ = tvlvencCreateFrameConfig();
    return config_;
  }

  ReportThread reports_{kReportThread};
  std::vector<tvlovraPicDesc*> pics_;
  std::vector<void*> buffers_;
  tvlvencFrameConfig* config_ = nullptr;
  size_t streams_ = 0;
  size_t waits_ = 0;
};

TEST_F(VencTest, DescriptorBufferRulesFollowTheVersion) {
  tvlvencChannelDesc* desc = tvlvencCreateChannelDesc();
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(tvlvencGetChannelDescBufSize(desc), 0u);
  if (!V200()) {
    EXPECT_EQ(desc->bufSize, 3686400u);
    EXPECT_EQ(tvl_test::LiveBlock(tvl_test::AsPointer(desc->bufAddr)).size, 3686400u);
    EXPECT_EQ(tvlvencSetChannelDescBufSize(desc, 5242880), TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
    EXPECT_EQ(tvlvencSetChannelDescBufAddr(desc, 0x1000), TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
    EXPECT_EQ(tvlvencSetChannelDescRcMode(desc, 3), 0);
    EXPECT_EQ(tvlvencGetChannelDescRcMode(desc), 3u);
  } else {
    EXPECT_EQ(desc->bufAddr, 0u);
    EXPECT_EQ(tvlvencSetChannelDescBufSize(desc, 5242879), TVL_OVRA_ERROR_INVALID_PARAM);
    ASSERT_EQ(taven_sim::FindReports("EH0001").size(), 1u);
    EXPECT_EQ(taven_sim::FindReports("EH0001")[0].values.at(0), "bufSize");
    EXPECT_EQ(tvlvencGetChannelDescBufSize(desc), 0u);
    EXPECT_EQ(tvlvencGetChannelDescBufAddr(desc), 0u);
    EXPECT_EQ(tvlvencSetChannelDescBufSize(desc, 5242880), 0);
    EXPECT_EQ(tvlvencGetChannelDescBufSize(desc), 5242880u);
    EXPECT_EQ(tvlvencSetChannelDescBufAddr(desc, 0x1000), 0);
    EXPECT_EQ(tvlvencSetChannelDescBufAddr(desc, 0x2000), TVL_OVRA_ERROR_INVALID_PARAM);
    EXPECT_EQ(taven_sim::CountLogs("[Check][bufAddr]bufAddr is already set, bufAddr = 4096"), 1u);
    EXPECT_EQ(tvlvencGetChannelDescBufAddr(desc), 0x1000u);
    EXPECT_EQ(tvlvencSetChannelDescRcMode(desc, 3), TVL_OVRA_ERROR_INVALID_PARAM);
  }
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

TEST_F(VencTest, AccessorsAndSerialisedParameters) {
  tvlvencChannelDesc* desc = tvlvencCreateChannelDesc();
  ASSERT_NE(desc, nullptr);
  for (uint32_t format : {0u, 3u, 1u, 2u}) {
    EXPECT_EQ(tvlvencSetChannelDescPicFormat(desc, format), format == 1 || format == 2 ? 0 : TVL_OVRA_ERROR_INVALID_PARAM)
        << format;
  }
  EXPECT_EQ(tvlvencGetChannelDescPicFormat(desc), 2u);
  EXPECT_EQ(tvlvencGetChannelDescPicFormat(nullptr), 1u);
  EXPECT_EQ(tvlvencSetChannelDescPicFormat(nullptr, 1), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(taven_sim::FindReports("EH0002").back().values.at(0), "videoProcessor");

  EXPECT_EQ(tvlvencSetChannelDescSrcRate(desc, 30), 0);
  ASSERT_EQ(tvl::ovra::venc::SetVencParamToVencChannel(desc), 0);
  const uint32_t rate[4] = {1u | (12u << 16), 0, 30, 0};
  EXPECT_EQ(desc->vencDesc.extendInfoLen, 16u);
  EXPECT_EQ(std::memcmp(desc->vencDesc.extendInfo, rate, 16), 0);
  size_t width = 0;
  const uint32_t ip = 7;
  EXPECT_EQ(tvlvencSetChannelDescParam(desc, VENC_IP_PROP, 4, &ip), 0);
  ASSERT_EQ(tvl::ovra::venc::SetVencParamToVencChannel(desc), 0);
  EXPECT_EQ(desc->vencDesc.extendInfoLen, 24u);
  EXPECT_EQ(At<uint32_t>(std::vector<uint8_t>(desc->vencDesc.extendInfo, desc->vencDesc.extendInfo + 24), 20), 7u);
  uint32_t back = 0;
  EXPECT_EQ(tvlvencGetChannelDescParam(desc, VENC_IP_PROP, 4, &width, &back), 0);
  EXPECT_EQ(back, 7u);
  EXPECT_EQ(width, 4u);

  tvlvencFrameConfig* config = Config();
  EXPECT_EQ(tvlvencSetFrameConfigEos(config, 7), 0);
  EXPECT_EQ(tvlvencGetFrameConfigEos(config), 1u);
  EXPECT_EQ(tvlvencSetFrameConfigEos(config, 0), 0);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

TEST_F(VencTest, FramesReachTheCallbackOnTheReportThread) {
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(taven_sim::CountLogs("please execute tvlvenccCreateChannel before tvlvencSendFrame"), 1u);
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  const auto create = Blocks("OvraCreateVencChannel");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].size(), 36u);
  EXPECT_EQ(At<uint64_t>(create[0], 28) == 0, !V200());
  if (V200()) {
    EXPECT_EQ(desc->bufSize, 8388608u);
    EXPECT_EQ(tvlvencGetChannelDescBufSize(desc), 0u);
  }
  for (int i = 0; i < 3; ++i) ASSERT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), 0);
  EXPECT_EQ(desc->outputMemMode, V200() ? 0 : 1);
  const auto sends = Blocks("OvraSendVencFrame");
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(sends[0].size(), V200() ? 42u : 50u);
  const auto releases = Blocks("OvraReleaseVencFrame");
  ASSERT_EQ(releases.size(), 3u);
  EXPECT_EQ(releases[0].size(), V200() ? 28u : 29u);
  tvlovraStreamDesc* channelOutput = desc->outputStreamDesc;
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ASSERT_EQ(g_got.size(), 3u);
    for (const Got& got : g_got) {
      EXPECT_EQ(got.thread, reports_.thread());
      EXPECT_EQ(got.size, 1024u);
      EXPECT_EQ(got.output == channelOutput || !V200(), true);
    }
    if (V200()) EXPECT_EQ(g_got[0].output, g_got[2].output);
  }
  const auto destroy = Blocks("OvraDestroyVencChannel");
  EXPECT_EQ(destroy.size(), 1u);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// The encoder returns one result at a time into the channel's output
// buffer: each callback sees its own frame's result, in send order, also when
// the report thread takes the first callback only after every frame was sent.
TEST_F(VencTest, EachCallbackSeesItsOwnResultWhenTheReportThreadLags) {
  constexpr uint64_t kLateThread = 0x1a7e;
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencSetChannelDescThreadId(desc, kLateThread), 0);
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  for (uint32_t k = 1; k <= 3; ++k) {
    taven_sim::VencStreamScript script;
    script.size = 100 + k;
    taven_sim::SetVencStreamScript(script);
    ASSERT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), 0);
  }
  taven_sim::SetVencStreamScript({});
  {
    ReportThread late(kLateThread);
    EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ASSERT_EQ(g_got.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(g_got[k].size, 101 + k);
  }
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

TEST_F(VencTest, Version100ChecksThePictureSize) {
  if (V200()) GTEST_SKIP() << "version 100 only";
  tvlvencChannelDesc* desc = Desc(1920, 1080);
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  const struct {
    uint32_t size;
    tvlovraError expected;
  } cases[] = {{3110399, TVL_OVRA_ERROR_INVALID_PARAM}, {3110400, 0}, {6220799, 0}, {6220800, TVL_OVRA_ERROR_INVALID_PARAM}};
  for (const auto& c : cases) {
    EXPECT_EQ(tvlvencSendFrame(desc, Pic(c.size), nullptr, Config(), nullptr), c.expected) << c.size;
  }
  EXPECT_EQ(tvlvencSetChannelDescPicWidth(desc, 65536), 0);
  EXPECT_EQ(tvlvencSetChannelDescPicHeight(desc, 65536), 0);
  EXPECT_EQ(tvlvencSendFrame(desc, Pic(100), nullptr, Config(), nullptr), TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL);
  EXPECT_EQ(taven_sim::CountLogs("[Check][Overflow]65536 multiplies 65536 overflow"), 1u);
  EXPECT_EQ(tvlvencSetChannelDescPicWidth(desc, 0), 0);
  EXPECT_EQ(tvlvencSendFrame(desc, Pic(0), nullptr, Config(), nullptr), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// A creation while the channel exists is refused and changes nothing: the
// streams, waits, subscription, output memory and device encoder stay the
// first creation's.
TEST_F(VencTest, ASecondCreationIsRefused) {
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  void* const sendStream = desc->sendFrameStream;
  tvlovraStreamDesc* const output = desc->outputStreamDesc;
  const uint64_t buffer = desc->bufAddr;
  taven_sim::ResetCaptures();
  taven_sim::ClearLaunches();
  EXPECT_EQ(tvlvencCreateChannel(desc), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(taven_sim::CountLogs(
                "[Check][Channel]the channel of this descriptor already exists, destroy it before creating it again."),
            1u);
  EXPECT_TRUE(desc->channelCreated);
  EXPECT_EQ(desc->sendFrameStream, sendStream);
  EXPECT_EQ(desc->outputStreamDesc, output);
  EXPECT_EQ(desc->bufAddr, buffer);
  EXPECT_EQ(taven_sim::Streams().size(), streams_ + 2);
  EXPECT_EQ(LiveWaits(), waits_ + 2);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 1u);
  EXPECT_EQ(taven_sim::EncoderCount(), 1u);
  EXPECT_TRUE(taven_sim::Launches().empty());
  ASSERT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), 0);
  ASSERT_TRUE(WaitForCallbacks(1));
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// A destruction failing after the end of stream releases everything and
// forgets the channel, so that the descriptor can be destroyed.
TEST_F(VencTest, FailedDestructionReleasesTheChannel) {
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS);
  taven_sim::FailCalls("rtCpuKernelLaunch", 1, 107000, V200() ? 0 : 1);
  EXPECT_NE(tvlvencDestroyChannel(desc), 0);
  EXPECT_FALSE(desc->channelCreated);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
  EXPECT_EQ(desc->sendFrameStream, nullptr);
  // The device channel whose destroy kernel failed.
  std::vector<uint8_t> block(28, 0);
  const uint32_t head[2] = {28, 1};
  std::memcpy(block.data(), head, sizeof(head));
  std::memcpy(block.data() + 20, &desc->dataBuffer.data, 8);
  EXPECT_EQ(rtCpuKernelLaunch("libovra_kernels.so", "OvraDestroyVencChannel", 1, block.data(), 28, nullptr, nullptr),
            RT_ERROR_NONE);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

TEST_F(VencTest, CallbackWithoutRecordCallsNobody) {
  (V200() ? tvl::ovra::venc::GetVencFrameCallbackV200 : tvl::ovra::venc::GetVencFrameCallback)(
      tvl::ovra::venc::KeyData(tvl::ovra::venc::CallbackInfoManager::Instance().NextKey()));
  EXPECT_EQ(taven_sim::CountLogs("but no info found in CallbackInfoManager."), 1u);
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_TRUE(g_got.empty());
}

TEST_F(VencTest, ParameterKindsAndRefusals) {
  tvlvdecChannelDesc* vdec = tvlvdecCreateChannelDesc();
  ASSERT_NE(vdec, nullptr);
  const uint32_t one = 1;
  EXPECT_EQ(tvlvdecSetChannelDescParam(vdec, VDEC_OUT_MODE, 4, &one), 0);
  EXPECT_EQ(tvlvdecGetChannelDescOutMode(vdec), 1u);
  const uint64_t zero = 0;
  EXPECT_EQ(tvlvdecSetChannelDescParam(vdec, VDEC_OUT_MODE, 8, &zero), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(tvlvdecGetChannelDescOutMode(vdec), 1u);
  const uint8_t bytes[2] = {0x34, 0x12};
  EXPECT_EQ(tvlvdecSetChannelDescParam(vdec, VDEC_OUT_PIC_WIDTH, 2, bytes), 0);
  EXPECT_EQ(tvlvdecGetChannelDescOutPicWidth(vdec), 0x1234u);

  uint8_t buffer[16];
  std::memset(buffer, 0xff, sizeof(buffer));
  size_t width = 99;
  EXPECT_EQ(tvlovraGetChannelDescParam(nullptr, OVRA_CHNL_ID, 16, &width, buffer), 0);
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(At<uint64_t>(std::vector<uint8_t>(buffer, buffer + 16), 0), 0u);
  EXPECT_EQ(buffer[8], 0xff);
  width = 99;
  EXPECT_EQ(tvlovraGetChannelDescParam(nullptr, OVRA_CHNL_ID, 4, &width, buffer), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(width, 99u);
  EXPECT_EQ(tvlovraGetChannelDescParam(nullptr, OVRA_CHNL_ID, 16, nullptr, buffer), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(tvlvdecGetChannelDescParam(nullptr, VDEC_OUT_MODE, 4, &width, buffer), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(taven_sim::FindReports("EH0002").back().values.at(0), "channelDesc");

  tvlvencChannelDesc* venc = tvlvencCreateChannelDesc();
  ASSERT_NE(venc, nullptr);
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlovraGetChannelDescParam(nullptr, OVRA_MODE, 4, &width, buffer), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(tvlovraSetChannelDescParam(nullptr, OVRA_CHNL_ID, 4, buffer), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(tvlovraSetChannelDescParam(nullptr, static_cast<OvraChannelDescParamType>(6), 4, buffer),
            TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(tvlvdecSetChannelDescParam(vdec, static_cast<VdecChannelDescParamType>(13), 4, buffer),
            TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(tvlvencSetChannelDescParam(venc, static_cast<VencChannelDescParamType>(13), 4, buffer),
            TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(taven_sim::FindReports("EH0001").size(), 5u);
  EXPECT_EQ(tvlvencGetChannelDescParam(venc, static_cast<VencChannelDescParamType>(13), 4, &width, buffer),
            TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(taven_sim::FindReports("EH0001").size(), 5u);
  EXPECT_EQ(taven_sim::CountLogs("invalid venc channelDesc parameter type 13."), 2u);

  width = 0;
  if (V200()) {
    ASSERT_EQ(tvlvencSetChannelDescBufAddr(venc, 0x4000), 0);
    ASSERT_EQ(tvlvencSetChannelDescBufSize(venc, 5242880), 0);
  }
  const struct {
    VencChannelDescParamType kind;
    uint64_t stored;
  } buffers[] = {{VENC_BUF_ADDR, 0x4000}, {VENC_BUF_SIZE, 5242880}};
  for (const auto& b : buffers) {
    uint64_t value = 0;
    EXPECT_EQ(tvlvencGetChannelDescParam(venc, b.kind, 8, &width, &value),
              V200() ? 0 : TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
    if (V200()) EXPECT_EQ(value, b.stored) << b.kind;
  }
  taven_sim::FailCalls("memcpy_s", 1, 1);
  EXPECT_EQ(tvlvencSetChannelDescParam(venc, VENC_PIC_WIDTH, 4, &one), TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL);
  EXPECT_EQ(tvlvencDestroyChannelDesc(venc), 0);
  EXPECT_EQ(tvlvdecDestroyChannelDesc(vdec), 0);
}

// Each runtime step of a creation failing: its text as a call error, the
// converted code, and nothing left behind (waits, streams, subscription, the
// library's output memory; the device encoder where its kernel had run).
TEST_F(VencTest, CreationStepFailuresUndoWhatWasMade) {
  struct Case {
    const char* function;
    int skip;
    std::string text;
    bool subscribed;  // the undo ends the subscription
    bool kernelRan;   // the device encoder was started
  };
  const bool host = HostRunMode();
  std::vector<Case> cases;
  if (V200()) {
    cases.push_back({"rtEventCreateWithFlag", 0, "[Create][Event]fail to create sendFrameEvent, runtime errorCode = 107000",
                     false, false});
    cases.push_back({"rtEventCreateWithFlag", 1, "[Create][Event]fail to create getFrameEvent, runtime errorCode = 107000",
                     false, false});
    cases.push_back({"rtGetEventID", 0, "[Get][Event]fail to get sendFrameEventId, runtime errorCode = 107000", false,
                     false});
    cases.push_back({"rtGetEventID", 1, "[Get][EventID]fail to get getFrameEventId, runtime errorCode = 107000", false,
                     false});
  } else {
    cases.push_back({"rtGetDevice", 0, "[Get][Device]fail to get deviceId when create venc channel, errorCode = 107000",
                     false, false});
    cases.push_back({"rtNotifyCreate", 0, "[Create][Notify]fail to create sendFrameNotify, runtime errorCode = 107000",
                     false, false});
    cases.push_back({"rtNotifyCreate", 1, "[Create][Notify]fail to create getFrameNotify, runtime errorCode = 107000",
                     false, false});
    cases.push_back({"rtGetNotifyID", 0, "[Get][NotifyID]fail to get sendFrameNotifyId, runtime errorCode = 107000",
                     false, false});
    cases.push_back({"rtGetNotifyID", 1, "[Get][NotifyID]fail to get getFrameNotifyId, runtime errorCode = 107000",
                     false, false});
  }
  cases.push_back({"rtStreamCreate", 0, "[Create][Stream]fail to create sendFrameStream, runtime errorCode = 107000",
                   false, false});
  cases.push_back({"rtStreamCreate", 1, "[Create][Stream]fail to create getFrameStream, errorCode = 107000", false,
                   false});
  cases.push_back({"rtSubscribeReport", 0, "[Subscribe][Report]subscribe report failed, runtime errorCode = 107000",
                   false, false});
  if (V200()) {
    cases.push_back({"rtOvraMalloc", 0,
                     "[Malloc][Mem]alloc device memory failed, size = 8388608, runtime errorCode = " +
                         std::to_string(RuntimeStatus(kFault)),
                     true, false});
  }
  if (host) {
    cases.push_back({"rtMemcpyAsync", 0,
                     "[Copy][Mem]memcpy to device memory failed, dst size = 1072,src size = 48, runtime errorCode = "
                     "107000",
                     true, false});
  }
  cases.push_back({"rtCpuKernelLaunch", 0,
                   "[Launch][Task]create venc channel call rtCpuKernelLaunch failed, runtime errorCode = 107000", true,
                   false});
  if (host) {
    cases.push_back({"rtMemcpyAsync", 1, "[Copy][Mem]memcpy to host memory failed, size = 1072, runtime errorCode = 107000",
                     true, true});
  }
  cases.push_back({"rtStreamSynchronize", 0, "[Sync][Stream]fail to synchronize sendFrameStream, errorCode = 107000",
                   true, true});

  tvlvencChannelDesc* desc = Desc();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " after " + std::to_string(c.skip));
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(c.function, 1, kFault, c.skip);
    EXPECT_EQ(tvlvencCreateChannel(desc), RuntimeStatus(kFault));
    EXPECT_EQ(taven_sim::CountLogs(c.text), 1u);
    EXPECT_EQ(CallReports(c.text), 1u);
    EXPECT_FALSE(desc->channelCreated);
    EXPECT_EQ(desc->sendFrameNotify, nullptr);
    EXPECT_EQ(desc->getFrameStream, nullptr);
    EXPECT_EQ(desc->outputStreamDesc, nullptr);
    EXPECT_EQ(desc->bufAddr == 0, V200());
    EXPECT_EQ(taven_sim::Streams().size(), streams_);
    EXPECT_EQ(LiveWaits(), waits_);
    EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
    EXPECT_EQ(taven_sim::CallCount("rtUnSubscribeReport"), c.subscribed ? 1u : 0u);
    EXPECT_EQ(taven_sim::EncoderCount(), c.kernelRan ? 1u : 0u);
    if (c.kernelRan) EndEncoder(desc);
  }
  // A channel is still made on the same descriptor afterwards.
  taven_sim::ResetCaptures();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// A destruction failing at its end of stream, its destroy kernel or its
// synchronisation answers that code and, with none of its callbacks in
// flight, ends the subscription before the streams go and forgets the
// channel, so that the descriptor can be destroyed; a failing
// unsubscription alone does not fail it.
TEST_F(VencTest, DestructionStepFailuresReleaseTheChannel) {
  struct Case {
    const char* function;
    int skip;
    std::string text;
    bool inner;        // an internal error rather than a call error
    bool destroyRan;   // the device encoder was ended
  };
  const std::string eos = "[Send][Eos]fail to send eos to sendFrameStream, errorCode = " +
                          std::to_string(RuntimeStatus(kFault));
  const std::vector<Case> cases = {
      // Version 100's end of stream synchronises both streams, version
      // 200's the get-frame stream only. The device channel is destroyed
      // all the same, before the output memory it writes is freed.
      {"rtStreamSynchronize", V200() ? 0 : 1, eos, true, true},
      {"rtCpuKernelLaunch", V200() ? 0 : 1,
       "[Destroy][Venc]destroy venc call rtCpuKernelLaunch failed,                runtime errorCode = 107000", false,
       false},
      {"rtStreamSynchronize", V200() ? 1 : 2, "[Sync][Stream]fail to synchronize sendFrameStream, errorCode = 107000",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " after " + std::to_string(c.skip));
    {
      std::lock_guard<std::mutex> lock(g_mu);
      g_got.clear();
    }
    tvlvencChannelDesc* desc = Desc();
    ASSERT_EQ(tvlvencCreateChannel(desc), 0);
    ASSERT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), 0);
    // A failing end of stream drops the callbacks still queued with the
    // streams: let the frame's run first, to its end (the user's callback
    // comes before it; a failed destruction keeps a channel whose callback
    // is still in flight).
    ASSERT_TRUE(WaitForCallbacks(1));
    ASSERT_TRUE(desc->callbacksInFlight.WaitNone(std::chrono::seconds(5)));
    const int64_t getStream = static_cast<int64_t>(tvl_test::AsAddress(desc->getFrameStream));
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(c.function, 1, kFault, c.skip);
    EXPECT_EQ(tvlvencDestroyChannel(desc), RuntimeStatus(kFault));
    EXPECT_EQ(taven_sim::CountLogs(c.text), 1u);
    EXPECT_EQ(c.inner ? InnerReports(c.text) : CallReports(c.text), 1u);
    EXPECT_FALSE(desc->channelCreated);
    EXPECT_EQ(desc->sendFrameStream, nullptr);
    EXPECT_EQ(desc->outputStreamDesc, nullptr);
    EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
    const auto calls = taven_sim::CallsOf({"rtUnSubscribeReport", "rtStreamDestroy"});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].function, "rtUnSubscribeReport");
    EXPECT_EQ(calls[1].function, "rtStreamDestroy");
    EXPECT_EQ(calls[2].args.at(0), getStream);
    EXPECT_EQ(taven_sim::EncoderCount(), c.destroyRan ? 0u : 1u);
    if (!c.destroyRan) EndEncoder(desc);
    if (V200() && c.destroyRan) {
      // The library's output buffer goes only once the device channel that
      // writes it is destroyed.
      const auto order = taven_sim::CallsOf({"rtCpuKernelLaunch", "rtOvraFree"});
      ASSERT_EQ(order.size(), 2u);
      EXPECT_EQ(order[0].function, "rtCpuKernelLaunch");
      EXPECT_EQ(order[1].function, "rtOvraFree");
    }
    EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
  }
  // The unsubscription's failure is only logged.
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  void* getStream = desc->getFrameStream;
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtUnSubscribeReport", 1, kFault);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(CallReports("[Unsub][Report]fail to UnSubscribeReport thread, runtime errorCode = 107000"), 1u);
  EXPECT_FALSE(desc->channelCreated);
  // The machine kept that subscription: end it for the leak check.
  EXPECT_EQ(rtUnSubscribeReport(kReportThread, getStream), RT_ERROR_NONE);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// Version 100: a destruction whose end of stream fails after its mark was
// queued (its notify wait or the send-frame stream's synchronisation) has
// failed the channel, whose device channel still exists: the destruction
// destroys it as it does any failed channel's, so that the device's encoder
// ends, and releases the rest.
TEST_F(VencTest, AnEndOfStreamFailingAfterItsMarkStillDestroysTheDeviceChannel) {
  if (V200()) GTEST_SKIP() << "version 100 only";
  for (const char* function : {"rtNotifyWait", "rtStreamSynchronize"}) {
    SCOPED_TRACE(function);
    tvlvencChannelDesc* desc = Desc();
    ASSERT_EQ(tvlvencCreateChannel(desc), 0);
    ASSERT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), 0);
    // The frame's callback to its end: the destruction of the failed channel
    // keeps a channel whose callback is still in flight.
    ASSERT_TRUE(WaitForCallbacks(1));
    ASSERT_TRUE(desc->callbacksInFlight.WaitNone(std::chrono::seconds(5)));
    taven_sim::ClearLaunches();
    taven_sim::FailCalls(function, 1, kFault);
    EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
    EXPECT_EQ(Blocks("OvraDestroyVencChannel").size(), 1u);
    EXPECT_EQ(taven_sim::EncoderCount(), 0u);
    EXPECT_FALSE(desc->channelCreated);
    EXPECT_FALSE(desc->channelFailed);
    EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
    std::lock_guard<std::mutex> lock(g_mu);
    g_got.clear();
  }
}

// Version 200: every creation allocates its own output buffer and gives
// it back to the media allocator; a size without an address leaves nothing.
TEST_F(VencTest, Version200OutputBufferPerChannel) {
  if (!V200()) GTEST_SKIP() << "version 200 only";
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencSetChannelDescBufSize(desc, 5242880), 0);
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlvencCreateChannel(desc), TVL_OVRA_ERROR_ENCODE_OUTPUT_BUFFER);
  EXPECT_EQ(taven_sim::CountLogs("[Check][DataBuffer]bufAddr and bufSize should be set together."), 1u);
  EXPECT_EQ(desc->outputStreamDesc, nullptr);
  EXPECT_EQ(desc->getFrameStream, nullptr);
  EXPECT_EQ(taven_sim::Streams().size(), streams_);
  EXPECT_EQ(LiveWaits(), waits_);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);

  desc = Desc();
  const tvl::ResourceCounts before = tvl::ResourceStatistics::GetInstance().GetCounts(6);
  std::vector<uint64_t> buffers;
  for (int round = 0; round < 2; ++round) {
    taven_sim::ResetCaptures();
    ASSERT_EQ(tvlvencCreateChannel(desc), 0);
    const auto allocations = taven_sim::Calls("rtOvraMalloc");
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_GE(allocations[0].args.at(0), 8388608);
    EXPECT_EQ(tvlvencGetChannelDescBufSize(desc), 0u);
    buffers.push_back(desc->bufAddr);
    if (round == 1) EXPECT_EQ(taven_sim::CountLogs("bufAddr is already set"), 0u);
    EXPECT_EQ(tvl_test::LiveBlock(tvl_test::AsPointer(desc->bufAddr)).size,
              static_cast<uint64_t>(allocations[0].args.at(0)));
    EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
    EXPECT_EQ(desc->bufAddr, 0u);
    EXPECT_EQ(taven_sim::CallCount("rtOvraFree"), 1u);
    EXPECT_EQ(taven_sim::CountLogs("tvlrtFree end"), 1u);
  }
  const tvl::ResourceCounts after = tvl::ResourceStatistics::GetInstance().GetCounts(6);
  EXPECT_EQ(after.applySucc - before.applySucc, 2u);
  EXPECT_EQ(after.releaseSucc - before.releaseSucc, 2u);

  // A failing release is logged with the allocator's code; the channel is
  // destroyed all the same.
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  void* buffer = tvl_test::AsPointer(desc->bufAddr);
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtOvraFree", 1, kFault);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(CallReports("[Free][Mem]free device mem failed, errorCode = " + std::to_string(RuntimeStatus(kFault))),
            1u);
  EXPECT_EQ(taven_sim::CountLogs("tvlrtFree end"), 1u);
  EXPECT_EQ(desc->bufAddr, 0u);
  EXPECT_EQ(tvlovraFree(buffer), 0);

  // No picture size is checked on version 200.
  ASSERT_EQ(tvlvencSetChannelDescPicWidth(desc, 1920), 0);
  ASSERT_EQ(tvlvencSetChannelDescPicHeight(desc, 1080), 0);
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  EXPECT_EQ(tvlvencSendFrame(desc, Pic(0), nullptr, Config(), nullptr), 0);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// What goes to the device: the image with both records, the send and
// release blocks of both forms, and an end of stream's addresses.
TEST_F(VencTest, ImagesAndBlocksSentToTheDevice) {
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencSetChannelDescSrcRate(desc, 25), 0);
  const uint32_t ip = 3;
  ASSERT_EQ(tvlvencSetChannelDescParam(desc, VENC_IP_PROP, 4, &ip), 0);
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  if (HostRunMode()) {
    const auto copies = taven_sim::Calls("rtMemcpyAsync");
    ASSERT_GE(copies.size(), 1u);
    EXPECT_EQ(copies[0].args.at(1), 48 + 24);
  }
  EXPECT_EQ(desc->vencDesc.extendInfoLen, 24u);
  tvlovraPicDesc* pic = Pic(64 * 32 * 3 / 2);
  ASSERT_EQ(tvlvencSetFrameConfigForceIFrame(Config(), 1), 0);
  ASSERT_EQ(tvlvencSendFrame(desc, pic, nullptr, Config(), nullptr), 0);
  // A null configuration is refused; an end of stream ignores the input.
  EXPECT_EQ(tvlvencSendFrame(desc, pic, nullptr, nullptr, nullptr), TVL_OVRA_ERROR_INVALID_PARAM);
  tvlvencFrameConfig* eos = tvlvencCreateFrameConfig();
  ASSERT_EQ(tvlvencSetFrameConfigEos(eos, 1), 0);
  const int64_t getStream = static_cast<int64_t>(tvl_test::AsAddress(desc->getFrameStream));
  const int64_t sendStream = static_cast<int64_t>(tvl_test::AsAddress(desc->sendFrameStream));
  taven_sim::ClearCalls();
  ASSERT_EQ(tvlvencSendFrame(desc, pic, nullptr, eos, nullptr), 0);
  {
    // The end of stream returns after the pending callback.
    std::lock_guard<std::mutex> lock(g_mu);
    EXPECT_EQ(g_got.size(), 1u);
  }
  const auto syncs = taven_sim::Calls("rtStreamSynchronize");
  if (V200()) {
    ASSERT_EQ(syncs.size(), 1u);
  } else {
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0].args.at(0), sendStream);
  }
  EXPECT_EQ(syncs.back().args.at(0), getStream);
  const auto sends = Blocks("OvraSendVencFrame");
  ASSERT_EQ(sends.size(), V200() ? 1u : 2u);
  const size_t configAt = V200() ? 36 : 44;
  for (const auto& block : sends) {
    ASSERT_EQ(block.size(), configAt + 6);
    EXPECT_EQ(At<uint32_t>(block, 0), configAt + 6);
    EXPECT_EQ(At<uint32_t>(block, 4), V200() ? 2u : 3u);
    EXPECT_EQ(At<uint64_t>(block, 20), desc->dataBuffer.data);
  }
  EXPECT_EQ(At<uint64_t>(sends[0], 28), pic->dataBuffer.data);
  EXPECT_EQ(sends[0][configAt], 1);      // forceIFrame
  EXPECT_EQ(sends[0][configAt + 1], 0);  // eos
  if (!V200()) {
    EXPECT_NE(At<uint64_t>(sends[0], 36), 0u);
    EXPECT_EQ(At<uint64_t>(sends[1], 28), 0u);
    EXPECT_EQ(At<uint64_t>(sends[1], 36), 0u);
    EXPECT_EQ(sends[1][configAt + 1], 1);
  }
  const auto releases = Blocks("OvraReleaseVencFrame");
  ASSERT_EQ(releases.size(), 1u);
  ASSERT_EQ(releases[0].size(), V200() ? 28u : 29u);
  EXPECT_EQ(At<uint64_t>(releases[0], 20), desc->dataBuffer.data);
  if (!V200()) EXPECT_EQ(releases[0][28], 1);  // outputMemMode
  EXPECT_EQ(tvlvencDestroyFrameConfig(eos), 0);
  taven_sim::ClearLaunches();
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  // The destruction's end of stream comes before the destroy kernel.
  std::vector<std::string> kernels;
  for (const auto& launch : taven_sim::Launches()) {
    for (const auto& task : launch.tasks) kernels.push_back(task.kernel_name);
  }
  const std::vector<std::string> expected =
      V200() ? std::vector<std::string>{"OvraDestroyVencChannel"}
             : std::vector<std::string>{"OvraSendVencFrame", "OvraDestroyVencChannel"};
  EXPECT_EQ(kernels, expected);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// Version 100's end of stream: a failed send-stream synchronisation still
// synchronises the get-frame stream and answers the first code.
TEST_F(VencTest, Version100EndOfStreamSynchronisesBothStreams) {
  if (V200()) GTEST_SKIP() << "version 100 only";
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  ASSERT_EQ(tvlvencSetFrameConfigEos(Config(), 1), 0);
  const int64_t getStream = static_cast<int64_t>(tvl_test::AsAddress(desc->getFrameStream));
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtStreamSynchronize", 1, kFault);
  EXPECT_EQ(tvlvencSendFrame(desc, nullptr, nullptr, Config(), nullptr), RuntimeStatus(kFault));
  EXPECT_EQ(CallReports("[Sync][Stream]fail to synchronize sendFrameStream, runtime errorCode = 107000"), 1u);
  // The faulted call is counted, not recorded.
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 2u);
  const auto syncs = taven_sim::Calls("rtStreamSynchronize");
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].args.at(0), getStream);
  ASSERT_EQ(tvlvencSetFrameConfigEos(Config(), 0), 0);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// Version 100 in host run mode: the output descriptor's copy failing in the
// choice of the memory mode.
TEST_F(VencTest, Version100OutputCopyFailure) {
  if (V200() || !HostRunMode()) GTEST_SKIP() << "version 100 in host run mode";
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  tvlovraPicDesc* pic = Pic(64 * 32 * 3 / 2);
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtMemcpy", 1, kFault);
  const int32_t code = RuntimeStatus(kFault);
  EXPECT_EQ(tvlvencSendFrame(desc, pic, nullptr, Config(), nullptr), code);
  EXPECT_EQ(CallReports("[Copy][Mem]memcpy to device memory failed, size = 45, runtime errorCode = 107000"), 1u);
  EXPECT_EQ(InnerReports("[Copy][Mem]MemcpyDataToDevice failed, errorCode = " + std::to_string(code) + "."), 1u);
  EXPECT_EQ(InnerReports("[Choose][MemMode]choose memory mode failed, errorCode = " + std::to_string(code)), 1u);
  EXPECT_TRUE(Blocks("OvraSendVencFrame").empty());
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// A failed callback launch erases the frame's record, so that no callback
// is left for it; a failed synchronisation after the launch drops the
// record, so that the queued callback finds nothing and calls nobody, and
// (version 100) ends the frame's output descriptor itself. Either failure
// comes after the send kernel: the next send is refused, and the destruction
// ends the channel with nothing left.
TEST_F(VencTest, RecordsErasedAfterLaunchFailures) {
  const struct {
    const char* function;
    std::string text;
  } cases[] = {
      {"rtCallbackLaunch",
       V200() ? "[Launch][Callback]launch venc callback to get frame stream failed, runtime errorCode = 107000"
              : "[Launch][Task]launch callback to get frame stream failed, runtime errorCode = 107000"},
      {"rtStreamSynchronize", V200() ? "[Sync][Stream]fail to synchronize venc sendFrameStream, runtime errorCode = 107000"
                                     : "[Sync][Stream]fail to synchronize sendFrameStream, runtime errorCode = 107000"},
  };
  // The report thread starts only after the sends: the queued callback runs
  // after its record was dropped.
  constexpr uint64_t kLateThread = 0x1a7e;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    tvlvencChannelDesc* desc = Desc();
    ASSERT_EQ(tvlvencSetChannelDescThreadId(desc, kLateThread), 0);
    ASSERT_EQ(tvlvencCreateChannel(desc), 0);
    tvlovraPicDesc* pic = Pic(64 * 32 * 3 / 2);
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(c.function, 1, kFault);
    EXPECT_EQ(tvlvencSendFrame(desc, pic, nullptr, Config(), nullptr), RuntimeStatus(kFault));
    EXPECT_EQ(CallReports(c.text), 1u);
    EXPECT_EQ(tvl::ovra::venc::CallbackInfoManager::Instance().Size(), 0u);
    EXPECT_EQ(tvlvencSendFrame(desc, pic, nullptr, Config(), nullptr), TVL_OVRA_ERROR_EOS_ABNORMAL);
    EXPECT_EQ(taven_sim::CountLogs(tvl_test::kFailedChannelLine), 1u);
    {
      ReportThread late(kLateThread);
      EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
    }
    const bool queued = std::string(c.function) == "rtStreamSynchronize";
    EXPECT_EQ(taven_sim::CountLogs("but no info found in CallbackInfoManager."), queued ? 1u : 0u);
    {
      std::lock_guard<std::mutex> lock(g_mu);
      EXPECT_TRUE(g_got.empty());
    }
    EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u);
    EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
  }
}

// The bytes operator new is asked for by the make of a frame's callback
// record (0 when allocation faults are not built in).
size_t CallbackRecordAllocationSize() {
  if (!ovra_test::AllocationFaultsAvailable()) return 0;
  for (size_t size = 1; size <= 256; ++size) {
    ovra_test::FailNthAllocationOfSize(0, size);
    bool failed = false;
    try {
      auto record = std::make_shared<tvl::ovra::venc::CallbackInfo>();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    (void)ovra_test::DisarmAllocationFault();
    if (failed) return size;
  }
  return 0;
}

// A send failing after its kernel is queued, while the encoder still holds
// an earlier frame (its callback waits on a latch): on version 100 the
// frame's output descriptor stays until the device channel is destroyed, so
// the encoder writes live memory when it returns that frame; on every
// version the channel refuses the next send, queues nothing more, and the
// destruction ends within the bound once the earlier frame is through. The
// callback record is made before the kernel: a send finding no host memory
// for it is refused with nothing queued, and the channel stays in line.
TEST_F(VencTest, AFailureAfterTheSendKernelFailsTheChannel) {
  struct Case {
    const char* function;  // null: the callback record's allocation
    int skip;
    bool v100;
    bool v200;
    bool calledBack;  // the frame's callback is queued with its record
    bool beforeKernel;  // refused before the send kernel: the channel stays in line
  };
  const Case cases[] = {
      {"rtNotifyWait", 0, true, false, false, false},       {"rtNotifyWait", 1, true, false, false, false},
      {"rtStreamWaitEvent", 0, false, true, false, false},  {"rtEventReset", 0, false, true, false, false},
      {"rtStreamWaitEvent", 1, false, true, false, false},  {"rtEventReset", 1, false, true, false, false},
      {nullptr, 0, true, true, false, true},                {"rtCallbackLaunch", 0, true, true, false, false},
      {"rtCpuKernelLaunch", 1, true, true, true, false},    {"rtStreamSynchronize", 0, true, true, false, false},
  };
  const size_t recordSize = CallbackRecordAllocationSize();
  for (const Case& c : cases) {
    if (!(V200() ? c.v200 : c.v100)) continue;
    if (c.function == nullptr && recordSize == 0) continue;
    SCOPED_TRACE(c.function == nullptr ? "callback record" : std::string(c.function) + " after " +
                                                               std::to_string(c.skip));
    ResetLatch();
    {
      std::lock_guard<std::mutex> lock(g_mu);
      g_got.clear();
    }
    tvlvencChannelDesc* desc = Desc();
    ASSERT_EQ(tvlvencSetChannelDescCallback(desc, OnFrameHeldFirst), 0);
    ASSERT_EQ(tvlvencCreateChannel(desc), 0);
    ASSERT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), 0);
    ASSERT_TRUE(WaitLatchEntered());
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
    if (c.function == nullptr) {
      ovra_test::FailNthAllocationOfSize(0, recordSize);
      EXPECT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), TVL_OVRA_ERROR_BAD_ALLOC);
      EXPECT_TRUE(ovra_test::DisarmAllocationFault());
      EXPECT_EQ(taven_sim::CountLogs("[Make][Shared]Make shared for get frame callback info failed."), 1u);
    } else {
      taven_sim::FailCalls(c.function, 1, kFault, c.skip);
      EXPECT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), RuntimeStatus(kFault));
    }
    EXPECT_EQ(tvl::ovra::venc::CallbackInfoManager::Instance().Size(), c.calledBack ? 1u : 0u);
    if (c.beforeKernel) {
      // Nothing was queued: the next send and the end of stream are taken.
      EXPECT_EQ(Blocks("OvraSendVencFrame").size(), 0u);
      EXPECT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), 0);
      EXPECT_EQ(Blocks("OvraSendVencFrame").size(), 1u);
      OpenLatch();
      tvlvencFrameConfig* eos = tvlvencCreateFrameConfig();
      ASSERT_EQ(tvlvencSetFrameConfigEos(eos, 1), 0);
      EXPECT_EQ(tvlvencSendFrame(desc, nullptr, nullptr, eos, nullptr), 0);
      EXPECT_EQ(tvlvencDestroyFrameConfig(eos), 0);
      EXPECT_EQ(taven_sim::CountLogs(tvl_test::kFailedChannelLine), 0u);
    } else {
      // The second send is refused and queues nothing; so is an end of stream.
      EXPECT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr),
                TVL_OVRA_ERROR_EOS_ABNORMAL);
      tvlvencFrameConfig* eos = tvlvencCreateFrameConfig();
      ASSERT_EQ(tvlvencSetFrameConfigEos(eos, 1), 0);
      EXPECT_EQ(tvlvencSendFrame(desc, nullptr, nullptr, eos, nullptr), TVL_OVRA_ERROR_EOS_ABNORMAL);
      EXPECT_EQ(tvlvencDestroyFrameConfig(eos), 0);
      EXPECT_EQ(taven_sim::CountLogs(tvl_test::kFailedChannelLine), 2u);
      EXPECT_EQ(Blocks("OvraSendVencFrame").size(), 1u);
      OpenLatch();
    }
    DestroyWithinBound(desc);
    EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u);
    EXPECT_EQ(desc->failedOutput, nullptr);
    {
      std::lock_guard<std::mutex> lock(g_mu);
      EXPECT_EQ(g_got.size(), c.calledBack || c.beforeKernel ? 2u : 1u);
    }
    EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
  }
}

// Each host allocation of a send in turn fails: the send is refused before
// its kernel, with nothing queued and the channel in line, or it goes
// through; a block that cannot be made after the kernel (the release's)
// fails the channel, as a failed launch does. In line, a second send and the
// end of stream are taken and every frame sent is called back; failed, both
// are refused. Either way the destruction ends within the bound, nothing is
// left, and a new channel is created and works.
TEST_F(VencTest, HostMemoryRunningOutInASend) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  bool fired = true;
  for (int n = 0; fired; ++n) {
    SCOPED_TRACE(n);
    ovra_test::HangGuard hang(std::chrono::seconds(10), "an encode send out of host memory");
    {
      std::lock_guard<std::mutex> lock(g_mu);
      g_got.clear();
    }
    tvlvencChannelDesc* desc = Desc();
    ASSERT_EQ(tvlvencCreateChannel(desc), 0);
    tvlovraPicDesc* pic = Pic(64 * 32 * 3 / 2);
    tvlvencFrameConfig* config = Config();
    ovra_test::FailNthAllocation(n);
    const tvlovraError sent = tvlvencSendFrame(desc, pic, nullptr, config, nullptr);
    fired = ovra_test::DisarmAllocationFault();
    if (fired) {
      EXPECT_TRUE(sent == TVL_OVRA_ERROR_BAD_ALLOC || sent == TVL_OVRA_ERROR_INVALID_PARAM) << sent;
    } else {
      EXPECT_EQ(sent, 0);
    }
    const bool failed = desc->channelFailed;
    if (failed) EXPECT_EQ(sent, TVL_OVRA_ERROR_INVALID_PARAM);
    const tvlovraError next = failed ? TVL_OVRA_ERROR_EOS_ABNORMAL : TVL_OVRA_SUCCESS;
    EXPECT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), next);
    tvlvencFrameConfig* eos = tvlvencCreateFrameConfig();
    ASSERT_EQ(tvlvencSetFrameConfigEos(eos, 1), 0);
    EXPECT_EQ(tvlvencSendFrame(desc, nullptr, nullptr, eos, nullptr), next);
    EXPECT_EQ(tvlvencDestroyFrameConfig(eos), 0);
    if (!failed) EXPECT_TRUE(WaitForCallbacks(sent == 0 ? 2u : 1u));
    DestroyWithinBound(desc);
    {
      std::lock_guard<std::mutex> lock(g_mu);
      // A failed channel's frame is called back when its callback was queued.
      if (!failed) EXPECT_EQ(g_got.size(), sent == 0 ? 2u : 1u);
      if (failed) EXPECT_LE(g_got.size(), 1u);
    }
    EXPECT_EQ(taven_sim::EncoderCount(), 0u);
    EXPECT_EQ(tvl::ovra::venc::CallbackInfoManager::Instance().Size(), 0u);
    EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
  }
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  EXPECT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), 0);
  DestroyWithinBound(desc);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// A send whose synchronisation fails after the device refused its picture:
// the frame's get-frame wait never gets its signal, and an end of stream
// would wait behind it without a limit. The destruction of the failed
// channel sends none: it ends within the drain limit and destroys the device
// channel, so that its id is given back, and keeps the rest while the
// frame's callback is queued behind that wait. The kept channel refuses
// sends; once the wait has ended (by the runtime's limit, here) and the
// callback has run, a destruction releases the rest and launches nothing.
TEST_F(VencTest, AFailedChannelIsDestroyedPastAWaitTheDeviceNeverAnswers) {
  const std::chrono::milliseconds drainLimit = tvl::ovra::CallbackDrainLimit();
  tvl::ovra::SetCallbackDrainLimit(std::chrono::milliseconds(50));
  taven_sim::SetStreamWaitLimit(1500);
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  taven_sim::DropEncodedPictures(true);
  taven_sim::FailCalls("rtStreamSynchronize", 1, kFault);
  EXPECT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), RuntimeStatus(kFault));
  taven_sim::DropEncodedPictures(false);
  ASSERT_TRUE(desc->channelFailed);
  taven_sim::ClearLaunches();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tvlvencDestroyChannel(desc), TVL_OVRA_ERROR_EOS_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(Blocks("OvraDestroyVencChannel").size(), 1u);
  EXPECT_TRUE(Blocks("OvraSendVencFrame").empty());
  EXPECT_EQ(taven_sim::EncoderCount(), 0u);
  EXPECT_TRUE(desc->channelCreated);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS);
  EXPECT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), TVL_OVRA_ERROR_EOS_ABNORMAL);
  ASSERT_TRUE(desc->callbacksInFlight.WaitNone(std::chrono::seconds(5)));
  taven_sim::ClearLaunches();
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_TRUE(taven_sim::Launches().empty());
  EXPECT_FALSE(desc->channelCreated);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
  taven_sim::SetStreamWaitLimit(-1);
  tvl::ovra::SetCallbackDrainLimit(drainLimit);
}

// A destruction of a channel that was never created, or is destroyed
// already, is refused and launches, waits for and releases nothing.
TEST_F(VencTest, DestructionWithoutAChannelIsRefused) {
  tvlvencChannelDesc* desc = Desc();
  const auto refused = [&] {
    taven_sim::ResetCaptures();
    taven_sim::ClearLaunches();
    EXPECT_EQ(tvlvencDestroyChannel(desc), TVL_OVRA_ERROR_INVALID_PARAM);
    EXPECT_EQ(taven_sim::CountLogs("please execute tvlvencCreateChannel before tvlvencDestroyChannel"), 1u);
    EXPECT_TRUE(taven_sim::Launches().empty());
    EXPECT_TRUE(taven_sim::CallsOf({"rtStreamSynchronize", "rtNotifyWait", "rtUnSubscribeReport", "rtStreamDestroy",
                                    "rtOvraFree"})
                    .empty());
    EXPECT_FALSE(desc->channelCreated);
  };
  refused();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  refused();
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// Version 200: the output buffer a creation allocated stays the library's.
// A size set while it is in use is refused, the getters keep answering 0,
// and the destruction frees it, so that nothing is left once the descriptor
// goes; after the destruction the size may be set again.
TEST_F(VencTest, Version200SizeSetWhileTheLibrarysBufferIsInUse) {
  if (!V200()) GTEST_SKIP() << "version 200 only";
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  const uint64_t buffer = desc->bufAddr;
  ASSERT_NE(buffer, 0u);
  taven_sim::ResetCaptures();
  EXPECT_EQ(tvlvencSetChannelDescBufSize(desc, 6 * 1024 * 1024), TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(taven_sim::CountLogs("[Check][BufSize]bufSize can't be set while the channel uses the output buffer it "
                                 "allocated, destroy the channel first"),
            1u);
  ASSERT_EQ(taven_sim::FindReports("EH0001").size(), 1u);
  EXPECT_EQ(taven_sim::FindReports("EH0001")[0].values.at(0), "bufSize");
  EXPECT_EQ(desc->outputMemMode, 0u);
  EXPECT_EQ(desc->bufSize, 8388608u);
  EXPECT_EQ(tvlvencGetChannelDescBufSize(desc), 0u);
  EXPECT_EQ(tvlvencGetChannelDescBufAddr(desc), 0u);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(tvl_test::LiveBlock(tvl_test::AsPointer(buffer)).size, 0u);
  EXPECT_EQ(desc->bufAddr, 0u);
  EXPECT_EQ(tvlvencSetChannelDescBufSize(desc, 6 * 1024 * 1024), 0);
  EXPECT_EQ(tvlvencGetChannelDescBufSize(desc), 6u * 1024 * 1024);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// A user callback that throws: the exception ends that callback after its
// error line and never reaches the report loop; the channel's count of
// callbacks in flight ends, the frame's output (version 100) goes, and the
// destruction answers 0.
void ThrowingFrameCallback(tvlovraPicDesc*, tvlovraStreamDesc*, void*) { throw std::runtime_error("user failure"); }

TEST_F(VencTest, AThrowingUserCallbackEndsOnlyItself) {
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencSetChannelDescCallback(desc, ThrowingFrameCallback), 0);
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, Config(), nullptr), 0);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(taven_sim::CountLogs("[Run][Callback]a frame callback ended by an exception: user failure"), 2u);
  EXPECT_EQ(taven_sim::CountLogs(V200() ? "GetVencFrameCallbackV200 success" : "successfully execute GetVencFrameCallback"),
            0u);
  EXPECT_EQ(desc->callbacksInFlight.Count(), 0u);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// A frame configuration whose length field was overwritten: only its own six
// bytes go into the send block.
TEST_F(VencTest, AStrayFrameConfigurationLengthCopiesOnlyTheRecord) {
  tvlvencChannelDesc* desc = Desc();
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  tvlvencFrameConfig* config = Config();
  config->config.extendInfoLen = 64;
  taven_sim::ClearLaunches();
  EXPECT_EQ(tvlvencSendFrame(desc, Pic(64 * 32 * 3 / 2), nullptr, config, nullptr), 0);
  const auto sends = Blocks("OvraSendVencFrame");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].size(), V200() ? 42u : 50u);
  config->config.extendInfoLen = 0;
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

// Memory running out for a kernel's argument block (the first allocation of
// its size in the call): the step answers 100000 after the "args" line and
// undoes what it made, and the descriptor works on.
TEST_F(VencTest, ArgumentBlockOutOfMemory) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  tvl::ovra::venc::CallbackInfoManager& records = tvl::ovra::venc::CallbackInfoManager::Instance();
  tvlvencChannelDesc* desc = Desc();
  tvlovraPicDesc* pic = Pic(64 * 32 * 3 / 2);
  tvlvencFrameConfig* config = Config();
  const std::set<void*> memory = tvl_test::LiveAddresses();
  // Creation: streams, waits, subscription and output memory released.
  EXPECT_EQ(tvl_test::WithoutArgumentBlock(0, 36, [&] { return tvlvencCreateChannel(desc); }),
            TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_FALSE(desc->channelCreated);
  EXPECT_EQ(taven_sim::Streams().size(), streams_);
  EXPECT_EQ(LiveWaits(), waits_);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
  EXPECT_EQ(taven_sim::EncoderCount(), 0u);
  EXPECT_EQ(desc->outputStreamDesc, nullptr);
  if (V200()) EXPECT_EQ(desc->bufAddr, 0u);
  EXPECT_EQ(tvl_test::LiveAddresses(), memory);
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);

  // A send: no record and (version 100) no output descriptor of the frame left.
  const std::set<void*> created = tvl_test::LiveAddresses();
  EXPECT_EQ(tvl_test::WithoutArgumentBlock(0, V200() ? 42 : 50,
                                           [&] { return tvlvencSendFrame(desc, pic, nullptr, config, nullptr); }),
            TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_EQ(records.Size(), 0u);
  EXPECT_EQ(tvl_test::LiveAddresses(), created);
  EXPECT_EQ(tvlvencSendFrame(desc, pic, nullptr, config, nullptr), 0);
  ASSERT_TRUE(WaitForCallbacks(1));

  // Destruction: nothing released, so that the next call destroys.
  EXPECT_EQ(tvl_test::WithoutArgumentBlock(0, 28, [&] { return tvlvencDestroyChannel(desc); }),
            TVL_OVRA_ERROR_INVALID_PARAM);
  EXPECT_TRUE(desc->channelCreated);
  EXPECT_EQ(taven_sim::EncoderCount(), 1u);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 1u);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_EQ(tvl_test::LiveAddresses(), memory);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
}

}  // namespace
