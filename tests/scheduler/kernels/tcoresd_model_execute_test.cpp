// Stream execution: parking and resuming through sub-events, jumps, loops
// ended by an abort, abnormal handling, hand-overs, the gather stores; the
// numbered loads (events and runs of an older load do nothing to a later
// one, the deferred slot keeps the number), the numbered runs of one load
// (reports, resumes and end graphs of an ended run do nothing to the next)
// and runs stopped by the status check, which neither report nor ask for a
// repeat.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "base/tcoresd_scope_guard.h"
#include "host/tcore_context.h"
#include "kernels/tcoresd_operator_kernel.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "tcore_exec_support.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreModel;

constexpr uint32_t kTcoreFlag = TCORE_STREAM_FLAG_TCORE;
constexpr uint32_t kModel = 5;
constexpr uint32_t kHead = 10;
constexpr uint32_t kOther = 11;

class ExecuteTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    AddTestKernels();
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    taven_sim::esched::Reset();
    taven_sim::ClearCalls();
  }
  // A model of id `id` with the streams and tasks given.
  TcoreModel& Load(ModelDesc& desc) {
    EXPECT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
    return manager.models[desc.info.modelId];
  }
  static void Reset(ModelDesc& desc, std::vector<tagModelStreamInfo> streams, std::vector<tagTcoreTaskInfo> tasks) {
    desc.streams = std::move(streams);
    desc.tasks = std::move(tasks);
  }
  static size_t EngineCalls() { return taven_sim::Calls("aeCallInterface").size(); }
  // The warning lines of events and runs of model 5 that were dropped.
  static size_t DroppedOf5() { return taven_sim::CountLogs("Model[5] drops ", taven_sim::kWarn); }
};

TEST_F(ExecuteTest, ParkedTaskRunsAgainWhenAnotherStreamSignals) {
  ModelDesc desc(5);
  static uint32_t notifyId = 3;
  Reset(desc, {{10, kHeadFlag}, {11, kTcoreFlag}},
        {ModelDesc::Task(1, 10, "waitNotify", AddrOf(&notifyId)), LibTask(2, 10, "opA"),
         ModelDesc::Task(3, 11, "recordNotify", AddrOf(&notifyId))});
  TcoreModel& model = Load(desc);
  ASSERT_EQ(model.ModelExecute(), 0u);
  EXPECT_EQ(EngineCalls(), 0u);  // parked on the wait
  const auto delivered = DeliverSubEvents();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].subEventId, 0u);  // stream 11 activated by another worker
  EXPECT_EQ(delivered[0].info.streamId, 11u);
  EXPECT_EQ(delivered[1].subEventId, 3u);  // stream 10 recovered
  EXPECT_EQ(delivered[1].info.streamId, 10u);
  EXPECT_EQ(delivered[1].ret, 0);
  EXPECT_EQ(EngineCalls(), 1u);

  // Resumed once more past its end: logged, nothing runs.
  taven_sim::ClearLogs();
  EXPECT_EQ(model.RecoverStream(10), 0u);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Model[5] stream[10] has reach task end, total taskNum[2], nextTaskIndex[2]."}));
  EXPECT_EQ(EngineCalls(), 1u);
  EXPECT_EQ(model.RecoverStream(99), 21102u);
}

TEST_F(ExecuteTest, JumpToTaskCountEndsTheStream) {
  ModelDesc desc(6);
  static int32_t toEnd = 3;
  Reset(desc, {{12, kHeadFlag}},
        {LibTask(1, 12, "opA"), ModelDesc::Task(2, 12, "testGoto", AddrOf(&toEnd)), LibTask(3, 12, "opB")});
  TcoreModel& model = Load(desc);
  EXPECT_EQ(model.ModelExecute(), 0u);
  EXPECT_EQ(EngineCalls(), 1u);  // the task after the jump never ran
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
}

TEST_F(ExecuteTest, SelfJumpLoopsUntilAnAbort) {
  ModelDesc desc(7);
  static int32_t self = 0;
  Reset(desc, {{14, kHeadFlag}}, {ModelDesc::Task(1, 14, "testGoto", AddrOf(&self))});
  TcoreModel& model = Load(desc);
  std::atomic<uint32_t> ret{0};
  std::thread runner([&] { ret = model.ModelExecute(); });
  // The stream loops: the execute's status check stored "RUNNING" while it
  // held operateMutex, which the abort only tries, and let go of it before
  // the run began.
  EXPECT_TRUE(taven_sim::WaitForLog("Model[7] stream[14] goto 0th task, taskId[1].", 5000));
  EXPECT_EQ(model.ModelAbort(), 0u);
  runner.join();
  EXPECT_EQ(ret.load(), 21103u);
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_ABORT);
}

TEST_F(ExecuteTest, AbnormalHandlingKeepsTheFirstFailureAndGoesOn) {
  manager.abnormalEnables[8] = 1;
  ModelDesc desc(8);
  Reset(desc, {{16, kHeadFlag}}, {ModelDesc::Task(1, 16, "noSuchKernel"), LibTask(2, 16, "opA")});
  TcoreModel& model = Load(desc);
  EXPECT_EQ(model.ModelExecute(), 0u);
  EXPECT_EQ(model.retCode.load(), 21005 + 500000);
  EXPECT_EQ(EngineCalls(), 1u);
}

TEST_F(ExecuteTest, ExecutionFailedStopsTheRunEvenWithAbnormalHandling) {
  manager.abnormalEnables[9] = 1;
  manager.abnormalBreaks[9] = 1;
  ModelDesc desc(9);
  static uint32_t repeat[2] = {9, 18};
  Reset(desc, {{18, kHeadFlag}},
        {ModelDesc::Task(1, 18, "noSuchKernel"), ModelDesc::Task(2, 18, "streamRepeat", AddrOf(repeat)),
         LibTask(3, 18, "opA")});
  TcoreModel& model = Load(desc);
  EXPECT_EQ(model.ModelExecute(), 21006u);
  EXPECT_EQ(EngineCalls(), 0u);
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_ERROR);
}

TEST_F(ExecuteTest, FailedRunInVlxModeAsksForARepeat) {
  ASSERT_EQ(tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_VLX), 0);
  ModelDesc desc(10);
  Reset(desc, {{20, kHeadFlag}}, {ModelDesc::Task(1, 20, "noSuchKernel")});
  TcoreModel& model = Load(desc);
  EXPECT_EQ(model.ModelExecute(), 21005u);
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  // Marked as a failed run's repeat (word 1), which acts only on an "ERROR"
  // model.
  EXPECT_EQ(SubmittedSubEvents(),
            (std::vector<std::vector<uint32_t>>{{2, 10, TcoreSchedule::kRepeatOfFailedRun}}));
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_ERROR);
  ASSERT_EQ(tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_OFFLINE), 0);
}

TEST_F(ExecuteTest, OtherStreamsAreActivatedInLoadOrderAfterTheEvent) {
  ModelDesc desc(11);
  Reset(desc, {{22, kHeadFlag}, {25, kTcoreFlag}, {23, kTcoreFlag}, {24, 0}},
        {LibTask(1, 22, "opA"), LibTask(2, 25, "opB"), LibTask(3, 23, "opC")});
  TcoreModel& model = Load(desc);
  EXPECT_EQ(model.ModelExecute(), 0u);
  // The second park sent the first; the second waits for the flush.
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{0, 11, 25}}));
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{0, 11, 25}, {0, 11, 23}}));
}

TEST_F(ExecuteTest, HandOverRunsTheOtherStreamThenContinues) {
  ModelDesc desc(12);
  static uint32_t s1 = 27;
  Reset(desc, {{26, kHeadFlag}, {27, kTcoreFlag}},
        {ModelDesc::Task(1, 26, "activeEntryStream", AddrOf(&s1)), LibTask(2, 26, "opA"), LibTask(3, 27, "opB")});
  TcoreModel& model = Load(desc);
  ASSERT_FALSE(TcoreSchedule::TcoreDrvManager::GetInstance().zoneEnabled);  // runs activated streams here
  EXPECT_EQ(model.ModelExecute(), 0u);
  const auto calls = taven_sim::Calls("aeCallInterface");
  ASSERT_EQ(calls.size(), 2u);
  uint64_t first = 0;
  uint64_t second = 0;
  std::memcpy(&first, calls[0].bytes.data() + 8, sizeof(first));
  std::memcpy(&second, calls[1].bytes.data() + 8, sizeof(second));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first)), "opB");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second)), "opA");
}

TEST_F(ExecuteTest, ExecuteRefusals) {
  ModelDesc desc(13);
  Reset(desc, {{30, kHeadFlag}}, {LibTask(1, 30, "opA")});
  TcoreModel& model = Load(desc);
  {
    std::lock_guard<std::mutex> busy(model.operateMutex);
    EXPECT_EQ(std::async(std::launch::async, [&] { return model.ModelExecute(); }).get(), 21100u);
  }
  ASSERT_EQ(model.ModelAbort(), 21103u);  // IDLE: nothing to abort
  model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_LOADING);
  EXPECT_EQ(model.ModelExecute(), 0u);  // LOADING may execute
  model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_UNINIT);
  EXPECT_EQ(model.ModelExecute(), 21103u);
  model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
}

// Only a repeat that runs moves the step ids on: a refused one counts
// nothing.
TEST_F(ExecuteTest, RepeatCountsTheIterationOnceItRuns) {
  ModelDesc desc(14);
  Reset(desc, {{28, kHeadFlag}}, {LibTask(1, 28, "opA")});
  TcoreModel& model = Load(desc);
  EXPECT_EQ(model.ModelRepeat(), 0u);
  EXPECT_EQ(model.ModelRepeat(), 21103u);  // still RUNNING
  {
    std::lock_guard<std::mutex> busy(model.operateMutex);
    EXPECT_EQ(std::async(std::launch::async, [&] { return model.ModelRepeat(); }).get(), 21100u);
  }
  EXPECT_EQ(model.iteratorCount.load(), 1u);
}

// --- numbered loads and status-stopped runs ---

// The first load of model 5: its run activates the other stream and asks
// for a repeat, both through their own posts.
struct FirstLoad {
  FirstLoad() : desc(kModel) {
    desc.streams = {{kHead, kHeadFlag}, {kOther, TCORE_STREAM_FLAG_TCORE}};
    desc.tasks = {ModelDesc::Task(1, kHead, "modelRepeat", AddrOf(&model)), LibTask(2, kOther, "opOld")};
  }
  uint32_t model = kModel;
  ModelDesc desc;
};

// A later load of the id: one head stream that waits for the model's end
// graph and then runs an engine kernel.
struct SecondLoad {
  SecondLoad() : desc(kModel) {
    desc.streams = {{kHead, kHeadFlag}};
    desc.tasks = {ModelDesc::Task(1, kHead, "modelWaitEndGraph", AddrOf(&model)), LibTask(2, kHead, "opNew")};
  }
  uint32_t model = kModel;
  ModelDesc desc;
};

TEST_F(ExecuteTest, EventsOfADestroyedLoadDoNothingToTheNextLoadOfTheId) {
  FirstLoad first;
  uint32_t firstLoad = 0;
  ASSERT_EQ(manager.ModelLoad(first.desc.Get(), nullptr, &firstLoad), 0u);
  TcoreModel& model = manager.models[kModel];
  ASSERT_EQ(model.ModelExecute(), 0u);
  // And a release thread's signal that memory came back (sub-event 8).
  ASSERT_EQ(TcoreSchedule::PostModelSubEvent(TcoreSchedule::TCORE_SUB_EVENT_PREPARE_MEM, kModel, 0,
                                             TcoreSchedule::GenerationFor(KernelCtx(kModel, kHead), kModel)),
            0u);
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  ASSERT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{0, kModel, kOther}, {2, kModel, 0}, {8, kModel, 0}}));
  for (const auto& event : taven_sim::esched::SubmittedEvents()) {
    uint32_t words[4] = {};
    std::memcpy(words, event.info.msg, sizeof(words));
    EXPECT_EQ(words[2], firstLoad) << event.summary.subevent_id;  // kept by the deferred slot
  }

  // Destroyed and loaded again while the events wait for a worker.
  ASSERT_EQ(model.ModelDestroy(), 0u);
  SecondLoad second;
  uint32_t secondLoad = 0;
  ASSERT_EQ(manager.ModelLoad(second.desc.Get(), nullptr, &secondLoad), 0u);
  EXPECT_NE(secondLoad, firstLoad);
  taven_sim::ClearLogs();
  const auto delivered = DeliverSubEvents();
  ASSERT_EQ(delivered.size(), 3u);
  for (const DeliveredEvent& event : delivered) EXPECT_EQ(event.ret, 0) << event.subEventId;
  EXPECT_EQ(DroppedOf5(), 3u);
  // No repeat ran the new load, which waits for an execute request.
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_LOADING);
  EXPECT_EQ(model.iteratorCount.load(), 0u);
  EXPECT_EQ(EngineCalls(), 0u);

  // Executed, it waits for its end graph; one of the old load arriving late
  // neither ends its graph nor wakes it.
  ASSERT_EQ(model.ModelExecute(), 0u);
  ASSERT_EQ(TcoreSchedule::TcoreScheduleKernel::SubmitEndGraph(kModel, firstLoad), 0u);
  taven_sim::ClearLogs();
  const auto late = DeliverSubEvents();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(DroppedOf5(), 1u);
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
  EXPECT_EQ(EngineCalls(), 0u);
  // Its own end graph does.
  ASSERT_EQ(TcoreSchedule::TcoreScheduleKernel::SubmitEndGraph(kModel, secondLoad), 0u);
  const auto own = DeliverSubEvents();
  ASSERT_EQ(own.size(), 2u);  // the end graph, then the wake it posted
  EXPECT_EQ(own[1].subEventId, static_cast<uint32_t>(TcoreSchedule::TCORE_SUB_EVENT_RECOVERY_STREAM));
  EXPECT_EQ(own[1].info.reserved, secondLoad);
  EXPECT_EQ(EngineCalls(), 1u);
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_IDLE);

  // A run of the old load asked for directly does nothing either; one that
  // names no load runs the current one.
  taven_sim::ClearLogs();
  EXPECT_EQ(model.RecoverStream(kHead, firstLoad), 21101u);
  EXPECT_EQ(model.ModelRepeat(firstLoad), 21101u);
  EXPECT_EQ(DroppedOf5(), 2u);
  EXPECT_EQ(model.iteratorCount.load(), 0u);
  EXPECT_EQ(model.ModelRepeat(), 0u);
  EXPECT_EQ(model.iteratorCount.load(), 1u);
}

// A failed run reports its task after it gave up the read lock. Held right
// there (at its failure line) while the id is destroyed, loaded and executed
// again, it neither fails the next load's run nor asks for a repeat.
TEST_F(ExecuteTest, AFailedRunOfADestroyedLoadDoesNotFailTheNextLoadsRun) {
  ASSERT_EQ(tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_VLX), 0);  // a failure asks for a repeat
  const TcoreSchedule::ScopeGuard offline([] { (void)tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_OFFLINE); });
  ModelDesc first(kModel);
  Reset(first, {{kHead, kHeadFlag}}, {LibTask(1, kHead, "opOld")});
  TcoreModel& model = Load(first);
  taven_sim::FailCalls("aeCallInterface", 1, 7);
  taven_sim::HoldAtLog("Model[5] execute stream[10] failed currentStreamId[10], ret[7].");
  std::atomic<uint32_t> ran{0};
  std::thread run([&] {
    ran = model.ModelExecute();
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();  // what the run's worker posts after it
  });
  ASSERT_TRUE(taven_sim::WaitForLog("execute stream[10] failed currentStreamId[10]", 5000));
  ASSERT_EQ(model.ModelDestroy(), 0u);
  ModelDesc second(kModel);
  Reset(second, {{kHead, kHeadFlag}}, {LibTask(1, kHead, "opNew")});
  Load(second);
  ASSERT_EQ(model.ModelExecute(), 0u);
  taven_sim::esched::ClearSubmittedEvents();
  taven_sim::ReleaseLogHold();
  run.join();
  EXPECT_EQ(ran.load(), 7u);
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
  EXPECT_TRUE(SubmittedSubEvents().empty());  // no repeat
  EXPECT_EQ(taven_sim::CountLogs("Model[5] drops a task report of load[", taven_sim::kWarn), 1u);
}

// An abort of a model whose run fails beside it, in either order: a task
// that fails while the abort waits for the run to leave (its report then
// refused), or a run whose report came first and whose repeat is handled
// after the abort. The abort answers 0, the model stays "ABORT", and its
// head stream does not run again: no repeat is posted, and one posted
// before the abort does nothing.
TEST_F(ExecuteTest, AnAbortedModelDoesNotRunAgainForAFailureBesideTheAbort) {
  ASSERT_EQ(tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_VLX), 0);  // a failure asks for a repeat
  const TcoreSchedule::ScopeGuard offline([] { (void)tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_OFFLINE); });
  const auto repeats = [] {
    size_t count = 0;
    for (const auto& event : SubmittedSubEvents()) count += event[0] == TcoreSchedule::TCORE_SUB_EVENT_REPEAT_MODEL;
    return count;
  };
  for (const bool reportFirst : {false, true}) {
    SCOPED_TRACE(reportFirst ? "the report first, the repeat handled after the abort" : "a task failing during the abort");
    ModelDesc desc(kModel);
    Reset(desc, {{kHead, kHeadFlag}}, {LibTask(1, kHead, "opFails")});
    TcoreModel& model = Load(desc);
    taven_sim::ClearLogs();
    taven_sim::ResetCallCounts();
    taven_sim::esched::ClearSubmittedEvents();
    std::atomic<uint32_t> aborted{1};
    if (reportFirst) {
      taven_sim::FailCalls("aeCallInterface", 1, 7);
      ASSERT_EQ(model.ModelExecute(), 7u);
      TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
      ASSERT_EQ(repeats(), 1u);  // the failure's own repeat, not handled yet
      aborted = model.ModelAbort();
    } else {
      // The task waits in its engine call and then fails, once the abort has
      // moved the model to "ABORT" and waits for the run.
      taven_sim::Fault fault;
      fault.status = 7;
      fault.block = true;
      taven_sim::InjectFault("aeCallInterface", fault);
      std::atomic<uint32_t> ran{0};
      std::thread run([&] {
        ran = model.ModelExecute();
        TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();  // what the run's worker posts after it
      });
      const bool inTask = WaitUntil([] { return taven_sim::CallCount("aeCallInterface") == 1; });
      std::thread abort;
      if (inTask) abort = std::thread([&] { aborted = model.ModelAbort(); });
      const bool draining = inTask && taven_sim::WaitForLog("Model[5] abort begin.", 5000);
      taven_sim::Release("aeCallInterface");
      run.join();
      if (abort.joinable()) abort.join();
      ASSERT_TRUE(inTask);
      ASSERT_TRUE(draining);
      EXPECT_EQ(ran.load(), 7u);
      EXPECT_EQ(repeats(), 0u);  // the refused report asks for nothing
    }
    EXPECT_EQ(aborted.load(), 0u);
    EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_ABORT);
    const auto delivered = DeliverSubEvents();
    for (const DeliveredEvent& event : delivered) EXPECT_EQ(event.ret, 0) << event.subEventId;
    EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_ABORT);
    EXPECT_EQ(taven_sim::CallCount("aeCallInterface"), 1u);  // the failed task only
    EXPECT_EQ(taven_sim::CountLogs("Model[5] execute stream[10] begin"), 1u);
    EXPECT_EQ(model.iteratorCount.load(), 0u);
    EXPECT_EQ(taven_sim::CountLogs("Model[5] drops the repeat of a failed run", taven_sim::kWarn),
              reportFirst ? 1u : 0u);
    ASSERT_EQ(model.ModelDestroy(), 0u);
  }
}

// A queue event takes a waiting stream of a load, and is held before it
// resumes it (at its line naming the stream) while the id is destroyed,
// loaded and executed again with a stream of the same id: it resumes no
// stream of the next load, whose stream waits for its own activation.
TEST_F(ExecuteTest, AQueueEventOfADestroyedLoadResumesNoStreamOfTheNextLoad) {
  Mbuf* slot = nullptr;
  const TcoreSchedule::BufEnQueueInfo dequeue{60, {}, AddrOf(&slot)};
  ModelDesc first(kModel);
  Reset(first, {{kHead, kHeadFlag}, {kOther, kTcoreFlag}},
        {LibTask(1, kHead, "opHead"), ModelDesc::Task(2, kOther, "modelDequeue", AddrOf(&dequeue))});
  TcoreModel& model = Load(first);
  ASSERT_EQ(model.ModelExecute(), 0u);
  ASSERT_EQ(DeliverSubEvents().size(), 1u);  // stream 11 activated, parked on queue 60
  taven_sim::HoldAtLog("Begin to recover execute stream[11].");
  std::atomic<uint32_t> handled{1};
  std::thread queueEvent([&] {
    handled = TcoreSchedule::TcoreEventProcess::GetInstance().ProcessQueueNotEmptyEvent(60);
  });
  ASSERT_TRUE(taven_sim::WaitForLog("Begin to recover execute stream[11].", 5000));
  ASSERT_EQ(model.ModelDestroy(), 0u);
  ModelDesc second(kModel);
  Reset(second, {{kHead, kHeadFlag}, {kOther, kTcoreFlag}}, {LibTask(1, kHead, "opNew"), LibTask(2, kOther, "opOther")});
  Load(second);
  taven_sim::ClearCalls();
  ASSERT_EQ(model.ModelExecute(), 0u);  // stream 11's activation waits in this thread's slot
  taven_sim::ReleaseLogHold();
  queueEvent.join();
  EXPECT_EQ(handled.load(), 21101u);
  EXPECT_EQ(EngineCalls(), 1u);  // the head stream only
  const auto delivered = DeliverSubEvents();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].ret, 0);
  EXPECT_EQ(EngineCalls(), 2u);  // stream 11 ran once, when activated
}

// A queue event that takes a waiting stream of a model whose destroy has
// begun (the slot no longer valid, its streams still registered, the destroy
// waiting for a run in a blocking engine call) drops it as an event of a
// load the slot no longer holds: one warning, 21101, the stream not run.
TEST_F(ExecuteTest, AQueueEventDuringADestroyIsDroppedWithOneWarning) {
  constexpr uint32_t kBlocking = 12;
  Mbuf* slot = nullptr;
  const TcoreSchedule::BufEnQueueInfo dequeue{62, {}, AddrOf(&slot)};
  ModelDesc desc(kModel);
  Reset(desc, {{kHead, kHeadFlag}, {kOther, kTcoreFlag}, {kBlocking, 0}},  // 12: not activated by the execute
        {LibTask(1, kHead, "opHead"), ModelDesc::Task(2, kOther, "modelDequeue", AddrOf(&dequeue)),
         LibTask(3, kBlocking, "opBlock")});
  TcoreModel& model = Load(desc);
  ASSERT_EQ(model.ModelExecute(), 0u);
  ASSERT_EQ(DeliverSubEvents(1).size(), 1u);  // stream 11 parks on queue 62
  ASSERT_EQ(EngineCalls(), 1u);
  // A run of stream 12 waits in its engine call, holding the read lock.
  taven_sim::BlockCalls("aeCallInterface");
  const uint32_t load = model.loadGeneration.load();
  std::thread runs([&] { (void)model.ExecuteStream(kBlocking, false, load); });
  std::atomic<uint32_t> destroyed{1};
  std::thread destroy;
  const bool blocked = WaitUntil([] { return taven_sim::CallCount("aeCallInterface") == 2; });
  if (blocked) destroy = std::thread([&] { destroyed = model.ModelDestroy(); });
  const bool draining = blocked && WaitUntil([&] { return !model.isValid.load(); });
  taven_sim::ClearLogs();
  std::atomic<uint32_t> handled{1};
  std::thread queueEvent([&] {
    handled = TcoreSchedule::TcoreEventProcess::GetInstance().ProcessQueueNotEmptyEvent(62);
  });
  const bool dropped = WaitUntil([] { return DroppedOf5() > 0; });
  taven_sim::Release("aeCallInterface");
  runs.join();
  if (destroy.joinable()) destroy.join();
  queueEvent.join();
  ASSERT_TRUE(blocked);
  ASSERT_TRUE(draining) << destroyed.load();
  EXPECT_TRUE(dropped);
  EXPECT_EQ(destroyed.load(), 0u);
  EXPECT_EQ(handled.load(), 21101u);
  EXPECT_EQ(EngineCalls(), 2u);
  EXPECT_EQ(taven_sim::CountLogs("Model[5] drops a stream run of load[", taven_sim::kWarn), 1u);
  EXPECT_EQ(DroppedOf5(), 1u);
  EXPECT_EQ(taven_sim::CountLogs("Get model failed, as model[5] is invalid.", taven_sim::kError), 0u);
  EXPECT_EQ(taven_sim::CountLogs("recover execute stream[11] failed", taven_sim::kError), 0u);
}

// A resume or an activation of one run delivered after the next run of the
// load was reset (an abort and an execute came between), before that run's
// own activation of the stream: it runs nothing (one warning line, 0), and
// the stream runs once, when the next run activates it. The resume of a
// stream parked on a notify (sub-event 3, posted by the record that took
// it), the run's activation (sub-event 0), and memory given back (sub-event
// 8) while the next run's stream waits for memory.
TEST_F(ExecuteTest, AResumeOfOneRunDeliveredAfterTheNextRunsResetRunsNothing) {
  static uint32_t notifyId = 6;
  struct Case {
    const char* name;
    // In the first run, once its head ran (stream 11's activation waiting
    // in this thread's slot): leaves the late event queued in the driver.
    std::function<void(TcoreModel&)> late;
    bool waitsForMemory;  // stream 11 of the next run waits for memory
    const char* dropped;
  };
  const Case cases[] = {
      {"a record's resume",
       [](TcoreModel&) {
         ASSERT_EQ(DeliverSubEvents().size(), 1u);  // stream 11 runs and parks on the notify
         ASSERT_EQ(RunKernel("recordNotify", &notifyId, KernelCtx(kModel, kHead)), 0u);
         TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
       },
       false, "Model[5] drops a stream run of run["},
      {"the run's activation", [](TcoreModel&) { TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent(); }, false,
       "Model[5] drops a stream run of run["},
      {"memory given back",
       [](TcoreModel& model) {
         ASSERT_EQ(DeliverSubEvents().size(), 1u);
         const TcoreSchedule::TCORESubEventInfo info{kModel, 0, model.loadGeneration.load(), model.runNumber.load()};
         event_summary summary = TcoreSchedule::MakeSubEventSummary(reinterpret_cast<const char*>(&info),
                                                                    sizeof(info), 8, 0);
         ASSERT_EQ(halEschedSubmitEvent(0, &summary), 0);
       },
       true, "Model[5] drops a prepare memory event of run["},
  };
  TcoreSchedule::EventWaitManager& memory = TcoreSchedule::EventWaitManager::PrepareMemWaitManager(1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDesc desc(kModel);
    Reset(desc, {{kHead, kHeadFlag}, {kOther, kTcoreFlag}},
          {LibTask(1, kHead, "opHead"), LibTask(2, kOther, "opOther"),
           ModelDesc::Task(3, kOther, "waitNotify", AddrOf(&notifyId))});
    TcoreModel& model = Load(desc);
    ASSERT_EQ(model.ModelExecute(), 0u);
    c.late(model);
    ASSERT_EQ(model.ModelAbort(), 0u);
    ASSERT_EQ(model.ModelExecute(), 0u);  // its activation of stream 11 waits in this thread's slot
    bool mustWait = false;
    if (c.waitsForMemory) memory.WaitEvent(kModel, kOther, mustWait);
    ASSERT_EQ(mustWait, c.waitsForMemory);
    taven_sim::ClearLogs();
    const size_t calls = EngineCalls();
    const std::vector<event_info> queued = taven_sim::esched::TakeQueuedEvents();
    ASSERT_EQ(queued.size(), 1u);  // the late event only
    EXPECT_EQ(TcoreSchedule::TcoreEventProcess::GetInstance().ProcessTCOREEvent(queued[0]), 0);
    EXPECT_EQ(EngineCalls(), calls);
    EXPECT_EQ(DroppedOf5(), 1u);
    EXPECT_EQ(taven_sim::CountLogs(c.dropped, taven_sim::kWarn), 1u);
    if (c.waitsForMemory) {
      bool waiting = false;
      uint32_t stream = 0;
      memory.Event(kModel, waiting, stream);  // the waiter stayed
      EXPECT_TRUE(waiting);
      EXPECT_EQ(stream, kOther);
    }
    (void)DeliverSubEvents();  // the next run's activation
    EXPECT_EQ(EngineCalls(), calls + 1);
    ASSERT_EQ(model.ModelDestroy(), 0u);
  }
}

// A run's own end graph (sub-event 6, posted by its entry-stream activation
// after a failed first task with abnormal handling on), still queued when
// the run is aborted and the load executed again, ends nothing when it is
// delivered: the next run stays "RUNNING" (one warning line, 0).
TEST_F(ExecuteTest, AnEndGraphOfARunDeliveredAfterTheNextRunBeganLeavesItGoing) {
  static uint32_t activated = kOther;  // a stream of the task scheduler's
  manager.abnormalEnables[kModel] = 1;
  ModelDesc desc(kModel);
  Reset(desc, {{kHead, kHeadFlag}, {kOther, 0}},
        {LibTask(1, kHead, "opFirst"), ModelDesc::Task(2, kHead, "activeEntryStream", AddrOf(&activated)),
         LibTask(3, kOther, "opOther")});
  TcoreModel& model = Load(desc);
  taven_sim::FailCalls("aeCallInterface", 1, 7);
  ASSERT_EQ(model.ModelExecute(), 0u);
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  ASSERT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{6, kModel, 0}}));
  ASSERT_EQ(model.ModelAbort(), 0u);
  ASSERT_EQ(model.ModelExecute(), 0u);
  ASSERT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
  taven_sim::ClearLogs();
  const auto delivered = DeliverSubEvents();
  ASSERT_FALSE(delivered.empty());
  EXPECT_EQ(delivered[0].subEventId, static_cast<uint32_t>(TcoreSchedule::TCORE_SUB_EVENT_END_GRAPH));
  for (const DeliveredEvent& event : delivered) EXPECT_EQ(event.ret, 0) << event.subEventId;
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
  EXPECT_EQ(taven_sim::CountLogs("Model[5] drops an end graph of run[", taven_sim::kWarn), 1u);
  EXPECT_EQ(DroppedOf5(), 1u);
}

// A dequeue marks its model's run "no data" after the run's entry-stream
// activation, so the mark is left when the run ends. Whatever releases the
// model next (a destroy before a new load, an abort before the next
// execute) clears it: the next run's activation starts its stream instead
// of ending the graph.
TEST_F(ExecuteTest, ANullDataMarkLeftByARunIsClearedByTheNextRelease) {
  struct Case {
    const char* name;
    bool reload;
  };
  const Case cases[] = {{"destroyed and loaded again", true}, {"aborted and executed again", false}};
  constexpr uint32_t kDequeuing = 12;
  static uint32_t activated = kOther;
  Mbuf* slot = nullptr;
  const TcoreSchedule::BufEnQueueInfo dequeue{61, {}, AddrOf(&slot)};
  ModelDesc desc(kModel);
  Reset(desc, {{kHead, kHeadFlag}, {kOther, kTcoreFlag}, {kDequeuing, kTcoreFlag}},
        {ModelDesc::Task(1, kHead, "activeEntryStream", AddrOf(&activated)), LibTask(2, kOther, "opOther"),
         ModelDesc::Task(3, kDequeuing, "modelDequeue", AddrOf(&dequeue))});
  TcoreSchedule::MbufHeadMsg head{};
  head.dataFlag = 1;  // no data
  std::vector<uint8_t> headBytes(sizeof(head));
  std::memcpy(headBytes.data(), &head, sizeof(head));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(taven_sim::esched::PushQueue(61, taven_sim::esched::MakeMbuf(std::vector<uint8_t>(16, 1), 256,
                                                                            headBytes)));
    TcoreModel& model = Load(desc);
    ASSERT_EQ(model.ModelExecute(), 0u);
    (void)DeliverSubEvents();  // stream 12 dequeues the marked buffer
    ASSERT_TRUE(model.nullData.load());
    if (c.reload) {
      ASSERT_EQ(model.ModelDestroy(), 0u);
      Load(desc);
    } else {
      ASSERT_EQ(model.ModelAbort(), 0u);
    }
    taven_sim::ClearCalls();
    taven_sim::esched::ClearSubmittedEvents();
    ASSERT_EQ(model.ModelExecute(), 0u);
    EXPECT_EQ(EngineCalls(), 1u);  // stream 11, activated on this thread
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    for (const auto& event : SubmittedSubEvents()) {
      EXPECT_NE(event[0], static_cast<uint32_t>(TcoreSchedule::TCORE_SUB_EVENT_END_GRAPH));
    }
    (void)taven_sim::esched::TakeQueuedEvents();
    ASSERT_EQ(model.ModelDestroy(), 0u);
  }
}

// A sub-event's load and run (words 2 and 3) go out with the model and the
// argument.
TEST_F(ExecuteTest, TheDeferredSlotKeepsEveryWordOfASubEvent) {
  const uint32_t words[4] = {7, 8, 9, 10};
  const event_summary summary =
      TcoreSchedule::MakeSubEventSummary(reinterpret_cast<const char*>(words), sizeof(words), 2, 0);
  TcoreSchedule::TcoreMsgSend::GetInstance().SetSchedSubmitEvent(0, summary);
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  const auto events = taven_sim::esched::SubmittedEvents();
  ASSERT_EQ(events.size(), 1u);
  uint32_t sent[4] = {};
  std::memcpy(sent, events[0].info.msg, sizeof(sent));
  EXPECT_EQ(std::vector<uint32_t>(sent, sent + 4), (std::vector<uint32_t>{7, 8, 9, 10}));
}

// A looping stream (a kernel that jumps to itself) stopped by a status
// change: the run ends with 21103 and asks for nothing, in run mode 1 too.
TEST_F(ExecuteTest, ARunStoppedByTheStatusNeitherReportsNorAsksForARepeat) {
  ASSERT_EQ(tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_VLX), 0);
  const TcoreSchedule::ScopeGuard offline([] { (void)tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_OFFLINE); });
  struct Case {
    const char* name;
    std::function<uint32_t(TcoreModel&)> change;
    uint32_t status;
  };
  const Case cases[] = {
      {"abort", [](TcoreModel& m) { return m.ModelAbort(); }, TcoreSchedule::TCORE_MODEL_STATUS_ABORT},
      {"destroy", [](TcoreModel& m) { return m.ModelDestroy(); }, TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
      // Another stream's task failed and reported itself.
      {"failure of another stream", [](TcoreModel& m) { return m.TaskReport(); },
       TcoreSchedule::TCORE_MODEL_STATUS_ERROR},
  };
  static int32_t self = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDesc desc(kModel);
    desc.streams = {{kHead, kHeadFlag}};
    desc.tasks = {ModelDesc::Task(1, kHead, "testGoto", AddrOf(&self))};
    ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
    TcoreModel& model = manager.models[kModel];
    std::atomic<uint32_t> ran{0};
    taven_sim::ClearLogs();  // the last row's run has left
    std::thread run([&] { ran = model.ModelExecute(); });
    // In its loop, past the execute's hold of operateMutex (which the abort
    // and the destroy try).
    EXPECT_TRUE(taven_sim::WaitForLog("Model[5] stream[10] goto 0th task, taskId[1].", 5000));
    taven_sim::ClearLogs();
    EXPECT_EQ(c.change(model), 0u);
    run.join();
    EXPECT_EQ(ran.load(), 21103u);
    EXPECT_EQ(model.status.load(), c.status);
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    EXPECT_TRUE(SubmittedSubEvents().empty());
    EXPECT_EQ(taven_sim::CountLogs("taskReport failed", taven_sim::kError), 0u);
    if (model.status.load() != 0) ASSERT_EQ(model.ModelDestroy(), 0u);
  }
  // A repeat after an abort (a queue model's task report) restarts it.
  ModelDesc desc(kModel);
  desc.streams = {{kHead, kHeadFlag}};
  desc.tasks = {LibTask(1, kHead, "opA")};
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreModel& model = manager.models[kModel];
  ASSERT_EQ(model.CheckOperateAndUpdateStatus(TcoreSchedule::TCORE_MODEL_OPERATE_EXECUTE), 0u);
  ASSERT_EQ(model.ModelAbort(), 0u);
  EXPECT_EQ(model.ModelRepeat(manager.LoadGeneration(kModel)), 0u);
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
  EXPECT_EQ(EngineCalls(), 1u);
}

// --- gather stores ---

class GatherTest : public ExecuteTest {
 protected:
  Mbuf* Alloc() {
    Mbuf* mbuf = nullptr;
    EXPECT_EQ(halMbufAllocEx(64, 0, 0, 0, &mbuf), 0);
    return mbuf;
  }
};

TEST_F(GatherTest, GroupsCompleteOnceEveryQueueStored) {
  ModelDesc desc(15);
  desc.queues = {{301, TCORE_QUEUE_INPUT}, {302, TCORE_QUEUE_INPUT}};
  TcoreModel& model = Load(desc);
  Mbuf* a = Alloc();
  Mbuf* b = Alloc();
  Mbuf* c = Alloc();
  Mbuf* outs[2] = {};
  const uint64_t dests[2] = {AddrOf(&outs[0]), AddrOf(&outs[1])};
  EXPECT_FALSE(model.SelectGatheredMbuf(dests));  // nothing stored
  ASSERT_TRUE(model.StoreDequedMbuf(1, 7, 0, a));
  EXPECT_FALSE(model.StoreDequedMbuf(1, 7, 0, c));  // slot in use
  EXPECT_FALSE(model.StoreDequedMbuf(1, 7, 2, c));  // past the queues
  EXPECT_FALSE(model.SelectGatheredMbuf(dests));
  EXPECT_EQ(outs[0], nullptr);
  ASSERT_TRUE(model.StoreDequedMbuf(2, 7, 1, c));  // another group, incomplete
  ASSERT_TRUE(model.StoreDequedMbuf(1, 7, 1, b));
  EXPECT_TRUE(model.SelectGatheredMbuf(dests));
  EXPECT_EQ(outs[0], a);
  EXPECT_EQ(outs[1], b);
  EXPECT_EQ(model.gatheredMbufs.count(1), 0u);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 3u);  // handed over, not freed
  (void)halMbufFree(a);
  (void)halMbufFree(b);
  // Clearing the load information frees what the incomplete group holds.
  ASSERT_EQ(model.ModelDestroy(), 0u);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
}

// --- repeats superseded before their reset ---

// A repeat (a kernel's, the queue model's restart, or a failed run's) held
// between its status change and its reset while the model is aborted and
// executed again: its reset finds the run superseded, and the iteration it
// never ran is not counted. The run that superseded it, and the repeat
// after that, step on from the count the load had.
TEST_F(ExecuteTest, ARepeatSupersededBeforeItsResetCountsNoIteration) {
  struct Case {
    const char* name;
    bool afterFailure;
    std::function<void(TcoreModel&)> before;  // leaves the model to repeat
  };
  const Case cases[] = {
      {"a kernel's repeat", false, [](TcoreModel&) {}},
      {"a failed run's repeat", true,
       [](TcoreModel& model) {
         ASSERT_EQ(model.ModelExecute(), 0u);
         ASSERT_EQ(model.TaskReport(), 0u);  // "ERROR"
       }},
  };
  static uint64_t stepId = 0;
  static TcoreSchedule::MarkStepInfo step{};
  step.totalCnt = 1;
  step.stepIdAddr = AddrOf(&stepId);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDesc desc(kModel);
    Reset(desc, {{kHead, kHeadFlag}}, {ModelDesc::Task(1, kHead, "markStep", AddrOf(&step))});
    TcoreModel& model = Load(desc);
    c.before(model);
    // Written by the repeat's thread with no lock held.
    const std::string held = "Model[5] reset for run[" + std::to_string(model.runNumber.load() + 1) + "] begin.";
    taven_sim::HoldAtLog(held);
    std::atomic<uint32_t> repeated{1};
    std::thread repeat([&] { repeated = model.ModelRepeat(TcoreSchedule::kAnyLoad, c.afterFailure); });
    const bool reached = taven_sim::WaitForLog(held, 5000);
    taven_sim::ClearLogs();
    EXPECT_EQ(model.ModelAbort(), 0u);
    stepId = ~0ull;
    EXPECT_EQ(model.ModelExecute(), 0u);
    const uint64_t superseding = stepId;
    taven_sim::ReleaseLogHold();
    repeat.join();
    ASSERT_TRUE(reached);
    EXPECT_EQ(repeated.load(), 0u);
    EXPECT_EQ(taven_sim::CountLogs("Model[5] drops an execute of run[", taven_sim::kWarn), 1u);
    EXPECT_EQ(superseding, 0u);
    EXPECT_EQ(model.iteratorCount.load(), 0u);
    // The next repeat runs the first counted iteration.
    ASSERT_EQ(model.ModelAbort(), 0u);
    EXPECT_EQ(model.ModelRepeat(), 0u);
    EXPECT_EQ(stepId, 1u);
    EXPECT_EQ(model.iteratorCount.load(), 1u);
    ASSERT_EQ(model.ModelDestroy(), 0u);
  }
}

}  // namespace
}  // namespace tcore_test
