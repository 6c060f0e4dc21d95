// Sub-events: dispatch, the sender, the handlers and the end-graph step
// (one of a load a destroy took, or of a run that ended, drops it with one
// warning); the deferred sender and the last-word registry.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/tcoresd_lastword.h"
#include "events/tcoresd_interface_process.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "tcore_exec_support.h"
#include "tcore_mutex_wait.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreEventProcess;
using TcoreSchedule::TcoreMsgSend;

// Feeds sub-events to the process handler as a driver would deliver them and observes the answer,
// the log lines, the model's state and what reaches the simulated driver. Sends come in two kinds:
// direct ones reach the driver during the call, deferred ones stay parked in the sender until
// SendEvent, so tests flush before they look at submitted events. The concurrent tests hold one
// thread at a known point, wait until another blocks on the model's operateMutex, and then let go,
// which fixes the interleaving without sleeps. The last-word registry is tested on its own at the
// end.
class SubEventTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Flushes whatever an earlier test left parked before the simulator is reset. In the other
    // order, the leftover would be sent later and counted among this test's events.
    TcoreMsgSend::GetInstance().SendEvent();
    taven_sim::esched::Reset();
    taven_sim::ClearCalls();
  }
  // len is separate from the payload so that a wrong length can be announced while info is still
  // copied whole. The remaining bytes of the event are zero.
  static event_info Event(int32_t subEventId, TcoreSchedule::TCORESubEventInfo info, uint32_t len = 16) {
    event_info event{};
    event.event_id = EVENT_TCORE_SUB;
    event.subevent_id = static_cast<uint32_t>(subEventId);
    event.msg_len = len;
    std::memcpy(event.msg, &info, sizeof(info));
    return event;
  }
  const TcoreEventProcess& process = TcoreEventProcess::GetInstance();
};

TEST_F(SubEventTest, DispatchRefusals) {
  struct Case {
    int32_t id;
    uint32_t len;
    int32_t expected;
    const char* line;
  };
  // The case with id 99 and length 17 has two faults and must report the length, which shows that
  // the length is checked before the id. The id -1 appears in the log as 4294967295 because the
  // event carries it unsigned.
  const Case cases[] = {
      {0, 15, 21001, "The len[15] is not correct[16]."},
      {99, 17, 21001, "The len[17] is not correct[16]."},
      {5, 16, 21210, "The subevent id is invalid, id[5]."},
      {7, 16, 21210, "The subevent id is invalid, id[7]."},
      {-1, 16, 21210, "The subevent id is invalid, id[4294967295]."},
      {1, 16, 21101, "Model[1000] execute model event failed, no model found."},
  };
  for (const Case& c : cases) {
    taven_sim::ClearLogs();
    EXPECT_EQ(process.ProcessTCOREEvent(Event(c.id, {1000, 0, 0, 0}, c.len)), c.expected) << c.id;
    const auto errors = ovra_test::LogMessages(taven_sim::kError);
    // The line only has to be among the errors; a refusal may log others as well.
    EXPECT_NE(std::find(errors.begin(), errors.end(), c.line), errors.end()) << c.line;
  }
  EXPECT_EQ(process.ProcessTCOREEvent(Event(4, {1000, 0, 0, 0b001})), 0);  // no model needed
}

TEST_F(SubEventTest, DeferredAndDirectSends) {
  const TcoreMsgSend& sender = TcoreMsgSend::GetInstance();
  const char msg[16] = {1, 0, 0, 0, 2};
  EXPECT_EQ(sender.SendTCORESubEvent(nullptr, 16, 3, 0, false), 21209u);
  EXPECT_EQ(sender.SendTCORESubEvent(msg, 0, 3, 0, true), 21209u);
  // Two failures are armed, one for each kind of send. The flush uses up the first and can only
  // log it, since the deferred call has already returned 0; the direct send meets the second and
  // returns 21206.
  taven_sim::FailCalls("halEschedSubmitEvent", 2, 5);
  EXPECT_EQ(sender.SendTCORESubEvent(msg, 16, 3, 0, false), 0u);  // the flush fails later
  taven_sim::ClearLogs();
  TcoreMsgSend::GetInstance().SendEvent();
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), (std::vector<std::string>{"Submit event failed. ret=5"}));
  EXPECT_EQ(sender.SendTCORESubEvent(msg, 16, 3, 0, true), 21206u);

  struct Case {
    TcoreSchedule::DeployContext ctx;
    uint32_t engine;
  };
  for (const Case c : {Case{TcoreSchedule::DEPLOY_CONTEXT_DEVICE, 0}, Case{TcoreSchedule::DEPLOY_CONTEXT_HOST, 3},
                       Case{TcoreSchedule::DEPLOY_CONTEXT_VF, 3}}) {
    SetDeployContext(c.ctx);
    taven_sim::esched::Reset();
    // The direct send leaves at once and the deferred one only with SendEvent, so group 10 is
    // expected at index 0 and group 0 at index 1.
    EXPECT_EQ(sender.SendTCORESubEvent(msg, 16, 3, 10, true), 0u);
    EXPECT_EQ(sender.SendTCORESubEvent(msg, 16, 2, 0, false), 0u);
    TcoreMsgSend::GetInstance().SendEvent();
    const auto events = taven_sim::esched::SubmittedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].summary.dst_engine, c.engine);
    EXPECT_EQ(events[0].summary.grp_id, 10u);
    EXPECT_EQ(events[1].summary.dst_engine, c.engine);  // the flush reads the context again
    EXPECT_EQ(events[1].summary.grp_id, 0u);
    EXPECT_EQ(events[1].summary.event_id, 4u);
    EXPECT_EQ(events[1].summary.pid, static_cast<int32_t>(getpid()));
    EXPECT_EQ(events[1].info.msg_len, 16u);
    EXPECT_EQ(std::memcmp(events[1].info.msg, msg, 16), 0);
  }
}

TEST_F(SubEventTest, EndGraphWithAFailure) {
  ModelDesc desc(40);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreSchedule::TcoreModel& model = manager.models[40];
  model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
  bool mustWait = false;
  TcoreSchedule::EventWaitManager::EndGraphWaitManager(1024).WaitEvent(40, 80, mustWait);
  ASSERT_TRUE(mustWait);
  // Abnormal handling off: only the abort; nobody is woken.
  EXPECT_EQ(process.ProcessTCOREEvent(Event(6, {40, 9, 0, 0})), 0);
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_ABORT);
  // The flush comes before the check, as a wake-up still parked in the sender would otherwise go
  // unnoticed.
  TcoreMsgSend::GetInstance().SendEvent();
  EXPECT_TRUE(taven_sim::esched::SubmittedEvents().empty());

  // On: the result is kept; EndGraph fails (ABORT refuses it) yet the waiter
  // is woken.
  model.abnormalEnabled = true;
  TcoreSchedule::EventWaitManager::EndGraphWaitManager(1024).WaitEvent(40, 80, mustWait);
  taven_sim::ClearLogs();
  // The answer is 0 although the end-graph step failed with 21103: that failure shows only in the
  // log, and the stored result 9 and the wake-up of stream 80 still have to follow.
  EXPECT_EQ(process.ProcessTCOREEvent(Event(6, {40, 9, 0, 0})), 0);
  EXPECT_EQ(model.retCode.load(), 9);
  const auto errors = ovra_test::LogMessages(taven_sim::kError);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "model[40] endGraph failed, ret[21103]."), errors.end());
  TcoreMsgSend::GetInstance().SendEvent();
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{3, 40, 80}}));
  EXPECT_EQ(process.ProcessEndGraph(1000), 21101u);
}

// An end graph whose load a destroy takes while the handler waits for the
// model (the destroy held in its message to the task scheduler) is dropped
// under the mutex: one warning line, no error, and the sub-event answers 0
// (nothing of a load the slot holds failed). With abnormal handling on and a
// failed result, the result is stored first and the step waits the same way.
TEST_F(SubEventTest, AnEndGraphWhoseLoadADestroyTakesIsDroppedWithOneWarning) {
  constexpr uint32_t kId = 43;
  struct Case {
    const char* name;
    bool abnormal;
    uint32_t result;
  };
  const Case cases[] = {{"a good result", false, 0}, {"a failed result kept", true, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager.abnormalEnables[kId] = c.abnormal ? 1 : 0;
    ModelDesc desc(kId);
    desc.info.tsId = 0;  // the destroy tells the task scheduler, and waits there
    // Filled in by ModelLoad and sent as the third word of the sub-event, so the end graph names
    // the very load that the destroy is about to take.
    uint32_t load = 0;
    ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr, &load), 0u);
    TcoreSchedule::TcoreModel& model = manager.models[kId];
    model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
    taven_sim::BlockCalls("tsDevSendMsgAsync");
    // The load may have called the driver already; counting from zero makes a count of 1 mean that
    // the destroy has arrived at the blocked call.
    taven_sim::ResetCallCounts();
    // Starts at a value other than the expected 0, as handled does below, so a thread that never
    // stored its answer cannot pass for a success.
    std::atomic<uint32_t> destroyed{1};
    std::thread destroy([&] { destroyed = TcoreSchedule::TcoreScheduleInterface::GetInstance().Destroy(kId); });
    const bool announcing = WaitUntil([] { return taven_sim::CallCount("tsDevSendMsgAsync") == 1; });
    taven_sim::ClearLogs();
    std::atomic<int32_t> handled{-1};
    std::thread endGraph;
    if (announcing) endGraph = std::thread([&] { handled = process.ProcessTCOREEvent(Event(6, {kId, c.result, load, 0})); });
    const bool waiting = announcing && WaitUntil([&] { return SomeoneWaitsOn(model.operateMutex); });
    // The release and both joins come before the assertions. A failing ASSERT returns from the
    // test, and destroying a std::thread that is still joinable ends the process.
    taven_sim::Release("tsDevSendMsgAsync");
    destroy.join();
    if (endGraph.joinable()) endGraph.join();
    ASSERT_TRUE(announcing);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(destroyed.load(), 0u);
    EXPECT_EQ(handled.load(), 0);
    // The short prefix counts drop lines of whatever wording and the next check counts the exact
    // one. Both being 1 means a single warning, and the right one.
    EXPECT_EQ(taven_sim::CountLogs("Model[43] drops ", taven_sim::kWarn), 1u);
    EXPECT_EQ(taven_sim::CountLogs("Model[43] drops an end graph of load[" + std::to_string(load) +
                                       "], the slot holds no load.",
                                   taven_sim::kWarn),
              1u);
    EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
  }
  // The second case left this flag at 1.
  manager.abnormalEnables[kId] = 0;
}

// An end graph that names no run (the task scheduler's, or an outside
// sender's sub-event 6 with 0 in word 3), looked up while the model is at
// one run and waiting for the model while the next run's execute holds it
// (held in its status change, an abort having ended the first run): it ends
// nothing of the next run, which stays "RUNNING" (one warning line, 0).
TEST_F(SubEventTest, AnEndGraphLookedUpBeforeTheNextRunBeganEndsNothingOfIt) {
  constexpr uint32_t kId = 44;
  struct Case {
    const char* name;
    // Both ways in are brought to one signature: the direct call returns an unsigned status and is
    // cast, while the sub-event passes through the dispatcher with zeros in its last three words.
    std::function<int32_t()> endGraph;
  };
  const Case cases[] = {
      {"the task scheduler's", [this] { return static_cast<int32_t>(process.ProcessEndGraph(kId)); }},
      {"an outside sender's sub-event", [this] { return process.ProcessTCOREEvent(Event(6, {kId, 0, 0, 0})); }},
  };
  // Serves both as the place to hold the thread and as the sign that it got there. The text starts
  // from ABORT, so it fits the second execute, after the abort.
  const std::string change = "Model[44] status change from [ABORT] to [RUNNING] as operate[EXECUTE].";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDesc desc(kId);
    desc.tasks = {LibTask(1, 2 * kId, "opA")};
    ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
    TcoreSchedule::TcoreModel& model = manager.models[kId];
    ASSERT_EQ(model.ModelExecute(), 0u);
    ASSERT_EQ(model.ModelAbort(), 0u);
    // The hold has to be armed before the thread starts, or the execute could pass the log line
    // unnoticed.
    taven_sim::HoldAtLog(change);
    std::atomic<uint32_t> executed{1};
    std::thread execute([&] { executed = model.ModelExecute(); });
    const bool changing = taven_sim::WaitForLog(change, 5000);
    // Clears what the load, the first run and the abort logged, so the warning and error checks
    // below cover only the end graph and the rest of the second execute.
    taven_sim::ClearLogs();
    std::atomic<int32_t> handled{-1};
    std::thread endGraph([&] { handled = c.endGraph(); });
    // Once the handler waits on the mutex, its look-up of the current run lies behind it.
    // Releasing the hold then lets the next run begin before the handler gets the model.
    const bool waiting = WaitUntil([&] { return SomeoneWaitsOn(model.operateMutex); });
    taven_sim::ReleaseLogHold();
    execute.join();
    endGraph.join();
    ASSERT_TRUE(changing);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(executed.load(), 0u);
    EXPECT_EQ(handled.load(), 0);
    EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
    EXPECT_EQ(taven_sim::CountLogs("Model[44] drops an end graph of run[", taven_sim::kWarn), 1u);
    EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
    // Empties the slot, as the next case loads the same id again.
    ASSERT_EQ(model.ModelDestroy(), 0u);
  }
}

TEST_F(SubEventTest, PrepareMemRecoversTheWaitingStream) {
  ModelDesc desc(41);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  EXPECT_EQ(process.ProcessTCOREEvent(Event(8, {41, 0, 0, 0})), 0);  // nobody waits
  bool mustWait = false;
  // The reset stands between the event that nobody waited for and the wait the test depends on;
  // mustWait confirms that stream 82 really is waiting.
  TcoreSchedule::EventWaitManager::PrepareMemWaitManager(1024).ResetEventState(41);
  TcoreSchedule::EventWaitManager::PrepareMemWaitManager(1024).WaitEvent(41, 82, mustWait);
  ASSERT_TRUE(mustWait);
  // The waiting stream is recovered; a model not yet executed refuses the
  // task.
  EXPECT_EQ(process.ProcessTCOREEvent(Event(8, {41, 0, 0, 0})), 21103);
  // A model that is not there answers 21101, distinct from the 21103 of a model that exists but is
  // in the wrong state.
  EXPECT_EQ(process.ProcessTCOREEvent(Event(8, {1000, 0, 0, 0})), 21101);
}

// --- deferred sender ---

TEST_F(SubEventTest, ParkedMessagesLeaveOneAtATime) {
  const TcoreMsgSend& sender = TcoreMsgSend::GetInstance();
  sender.SendEvent();  // nothing parked: nothing sent
  EXPECT_TRUE(taven_sim::esched::SubmittedEvents().empty());
  EXPECT_TRUE(taven_sim::Calls("tsDevSendMsgAsync").empty());
  char msg[16] = {7};
  event_summary summary = TcoreSchedule::MakeSubEventSummary(msg, 16, 3, 0);
  sender.SetSchedSubmitEvent(0, summary);
  tag_ts_tcore_sqe ts{};
  ts.cmd_type = 4;
  // The sender holds one message at a time: parking this one pushes the parked event out to the
  // driver, and the new message stays behind until the next SendEvent.
  sender.SetTsDevSendMsgAsync(1, 2, ts, 33);  // sends the event first
  EXPECT_EQ(taven_sim::esched::SubmittedEvents().size(), 1u);
  EXPECT_TRUE(taven_sim::Calls("tsDevSendMsgAsync").empty());
  sender.SendEvent();
  const auto calls = taven_sim::Calls("tsDevSendMsgAsync");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{1, 2, 24, 33}));
  EXPECT_EQ(calls[0].bytes[4], 4);
  // Sending empties the slot, so a second flush finds nothing and the count stays at 1.
  sender.SendEvent();
  EXPECT_EQ(taven_sim::Calls("tsDevSendMsgAsync").size(), 1u);
}

TEST_F(SubEventTest, EventWaitCompletions) {
  struct Case {
    uint32_t retCode;
    const char* call;
    uint16_t code;  // bytes 14 and 15 of the message
  };
  // 4321 is 0x10E1, which gives the first two bytes of the expected message, E1 10, low byte
  // first.
  taven_sim::esched::SetBareTgid(4321);
  // A failed completion travels as a message with a translated code, 201 as 149 and 7 as 42. A
  // successful one takes another driver call, tsDevRecord, and carries no code.
  for (const Case c : {Case{201, "tsDevSendMsgAsync", 149}, Case{7, "tsDevSendMsgAsync", 42},
                       Case{0, "tsDevRecord", 0}}) {
    taven_sim::ClearCalls();
    tcore::AsyncNotifyInfo info{};
    info.wait_type = 2;
    info.wait_id = 77;
    // The task and stream ids are wider than 16 bits on purpose. The message keeps only the low
    // halves, so 0x10005 arrives as 5 and 0x20006 as 6 in bytes 16 to 19.
    info.task_id = 0x10005;
    info.stream_id = 0x20006;
    info.ret_code = c.retCode;
    info.dev_id = 1;
    info.ts_id = 1;
    TcoreMsgSend::GetInstance().SendTcoreRecordMsg(&info, sizeof(info));
    // Looked up without a SendEvent in between: completions go out during the call and are not
    // parked.
    const auto calls = taven_sim::Calls(c.call);
    ASSERT_EQ(calls.size(), 1u) << c.retCode;
    if (c.retCode == 0) {
      EXPECT_EQ(calls[0].args, (std::vector<int64_t>{1, 1, 2, 77}));
      continue;
    }
    const std::vector<uint8_t>& m = calls[0].bytes;
    ASSERT_EQ(m.size(), 24u);
    const std::vector<uint8_t> expected = {0xE1, 0x10, 0, 0, 12, 0, 0, 1, 77, 0, 0, 0, 2, 0,
                                           static_cast<uint8_t>(c.code), static_cast<uint8_t>(c.code >> 8),
                                           5, 0, 6, 0, 0, 0, 0, 0};
    EXPECT_EQ(m, expected);
  }
  taven_sim::ClearCalls();
  // One byte short of the 40 that the sender requires. The block is refused with a log line and no
  // message leaves.
  char block[39] = {};
  taven_sim::ClearLogs();
  TcoreMsgSend::GetInstance().SendTcoreRecordMsg(block, sizeof(block));
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{
                "NotifyEventWait param is null or paramLen not matched. paramLen = 39, AsyncNotifyInfo size = 40"}));
  EXPECT_TRUE(taven_sim::Calls("tsDevSendMsgAsync").empty());
}

TEST_F(SubEventTest, LastwordRegistry) {
  TcoreSchedule::TcoresdLastword& registry = TcoreSchedule::TcoresdLastword::GetInstance();
  std::vector<std::string> ran;
  std::function<void()> cancelA;
  std::function<void()> cancelB;
  std::function<void()> untouched = [] {};
  registry.RegLastwordCallback("a", [&] { ran.push_back("a"); }, cancelA);
  registry.RegLastwordCallback("b", [&] { ran.push_back("b"); }, cancelB);
  // A null callback is not registered, and its cancel function is left as it was; the check that
  // untouched still holds its lambda relies on that.
  registry.RegLastwordCallback("empty", nullptr, untouched);
  EXPECT_TRUE(static_cast<bool>(untouched));
  registry.LastwordCallback();
  // Callbacks run in the order in which they were registered.
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  cancelA();
  cancelA();  // the second run changes nothing
  ran.clear();
  registry.LastwordCallback();
  EXPECT_EQ(ran, (std::vector<std::string>{"b"}));
  // Both callbacks refer to the local ran, so they must be cancelled before the test returns; a
  // later run of the last words would otherwise write to a destroyed vector. The count of 0 below
  // confirms that the registry is empty again.
  cancelB();
  taven_sim::ClearLogs();
  registry.LastwordCallback();
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kEvent), (std::vector<std::string>{"Call lastword callback, count[0]."}));
}

}  // namespace
}  // namespace tcore_test
