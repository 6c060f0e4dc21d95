// Eight threads decode PNG on one version-100 channel (on one stream, as a
// channel allows) before its command-list write buffer exists: the buffer is
// made once, under the descriptor's lock, and goes with the descriptor, so
// that no second buffer is lost. Also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "desc_fixture.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 10;
constexpr int64_t kWriteBufferSize = 2097152;

class PngWriteBufferStress : public tvl_test::DescTest {};

TEST_F(PngWriteBufferStress, MadeOnceForTheThreadsOfOneChannel) {
  void* const stream = Stream();
  void* data = nullptr;  // the shared PNG stream
  ASSERT_EQ(rtMalloc(&data, 1024, 0, 48), RT_ERROR_NONE);
  std::vector<tvlovraPicDesc*> outputs;
  for (int t = 0; t < kThreads; ++t) {
    outputs.push_back(tvlovraCreatePicDesc());
    ASSERT_NE(outputs.back(), nullptr);
    ASSERT_EQ(tvlovraSetPicDescFormat(outputs.back(), PIXEL_FORMAT_UNKNOWN), 0);
  }
  for (int round = 0; round < kRounds; ++round) {
    tvlovraChannelDesc* channel = tvlovraCreateChannelDesc();
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(tvlovraCreateChannel(channel), 0);
    taven_sim::ClearCalls();
    std::mutex mu;
    std::condition_variable cv;
    int waiting = 0;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        {
          // Every thread starts its decode together.
          std::unique_lock<std::mutex> lock(mu);
          ++waiting;
          cv.notify_all();
          cv.wait(lock, [&] { return waiting == kThreads; });
        }
        if (tvlovraPngDecodeAsync(channel, data, 1024, outputs[t], stream) != 0) ++failures;
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rtStreamSynchronize(stream), RT_ERROR_NONE);
    size_t writeBuffers = 0;
    for (const auto& call : taven_sim::Calls("rtOvraMallocWithFlag")) {
      writeBuffers += call.args.at(0) == kWriteBufferSize && call.args.at(1) == 0;
    }
    EXPECT_EQ(writeBuffers, 1u) << "round " << round;
    EXPECT_EQ(tvlovraDestroyChannel(channel), 0);
    EXPECT_EQ(tvlovraDestroyChannelDesc(channel), 0);
  }
  for (tvlovraPicDesc* output : outputs) EXPECT_EQ(tvlovraDestroyPicDesc(output), 0);
  EXPECT_EQ(rtFree(data), RT_ERROR_NONE);
}

}  // namespace
