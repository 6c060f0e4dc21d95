// Models under concurrent workers: loads and destroys against look-ups by
// queue, id and status; stream runs that hold the model while it is aborted
// again and again (their buffers must stay usable until they leave); kernels
// allocating from and freeing into one buffer pool. Also run under
// ThreadSanitizer.
#include <atomic>
#include <thread>
#include <vector>

#include "core/tcoresd_buf_manager.h"
#include "tcore_model_builder.h"

namespace {

using TcoreSchedule::TcoreModel;
using tcore_test::ModelDesc;

// Drives model slots and a buffer pool from several threads at once and checks the outcome after
// joining them. The workers make no assertions of their own: they add to atomic counters, which
// the main thread compares with zero once the threads have left. Threads that loop without a bound
// watch an atomic flag, set only when the bounded side has finished its rounds, so both sides
// overlap for the whole of that work. kRounds is the length of those bounded loops.
constexpr int kRounds = 200;

class ModelStressTest : public tcore_test::ModelTest {
 protected:
  // The base set-up runs first; recording is then switched off because the loops make a very large
  // number of calls, and TearDown switches it on again.
  void SetUp() override {
    tcore_test::ModelTest::SetUp();
    taven_sim::SetLogCapacity(256);
    taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
    taven_sim::SetCallRecording(false);
  }
  void TearDown() override {
    taven_sim::SetCallRecording(true);
    tcore_test::ModelTest::TearDown();
  }
};

TEST_F(ModelStressTest, LoadsAndDestroysAgainstLookUps) {
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> loaders;
  for (uint32_t id : {50u, 51u}) {
    loaders.emplace_back([&, id] {
      ModelDesc desc(id);
      desc.queues = {{id * 4, 0}, {id * 4 + 1, 0}, {id * 4 + 2, 1}};
      for (int i = 0; i < kRounds; ++i) {
        if (manager.ModelLoad(desc.Get(), nullptr) != 0) ++failures;
        if (manager.models[id].ModelDestroy() != 0) ++failures;
      }
    });
  }
  std::vector<std::thread> lookers;
  for (int t = 0; t < 2; ++t) {
    lookers.emplace_back([&] {
      while (!done.load()) {
        for (uint32_t id : {50u, 51u}) {
          // Queue id * 4 + 1 names one model: 201 is model 50 and 205 is model 51. Between a
          // destroy and the next load null is a right answer; the other model's slot is not.
          TcoreModel* model = manager.GetModelByQueueId(id * 4 + 1);
          if (model != nullptr && model != &manager.models[id]) ++failures;
          if (manager.GetModelStatus(id) > 2) ++failures;
          (void)manager.GetModel(id);
        }
      }
    });
  }
  for (std::thread& loader : loaders) loader.join();
  done = true;
  for (std::thread& looker : lookers) looker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(manager.GetModelByQueueId(201), nullptr);
}

TEST_F(ModelStressTest, RunsKeepTheirBuffersWhileTheModelIsAborted) {
  ModelDesc desc(52);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreModel& model = manager.models[52];
  std::atomic<bool> done{false};
  std::atomic<int> lost{0};
  std::vector<std::thread> runs;
  for (int t = 0; t < 2; ++t) {
    runs.emplace_back([&] {
      while (!done.load()) {
        std::shared_lock<std::shared_mutex> run(model.rwLock);
        if (model.CheckOperate(TcoreSchedule::TCORE_MODEL_OPERATE_RUN_TASK) != 0) continue;
        Mbuf* mbuf = TcoreSchedule::BufManager::GetInstance().MallocAndGuardBuf(32, 52);
        if (mbuf == nullptr) continue;
        std::this_thread::yield();
        void* addr = nullptr;
        if (halMbufGetBuffAddr(mbuf, &addr) != 0) ++lost;  // freed under the run
      }
    });
  }
  int aborted = 0;
  for (int i = 0; i < kRounds; ++i) {
    // A refused execute skips the abort, so aborted counts full pairs of execute and abort.
    if (model.CheckOperateAndUpdateStatus(TcoreSchedule::TCORE_MODEL_OPERATE_EXECUTE) != 0) continue;
    std::this_thread::yield();
    if (model.ModelAbort() == 0) ++aborted;
  }
  done = true;
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(lost.load(), 0);
  // Without one successful abort, a zero in lost would prove nothing.
  EXPECT_GT(aborted, 0);
  ASSERT_EQ(model.ModelDestroy(), 0u);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
}

TEST_F(ModelStressTest, KernelsShareAPool) {
  TcoreSchedule::MBufferPool pool;
  ASSERT_EQ(pool.Init(64, 32), 0);
  std::vector<std::thread> kernels;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    kernels.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        Mbuf* mbuf = nullptr;
        if (pool.Allocate(&mbuf) != 0) continue;  // all blocks out at the moment
        // Rounds 0, 3, 6 and so on keep their block. If each allocation succeeded, that would be
        // 67 of 200 per thread and 268 in all, more than either number given to Init, so the
        // threads also meet an empty pool and FreeAll has blocks to take back.
        if (i % 3 != 0 && pool.Free(mbuf) != 0) ++failures;
      }
    });
  }
  for (std::thread& kernel : kernels) kernel.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pool.FreeAll(), 0);
  EXPECT_EQ(pool.HandedOut(), 0u);
  pool.UnInit();
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
}

}  // namespace
