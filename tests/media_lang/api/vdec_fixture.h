// Decode channels on the simulated device for the tests: an application
// report thread that runs the channel's callbacks, a recorder of what the
// user's callback received, and the stream and picture descriptors of the
// frames sent.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hang_guard.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"

namespace tvl_test {

// Runs a video channel's destruction (`destroy`, named `what`) within a
// bound below the simulated runtime's 5 s wait limit, on the watchdog of a
// guard: a destruction that hangs (version-100 decode waits for its end of
// stream without a limit) aborts the test executable instead of hanging CI,
// and one that only ends by the runtime's wait limit fails the bound.
template <typename Desc>
void DestroyWithinBound(Desc* desc, tvlovraError (*destroy)(Desc*), const char* what) {
  const auto start = std::chrono::steady_clock::now();
  {
    ovra_test::HangGuard guard(std::chrono::milliseconds(4500), what);
    EXPECT_EQ(destroy(desc), 0) << what;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000)) << what;
}

// What the user's callback received for one frame.
struct Delivered {
  tvlovraStreamDesc* input = nullptr;
  tvlovraPicDesc* output = nullptr;
  void* userData = nullptr;
  std::thread::id thread;
  uint64_t callbackLaunches = 0;  // rtCallbackLaunch calls made by then
  void* context = nullptr;        // the thread's current context during the call
};

class Recorder;

// The user data of a frame: names its recorder.
struct FrameTag {
  Recorder* recorder = nullptr;
  int index = 0;
};

class Recorder {
 public:
  static void Callback(tvlovraStreamDesc* input, tvlovraPicDesc* output, void* userData) {
    auto* tag = static_cast<FrameTag*>(userData);
    Delivered d;
    d.input = input;
    d.output = output;
    d.userData = userData;
    d.thread = std::this_thread::get_id();
    d.callbackLaunches = taven_sim::CallCount("rtCallbackLaunch");
    (void)rtCtxGetCurrent(&d.context);
    std::lock_guard<std::mutex> lock(tag->recorder->mu_);
    tag->recorder->delivered_.push_back(d);
    tag->recorder->cv_.notify_all();
  }
  // Waits until `count` frames were delivered (at most 5 s).
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return delivered_.size() >= count; });
  }
  std::vector<Delivered> Frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return delivered_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return delivered_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Delivered> delivered_;
};

// An application thread that processes the reports of its id until stopped;
// joined by Stop or the destructor.
class ReportThread {
 public:
  explicit ReportThread(uint64_t id, void* context = nullptr) : id_(id) {
    thread_ = std::thread([this, context] {
      if (context != nullptr) (void)rtCtxSetCurrent(context);
      while (!stop_.load()) (void)taven_sim::ProcessReports(id_, 20);
    });
  }
  ~ReportThread() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint64_t id() const { return id_; }
  std::thread::id thread() const { return thread_.get_id(); }

 private:
  uint64_t id_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A decode channel descriptor with its callback and report thread id set,
// and the descriptors of the frames sent on it; everything is destroyed with
// the object (the channel itself by the test).
class DecodeChannel {
 public:
  explicit DecodeChannel(uint64_t threadId, uint32_t channelId = 0) {
    desc = tvlvdecCreateChannelDesc();
    EXPECT_NE(desc, nullptr);
    if (desc == nullptr) return;
    EXPECT_EQ(tvlvdecSetChannelDescChannelId(desc, channelId), 0);
    EXPECT_EQ(tvlvdecSetChannelDescThreadId(desc, threadId), 0);
    EXPECT_EQ(tvlvdecSetChannelDescCallback(desc, &Recorder::Callback), 0);
    EXPECT_EQ(tvlvdecSetChannelDescOutPicWidth(desc, 64), 0);
    EXPECT_EQ(tvlvdecSetChannelDescOutPicHeight(desc, 32), 0);
  }
  ~DecodeChannel() {
    for (tvlovraStreamDesc* input : inputs_) EXPECT_EQ(tvlovraDestroyStreamDesc(input), 0);
    for (tvlovraPicDesc* output : outputs_) EXPECT_EQ(tvlovraDestroyPicDesc(output), 0);
    for (void* buffer : buffers_) EXPECT_EQ(tvlovraFree(buffer), 0);
    if (desc != nullptr) EXPECT_EQ(tvlvdecDestroyChannelDesc(desc), 0);
  }
  DecodeChannel(const DecodeChannel&) = delete;
  DecodeChannel& operator=(const DecodeChannel&) = delete;

  tvlovraStreamDesc* Input(bool eos = false) {
    tvlovraStreamDesc* input = tvlovraCreateStreamDesc();
    EXPECT_NE(input, nullptr);
    inputs_.push_back(input);
    void* data = nullptr;
    EXPECT_EQ(tvlovraMalloc(&data, 256), 0);
    buffers_.push_back(data);
    EXPECT_EQ(tvlovraSetStreamDescData(input, data), 0);
    EXPECT_EQ(tvlovraSetStreamDescSize(input, 256), 0);
    EXPECT_EQ(tvlovraSetStreamDescEos(input, eos ? 1 : 0), 0);
    return input;
  }
  tvlovraPicDesc* Output() {
    tvlovraPicDesc* output = tvlovraCreatePicDesc();
    EXPECT_NE(output, nullptr);
    outputs_.push_back(output);
    void* data = nullptr;
    EXPECT_EQ(tvlovraMalloc(&data, 64 * 32 * 3 / 2), 0);
    buffers_.push_back(data);
    EXPECT_EQ(tvlovraSetPicDescData(output, data), 0);
    EXPECT_EQ(tvlovraSetPicDescSize(output, 64 * 32 * 3 / 2), 0);
    return output;
  }
  // User data naming this channel's recorder.
  FrameTag* Tag() {
    tags_.push_back(std::make_unique<FrameTag>());
    tags_.back()->recorder = &recorder;
    tags_.back()->index = static_cast<int>(tags_.size());
    return tags_.back().get();
  }
  tvlovraError SendData(tvlovraStreamDesc** input = nullptr, tvlovraPicDesc** output = nullptr,
                        FrameTag** tag = nullptr) {
    tvlovraStreamDesc* in = Input();
    tvlovraPicDesc* out = Output();
    FrameTag* t = Tag();
    if (input != nullptr) *input = in;
    if (output != nullptr) *output = out;
    if (tag != nullptr) *tag = t;
    return tvlvdecSendFrame(desc, in, out, nullptr, t);
  }
  tvlovraError SendEos() { return tvlvdecSendFrame(desc, Input(true), nullptr, nullptr, nullptr); }

  tvlvdecChannelDesc* desc = nullptr;
  Recorder recorder;

 private:
  std::vector<tvlovraStreamDesc*> inputs_;
  std::vector<tvlovraPicDesc*> outputs_;
  std::vector<void*> buffers_;
  std::vector<std::unique_ptr<FrameTag>> tags_;
};

}  // namespace tvl_test
