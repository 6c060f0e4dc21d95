// Concurrent use of the vision processor (run under ThreadSanitizer too):
// tracked launches and fetches with result buffers on one channel,
// caller-stream launches of two streams on another, channel resources set
// and read while tasks run, a channel destroyed while threads keep
// launching on it, with result buffers or without, and intermediate buffers
// replaced and held by callers of several streams.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "processor_fixture.h"

namespace {

using namespace processor_test;

using ProcessorStressTest = ProcessorTest;

constexpr int kRounds = 40;

TEST_F(ProcessorStressTest, LaunchesFetchesAndCallerStreamsRunSideBySide) {
  const int32_t tracked = NewChannel(true);
  const int32_t untracked = NewChannel(false);
  rtStream_t streams[2] = {nullptr, nullptr};
  for (rtStream_t& stream : streams) ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ScriptedExecutor executor;
      for (int i = 0; i < kRounds; ++i) {
        uint32_t taskId = 0;
        if (processor->LaunchTask(tracked, executor, taskId, -1) != 0) {
          ++failures;
          continue;
        }
        void* device = nullptr;
        if (rtMalloc(&device, 16, 0, 6) != RT_ERROR_NONE) {
          ++failures;
          continue;
        }
        std::memset(device, t + 1, 16);
        std::vector<uint8_t> user(16, 0);
        processor->SetMemoryInfo(tracked, taskId,
                                 Ovra::MemoryInfo{reinterpret_cast<uintptr_t>(device),
                                                  reinterpret_cast<uintptr_t>(user.data()), 16, true});
        if (processor->GetResult(tracked, taskId, -1) != 0 || user != std::vector<uint8_t>(16, t + 1)) ++failures;
      }
    });
  }
  for (rtStream_t stream : streams) {
    threads.emplace_back([&, stream] {
      ScriptedExecutor executor;
      for (int i = 0; i < kRounds; ++i) {
        if (processor->LaunchTaskForTvl(untracked, executor, stream) != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  size_t onStream[2] = {0, 0};
  for (const taven_sim::Launch& launch : taven_sim::Launches()) {
    for (int s = 0; s < 2; ++s) onStream[s] += launch.stream == streams[s] ? 1 : 0;
  }
  EXPECT_EQ(onStream[0], static_cast<size_t>(kRounds)) << "each launch on its caller's stream";
  EXPECT_EQ(onStream[1], static_cast<size_t>(kRounds));
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);
  ASSERT_EQ(processor->DestroyChn(untracked), 0u);
  Forget(untracked);
  for (rtStream_t stream : streams) EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

TEST_F(ProcessorStressTest, ResourcesChangeWhileTasksRun) {
  const int32_t chn = NewChannel(true);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      ScriptedExecutor executor;
      for (int i = 0; i < kRounds; ++i) {
        uint32_t taskId = 0;
        if (processor->LaunchTask(chn, executor, taskId, -1) != 0 || processor->GetResult(chn, taskId, -1) != 0) {
          ++failures;
        }
        const uint32_t mode = executor.ChnCscInfo().mode;
        if (mode != 1 && mode != 100 && mode != 0) ++failures;
      }
    });
  }
  threads.emplace_back([&] {
    ko_csc_coefficient user{};
    user.csc_coef[0] = 1.0;
    for (uint32_t i = 0; !stop.load(); ++i) {
      const bool own = i % 2 == 0;
      if (processor->SetChnCscMatrix(chn, own ? KO_CSC_MATRIX_USER : KO_CSC_MATRIX_BT601_NARROW, &user) != 0 ||
          processor->SetPerfInterval(chn, 1 + i % 3) != 0) {
        ++failures;
      }
    }
  });
  threads.emplace_back([&] {
    while (!stop.load()) {
      Ovra::Vpc::ChnStitchWorkspace ws{};
      Ovra::ChnMemoryHold memory;
      if (processor->GetChnStitchWorkspace(chn, ws, memory) != 0 || (ws.memAllocated && ws.lock == nullptr)) {
        ++failures;
      }
    }
  });
  EXPECT_EQ(processor->SetChnStitchWorkspace(chn, StitchRequest(64, 32, 128, 64)), 0u);
  threads[0].join();
  threads[1].join();
  stop = true;
  threads[2].join();
  threads[3].join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(ProcessorStressTest, ChannelDestroyedUnderALauncher) {
  const int32_t chn = NewChannel(true);
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::atomic<int> launched{0};
  std::thread launcher([&] {
    ScriptedExecutor executor;
    while (!stop.load()) {
      uint32_t taskId = 0;
      uint32_t ret = processor->LaunchTask(chn, executor, taskId, -1);
      if (ret == 0) {
        ++launched;
        // Every other task is left to the destroy's drain.
        if (launched.load() % 2 == 0) ret = processor->GetResult(chn, taskId, -1);
      }
      if (ret != 0 && ret != kErrUnexist) ++unexpected;
      // Leaves the destroy a moment without users.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  while (launched.load() < 20) std::this_thread::yield();
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  Forget(chn);
  stop = true;
  launcher.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(processor->CheckChanValid(0, chn), kErrUnexist);
}

// Eight callers wait for eight held tasks of one channel with time-outs of
// their own while others launch and fetch beside them: each answers
// 0xA007800E after its limit, and a later fetch still gets its task.
TEST_F(ProcessorStressTest, ConcurrentFetchesTimeOutOnTheirOwnLimits) {
  constexpr int kWaiters = 8;
  constexpr int kTimeoutMs = 40;
  const int32_t chn = NewChannel(true);
  ScriptedExecutor executor;
  std::vector<uint32_t> held(kWaiters, 0);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld, kWaiters));
  for (uint32_t& taskId : held) ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWaiters; ++w) {
    threads.emplace_back([&, w] {
      const auto start = std::chrono::steady_clock::now();
      if (processor->GetResult(chn, held[w], kTimeoutMs) != kErrBufEmpty ||
          std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kTimeoutMs)) {
        ++failures;
      }
    });
  }
  threads.emplace_back([&] {
    ScriptedExecutor own;
    for (int i = 0; i < kRounds; ++i) {
      uint32_t taskId = 0;
      if (processor->LaunchTask(chn, own, taskId, -1) != 0 || processor->GetResult(chn, taskId, -1) != 0) ++failures;
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), static_cast<size_t>(kWaiters));
  for (uint32_t taskId : held) EXPECT_EQ(processor->GetResult(chn, taskId, 5000), 0u);
}

// The channel is destroyed while launchers and fetchers keep at it, with
// tasks whose reports come late, half of them carrying a result buffer:
// every task is drained, every later call answers that the channel does not
// exist, and no command list stays. A result buffer is registered with its
// task before the launch, so the fetch copies it back, the drain or a
// refused launch frees it; none is left and none is freed twice.
TEST_F(ProcessorStressTest, DestroyDrainsConcurrentLaunchesAndFetches) {
  const int32_t chn = NewChannel(true);
  taven_sim::ReportScript late;
  late.mode = taven_sim::ReportMode::kDelayed;
  late.delay_ms = 1;
  late.count = -1;
  taven_sim::ScriptReports(late);
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::atomic<int> launched{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ScriptedExecutor executor;
      const bool carries = t < 2;
      while (!stop.load()) {
        void* device = nullptr;
        if (carries && rtMalloc(&device, 16, 0, 6) != RT_ERROR_NONE) {
          ++unexpected;
          break;
        }
        std::vector<uint8_t> user(16, 0);
        if (carries) std::memset(device, t + 1, 16);
        const Ovra::MemoryInfo copyBack{reinterpret_cast<uintptr_t>(device), reinterpret_cast<uintptr_t>(user.data()),
                                        16, true};
        uint32_t taskId = 0;
        // A full pool answers at once, so that no launcher holds the channel long.
        uint32_t ret = processor->LaunchTask(chn, executor, taskId, 0, carries ? &copyBack : nullptr);
        if (ret == 0) {
          ++launched;
          // Odd threads leave their tasks to the destroy's drain.
          if (t % 2 == 0) {
            ret = processor->GetResult(chn, taskId, -1);
            if (ret == 0 && carries && user != std::vector<uint8_t>(16, t + 1)) ++unexpected;
          }
        }
        if (ret != 0 && ret != kErrUnexist && ret != kErrBufFull) ++unexpected;
        // Leaves the destroy a moment without users.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  while (launched.load() < 40) std::this_thread::yield();
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  Forget(chn);
  stop = true;
  for (std::thread& thread : threads) thread.join();
  taven_sim::ClearReportScripts();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(processor->CheckChanValid(0, chn), kErrUnexist);
  EXPECT_EQ(LiveReadOnly(), 0u) << "a drained task kept its command list";
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u) << "a result buffer was left behind";
}

// Callers on their own streams ask one channel for ever larger intermediate
// buffers and launch with them while the device's progress is toggled and
// the channel is destroyed and made again under them: every buffer is freed
// once, after the last launch that held it, and nothing waits for a stream.
TEST_F(ProcessorStressTest, IntermediateBuffersOfManyCallersGoWithTheirLastLaunch) {
  constexpr int32_t kChn = 6;
  rtStream_t streams[3] = {};
  for (rtStream_t& stream : streams) ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  ASSERT_EQ(processor->CreateChn(kChn, &streams[0]), 0u);
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::atomic<int> launched{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      ScriptedExecutor executor;
      for (uint64_t size = 1024 + t; !stop.load(); size += 3) {
        uint64_t addr = 0;
        Ovra::ChnMemoryHold hold;
        uint32_t ret = processor->GetMemFromChnl(addr, size, kChn, hold);
        if (ret == 0) ret = processor->LaunchTaskForTvl(kChn, executor, streams[t], hold);
        if (ret == 0) ++launched;
        if (ret != 0 && ret != kErrUnexist) ++unexpected;
        // Leaves the destroy a moment without users.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; !stop.load(); ++i) {
      taven_sim::HoldEvents(i % 2 == 0);
      (void)taven_sim::ReleaseHeldEvents();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    taven_sim::HoldEvents(false);
    (void)taven_sim::ReleaseHeldEvents();
  });
  for (int round = 0; round < 5; ++round) {
    const int target = launched.load() + 20;
    while (launched.load() < target) std::this_thread::yield();
    if (processor->DestroyChn(kChn) != 0 || processor->CreateChn(kChn, &streams[0]) != 0) ++unexpected;
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(processor->DestroyChn(kChn), 0u);
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u) << "a buffer outlived its launches";
  EXPECT_EQ(LiveReadOnly(), 0u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  for (rtStream_t stream : streams) EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

}  // namespace
