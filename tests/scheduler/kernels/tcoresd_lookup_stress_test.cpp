// Lookup responses from several workers at once: every response starts a
// release thread that gives its value buffer back to the shared output pool
// (which hands freed blocks out again, as a real one does) and sends
// sub-event 8 while the workers keep taking buffers; the model's destroy then
// waits for the threads still running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "managers/tcoresd_xcomm_api.h"
#include "taven_sim/xcomm.h"
#include "tcore_exec_support.h"

namespace tcore_test {
namespace {

using namespace TcoreSchedule;

constexpr uint32_t kModel = 5;
constexpr uint32_t kWorkers = 4;
constexpr uint32_t kRounds = 40;
constexpr uint16_t kBlocks = 8;

using LookupStress = ModelTest;

// A buffer of `pool`, waiting (bounded) for release threads to give one back.
Mbuf* TakeFrom(MBufferPool& pool) {
  for (int i = 0; i < 2000; ++i) {
    Mbuf* mbuf = nullptr;
    if (pool.Allocate(&mbuf) == 0) return mbuf;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

TEST_F(LookupStress, ResponsesFromManyWorkersGiveEveryBufferBack) {
  taven_sim::xcomm::Reset();
  taven_sim::esched::SetPoolBlockReuse(true);
  ModelDesc desc(kModel);
  const ModelCfgInfo cfg = Cfg(0, kBlocks, 1024 + 64, kBlocks, 1024 + 64);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), &cfg), 0u);
  TcoreModel& model = manager.models[kModel];
  taven_sim::esched::ClearSubmittedEvents();

  std::atomic<uint32_t> failures{0};
  std::vector<std::thread> workers;
  for (uint32_t w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (uint32_t round = 0; round < kRounds; ++round) {
        Mbuf* keys = TakeFrom(model.inputBufPool);
        Mbuf* values = TakeFrom(model.outputBufPool);
        if (keys == nullptr || values == nullptr) {
          failures.fetch_add(1);
          return;
        }
        if (RunLookupResponse(keys, values, KernelCtx(kModel, 2 * kModel + w)) != 0) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(failures.load(), 0u);
  // The destroy waits for whatever release thread still runs.
  ASSERT_EQ(model.ModelDestroy(), 0u);
  manager.GuardXcomm(XCOMM_INIT_EMBEDDING);
  EXPECT_EQ(model.releaseThreadCount.load(), 0u);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
  size_t prepareMem = 0;
  for (const auto& event : SubmittedSubEvents()) prepareMem += event == std::vector<uint32_t>{8, kModel, 0} ? 1 : 0;
  EXPECT_EQ(prepareMem, size_t{kWorkers} * kRounds);
  XcommSoManager::GetInstance().UnloadSo();
}

}  // namespace
}  // namespace tcore_test
