// Senders and collectors on one vision channel while a device thread stores
// results and a clearer empties the channel now and then; also built and run
// under ThreadSanitizer. Every thread ends, no slot is lost: after the last
// clear the channel holds no task and no used slot.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "hdc/vpc_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"

namespace ovra_test {
namespace {

using ovra::HistogramAddr;
using ovra::VpcChanContext;
using ovra::VpcChanMgr;

std::vector<uint8_t> ResultOf(uint32_t taskId) {
  std::vector<uint8_t> payload(VpcChanContext::kResultPayloadBytes, 0);
  std::memcpy(payload.data(), &taskId, sizeof(taskId));
  return payload;
}

TEST_F(HdcTest, SendersCollectorsResultsAndClearsOnOneChannel) {
  ASSERT_TRUE(hdc_->Connect(0));
  VpcChanContext* chan = VpcChanMgr::GetInstance().GetVpcChan(0, 3);
  ASSERT_NE(chan, nullptr);
  chan->ClearAll();
  chan->SetChnQueueThreshold(10);
  taven_sim::SetLogLevelEnabled(taven_sim::kWarn, false);

  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kTasksPerThread = 300;
  std::atomic<uint32_t> nextId{1};
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> collected{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t i = 0; i < kTasksPerThread; ++i) {
        const bool batch = (i + t) % 5 == 0;
        const uint32_t n = batch ? 12 : 1;
        // Bounded waits: a clear may take the slots away at any time.
        if (!(batch ? chan->BatchWaitForSend(n, 200) : chan->WaitForSend(200))) continue;
        const uint32_t id = nextId.fetch_add(1);
        chan->InsertTaskID(id);
        if (batch) chan->SaveBatchTaskCount(n, id);
        const std::vector<uint8_t> payload = ResultOf(id);
        (void)chan->PushFrame(0, payload.data(), static_cast<uint32_t>(payload.size()));
        uint32_t retCode = 0;
        HistogramAddr body{};
        if (chan->PopFrame(id, &retCode, &body, 200) == 0) collected.fetch_add(1);
      }
    });
  }
  // Collectors of ids that may never come: they wait briefly and give up.
  std::thread stray([&] {
    while (!stop.load()) {
      const uint32_t id = nextId.load() + 7;
      chan->InsertTaskID(id);
      uint32_t retCode = 0;
      HistogramAddr body{};
      (void)chan->PopFrame(id, &retCode, &body, 5);
    }
  });
  std::thread clearer([&] {
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      chan->ClearAll();
    }
  });
  for (size_t i = 0; i < kThreads; ++i) threads[i].join();
  stop.store(true);
  stray.join();
  clearer.join();
  chan->ClearAll();
  EXPECT_GT(collected.load(), 0u);
  EXPECT_EQ(chan->WaitSendCntForTest(), 0u);
  // A quiet round after the race: every reservation, single or batch, is
  // given back by its collection, and no task stays registered.
  for (uint32_t i = 0; i < 20; ++i) {
    const bool batch = i % 4 == 0;
    ASSERT_TRUE(batch ? chan->BatchWaitForSend(12, 0) : chan->WaitForSend(0)) << i;
    const uint32_t id = nextId.fetch_add(1);
    chan->InsertTaskID(id);
    if (batch) chan->SaveBatchTaskCount(12, id);
    const std::vector<uint8_t> payload = ResultOf(id);
    ASSERT_TRUE(chan->PushFrame(0, payload.data(), static_cast<uint32_t>(payload.size())));
    uint32_t retCode = 0;
    HistogramAddr body{};
    ASSERT_EQ(chan->PopFrame(id, &retCode, &body, 0), 0u) << i;
  }
  EXPECT_EQ(chan->TaskCntForTest(), 0u);
  EXPECT_EQ(chan->RegisteredForTest(), 0u);
  taven_sim::SetLogLevelEnabled(taven_sim::kWarn, true);
}

}  // namespace
}  // namespace ovra_test
