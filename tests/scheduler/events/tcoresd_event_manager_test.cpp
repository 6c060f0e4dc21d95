// The event manager: counting and dispatch, the driver's wait codes, the
// call-mode loop and its ends, the synchronous entry, the dump.
#include "events/tcoresd_event_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/tcore_status.h"
#include "base/tcoresd_lastword.h"
#include "host/tcore_context.h"
#include "model/tcoresd_model.h"
#include "taven_sim/esched.h"
#include "tcore_exec_support.h"
#include "tcore_fixture.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreEventManager;

event_info Event(uint32_t id, uint32_t parallelId = 0) {
  event_info event;
  std::memset(&event, 0, sizeof(event));
  event.event_id = id;
  event.msg_len = 16;
  std::memcpy(event.msg + 4, &parallelId, sizeof(parallelId));
  return event;
}

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

class EventManagerTest : public TcoreTest {
 protected:
  void SetUp() override {
    TcoreTest::SetUp();
    events.InitEventMgr(false, true, 0);
    ASSERT_EQ(halEschedAttachDevice(0), 0);
    taven_sim::esched::SetWaitCapMs(0);
  }
  TcoreEventManager& events = TcoreEventManager::GetInstance();
};

TEST_F(EventManagerTest, EventsWithoutHandlerAreCountedAndRefused) {
  struct Case {
    uint32_t eventId;
    uint32_t threadIndex;
    uint32_t row;
    uint32_t column;
  };
  for (const Case& c : {Case{23, 2, 2, 23}, Case{70, 3, 3, 0}, Case{23, 40, 0, 23}}) {
    SCOPED_TRACE(c.eventId * 100 + c.threadIndex);
    events.InitEventMgr(false, true, 0);
    taven_sim::ClearLogs();
    EXPECT_EQ(events.ProcessEvent(Event(c.eventId), c.threadIndex),
              static_cast<int32_t>(TcoreSchedule::TCORE_EVENT_UNKNOWN));
    EXPECT_EQ(Count(ovra_test::LogMessages(taven_sim::kError),
                    "Unknown event type, event_id[" + std::to_string(c.eventId) + "]."),
              1u);
    EXPECT_EQ(events.Received(c.row, c.column), 1u);
    EXPECT_EQ(events.Processed(c.row, c.column), 1u);
  }
}

TEST_F(EventManagerTest, SharderEventsRunTheHostTaskOnceAndAreHandled) {
  EXPECT_EQ(events.ProcessEvent(Event(20, 7), 1), 0);
  EXPECT_EQ(events.ProcessEvent(Event(0), 1), 0);
  const auto errors = ovra_test::LogMessages(taven_sim::kError);
  EXPECT_EQ(Count(errors, "Run sharder task failed. parallelId=7, isSplit=1"), 1u);
  EXPECT_EQ(Count(errors, "Run sharder task failed. parallelId=0, isSplit=0"), 1u);
  EXPECT_EQ(events.Processed(1, 20), 1u);
}

TEST_F(EventManagerTest, WaitCodesDecideWhatIsLoggedAndWhetherLoopsEnd) {
  struct Case {
    int code;
    int level;  // -1: nothing logged
    const char* text;
    bool running;
    uint64_t kills;
  };
  const Case cases[] = {
      {16, -1, "", true, 0},
      {73, -1, "", true, 0},
      {8, taven_sim::kWarn, "Failed to get event, error code=8, deviceId[0], groupId[0], threadIndex[1]", false, 0},
      {42, taven_sim::kWarn, "Failed to get event, error code=42, deviceId[0], groupId[0], threadIndex[1]", false, 0},
      {77, taven_sim::kError, "Cpu Illegal get event, error code[77], deviceId[0], groupId[0], threadIndex[1]", false,
       1},
      {5, taven_sim::kError, "Failed to get event, error code[5], deviceId[0], groupId[0], threadIndex[1]", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    events.InitEventMgr(false, true, 0);
    taven_sim::ClearLogs();
    taven_sim::ClearCalls();
    taven_sim::FailCalls("halEschedWaitEvent", 1, c.code);
    EXPECT_EQ(events.DoOnce(1, 0, 3000), static_cast<uint32_t>(c.code));
    const auto lines = ovra_test::LogMessages();
    if (c.level < 0) {
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      EXPECT_EQ(ovra_test::LogMessages(c.level), std::vector<std::string>{c.text});
    }
    EXPECT_EQ(events.IsRunning(), c.running);
    EXPECT_EQ(taven_sim::Calls("TcoreMonitor::SendKillMsgToHvd").size(), c.kills);
  }
}

// The loop a caller's execute waits in ends when the run it serves leaves
// "RUNNING", at its bound (a time, not a count of quiet waits that events
// put back), after 40 driver errors in a row, or at once once the scheduler
// stops; time-outs of single waits do not end it.
TEST_F(EventManagerTest, CallModeLoopEndsWithTheRunOrAtItsBound) {
  using TcoreSchedule::TCORE_MODEL_STATUS_IDLE;
  using TcoreSchedule::TCORE_MODEL_STATUS_RUNNING;
  // The run ends on the third look: two waits served.
  int looks = 0;
  taven_sim::ResetCallCounts();
  const auto endsOnTheThirdLook = [&looks] {
    return ++looks < 3 ? TCORE_MODEL_STATUS_RUNNING : TCORE_MODEL_STATUS_IDLE;
  };
  EXPECT_EQ(events.CallModeLoopProcess(endsOnTheThirdLook, 60000), TCORE_MODEL_STATUS_IDLE);
  EXPECT_EQ(taven_sim::CallCount("halEschedWaitEvent"), 2u);
  EXPECT_EQ(Count(ovra_test::LogMessages(taven_sim::kInfo), "The loop of getting event is exit in call mode."), 1u);

  // Events keep arriving for the loop's thread: the bound still ends it.
  ASSERT_EQ(halEschedSubscribeEvent(0, 0, 0, 1ull << 9), 0);
  std::atomic<bool> returned{false};
  std::atomic<bool> fed{false};
  std::thread feeder([&returned, &fed] {
    event_summary summary{};
    summary.event_id = 9;
    while (!returned.load()) {
      (void)halEschedSubmitEvent(0, &summary);
      fed = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The loop starts with an event waiting, however late a loaded machine
  // runs the feeder.
  while (!fed.load()) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(events.CallModeLoopProcess([] { return TCORE_MODEL_STATUS_RUNNING; }, 150), TCORE_MODEL_STATUS_RUNNING);
  const auto waited = std::chrono::steady_clock::now() - start;
  returned = true;
  feeder.join();
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_GT(events.Received(0, 9), 0u);
  (void)taven_sim::esched::TakeQueuedEvents();

  // Driver errors (not time-outs) end it after 40 in a row.
  taven_sim::FailCalls("halEschedWaitEvent", -1, 5);
  taven_sim::ResetCallCounts();
  EXPECT_EQ(events.CallModeLoopProcess([] { return TCORE_MODEL_STATUS_RUNNING; }, 60000), TCORE_MODEL_STATUS_RUNNING);
  EXPECT_EQ(taven_sim::CallCount("halEschedWaitEvent"), 40u);
  taven_sim::ClearFaults();

  // A stopped scheduler serves no more: no wait at all.
  events.SetRunningFlag(false);
  taven_sim::ResetCallCounts();
  EXPECT_EQ(events.CallModeLoopProcess([] { return TCORE_MODEL_STATUS_RUNNING; }, 60000), TCORE_MODEL_STATUS_RUNNING);
  EXPECT_EQ(taven_sim::CallCount("halEschedWaitEvent"), 0u);
  events.SetRunningFlag(true);
}

TEST_F(EventManagerTest, ModelLoopTimeOutCountsFailuresInARow) {
  uint32_t failures = 0;
  const std::pair<int32_t, bool> steps[] = {{16, false}, {8, false}, {0, false}, {16, false}, {73, false}, {16, true}};
  for (const auto& step : steps) EXPECT_EQ(TcoreEventManager::ModelLoopTimeOut(step.first, failures, 3), step.second);
  EXPECT_EQ(failures, 3u);
}

TEST_F(EventManagerTest, ExecuteProcessOfAMissingModelDoesNotWait) {
  taven_sim::ResetCallCounts();
  EXPECT_EQ(events.ExecuteProcess(77), static_cast<int32_t>(TcoreSchedule::TCORE_MODEL_NOT_FOUND));
  EXPECT_EQ(taven_sim::CallCount("halEschedWaitEvent"), 0u);
  EXPECT_EQ(Count(ovra_test::LogMessages(taven_sim::kError), "Model[77] not found."), 1u);
}

TEST_F(EventManagerTest, SynchronousEntryWritesOnlyTheEventIdIntoTheAck) {
  event_ack ack;
  std::memset(&ack, 0xAB, sizeof(ack));
  const event_info event = Event(4);
  EXPECT_EQ(events.ExecuteProcessSyc(&event, &ack), 0);
  EXPECT_EQ(ack.event_id, 4u);
  EXPECT_EQ(ack.device_id, 0xABABABABu);
  EXPECT_EQ(ack.subevent_id, 0xABABABABu);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn),
            std::vector<std::string>{"Don't support this event, event_id[4]"});
  EXPECT_EQ(events.Received(0, 4), 0u);
}

TEST_F(EventManagerTest, DumpPrintsSixtyFourLinesOfEachCounter) {
  (void)events.ProcessEvent(Event(9), 5);
  (void)events.ProcessEvent(Event(9), 36);
  taven_sim::ClearLogs();
  events.DumpStatistics();
  const auto lines = ovra_test::LogMessages(taven_sim::kEvent);
  ASSERT_EQ(lines.size(), 129u);
  EXPECT_EQ(lines[0], "Event sd stat:");
  EXPECT_EQ(lines[1], "---Recv event id[0]: 0");
  EXPECT_EQ(lines[10], "---Recv event id[9]: 2");
  EXPECT_EQ(lines[64], "---Recv event id[63]: 0");
  EXPECT_EQ(lines[65 + 9], "---Proc event id[9]: 2");
  EXPECT_EQ(lines[128], "---Proc event id[63]: 0");
  // The registered last word prints the same.
  taven_sim::ClearLogs();
  TcoreSchedule::TcoresdLastword::GetInstance().LastwordCallback();
  EXPECT_GE(Count(ovra_test::LogMessages(taven_sim::kEvent), "---Proc event id[9]: 2"), 1u);
}

// Every start registers the dump anew: it replaces the one registered
// before, so that the last words print the counters once however often the
// scheduler started.
TEST_F(EventManagerTest, RepeatedStartsKeepOneDump) {
  for (int i = 0; i < 3; ++i) events.InitEventMgr(false, true, 0);
  taven_sim::ClearLogs();
  TcoreSchedule::TcoresdLastword::GetInstance().LastwordCallback();
  EXPECT_EQ(Count(ovra_test::LogMessages(taven_sim::kEvent), "Event sd stat:"), 1u);
}

// Last words said at exit after the manager is gone (by an exit handler of
// a component made between the registry and the manager): its destructor
// removed its dump, and no dump of an earlier start runs over the
// destroyed manager. Exit code 2: the handler ran before the destructor.
void LastWordsAfterTheManagerIsGone() {
  (void)TcoreSchedule::TcoresdLastword::GetInstance();
  taven_sim::ClearLogs();
  std::atexit([] {
    const auto unregistered = ovra_test::LogMessages(taven_sim::kEvent);
    const bool destroyed = std::any_of(unregistered.begin(), unregistered.end(), [](const std::string& line) {
      return line.rfind("UnReg lastword mark[tcore sd event mng]", 0) == 0;
    });
    taven_sim::ClearLogs();
    TcoreSchedule::TcoresdLastword::GetInstance().LastwordCallback();
    const size_t dumps = Count(ovra_test::LogMessages(taven_sim::kEvent), "Event sd stat:");
    std::fprintf(stderr, "manager destroyed: %d, dumps run after it: %zu\n", destroyed ? 1 : 0, dumps);
    std::_Exit(!destroyed ? 2 : dumps == 0 ? 0 : 1);
  });
  TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  std::exit(0);
}

TEST(EventManagerExitTest, NoDumpRunsOverTheDestroyedManager) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LastWordsAfterTheManagerIsGone(), ::testing::ExitedWithCode(0), "");
}

// A caller's execute whose head stream fails: what its run deferred (the
// activation of another stream, the repeat a failed run asks for in run
// mode 1) is sent before the call returns, as a worker sends it after its
// event, and not left in the caller's slot for a later call to send.
class CallerExecuteTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    taven_sim::esched::Reset();
  }
  void TearDown() override {
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    (void)tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_OFFLINE);
    ModelTest::TearDown();
  }
};

TEST_F(CallerExecuteTest, AFailedRunSendsWhatItDeferredBeforeTheCallReturns) {
  struct Case {
    uint32_t runMode;
    bool otherStream;
    std::vector<std::vector<uint32_t>> sent;  // {sub-event, model, arg}
  };
  const Case cases[] = {
      {tcore::TCORE_RUN_MODE_OFFLINE, true, {{0, 30, 61}}},
      {tcore::TCORE_RUN_MODE_VLX, false, {{2, 30, TcoreSchedule::kRepeatOfFailedRun}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(tcore::SetTcoreRunMode(c.runMode), 0);
    ModelDesc desc(30);
    desc.tasks = {ModelDesc::Task(1, 60, "noSuchKernel")};
    if (c.otherStream) {
      desc.streams.push_back({61, TCORE_STREAM_FLAG_TCORE});
      desc.tasks.push_back(LibTask(2, 61, "opOther"));
    }
    ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
    taven_sim::esched::Reset();
    uint32_t endStatus = 0;
    EXPECT_EQ(TcoreEventManager::GetInstance().ExecuteProcess(30, &endStatus),
              static_cast<int32_t>(TcoreSchedule::TCORE_KERNEL_NOT_FOUND))
        << c.runMode;
    EXPECT_EQ(SubmittedSubEvents(), c.sent) << c.runMode;
    ASSERT_EQ(manager.models[30].ModelDestroy(), 0u);
  }
}

}  // namespace
}  // namespace tcore_test
