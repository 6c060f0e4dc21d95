// Decode and encode channels whose destruction fails while frame callbacks
// are in flight on the report thread: the channel's records, streams, waits,
// subscription and output memory stay for those callbacks, the descriptor
// keeps refusing its destruction and the channel every send, unless the
// callbacks return within the drain limit, after which everything is
// released. Also runs
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
#include "venc_steps.h"

namespace {

using tvl_test::Blocks;
using tvl_test::ReportThread;
using tvl_test::RuntimeStatus;

constexpr int32_t kFault = 107000;
constexpr uint64_t kThread = 0x0fa1;
constexpr const char* kKept = "[Release][Channel]1 callbacks of the channel are still in flight after 100 ms: the "
                              "channel and its memory are kept.";

bool V200() { return tvl::ovra::OvraManager::GetInstance().GetOvraVersion() != 100; }
size_t LiveWaits() { return taven_sim::LiveNotifyCount() + taven_sim::LiveEventCount(); }

// A user callback that holds the report thread until the test opens it, and
// counts the frames it was handed.
class Gate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> lock(mu_);
    ++entered_;
    cv_.notify_all();
    // Ended by Open, at most 5 s.
    cv_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; });
  }
  bool WaitEntered(int count) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return entered_ >= count; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = false;
    entered_ = 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int entered_ = 0;
};
Gate g_gate;

void GatedFrame(tvlovraStreamDesc*, tvlovraPicDesc*, void*) { g_gate.Enter(); }
void GatedStream(tvlovraPicDesc*, tvlovraStreamDesc*, void*) { g_gate.Enter(); }

class FailedDestroy : public tvl_test::DescTest {
 protected:
  void SetUp() override {
    DescTest::SetUp();
    g_gate.Reset();
    streams_ = taven_sim::Streams().size();
    waits_ = LiveWaits();
    tvl::ovra::SetCallbackDrainLimit(std::chrono::milliseconds(100));
    eosWaitLimit_ = tvl::ovra::vdec::EosWaitLimit();
    // A decode destruction whose callback nobody runs waits this long for
    // the end of stream it sends after its reset.
    tvl::ovra::vdec::SetEosWaitLimit(std::chrono::milliseconds(300));
  }
  void TearDown() override {
    g_gate.Open();
    tvl::ovra::SetCallbackDrainLimit(std::chrono::milliseconds(2000));
    tvl::ovra::vdec::SetEosWaitLimit(eosWaitLimit_);
    EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
    EXPECT_EQ(taven_sim::Streams().size(), streams_);
    EXPECT_EQ(LiveWaits(), waits_);
    EXPECT_EQ(taven_sim::DecoderCount(), 0u);
    EXPECT_EQ(taven_sim::EncoderCount(), 0u);
    EXPECT_EQ(tvl::ovra::venc::CallbackInfoManager::Instance().Size(), 0u);
    DescTest::TearDown();
  }

  size_t streams_ = 0;
  size_t waits_ = 0;
  std::chrono::milliseconds eosWaitLimit_{0};
};

// The end of stream's send kernel fails: the destruction fails at once.
void FailTheDecodeEndOfStream() { taven_sim::FailCalls("rtCpuKernelLaunch", 1, kFault); }
// Version 100 fails the end of stream's kernel, version 200 its wait for
// the callbacks.
void FailTheEncodeEndOfStream() {
  taven_sim::FailCalls(V200() ? "rtStreamSynchronize" : "rtCpuKernelLaunch", 1, kFault);
}

// Sends one frame whose user callback holds the report thread, then runs
// the failing destruction while it is held; the gate opens 50 ms into it.
// Answers the destruction's result.
tvlovraError DestroyWhileACallbackRuns(const std::function<tvlovraError()>& send, void (*fail)(),
                                       const std::function<tvlovraError()>& destroy) {
  tvl::ovra::SetCallbackDrainLimit(std::chrono::milliseconds(5000));
  EXPECT_EQ(send(), 0);
  EXPECT_TRUE(g_gate.WaitEntered(1));
  // Joined below.
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_gate.Open();
  });
  fail();
  const tvlovraError ret = destroy();
  opener.join();
  return ret;
}

// Ends the device's encoder of a channel whose destroy kernel never ran.
void EndOnDevice(const char* kernel, uint64_t image) {
  std::vector<uint8_t> block = tvl::ovra::MakeKernelArgs({image}, 0);
  EXPECT_EQ(rtCpuKernelLaunch("libovra_kernels.so", kernel, 1, block.data(), static_cast<uint32_t>(block.size()),
                              nullptr, nullptr),
            RT_ERROR_NONE);
}

TEST_F(FailedDestroy, DecodeChannelKeptForAQueuedCallback) {
  tvl_test::DecodeChannel channel(kThread);
  tvlvdecChannelDesc* desc = channel.desc;
  ASSERT_EQ(tvlvdecCreateChannel(desc), 0);
  // Nobody runs the thread's reports yet: the frame's callback stays queued.
  ASSERT_EQ(channel.SendData(), 0);
  taven_sim::ResetCaptures();
  FailTheDecodeEndOfStream();
  // The channel is reset (the callback could still launch get-frame work);
  // the end of stream sent after it waits for that callback, past its limit;
  // the device channel goes and the rest is kept for the callback.
  EXPECT_EQ(tvlvdecDestroyChannel(desc), RuntimeStatus(kFault));
  EXPECT_EQ(taven_sim::CountLogs(kKept), 1u);
  EXPECT_EQ(Blocks("OvraResetVdecChannel").size(), 1u);
  EXPECT_EQ(Blocks("OvraDestroyVdecChannel").size(), 1u);
  EXPECT_EQ(taven_sim::DecoderCount(), 0u);
  ASSERT_TRUE(desc->channelCreated);
  EXPECT_EQ(tvlvdecDestroyChannelDesc(desc), TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS);
  EXPECT_NE(desc->getFrameStream, nullptr);
  EXPECT_EQ(taven_sim::Streams().size(), streams_ + 2);
  EXPECT_EQ(LiveWaits(), waits_ + 2);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 1u);
  EXPECT_EQ(taven_sim::CallCount("rtUnSubscribeReport"), 0u);
  // The kept channel refuses sends until a destruction succeeds.
  EXPECT_EQ(channel.SendData(), TVL_OVRA_ERROR_EOS_ABNORMAL);

  // The callback runs on what was kept, with the frame, or with the end of
  // stream sent after the reset where the reset came before the frame's
  // get-frame work had taken it; then the channel goes as usual.
  ReportThread reports(kThread);
  for (int i = 0; i < 500 && desc->callbacksInFlight.Count() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(desc->callbacksInFlight.Count(), 0u);
  EXPECT_LE(channel.recorder.Count(), 1u);
  EXPECT_EQ(tvlvdecDestroyChannel(desc), 0);
  EXPECT_FALSE(desc->channelCreated);
}

TEST_F(FailedDestroy, DecodeChannelReleasedOnceItsRunningCallbackReturns) {
  tvl_test::DecodeChannel channel(kThread);
  tvlvdecChannelDesc* desc = channel.desc;
  ASSERT_EQ(tvlvdecSetChannelDescCallback(desc, GatedFrame), 0);
  ReportThread reports(kThread);
  ASSERT_EQ(tvlvdecCreateChannel(desc), 0);
  EXPECT_EQ(DestroyWhileACallbackRuns([&] { return channel.SendData(); }, FailTheDecodeEndOfStream,
                                      [&] { return tvlvdecDestroyChannel(desc); }),
            RuntimeStatus(kFault));
  EXPECT_FALSE(desc->channelCreated);
  EXPECT_EQ(desc->getFrameStream, nullptr);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
  EXPECT_EQ(desc->callbacksInFlight.Count(), 0u);
  // The destroy kernel ran: no decoder is left.
  EXPECT_EQ(taven_sim::DecoderCount(), 0u);
}

// An encode channel with its callback and thread, a picture and a frame
// configuration, all released with it.
class EncodeChannel {
 public:
  explicit EncodeChannel(tvlvencCallback callback) {
    desc = tvlvencCreateChannelDesc();
    EXPECT_NE(desc, nullptr);
    EXPECT_EQ(tvlvencSetChannelDescThreadId(desc, kThread), 0);
    EXPECT_EQ(tvlvencSetChannelDescCallback(desc, callback), 0);
    EXPECT_EQ(tvlvencSetChannelDescPicWidth(desc, 64), 0);
    EXPECT_EQ(tvlvencSetChannelDescPicHeight(desc, 32), 0);
    input_ = tvlovraCreatePicDesc();
    EXPECT_EQ(tvlovraMalloc(&data_, 64), 0);
    EXPECT_EQ(tvlovraSetPicDescData(input_, data_), 0);
    EXPECT_EQ(tvlovraSetPicDescSize(input_, 64 * 32 * 3 / 2), 0);
    config_ = tvlvencCreateFrameConfig();
  }
  ~EncodeChannel() {
    EXPECT_EQ(tvlvencDestroyChannelDesc(desc), 0);
    EXPECT_EQ(tvlvencDestroyFrameConfig(config_), 0);
    EXPECT_EQ(tvlovraDestroyPicDesc(input_), 0);
    EXPECT_EQ(tvlovraFree(data_), 0);
  }
  EncodeChannel(const EncodeChannel&) = delete;
  EncodeChannel& operator=(const EncodeChannel&) = delete;
  tvlovraError Send() { return tvlvencSendFrame(desc, input_, nullptr, config_, nullptr); }

  tvlvencChannelDesc* desc = nullptr;

 private:
  tvlovraPicDesc* input_ = nullptr;
  void* data_ = nullptr;
  tvlvencFrameConfig* config_ = nullptr;
};

std::mutex g_framesMu;
int g_frames = 0;
void CountedStream(tvlovraPicDesc*, tvlovraStreamDesc* output, void*) {
  // Version 200 hands every callback the channel's own output descriptor.
  (void)tvlovraGetStreamDescSize(output);
  std::lock_guard<std::mutex> lock(g_framesMu);
  ++g_frames;
}
int Frames() {
  std::lock_guard<std::mutex> lock(g_framesMu);
  return g_frames;
}

TEST_F(FailedDestroy, EncodeChannelKeptForAQueuedCallback) {
  {
    std::lock_guard<std::mutex> lock(g_framesMu);
    g_frames = 0;
  }
  EncodeChannel channel(CountedStream);
  tvlvencChannelDesc* desc = channel.desc;
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  ASSERT_EQ(channel.Send(), 0);
  tvlovraStreamDesc* const output = desc->outputStreamDesc;
  const uint64_t buffer = desc->bufAddr;
  taven_sim::ResetCaptures();
  FailTheEncodeEndOfStream();
  EXPECT_EQ(tvlvencDestroyChannel(desc), RuntimeStatus(kFault));
  EXPECT_EQ(taven_sim::CountLogs(kKept), 1u);
  ASSERT_TRUE(desc->channelCreated);
  EXPECT_EQ(tvlvencDestroyChannelDesc(desc), TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS);
  EXPECT_EQ(desc->outputStreamDesc, output);
  EXPECT_EQ(desc->bufAddr, buffer);
  EXPECT_EQ(tvl::ovra::venc::CallbackInfoManager::Instance().Size(), 1u);
  EXPECT_EQ(taven_sim::Streams().size(), streams_ + 2);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 1u);
  // The kept channel refuses sends until a destruction succeeds.
  EXPECT_EQ(channel.Send(), TVL_OVRA_ERROR_EOS_ABNORMAL);

  // The callback runs on what was kept. The user's count comes before the
  // callback has ended (its last step ends the channel's count of callbacks
  // in flight): a destruction then could still find it in flight and keep
  // the channel again.
  ReportThread reports(kThread);
  ASSERT_TRUE(desc->callbacksInFlight.WaitNone(std::chrono::seconds(5)));
  EXPECT_EQ(Frames(), 1);
  EXPECT_EQ(tvlvencDestroyChannel(desc), 0);
  EXPECT_FALSE(desc->channelCreated);
}

TEST_F(FailedDestroy, EncodeChannelReleasedOnceItsRunningCallbackReturns) {
  EncodeChannel channel(GatedStream);
  tvlvencChannelDesc* desc = channel.desc;
  ReportThread reports(kThread);
  ASSERT_EQ(tvlvencCreateChannel(desc), 0);
  EXPECT_EQ(DestroyWhileACallbackRuns([&] { return channel.Send(); }, FailTheEncodeEndOfStream,
                                      [&] { return tvlvencDestroyChannel(desc); }),
            RuntimeStatus(kFault));
  EXPECT_FALSE(desc->channelCreated);
  EXPECT_EQ(desc->outputStreamDesc, nullptr);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
  EXPECT_EQ(desc->callbacksInFlight.Count(), 0u);
  EndOnDevice("OvraDestroyVencChannel", desc->dataBuffer.data);
}

}  // namespace
