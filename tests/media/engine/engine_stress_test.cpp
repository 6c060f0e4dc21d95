// Many threads launching, allocating and freeing on one device while reports
// come at once, late, early or only at the stop: every task completes exactly
// once. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include "engine/WexaEngine.h"
#include "engine_fixture.h"

namespace {

using Ovra::WexaEngine;

class EngineStressTest : public engine_test::EngineTest {
 protected:
  static constexpr int kThreads = 8;
  static constexpr int kTasks = 150;

  void SetUp() override {
    engine_test::EngineTest::SetUp();
    taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
    taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
    for (uint32_t type = 0; type < 3; ++type) {
      Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(
          static_cast<Ovra::StreamType>(type), [this](uint64_t uid, Ovra::CQ_RESULT* result) {
            counts_[uid].fetch_add(1);
            if (result->result == WexaEngine::kStoppedResult) stopped_.fetch_add(1);
          });
    }
  }
  void TearDown() override {
    engine_test::Recorder::UnregisterAll();
    engine_test::EngineTest::TearDown();
  }

  std::unique_ptr<std::atomic<int>[]> counts_{new std::atomic<int>[kThreads * kTasks + kThreads]()};
  std::atomic<int> stopped_{0};
};

TEST_F(EngineStressTest, EveryTaskCompletesExactlyOnce) {
  std::mt19937 rng(20240607);
  const taven_sim::ReportMode modes[] = {taven_sim::ReportMode::kAtOnce, taven_sim::ReportMode::kDelayed,
                                         taven_sim::ReportMode::kBeforeTaskIdQuery, taven_sim::ReportMode::kHeld};
  for (int i = 0; i < kThreads * kTasks; ++i) {
    taven_sim::ReportScript script;
    script.mode = modes[rng() % 4];
    script.delay_ms = static_cast<int>(rng() % 3);
    script.error = static_cast<uint8_t>(rng() % 2);
    taven_sim::ScriptReports(script);
  }
  WexaEngine* engine = WexaEngine::Instance();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto type = static_cast<Ovra::StreamType>(t % 3);
      void* handle = nullptr;
      if (engine->AllocStream(type, &handle) != 0) {
        failures.fetch_add(1);
        return;
      }
      for (int i = 0; i < kTasks; ++i) {
        const uint32_t sqeType = type == Ovra::STREAM_VPC ? 12 : (type == Ovra::STREAM_JPEGE ? 13 : 14);
        if (engine->LaunchTask(engine_test::MakeSqe(sqeType), handle, static_cast<uint64_t>(t * kTasks + i)) != 0) {
          failures.fetch_add(1);
        }
        if (i % 50 == 0) {
          void* extra = nullptr;
          if (engine->AllocStream(type, &extra) != 0 || engine->FreeStream(extra) != 0) failures.fetch_add(1);
        }
        if (i % 40 == 0) taven_sim::ReleaseHeldReports();
      }
      if (engine->FreeStream(handle) != 0) failures.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  // Reports still held at the stop are completed by it.
  engine->Stop(0);
  for (int uid = 0; uid < kThreads * kTasks; ++uid) EXPECT_EQ(counts_[uid].load(), 1) << uid;
  EXPECT_TRUE(taven_sim::Contexts().empty());
}

}  // namespace
