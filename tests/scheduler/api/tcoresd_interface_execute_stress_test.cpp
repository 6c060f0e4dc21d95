// TCOREModelExecute in thread mode, with the workers running beside the
// caller: the call returns soon after its model's run ends, however it ends
// (an end graph handled by a worker, an abort, a task report, a destroy, the
// task scheduler's destroy, a stop), and answers by the status the run ended
// in (a load destroyed before its run ended fails the call; one destroyed
// after keeps its answer, also when the caller had not looked yet); a later
// run of the same load, begun before the caller looked, changes neither the
// answer nor when it comes, and a late report of a run that ended does not
// fail the next; a model that does not end is answered 1 at the call's
// bound, also while events keep arriving for the caller's thread. The bound
// is set short for this executable (TCORE_MODEL_EXECUTE_TIMEOUT_MS). Also
// run under ThreadSanitizer.
#include "tcore_scheduler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_interface_process.h"
#include "events/tcoresd_worker.h"
#include "hang_guard.h"
#include "managers/tcoresd_msg_send.h"
#include "tcore_exec_support.h"
#include "tcore_thread_mode.h"

namespace tcore_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int32_t kHostPid = 4322;
constexpr uint32_t kModel = 12;
constexpr uint32_t kHead = 2 * kModel;
constexpr uint32_t kOther = kHead + 1;  // a stream the execute activates on a worker
// As the registration sets TCORE_MODEL_EXECUTE_TIMEOUT_MS.
constexpr milliseconds kBound{600};
// How soon after its end a run's caller returns (the waits of this
// executable's driver last 20 ms at most); a count of 40 quiet waits, as the
// loop once ended, takes 800 ms.
constexpr milliseconds kSoon{400};

uint32_t gModelId = kModel;  // the block of the head stream's end-graph wait
// The caller's line before its first look at the run.
const std::string kFirstLook = "Finished to execute the head stream, modelId[12], ret[0].";
// The head stream's line as it passes its end-graph wait. The end graph's
// handler stores "IDLE" and marks the wait ended while it holds the model's
// operateMutex (which a destroy, an abort, a load and an execute only try),
// and sends the wake only after it let go of it.
const std::string kPassed = "WaitEndGraph Over, modelId[12], streamId[24]";

// Posts a sub-event of event 4 for the workers (or the waiting caller).
void Submit(uint32_t subEvent, const TcoreSchedule::TCORESubEventInfo& info) {
  event_summary summary = TcoreSchedule::MakeSubEventSummary(reinterpret_cast<const char*>(&info), sizeof(info),
                                                             subEvent, 0);
  ASSERT_EQ(halEschedSubmitEvent(0, &summary), 0);
}

// The task scheduler's destroy of the model (command 1, sub-command 3),
// handled on the calling thread as a worker handles it.
int32_t TsDestroy() {
  tag_ts_tcore_model_operate operate{};
  operate.model_id = kModel;
  operate.sub_cmd_type = 3;
  tag_ts_tcore_sqe sqe{};
  sqe.cmd_type = 1;
  std::memcpy(sqe.u.raw, &operate, sizeof(operate));
  event_info event{};
  event.event_id = 5;
  event.msg_len = sizeof(sqe);
  std::memcpy(event.msg, &sqe, sizeof(sqe));
  return TcoreSchedule::TcoreEventManager::GetInstance().ProcessTQSKControlEvent(event);
}

size_t Count(const std::string& line) { return taven_sim::CountLogs(line); }

// Not TcoreTest: the driver state of the start must stay.
class ExecuteCallStress : public ovra_test::SimTest {
 protected:
  static void SetUpTestSuite() { startResult = StartInThreadMode(kHostPid, cacheBase); }
  static void TearDownTestSuite() {
    (void)TcoreSchedule::TcoreScheduleInterface::GetInstance().StopTCOREScheduler({0}, kHostPid);
    TcoreSchedule::ThreadPool::Instance().WaitForStop();
    (void)rmdir(cacheBase.c_str());
  }
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    ResetStubs();
    ASSERT_EQ(startResult, 0);
  }
  void TearDown() override {
    if (manager.models[kModel].status.load() != 0) (void)manager.models[kModel].ModelDestroy();
    ovra_test::SimTest::TearDown();
  }
  // Loads the model; its head stream waits for the model's end graph
  // (`waits`), or runs the end-graph signal and ends without leaving
  // "RUNNING". With `other`, the execute also activates a stream that runs
  // one task of the kernel engine on a worker.
  void Load(bool waits, bool other = false) {
    desc_.reset(new ModelDesc(kModel));
    desc_->info.tsId = 2;  // a destroy sends no message to a task scheduler
    desc_->tasks = {ModelDesc::Task(1, kHead, waits ? "modelWaitEndGraph" : "endGraph", AddrOf(&gModelId))};
    if (other) {
      desc_->streams.push_back({kOther, TCORE_STREAM_FLAG_TCORE});
      desc_->tasks.push_back(LibTask(2, kOther, "opOther"));
    }
    ASSERT_EQ(TCOREModelLoad(desc_->Get()), 0);
  }
  struct Call {
    int32_t answer = -1;
    Clock::duration took{};       // from the call
    Clock::duration afterEnd{};   // from the moment `during` ended the run
  };
  // TCOREModelExecute on this thread while `during` runs on another; it
  // returns when it has ended the run (or at once when it does not).
  Call Execute(const std::function<void()>& during) {
    std::atomic<bool> returned{false};
    Clock::time_point ended{};
    std::thread side([&] {
      during();
      ended = Clock::now();
      while (!returned.load()) std::this_thread::sleep_for(milliseconds(1));
    });
    Call call;
    const Clock::time_point start = Clock::now();
    call.answer = TCOREModelExecute(kModel);
    const Clock::time_point back = Clock::now();
    returned = true;
    side.join();
    call.took = back - start;
    call.afterEnd = back - ended;
    return call;
  }
  static bool HeadParked() {
    return taven_sim::WaitForLog("Model[12] stream[24] pending on 0th task, taskId[1].", 5000);
  }
  // Whether the head stream has parked `times` times since the logs were
  // cleared.
  static bool HeadParked(size_t times) {
    return WaitUntil([times] { return Count("Model[12] stream[24] pending on 0th task, taskId[1].") >= times; });
  }
  // Ends the run by an end graph for the workers (or the waiting caller),
  // and waits until its handler has let go of the model: the parked head
  // stream it woke has passed its wait.
  static void EndGraph(TcoreSchedule::TcoreModel& model) {
    const size_t passed = Count(kPassed);
    Submit(TcoreSchedule::TCORE_SUB_EVENT_END_GRAPH, {kModel, 0, 0, 0});
    EXPECT_TRUE(WaitUntil([passed] { return Count(kPassed) > passed; }));
    EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
  }

  TcoreSchedule::TcoreModelManager& manager = TcoreSchedule::TcoreModelManager::GetInstance();
  std::unique_ptr<ModelDesc> desc_;
  static inline std::string cacheBase;
  static inline int32_t startResult = -1;
};

TEST_F(ExecuteCallStress, TheCallReturnsSoonAfterItsRunEndsWithTheStatusItEndedIn) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "executes of runs that end");
  using TcoreSchedule::TcoreModel;
  const auto abort = [](TcoreModel& model) { EXPECT_EQ(model.ModelAbort(), 0u); };
  const auto destroy = [](TcoreModel&) { EXPECT_EQ(TCOREModelDestroy(kModel), 0); };
  // The task scheduler's destroy of a running model aborts it first.
  const auto tsDestroy = [](TcoreModel&) { EXPECT_EQ(TsDestroy(), 0); };
  const auto stop = [this](TcoreModel&) { EXPECT_EQ(manager.Exit(), 0u); };
  struct Case {
    const char* name;
    // Whether the caller is held before it first looks at the model (at
    // its line after the head stream), until `end` has run.
    bool unseen;
    std::vector<std::function<void(TcoreModel&)>> end;
    int32_t answer;
    uint32_t status;  // the model's afterwards
  };
  const Case cases[] = {
      {"end graph handled by a worker", false, {EndGraph}, 0, TcoreSchedule::TCORE_MODEL_STATUS_IDLE},
      {"abort", false, {abort}, 2, TcoreSchedule::TCORE_MODEL_STATUS_ABORT},
      {"failed task reported", false, {[](TcoreModel& model) { EXPECT_EQ(model.TaskReport(), 0u); }}, 1,
       TcoreSchedule::TCORE_MODEL_STATUS_ERROR},
      // The load went before the run ended: the execute fails.
      {"destroy", false, {destroy}, 1, TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
      {"destroy before the caller looked", true, {destroy}, 1, TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
      // The run ended, then its load went before the caller looked: the
      // answer is how the run ended.
      {"end graph, then destroy before the caller looked", true, {EndGraph, destroy}, 0,
       TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
      {"abort, then destroy before the caller looked", true, {abort, destroy}, 2,
       TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
      {"the task scheduler's destroy", false, {tsDestroy}, 2, TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
      // The stop takes the load before the run ended (the last row: every
      // slot is exited).
      {"stop", false, {stop}, 1, TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    Load(true);
    TcoreModel& model = manager.models[kModel];
    if (c.unseen) taven_sim::HoldAtLog(kFirstLook);
    const Call call = Execute([&] {
      EXPECT_TRUE(HeadParked());
      if (c.unseen) EXPECT_TRUE(taven_sim::WaitForLog(kFirstLook, 5000));
      for (const auto& step : c.end) step(model);
      if (c.unseen) taven_sim::ReleaseLogHold();
    });
    EXPECT_EQ(call.answer, c.answer);
    EXPECT_LT(call.afterEnd, kSoon);
    EXPECT_TRUE(WaitUntil([&] { return model.status.load() == c.status; }));
    EXPECT_EQ(taven_sim::CountLogs("Model[12] execute fails, as its load[", taven_sim::kWarn),
              c.answer == 1 && c.status == TcoreSchedule::TCORE_MODEL_STATUS_UNINIT ? 1u : 0u);
    if (model.status.load() != 0) EXPECT_EQ(TCOREModelDestroy(kModel), 0);
  }
}

// Two drivers of one load: the caller's run ends (by its end graph, or by an
// abort) while the caller is held before its first look, and an execute of
// the same load from another application thread begins the next run
// meanwhile. Let go, the caller answers by its own run at once, not when the
// next run ends, which keeps going until it has; that run's caller answers by
// its own (a failed task: 1).
TEST_F(ExecuteCallStress, ACallerWhoseLoadRunsAgainBeforeItLooksAnswersByItsOwnRun) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "two drivers of one load");
  using TcoreSchedule::TcoreModel;
  struct Case {
    const char* name;
    std::function<void(TcoreModel&)> end;  // ends the first caller's run
    int32_t answer;
  };
  const Case cases[] = {
      {"its end graph", EndGraph, 0},
      {"an abort", [](TcoreModel& model) { EXPECT_EQ(model.ModelAbort(), 0u); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    Load(true);
    TcoreModel& model = manager.models[kModel];
    taven_sim::HoldAtLog(kFirstLook);
    std::atomic<bool> returned{false};
    Clock::time_point released{};
    int32_t next = -1;
    std::thread side([&] {
      const bool held = HeadParked(1) && taven_sim::WaitForLog(kFirstLook, 5000);
      c.end(model);
      std::thread second([&] { next = TCOREModelExecute(kModel); });
      const bool running = HeadParked(2);  // the next run's head parked
      released = Clock::now();
      taven_sim::ReleaseLogHold();
      const bool answered = WaitUntil([&] { return returned.load(); });
      EXPECT_EQ(model.TaskReport(), 0u);  // a task of the next run fails
      second.join();
      EXPECT_TRUE(held);
      EXPECT_TRUE(running);
      EXPECT_TRUE(answered);
    });
    const int32_t answer = TCOREModelExecute(kModel);
    const Clock::time_point back = Clock::now();
    returned = true;
    side.join();
    EXPECT_EQ(answer, c.answer);
    EXPECT_LT(back - released, kSoon);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_ERROR);
    EXPECT_EQ(TCOREModelDestroy(kModel), 0);
  }
}

// A failed task whose report comes after its run ended and the next run of
// the load began: the failing stream held at its failure line past an
// abort and the next execute, or its task blocked past the run's end graph
// and the next execute (whose reset waits for it), then failing. The next
// run is not failed: its caller answers 0 at its end graph, and the late
// report is dropped with one warning.
TEST_F(ExecuteCallStress, ALateReportOfARunThatEndedDoesNotFailTheNextRun) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "late reports of an ended run");
  using TcoreSchedule::TcoreModel;
  struct Case {
    const char* name;
    bool blocked;  // the task waits in its engine call (else it fails at once)
  };
  const Case cases[] = {{"held past an abort and the next execute", false},
                        {"blocked past the end graph and the next execute", true}};
  const std::string failed = "Model[12] execute stream[25] failed currentStreamId[25], ret[7].";
  const auto statusIs = [this](uint32_t status) {
    return WaitUntil([&] { return manager.models[kModel].status.load() == status; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    taven_sim::ResetCallCounts();
    Load(true, true);
    TcoreModel& model = manager.models[kModel];
    taven_sim::Fault fault;
    fault.status = 7;
    fault.block = c.blocked;
    taven_sim::InjectFault("aeCallInterface", fault);
    taven_sim::HoldAtLog(failed);
    // The first run, started as the task scheduler starts one: nobody waits
    // for it. Its other stream's task fails on a worker.
    EXPECT_EQ(model.ModelExecute(), 0u);
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    EXPECT_TRUE(HeadParked(1));
    if (c.blocked) {
      EXPECT_TRUE(WaitUntil([] { return taven_sim::CallCount("aeCallInterface") == 1; }));
      EndGraph(model);
    } else {
      EXPECT_TRUE(taven_sim::WaitForLog(failed, 5000));
      EXPECT_EQ(model.ModelAbort(), 0u);
    }
    std::thread side([&] {
      if (c.blocked) {
        EXPECT_TRUE(statusIs(TcoreSchedule::TCORE_MODEL_STATUS_RUNNING));  // the next run began
        taven_sim::Release("aeCallInterface");
        EXPECT_TRUE(taven_sim::WaitForLog(failed, 5000));
      }
      // The next run's head parked and its other stream ran.
      EXPECT_TRUE(HeadParked(2));
      EXPECT_TRUE(WaitUntil([] { return Count("Model[12] execute stream[25] success") == 1; }));
      taven_sim::ReleaseLogHold();
      EXPECT_TRUE(WaitUntil([] {
        return Count("Model[12] drops a task report of run[") + Count("Model[12] task report success") > 0;
      }));
      EndGraph(model);  // before the destroy below
    });
    const int32_t answer = TCOREModelExecute(kModel);
    side.join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
    EXPECT_EQ(taven_sim::CountLogs("Model[12] drops a task report of run[", taven_sim::kWarn), 1u);
    taven_sim::ClearFaults();
    EXPECT_EQ(TCOREModelDestroy(kModel), 0);
  }
}

TEST_F(ExecuteCallStress, AModelThatDoesNotEndIsAnsweredOneAtTheBoundAlsoWhileEventsArrive) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "executes of runs that do not end");
  for (const bool events : {false, true}) {
    SCOPED_TRACE(events ? "events arrive" : "quiet");
    Load(false);
    // Events of another kind for every thread, the caller's included, for
    // longer than the bound: they do not hold the call.
    const Clock::time_point start = Clock::now();
    const Call call = Execute([&] {
      if (!events) return;
      event_summary summary{};
      summary.event_id = 9;
      while (Clock::now() - start < kBound * 5 &&
             taven_sim::CountLogs("Finished execute task information of modelId[12]") == 0) {
        (void)halEschedSubmitEvent(0, &summary);
        std::this_thread::sleep_for(milliseconds(2));
      }
    });
    EXPECT_EQ(call.answer, 1);
    EXPECT_GE(call.took, kBound);
    EXPECT_LT(call.took, kBound * 4);
    EXPECT_EQ(manager.models[kModel].status.load(), TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
    EXPECT_EQ(taven_sim::CountLogs("Model[12] is still running after the wait for its end, bound[600 ms].",
                                   taven_sim::kWarn),
              1u);
    EXPECT_EQ(taven_sim::CountLogs("Finished execute task information of modelId[12], ret[1].", taven_sim::kInfo), 1u);
    EXPECT_EQ(TCOREModelDestroy(kModel), 0);
    taven_sim::ClearLogs();
  }
}

// A caller whose run failed and whose loop saw "ERROR", held at its last
// line before it gives its watch back, while the task scheduler aborts the
// model ("ERROR" to "ABORT") and then executes it again or destroys it, each
// of which notes the watch "ABORT": the caller answers by the failure it saw
// (1), not by the abort that came after its run ended.
TEST_F(ExecuteCallStress, AFailedRunsCallerKeepsItsAnswerWhenAnAbortAndANoteFollowBeforeItIsAnswered) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "a failed run aborted before its caller is answered");
  using TcoreSchedule::TcoreModel;
  struct Case {
    const char* name;
    std::function<void(TcoreModel&)> note;  // after the abort, notes the watch
    uint32_t status;                        // the model's afterwards
  };
  const Case cases[] = {
      // The task scheduler's execute: its head stream parks and it returns.
      {"executed again", [](TcoreModel& model) { EXPECT_EQ(model.ModelExecute(), 0u); },
       TcoreSchedule::TCORE_MODEL_STATUS_RUNNING},
      {"destroyed", [](TcoreModel&) { EXPECT_EQ(TCOREModelDestroy(kModel), 0); },
       TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
  };
  const std::string loopEnd = "The loop of getting event is exit in call mode.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    Load(true);
    TcoreModel& model = manager.models[kModel];
    taven_sim::HoldAtLog(loopEnd);
    const Call call = Execute([&] {
      EXPECT_TRUE(HeadParked());
      EXPECT_EQ(model.TaskReport(), 0u);  // the run fails: "ERROR"
      // The caller saw it and holds no lock at its line.
      EXPECT_TRUE(taven_sim::WaitForLog(loopEnd, 5000));
      EXPECT_EQ(model.ModelAbort(), 0u);  // returns once it let the model go
      c.note(model);
      taven_sim::ReleaseLogHold();
    });
    EXPECT_EQ(call.answer, 1);
    EXPECT_EQ(model.status.load(), c.status);
    EXPECT_EQ(taven_sim::CountLogs("Model[12] execute fails, as its load[", taven_sim::kWarn), 0u);
    if (model.status.load() != 0) EXPECT_EQ(TCOREModelDestroy(kModel), 0);
  }
}

}  // namespace
}  // namespace tcore_test
