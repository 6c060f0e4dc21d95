// Nine posters racing for one device's two send batches: no batch carries
// more than 8 requests, every request is sent exactly once, and each slice
// holds what its own writer wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "hdc/ovra_hdc_msg_buffer.h"
#include "sim_fixture.h"

namespace {

// A slice is ten 4-byte words, all set to the writer's id. Eight slices take 320 bytes, far below
// the byte limit, so the request count is the limit that bites here.
constexpr uint32_t kSliceBytes = 40;
constexpr int kThreads = 9;
constexpr int kRoundsPerThread = 1000;

TEST(HdcBatchStressTest, NinePostersNeverPutMoreThanEightIntoOneBatch) {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  ovra::OvraHdcMsgBufferManager manager;
  std::mutex sentMutex;
  std::vector<uint32_t> batchSizes;
  std::vector<uint32_t> sentIds;
  std::atomic<int> ready{0};

  auto poster = [&](uint32_t thread) {
    // Holds each poster until all nine have arrived; otherwise the early ones could run through
    // their rounds with little contention.
    ready.fetch_add(1);
    while (ready.load() < kThreads) std::this_thread::yield();
    for (uint32_t round = 0; round < kRoundsPerThread; ++round) {
      auto slice = manager.AllocHdcMsgBuffer(0, kSliceBytes);
      ASSERT_NE(slice.first, nullptr);
      // Ids run without gaps from 0 to 8999 (thread 8, round 999), so an id doubles as the index
      // into seen.
      const uint32_t id = thread * kRoundsPerThread + round;
      for (uint32_t at = 0; at < kSliceBytes; at += 4) std::memcpy(slice.first + at, &id, 4);
      slice.second->FinishSlice([&](const uint8_t* data, uint32_t length) {
        // The two batches can be sent at the same moment by different threads, so the shared
        // vectors need a lock of their own. After the joins they are read without it.
        std::lock_guard<std::mutex> lock(sentMutex);
        batchSizes.push_back(length / kSliceBytes);
        for (uint32_t offset = 0; offset < length; offset += kSliceBytes) {
          uint32_t first = 0;
          uint32_t last = 0;
          std::memcpy(&first, data + offset, 4);
          std::memcpy(&last, data + offset + kSliceBytes - 4, 4);
          EXPECT_EQ(first, last);
          sentIds.push_back(first);
        }
        return true;
      });
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) threads.emplace_back(poster, t);
  for (std::thread& thread : threads) thread.join();

  for (uint32_t size : batchSizes) EXPECT_LE(size, ovra::OvraHdcMsgBuffer::kMaxMsgs);
  std::vector<uint32_t> seen(kThreads * kRoundsPerThread, 0);
  for (uint32_t id : sentIds) {
    ASSERT_LT(id, seen.size());
    ++seen[id];
  }
  // A lost request would leave a 0 and a doubled one a 2; either lowers the number of ones below
  // 9000.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1u), static_cast<long>(seen.size()));
  for (const auto& batch : manager.BuffersOf(0)) {
    EXPECT_EQ(batch->UsedBytes(), 0u);
    EXPECT_EQ(batch->PendingWriters(), 0u);
  }
}

}  // namespace
