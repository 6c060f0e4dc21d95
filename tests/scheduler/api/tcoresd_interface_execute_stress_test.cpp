// TCOREModelExecute in thread mode, with the workers running beside the
// caller: the call returns soon after its model's run ends, however it ends
// (an end graph handled by a worker, an abort, a task report, a destroy), and
// answers by the status the run ended in (a load destroyed before its run
// ended fails the call; one destroyed after keeps its answer, also when the
// caller had not looked yet); a model that does not end is
// answered 1 at the call's bound, also while events keep arriving for the
// caller's thread. The bound is set short for this executable
// (TCORE_MODEL_EXECUTE_TIMEOUT_MS). Also run under ThreadSanitizer.
#include "tcore_scheduler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
// As the registration sets TCORE_MODEL_EXECUTE_TIMEOUT_MS.
constexpr milliseconds kBound{600};
// How soon after its end a run's caller returns (the waits of this
// executable's driver last 20 ms at most); a count of 40 quiet waits, as the
// loop once ended, takes 800 ms.
constexpr milliseconds kSoon{400};

uint32_t gModelId = kModel;  // the block of the head stream's end-graph wait

// Posts a sub-event of event 4 for the workers (or the waiting caller).
void Submit(uint32_t subEvent, const TcoreSchedule::TCORESubEventInfo& info) {
  event_summary summary = TcoreSchedule::MakeSubEventSummary(reinterpret_cast<const char*>(&info), sizeof(info),
                                                             subEvent, 0);
  ASSERT_EQ(halEschedSubmitEvent(0, &summary), 0);
}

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
  // "RUNNING".
  void Load(bool waits) {
    desc_.reset(new ModelDesc(kModel));
    desc_->info.tsId = 2;  // a destroy sends no message to a task scheduler
    desc_->tasks = {ModelDesc::Task(1, kHead, waits ? "modelWaitEndGraph" : "endGraph", AddrOf(&gModelId))};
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

  TcoreSchedule::TcoreModelManager& manager = TcoreSchedule::TcoreModelManager::GetInstance();
  std::unique_ptr<ModelDesc> desc_;
  static inline std::string cacheBase;
  static inline int32_t startResult = -1;
};

TEST_F(ExecuteCallStress, TheCallReturnsSoonAfterItsRunEndsWithTheStatusItEndedIn) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "executes of runs that end");
  using TcoreSchedule::TcoreModel;
  const auto endGraph = [](TcoreModel& model) {
    Submit(TcoreSchedule::TCORE_SUB_EVENT_END_GRAPH, {kModel, 0, 0, 0});
    ASSERT_TRUE(WaitUntil([&] { return model.status.load() == TcoreSchedule::TCORE_MODEL_STATUS_IDLE; }));
  };
  const auto abort = [](TcoreModel& model) { EXPECT_EQ(model.ModelAbort(), 0u); };
  const auto destroy = [](TcoreModel&) { EXPECT_EQ(TCOREModelDestroy(kModel), 0); };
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
      {"end graph handled by a worker", false, {endGraph}, 0, TcoreSchedule::TCORE_MODEL_STATUS_IDLE},
      {"abort", false, {abort}, 2, TcoreSchedule::TCORE_MODEL_STATUS_ABORT},
      {"failed task reported", false, {[](TcoreModel& model) { EXPECT_EQ(model.TaskReport(), 0u); }}, 1,
       TcoreSchedule::TCORE_MODEL_STATUS_ERROR},
      // The load went before the run ended: the execute fails.
      {"destroy", false, {destroy}, 1, TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
      {"destroy before the caller looked", true, {destroy}, 1, TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
      // The run ended, then its load went before the caller looked: the
      // answer is how the run ended.
      {"end graph, then destroy before the caller looked", true, {endGraph, destroy}, 0,
       TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
      {"abort, then destroy before the caller looked", true, {abort, destroy}, 2,
       TcoreSchedule::TCORE_MODEL_STATUS_UNINIT},
  };
  const std::string unseenLine = "Finished to execute the head stream, modelId[12], ret[0].";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    Load(true);
    TcoreModel& model = manager.models[kModel];
    if (c.unseen) taven_sim::HoldAtLog(unseenLine);
    const Call call = Execute([&] {
      EXPECT_TRUE(HeadParked());
      if (c.unseen) EXPECT_TRUE(taven_sim::WaitForLog(unseenLine, 5000));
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

}  // namespace
}  // namespace tcore_test
