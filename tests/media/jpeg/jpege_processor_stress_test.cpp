// Encodes on one channel from several threads while completions arrive on
// the engine's thread, parameter calls change the tables and the poll status
// is read; then the channel is destroyed with tasks in flight. Encodes into
// one caller buffer fetched on several threads at once, some refused after
// their entry was queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "hang_guard.h"
#include "jpege_processor_fixture.h"

namespace {

using namespace jpege_test;

TEST_F(JpegeTest, ConcurrentEncodesFetchesAndReleases) {
  NewChannel(20, Attr(64, 48, 8 * 64 * 64 * 3 / 2));
  WriteLengths(20, 100);
  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  std::atomic<int> fetched{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      ko_venc_pack pack{};
      ko_venc_stream stream{};
      stream.pack = &pack;
      for (int i = 0; i < kRounds; ++i) {
        if (processor->LaunchTask(20, Request(), 2000) != 0) {
          ADD_FAILURE() << "launch";
          return;
        }
        if (processor->GetResult(20, stream, 2000) != 0) continue;
        const uint32_t head = pack.len - 100;
        EXPECT_TRUE(head == 352 || head == 432 || head == 560 || head == 640) << pack.len;
        ++fetched;
        EXPECT_EQ(processor->PutResult(20, stream), 0u);
      }
    });
  }
  std::thread tables([&] {
    ko_venc_chn_status status{};
    ko_venc_jpeg_param quant{};
    quant.qfactor = 60;
    while (!stop.load()) {
      (void)processor->SetCompactParam(20, 1, true);
      (void)processor->QueryStatus(20, status);
      (void)processor->GetJpegeQuantParam(20, quant);
      (void)processor->SetJpegeQuantParam(20, quant);
    }
  });
  for (std::thread& w : workers) w.join();
  stop = true;
  tables.join();
  EXPECT_EQ(fetched.load(), kThreads * kRounds);

  // Destroy with tasks in flight and a stream not released.
  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  ASSERT_EQ(processor->LaunchTask(20, Request(), 0), 0u);
  ASSERT_EQ(processor->GetResult(20, stream, 2000), 0u);
  taven_sim::ReportScript delayed = Script(taven_sim::ReportMode::kDelayed, 3);
  delayed.delay_ms = 5;
  taven_sim::ScriptReports(delayed);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(processor->LaunchTask(20, Request(), 0), 0u);
  std::thread destroyer([&] { EXPECT_EQ(processor->DestroyChn(20), 0u); });
  destroyer.join();
  Forget(20);
}

// Every encode goes into one caller buffer and the fetches run on several
// threads at once, most streams left unreleased (a fetch of the buffer
// replaces the record filed before); every tenth launch the engine refuses
// after the entry was queued (the record kept until the entry ran). No
// record is lost: the launches always find one, and the destroy ends. The
// launches take turns: header and encoder write the one buffer.
TEST_F(JpegeTest, ConcurrentFetchesOfOneBufferAndQueuedRefusalsLoseNoRecord) {
  NewChannel(21);
  DeviceBuffer out(4096);
  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  std::atomic<int> refused{0};
  std::atomic<int> fetched{0};
  std::mutex turns;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      ko_venc_pack pack{};
      ko_venc_stream stream{};
      stream.pack = &pack;
      for (int i = 0; i < kRounds; ++i) {
        uint32_t ret = 0;
        {
          std::lock_guard<std::mutex> turn(turns);
          if (i % 10 == t) taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
          ret = processor->LaunchTask(21, Request(out.Addr(), 4096), 2000);
        }
        if (ret == 0xFFFFFFFEu) {
          ++refused;
          continue;
        }
        if (ret != 0) {
          ADD_FAILURE() << "launch " << std::hex << ret;
          return;
        }
        if (processor->GetResult(21, stream, 2000) != 0) continue;
        ++fetched;
        // Replaced by a later fetch of the buffer unless released now.
        if (i % 4 == 0) (void)processor->PutResult(21, stream);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  taven_sim::ClearFaults();
  EXPECT_GT(refused.load(), 0);
  EXPECT_GT(fetched.load(), 0);
  {
    const ovra_test::HangGuard guard(std::chrono::seconds(20), "the destroy after concurrent fetches of one buffer");
    Forget(21);
    EXPECT_EQ(processor->DestroyChn(21), 0u);
  }
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u);
}

}  // namespace
