// Video-encode channel descriptors, channels and frames on the simulated
// device, in the run mode and with the engine answer of the registration,
// and the channel-descriptor parameter API.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desc_fixture.h"
#include "ovra_channel_descs.h"
#include "ovra_manager.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"
#include "vdec_fixture.h"
#include "venc_steps.h"

namespace {

using tvl_test::ReportThread;

constexpr uint64_t kReportThread = 0x7eed;

bool V200() { return tvl::ovra::OvraManager::GetInstance().GetOvraVersion() != 100; }

std::vector<std::vector<uint8_t>> Blocks(const std::string& kernel) {
  std::vector<std::vector<uint8_t>> found;
  for (const auto& launch : taven_sim::Launches()) {
    for (const auto& task : launch.tasks) {
      if (task.kernel_name == kernel) found.push_back(task.args);
    }
  }
  return found;
}

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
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

class VencTest : public tvl_test::DescTest {
 protected:
  void SetUp() override {
    DescTest::SetUp();
    std::lock_guard<std::mutex> lock(g_mu);
    g_got.clear();
  }
  void TearDown() override {
    for (tvlovraPicDesc* pic : pics_) EXPECT_EQ(tvlovraDestroyPicDesc(pic), 0);
    for (void* buffer : buffers_) EXPECT_EQ(tvlovraFree(buffer), 0);
    if (config_ != nullptr) EXPECT_EQ(tvlvencDestroyFrameConfig(config_), 0);
    reports_.Stop();
    EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
    EXPECT_EQ(taven_sim::EncoderCount(), 0u);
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
  } else {
    EXPECT_EQ(desc->bufAddr, 0u);
    EXPECT_EQ(tvlvencSetChannelDescBufSize(desc, 5242879), TVL_OVRA_ERROR_INVALID_PARAM);
    EXPECT_EQ(taven_sim::FindReports("EH0001").size(), 1u);
    EXPECT_EQ(tvlvencGetChannelDescBufSize(desc), 0u);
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
  EXPECT_EQ(tvlvencSetChannelDescPicWidth(desc, 0), 0);
  EXPECT_EQ(tvlvencSendFrame(desc, Pic(0), nullptr, Config(), nullptr), TVL_OVRA_ERROR_INVALID_PARAM);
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

  uint8_t buffer[16] = {};
  size_t width = 99;
  EXPECT_EQ(tvlovraGetChannelDescParam(nullptr, OVRA_CHNL_ID, 16, &width, buffer), 0);
  EXPECT_EQ(width, 8u);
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
  for (VencChannelDescParamType kind : {VENC_BUF_ADDR, VENC_BUF_SIZE}) {
    EXPECT_EQ(tvlvencGetChannelDescParam(venc, kind, 8, &width, buffer),
              V200() ? 0 : TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
  }
  taven_sim::FailCalls("memcpy_s", 1, 1);
  EXPECT_EQ(tvlvencSetChannelDescParam(venc, VENC_PIC_WIDTH, 4, &one), TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL);
  EXPECT_EQ(tvlvencDestroyChannelDesc(venc), 0);
  EXPECT_EQ(tvlvdecDestroyChannelDesc(vdec), 0);
}

}  // namespace
