// Many threads launching, allocating and freeing on one device while reports
// come at once, late, early or only at the stop: every task completes exactly
// once. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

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

// Stop and Start of the device race launches, stream allocations and frees:
// every launch that was accepted completes exactly once (by its report or by
// the stop), refused ones never, and every handle can be let go: by
// FreeStream while its engine runs, by ReleaseStoppedStream once that engine
// was stopped.
TEST_F(EngineStressTest, StopRacesLaunchesAndStreamAllocations) {
  constexpr int kLaunchers = 4;
  constexpr int kRounds = 120;
  WexaEngine* engine = WexaEngine::Instance();
  std::atomic<bool> done{false};
  std::atomic<int> accepted[kLaunchers * kRounds] = {};
  std::atomic<int> lost{0};
  // Ended by `done`, set once every launcher has joined.
  std::thread stopper([&] {
    while (!done.load()) {
      engine->Stop(0);
      std::this_thread::yield();
      (void)engine->Start(0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::thread> launchers;
  for (int t = 0; t < kLaunchers; ++t) {
    launchers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        void* handle = nullptr;
        if (engine->AllocStream(Ovra::STREAM_VPC, &handle) != 0) continue;
        const int uid = t * kRounds + i;
        if (engine->LaunchTask(engine_test::MakeSqe(12), handle, static_cast<uint64_t>(uid)) == 0) {
          accepted[uid].store(1);
        }
        if (engine->FreeStream(handle) != 0 && engine->ReleaseStoppedStream(handle) != 0) lost.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : launchers) thread.join();
  done.store(true);
  stopper.join();
  engine->Stop(0);
  EXPECT_EQ(lost.load(), 0) << "a handle neither engine would let go";
  int launched = 0;
  for (int uid = 0; uid < kLaunchers * kRounds; ++uid) {
    launched += accepted[uid].load();
    EXPECT_EQ(counts_[uid].load(), accepted[uid].load()) << uid;
  }
  EXPECT_GT(launched, 0);
  EXPECT_TRUE(taven_sim::Contexts().empty());
}

// Channels let their handles go while stops and starts race them: each
// handle goes in one step, whichever engine made its stream, so that no stop
// between a look at the engine and the giving back leaves a handle that
// neither answer takes, and an ordinary stop is no failure to report.
TEST_F(EngineStressTest, HandlesGoInOneStepWhileStopsRace) {
  constexpr int kReleasers = 4;
  constexpr int kRounds = 300;
  WexaEngine* engine = WexaEngine::Instance();
  std::atomic<bool> done{false};
  std::atomic<int> kept{0};
  std::atomic<int> given{0};
  // Ended by `done`, set once every releaser has joined.
  std::thread stopper([&] {
    while (!done.load()) {
      engine->Stop(0);
      (void)engine->Start(0);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> releasers;
  for (int t = 0; t < kReleasers; ++t) {
    releasers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        void* handle = nullptr;
        if (engine->AllocStream(Ovra::STREAM_JPEGD, &handle) != 0) continue;
        given.fetch_add(1);
        if (engine->GiveBackStream(handle) != 0) kept.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : releasers) thread.join();
  done.store(true);
  stopper.join();
  engine->Stop(0);
  EXPECT_GT(given.load(), 0);
  EXPECT_EQ(kept.load(), 0) << "handles that no answer let go";
  EXPECT_TRUE(taven_sim::FindReports("EN9999").empty());
  EXPECT_TRUE(taven_sim::Contexts().empty());
}

}  // namespace
