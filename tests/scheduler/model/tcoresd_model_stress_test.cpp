// Models under concurrent workers: loads and destroys against look-ups by
// queue, id and status; stream runs that hold the model while it is aborted
// again and again (their buffers must stay usable until they leave); kernels
// allocating from and freeing into one buffer pool, also one that hands a
// freed block out again at once; a stop's exit racing a
// destroy and reload; repeats counting iterations while runs read the count;
// failing loads whose rollback meets another whole-model operation; end
// graphs meeting the operate mutex held, also by a destroy after which the
// id is loaded and executed again. Also run under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "base/tcore_status.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_interface_process.h"
#include "hang_guard.h"
#include "kernels/tcoresd_operator_kernel.h"
#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "tcore_exec_support.h"
#include "tcore_model_builder.h"
#include "tcore_mutex_wait.h"

namespace {

using TcoreSchedule::TcoreModel;
using tcore_test::ModelDesc;

constexpr int kRounds = 200;

class ModelStressTest : public tcore_test::ModelTest {
 protected:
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
    if (model.CheckOperateAndUpdateStatus(TcoreSchedule::TCORE_MODEL_OPERATE_EXECUTE) != 0) continue;
    std::this_thread::yield();
    if (model.ModelAbort() == 0) ++aborted;
  }
  done = true;
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_GT(aborted, 0);
  ASSERT_EQ(model.ModelDestroy(), 0u);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
}

// An end graph that meets the operate mutex held (an execute's status check,
// an abort, a destroy hold it) waits for it instead of being dropped: the
// model ends its iteration and the next execute runs. Also against real
// executes refused while the model is running.
TEST_F(ModelStressTest, AnEndGraphMeetingABusyMutexWaitsForIt) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "end graphs against a busy mutex");
  constexpr uint32_t kId = 54;
  static uint32_t modelId = kId;
  ModelDesc desc(kId);
  desc.tasks = {ModelDesc::Task(1, 2 * kId, "endGraph", tcore_test::AddrOf(&modelId))};
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreModel& model = manager.models[kId];
  const TcoreSchedule::TcoreEventProcess& events = TcoreSchedule::TcoreEventProcess::GetInstance();
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(model.ModelExecute(), 0u);
    std::atomic<bool> held{false};
    std::thread holder([&] {
      const std::lock_guard<std::mutex> operate(model.operateMutex);
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held.load()) std::this_thread::yield();
    EXPECT_EQ(events.ProcessEndGraph(kId), 0u);
    holder.join();
    EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
  }
  // Executes that keep meeting the running model take the mutex for their
  // status check over and over (refused while it runs, until the first one
  // after the end graph runs it again): no end graph is dropped.
  int dropped = 0;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(model.ModelExecute(), 0u);
    std::atomic<bool> done{false};
    std::atomic<int> ran{0};
    std::thread executes([&] {
      while (!done.load() && ran.load() == 0) {
        if (model.ModelExecute() == 0) ++ran;
      }
    });
    EXPECT_EQ(events.ProcessEndGraph(kId), 0u);
    done = true;
    executes.join();
    const uint32_t status = model.status.load();
    if (!(status == TcoreSchedule::TCORE_MODEL_STATUS_IDLE && ran.load() == 0) &&
        !(status == TcoreSchedule::TCORE_MODEL_STATUS_RUNNING && ran.load() == 1)) {
      ++dropped;
    }
    if (status == TcoreSchedule::TCORE_MODEL_STATUS_RUNNING) (void)model.ModelAbort();
  }
  EXPECT_EQ(dropped, 0);
  ASSERT_EQ(model.ModelDestroy(), 0u);
}

// An end graph of a load reaches the operate mutex while the caller's
// destroy of that load holds it (waiting in its message to the task
// scheduler); the caller's thread then loads and executes the id again at
// once, and wins the mutex before the woken handler runs (a round in which
// the handler came first is run again). The handler finds another load
// under the mutex and drops the event with one warning (answering 0): the
// new run stays "RUNNING", its end-graph wait keeps its waiter, and no
// end-graph mark is left for it to pass on.
TEST_F(ModelStressTest, AnEndGraphOfADestroyedLoadThatWaitedThroughTheDestroyLeavesTheNextLoad) {
  ovra_test::HangGuard guard(std::chrono::seconds(120), "a late end graph against a destroy and reload");
  constexpr uint32_t kId = 56;
  constexpr uint32_t kHead = 2 * kId;
  // The order is left to the scheduler of the machine: on a loaded one the
  // handler can win many rounds in a row.
  constexpr int kAttempts = 500;
  static uint32_t modelId = kId;
  const TcoreSchedule::TcoreEventProcess& events = TcoreSchedule::TcoreEventProcess::GetInstance();
  TcoreSchedule::EventWaitManager& endGraphs = TcoreSchedule::EventWaitManager::EndGraphWaitManager(1024);
  TcoreModel& model = manager.models[kId];
  // Busy only while the woken handler holds the model for a moment.
  const auto untilFree = [](const std::function<uint32_t()>& operation) {
    uint32_t ret = TcoreSchedule::TCORE_MODEL_BUSY;
    for (int i = 0; i < 5000 && ret == TcoreSchedule::TCORE_MODEL_BUSY; ++i) ret = operation();
    return ret;
  };
  for (const bool waits : {true, false}) {  // whether the next run waits for its end graph
    SCOPED_TRACE(waits ? "the next run waits for its end graph" : "the next run has not waited yet");
    bool met = false;
    for (int attempt = 0; attempt < kAttempts && !met; ++attempt) {
      ModelDesc first(kId);
      first.info.tsId = 0;  // its destroy tells the task scheduler, and waits there
      uint32_t firstLoad = 0;
      ASSERT_EQ(manager.ModelLoad(first.Get(), nullptr, &firstLoad), 0u);
      ModelDesc second(kId);
      second.tasks = {waits ? ModelDesc::Task(1, kHead, "modelWaitEndGraph", tcore_test::AddrOf(&modelId))
                            : tcore_test::LibTask(1, kHead, "opNew")};
      taven_sim::ClearLogs();
      taven_sim::ResetCallCounts();
      taven_sim::BlockCalls("tsDevSendMsgAsync");
      std::atomic<uint32_t> destroyed{1};
      std::atomic<uint32_t> loaded{1};
      std::atomic<uint32_t> executed{1};
      std::thread caller([&] {
        destroyed = TcoreSchedule::TcoreScheduleInterface::GetInstance().Destroy(kId);
        loaded = untilFree([&] { return manager.ModelLoad(second.Get(), nullptr); });
        executed = untilFree([&] { return model.ModelExecute(); });
      });
      ASSERT_TRUE(tcore_test::WaitUntil([] { return taven_sim::CallCount("tsDevSendMsgAsync") == 1; }));
      std::atomic<int32_t> handled{-1};
      std::thread endGraph([&] {
        event_info event{};
        event.event_id = EVENT_TCORE_SUB;
        event.subevent_id = TcoreSchedule::TCORE_SUB_EVENT_END_GRAPH;
        event.msg_len = sizeof(TcoreSchedule::TCORESubEventInfo);
        const TcoreSchedule::TCORESubEventInfo info{kId, 0, firstLoad, 0};
        std::memcpy(event.msg, &info, sizeof(info));
        handled = events.ProcessTCOREEvent(event);
      });
      // Past its look-up, the handler waits for the mutex the destroy holds.
      ASSERT_TRUE(tcore_test::WaitUntil([&] { return tcore_test::SomeoneWaitsOn(model.operateMutex); }));
      taven_sim::Release("tsDevSendMsgAsync");
      caller.join();
      endGraph.join();
      ASSERT_EQ(destroyed.load(), 0u);
      ASSERT_EQ(loaded.load(), 0u);
      ASSERT_EQ(executed.load(), 0u);
      // The handler had the mutex before the next run began: a refused
      // status, or (checked under the mutex) no load.
      met = taven_sim::CountLogs("is not allow operate[END_GRAPH]") == 0 &&
            taven_sim::CountLogs("drops an end graph of load[" + std::to_string(firstLoad) + "], the slot holds no load") ==
                0;
      if (met) {
        EXPECT_EQ(handled.load(), 0);  // dropped: not the slot's load any more
        EXPECT_EQ(taven_sim::CountLogs("Model[56] drops an end graph of load[" + std::to_string(firstLoad) +
                                           "], the slot holds load[",
                                       taven_sim::kWarn),
                  1u);
        EXPECT_EQ(taven_sim::CountLogs("failed to process tcore event, eventId[6].", taven_sim::kError), 0u);
        EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
        bool waiting = false;
        uint32_t stream = 0;
        if (waits) {
          endGraphs.Event(kId, waiting, stream);
          EXPECT_TRUE(waiting);
          EXPECT_EQ(stream, kHead);
        } else {
          bool mustWait = false;
          endGraphs.WaitEvent(kId, kHead, mustWait);
          EXPECT_TRUE(mustWait);
        }
      }
      TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
      ASSERT_EQ(model.ModelDestroy(), 0u);
    }
    EXPECT_TRUE(met) << "the handler took the mutex before the next run in every attempt";
  }
}

// A stop's exit of a slot whose destroy is under way and whose reload
// follows at once: the destroy is held inside its status change (the operate
// mutex taken, the slot still valid) while the exit starts, then both go on.
// However the exit and the reload meet, a slot left valid holds a load.
TEST_F(ModelStressTest, ExitRacingDestroyAndReload) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "exit racing destroy and reload");
  constexpr uint32_t kId = 53;
  constexpr int kExitRounds = 50;
  ModelDesc desc(kId);
  TcoreModel& model = manager.models[kId];
  int validWithoutLoad = 0;
  for (int round = 0; round < kExitRounds; ++round) {
    ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
    std::unique_lock<std::mutex> statusHeld(model.statusMutex);
    std::atomic<int> failures{0};
    std::atomic<bool> destroying{false};
    std::thread reload([&]() {
      destroying = true;
      // Busy only when the exit took the slot first: then nothing races.
      const uint32_t destroyed = model.ModelDestroy();
      if (destroyed != 0 && destroyed != TcoreSchedule::TCORE_MODEL_BUSY) ++failures;
      uint32_t ret = 1;
      for (int i = 0; i < 10000 && ret != 0; ++i) {
        ret = manager.ModelLoad(desc.Get(), nullptr);
        if (ret != 0) std::this_thread::yield();  // the exit holds the slot
      }
      if (ret != 0) ++failures;
    });
    while (!destroying.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the destroy waits for the status
    std::thread exit([&]() {
      if (model.Exit() != 0) ++failures;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the exit waits for the slot
    statusHeld.unlock();
    reload.join();
    exit.join();
    EXPECT_EQ(failures.load(), 0);
    if (model.isValid.load() && (model.status.load() == TcoreSchedule::TCORE_MODEL_STATUS_UNINIT ||
                                 model.streams.empty())) {
      ++validWithoutLoad;
    }
    if (model.status.load() != 0 || model.isValid.load()) (void)model.ModelDestroy();
  }
  EXPECT_EQ(validWithoutLoad, 0);
}

// Repeats of a model (each run fails and leaves the model to be executed
// again) count iterations on one worker while the step kernel of a run of
// the model reads the count on another.
TEST_F(ModelStressTest, RepeatsCountWhileRunsReadTheCount) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "repeats against step reads");
  constexpr uint32_t kId = 54;
  ModelDesc desc(kId);
  desc.tasks = {ModelDesc::Task(1, 2 * kId, "noSuchKernel")};
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreModel& model = manager.models[kId];
  uint64_t stepId = 0;
  TcoreSchedule::MarkStepInfo info{};
  info.totalCnt = 1;
  info.stepIdAddr = tcore_test::AddrOf(&stepId);
  const tagTcoreTaskInfo markStep = ModelDesc::Task(2, 2 * kId, "markStep", tcore_test::AddrOf(&info));
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread steps([&] {
    TcoreSchedule::RunContext ctx;
    ctx.modelId = kId;
    ctx.streamId = 2 * kId;
    while (!done.load()) {
      if (TcoreSchedule::TcoreScheduleKernel::ExecuteTask(markStep, ctx) != 0) ++failures;
    }
  });
  int repeats = 0;
  for (int i = 0; i < kRounds; ++i) repeats += model.ModelRepeat() == 21005u ? 1 : 0;
  done = true;
  steps.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(repeats, kRounds);
  EXPECT_EQ(static_cast<uint64_t>(model.iteratorCount), static_cast<uint64_t>(kRounds));
}

// A load that fails after its status check rolls the slot back while a
// task-scheduler abort of the id keeps trying the slot: the rollback runs
// under the load's own hold, so the slot is free again after every round.
TEST_F(ModelStressTest, AFailedLoadsRollbackMeetsAnotherOperation) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "rollbacks against aborts");
  constexpr uint32_t kId = 55;
  ModelDesc desc(kId);
  desc.queues = {{kId * 4, 0}, {kId * 4 + 1, 2}};  // the second flag is refused
  TcoreModel& model = manager.models[kId];
  std::atomic<bool> done{false};
  std::thread aborts([&] {
    while (!done.load()) (void)model.ModelAbort();  // busy, or refused: never allowed here
  });
  // A stop's exit waits for the slot and finds it invalid.
  std::thread exits([&] {
    while (!done.load()) (void)model.Exit();
  });
  // Many short rounds: the window the abort needs was a few microseconds.
  int stuck = 0;
  for (int i = 0; i < 10 * kRounds; ++i) {
    // Refused by its failing step, or busy when the abort held the slot.
    const uint32_t loaded = manager.ModelLoad(desc.Get(), nullptr);
    if (loaded != TcoreSchedule::TCORE_PARAM_INVALID && loaded != TcoreSchedule::TCORE_MODEL_BUSY) ++stuck;
    uint32_t owner = 0;
    if (model.status.load() != TcoreSchedule::TCORE_MODEL_STATUS_UNINIT ||
        TcoreSchedule::ModelStreamManager::GetInstance().GetStreamModelId(2 * kId, owner) == 0) {
      ++stuck;
    }
  }
  done = true;
  aborts.join();
  exits.join();
  EXPECT_EQ(stuck, 0);
  EXPECT_EQ(taven_sim::CountLogs("rollback failed", taven_sim::kError), 0u);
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

// A fixed-block pool hands a freed block out again at once: a kernel that
// takes it while another is still giving it back must find it recorded, so
// that the model's release frees it. Kernels that free and take again race
// kernels that only take and keep; each phase ends with every kept buffer
// recorded and freed by FreeAll.
TEST_F(ModelStressTest, ABlockHandedOutAgainWhileItIsFreedStaysRecorded) {
  constexpr int kPhases = 200;
  constexpr uint32_t kBlocks = 8;
  constexpr size_t kKeepers = 2;
  constexpr size_t kKept = 3;  // per keeper: the churners keep their blocks
  taven_sim::esched::SetPoolBlockReuse(true);
  int lost = 0;
  for (int phase = 0; phase < kPhases && lost == 0; ++phase) {
    TcoreSchedule::MBufferPool pool;
    ASSERT_EQ(pool.Init(kBlocks, 32), 0);
    std::atomic<size_t> keepersDone{0};
    std::atomic<int> failures{0};
    std::vector<std::vector<Mbuf*>> kept(kKeepers);
    std::vector<std::thread> kernels;
    for (int c = 0; c < 2; ++c) {
      kernels.emplace_back([&] {
        // Bounded: the keepers end once they hold their blocks.
        while (keepersDone.load() < kKeepers) {
          Mbuf* mbuf = nullptr;
          if (pool.Allocate(&mbuf) != 0) continue;
          if (pool.Free(mbuf) != 0) ++failures;
        }
      });
    }
    for (size_t k = 0; k < kKeepers; ++k) {
      kernels.emplace_back([&, k] {
        for (int tries = 0; kept[k].size() < kKept && tries < 100000; ++tries) {
          Mbuf* mbuf = nullptr;
          if (pool.Allocate(&mbuf) == 0) kept[k].push_back(mbuf);
        }
        keepersDone.fetch_add(1);
      });
    }
    for (std::thread& kernel : kernels) kernel.join();
    ASSERT_EQ(failures.load(), 0);
    for (const std::vector<Mbuf*>& held : kept) ASSERT_EQ(held.size(), kKept);
    lost = static_cast<int>(kKeepers * kKept) - static_cast<int>(pool.HandedOut());
    EXPECT_EQ(pool.FreeAll(), 0);
    EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u) << "phase " << phase;
    // What the pool lost track of goes back by hand, for the next phase.
    for (const std::vector<Mbuf*>& held : kept) {
      for (Mbuf* mbuf : held) (void)halMbufFree(mbuf);
    }
    pool.UnInit();
  }
  EXPECT_EQ(lost, 0);
}

}  // namespace
