// The C API in thread mode: one start for the whole executable (the facade
// and its workers are process-wide), then loads, executions, destroys, the
// profiling switch, the exported stop and, last, the facade's stop.
#include "tcore_scheduler.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/tcore_status.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_interface_process.h"
#include "events/tcoresd_worker.h"
#include "managers/tcoresd_cust_so_manager.h"
#include "tcore_exec_support.h"
#include "tcore_thread_mode.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreScheduleInterface;

// Every start and stop in this suite passes this same pid, so a repeated start differs from the
// first one in nothing but its timing.
constexpr int32_t kHostPid = 4321;

// Adds up the sub-event counters of all statistics rows, because a test can't know which worker
// will take its event. The sum covers the whole life of the process, so a test reads it first and
// then waits for that value plus one, never for a fixed number.
uint64_t ProcessedSubEvents() {
  uint64_t sum = 0;
  for (uint32_t row = 0; row < TcoreSchedule::kStatRows; ++row) {
    sum += TcoreSchedule::TcoreEventManager::GetInstance().Processed(row, EVENT_TCORE_SUB);
  }
  return sum;
}

// Waits (bounded) until the workers handled `count` sub-events in all.
bool WaitForSubEvents(uint64_t count) {
  // Up to 2000 sleeps of 1 ms, so about two seconds before giving up. The counter is read once
  // more after the loop, so an event handled during the last sleep still counts.
  for (int i = 0; i < 2000 && ProcessedSubEvents() < count; ++i) usleep(1000);
  return ProcessedSubEvents() >= count;
}

// Not TcoreTest: the driver state of the start must stay.
class InterfaceTest : public ovra_test::SimTest {
 protected:
  // Runs once before the first test. The result is only stored here and is checked by SetUp, so a
  // failed start shows up in each test instead of in none.
  static void SetUpTestSuite() { startResult = StartInThreadMode(kHostPid, cacheBase); }
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    ResetStubs();
    // Drops events left by earlier tests; the queue test expects to find exactly one submitted
    // sub-event.
    taven_sim::esched::ClearSubmittedEvents();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works on a
    // scheduler that did not start.
    ASSERT_EQ(startResult, 0);
  }
  void TearDown() override {
    // The ids that the tests below load successfully. The model manager outlives each test: 6 and
    // 10 are still loaded when their tests end, and 5 or 9 can be if an assertion leaves the test
    // early. Id 8 is not listed because its load is expected to fail. A new test that loads
    // another id has to add it here.
    for (uint32_t id : {5u, 6u, 9u, 10u}) {
      if (manager.models[id].status.load() != 0) (void)manager.models[id].ModelDestroy();
    }
    ovra_test::SimTest::TearDown();
  }
  TcoreSchedule::TcoreModelManager& manager = TcoreSchedule::TcoreModelManager::GetInstance();
  static inline std::string cacheBase;
  // Starts as a failure value, so SetUp passes only if the suite's start really ran and returned
  // 0.
  static inline int32_t startResult = -1;
};

TEST_F(InterfaceTest, StartAttachesSubscribesAndAnnouncesItself) {
  EXPECT_EQ(taven_sim::esched::AttachedDevices(), std::vector<uint32_t>{0});
  const auto groups = taven_sim::esched::Groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].group, 0u);
  EXPECT_EQ(groups[0].type, 2u);
  // The whole map is compared, so an extra or a missing event fails as well as a wrong priority.
  // Only event 9 (priority 2) and event 17 (priority 1) differ from 0.
  const std::map<uint32_t, int32_t> priorities{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0},  {5, 0}, {7, 0},
                                               {8, 0}, {9, 2}, {17, 1}, {20, 0}, {21, 0}, {23, 0}};
  EXPECT_EQ(taven_sim::esched::EventPriorities(0), priorities);
  const auto subscriptions = taven_sim::esched::EventSubscriptions(0, 0);
  ASSERT_EQ(subscriptions.size(), 64u);
  for (const auto& entry : subscriptions) EXPECT_EQ(entry.second, 66192383u) << entry.first;
  // With the size of 64 checked above, a last key of 63 pins the subscribed range to 0 through 63.
  EXPECT_EQ(subscriptions.rbegin()->first, 63u);
  EXPECT_EQ(TcoreScheduleInterface::GetInstance().RunMode(), tcore::TCORE_RUN_MODE_OFFLINE);
  EXPECT_FALSE(TcoreIsStoped());
}

TEST_F(InterfaceTest, SecondStartChangesNothing) {
  // A repeated start answers 0, like a successful one; only the warning tells the two apart.
  EXPECT_EQ(InitTCOREScheduler(0, kHostPid, 0), 0);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn), std::vector<std::string>{"Tcore schedule is already init."});
  // The zero counts show that the answer comes before any attach, subscription or message to the
  // device.
  EXPECT_EQ(taven_sim::CallCount("halEschedAttachDevice"), 0u);
  EXPECT_EQ(taven_sim::CallCount("halEschedSubscribeEvent"), 0u);
  EXPECT_EQ(taven_sim::CallCount("tsDevSendMsgAsync"), 0u);
}

TEST_F(InterfaceTest, OnlyAnExactZeroSwitchesTheLogAttributesOff) {
  // Only the exact text "0" suppresses the DlogSetAttr call. "00", an empty value and an unset
  // variable each still give one call, so the value is compared as text and not as a number.
  const std::pair<const char*, uint64_t> cases[] = {{"0", 0}, {"00", 1}, {"", 1}, {nullptr, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first == nullptr ? "unset" : c.first);
    if (c.first == nullptr) {
      unsetenv("TCORE_APP_LOG_SWITCH");
    } else {
      setenv("TCORE_APP_LOG_SWITCH", c.first, 1);
    }
    // Each row expects its own count of 0 or 1, so the calls of the row before must not add up.
    // The rows can run on a started scheduler because the attributes are set before the
    // already-started check.
    taven_sim::ResetCallCounts();
    EXPECT_EQ(InitTCOREScheduler(0, kHostPid, 0), 0);
    EXPECT_EQ(taven_sim::CallCount("DlogSetAttr"), c.second);
  }
  unsetenv("TCORE_APP_LOG_SWITCH");
}

TEST_F(InterfaceTest, DeviceContextReadsTheProcessSignFirst) {
  SetDeployContext(TcoreSchedule::DEPLOY_CONTEXT_DEVICE);
  // Makes one call fail with status 5, so the first start below is refused and the second reads
  // the sign normally.
  taven_sim::FailCalls("drvGetProcessSign", 1, 5);
  EXPECT_EQ(InitTCOREScheduler(0, kHostPid, 0), 1);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"Get process sign failed, ret[5]."});
  EXPECT_EQ(InitTCOREScheduler(0, kHostPid, 0), 0);  // read, then the facade: already started
  // Two reads for two starts: the sign is read each time, even when the scheduler is already
  // running.
  EXPECT_EQ(taven_sim::CallCount("drvGetProcessSign"), 2u);
}

TEST_F(InterfaceTest, ModelWithQueuesStartsOnAWorker) {
  // Static because a worker thread reads the task's parameter through this address; it stays valid
  // even if a wait below times out and the test returns.
  static const uint32_t kModel = 5;
  ModelDesc desc(kModel);
  desc.tasks[0].paraBase = AddrOf(&kModel);
  // The input queue is what makes the load go on to an execution; model 6 in the next test has
  // none and stays in the loading state.
  desc.queues.push_back({3, TCORE_QUEUE_INPUT});
  // Read before the load, since a worker may handle the sub-event before TCOREModelLoad returns.
  const uint64_t before = ProcessedSubEvents();
  EXPECT_EQ(TCOREModelLoad(desc.Get()), 0);
  // The load flushed the caller's slot: the execute sub-event went out.
  const auto submitted = SubmittedSubEvents();
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(submitted[0], (std::vector<uint32_t>{1, kModel, 0}));
  EXPECT_TRUE(WaitForSubEvents(before + 1));
  // Waiting for this line puts the destroy after the worker has reached the model's task.
  EXPECT_TRUE(taven_sim::WaitForLog("Begin to execute EndGraph. modelId[5].", 5000));
  EXPECT_EQ(TCOREModelDestroy(kModel), 0);
}

TEST_F(InterfaceTest, ModelWithoutQueuesIsOnlyLoaded) {
  ModelDesc desc(6);
  EXPECT_EQ(TCOREModelLoad(desc.Get()), 0);
  EXPECT_TRUE(SubmittedSubEvents().empty());
  // Without queues nothing moves the model on, so it is still in the loading state after a
  // successful load. TearDown destroys it.
  EXPECT_EQ(manager.GetModelStatus(6), static_cast<uint32_t>(TcoreSchedule::TCORE_MODEL_STATUS_LOADING));
  EXPECT_EQ(TCOREModelLoad(nullptr), 1);
}

TEST_F(InterfaceTest, PackedLoadWithoutQueuesFailsWithoutAFacadeLog) {
  Packed packed(8);
  EXPECT_EQ(TcoreLoadModelWithQ(&packed.Desc()), 1);
  const auto errors = ovra_test::LogMessages(taven_sim::kError);
  // This message belongs to the facade's check for a null argument. Its absence shows that the
  // descriptor passed that check and the load was refused further in.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "the parameter is not valid in load model."), 0);
  // A refused load leaves no half-loaded model behind under id 8.
  EXPECT_EQ(manager.GetModelStatus(8), static_cast<uint32_t>(TcoreSchedule::TCORE_MODEL_STATUS_UNINIT));
  EXPECT_EQ(TcoreLoadModel(&packed.Desc()), 1);  // no configuration
  EXPECT_EQ(TcoreLoadModelWithQ(nullptr), 1);
}

TEST_F(InterfaceTest, DestroyTellsOnlyTaskSchedulersZeroAndOne) {
  // The same model id is loaded in both rounds, which works only because the first destroy
  // released it. Task scheduler 2 gets no message and 0 gets one.
  for (uint32_t tsId : {2u, 0u}) {
    SCOPED_TRACE(tsId);
    taven_sim::ClearCalls();
    ModelDesc desc(9);
    desc.info.tsId = tsId;
    ASSERT_EQ(TCOREModelLoad(desc.Get()), 0);
    EXPECT_EQ(TCOREModelDestroy(9), 0);
    const auto sent = taven_sim::Calls("tsDevSendMsgAsync");
    if (tsId == 2) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // The third argument is the message length, and the recorded bytes must have that same size of
    // 24 before single bytes are looked at.
    EXPECT_EQ(sent[0].args, (std::vector<int64_t>{0, 0, 24, 9}));
    ASSERT_EQ(sent[0].bytes.size(), 24u);
    EXPECT_EQ(sent[0].bytes[4], 1);
    EXPECT_EQ(sent[0].bytes[7], 0);
    EXPECT_EQ(sent[0].bytes[20], 9);
    EXPECT_EQ(sent[0].bytes[22], 3);
  }
  EXPECT_EQ(TCOREModelDestroy(9), 1);  // gone
}

TEST_F(InterfaceTest, ExecuteAnswersByTheFinalStatus) {
  // Id 44 is not loaded by this suite, so this is the answer for an unknown model.
  EXPECT_EQ(TCOREModelExecute(44), 1);
  const std::pair<uint32_t, uint32_t> cases[] = {{TcoreSchedule::TCORE_MODEL_STATUS_IDLE, 0},
                                                 {TcoreSchedule::TCORE_MODEL_STATUS_RUNNING, 1},
                                                 {TcoreSchedule::TCORE_MODEL_STATUS_ERROR, 1},
                                                 {TcoreSchedule::TCORE_MODEL_STATUS_ABORT, 2}};
  ModelDesc desc(10);
  ASSERT_EQ(TCOREModelLoad(desc.Get()), 0);
  for (const auto& c : cases) {
    // The status is stored directly to reach end states without running a model. Only IDLE gives
    // 0, ABORT has its own code 2, and a model still RUNNING counts as an error just like ERROR.
    manager.models[10].status.store(c.first);
    EXPECT_EQ(TcoreScheduleInterface::GetInstance().GetErrorCode(10), c.second) << c.first;
  }
  // The loop ends with ABORT stored; IDLE is put back so that TearDown destroys a model at rest.
  manager.models[10].status.store(TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
}

TEST_F(InterfaceTest, ProfilingFlagsSwitchModeAndModelMode) {
  struct Case {
    uint32_t flag;
    std::vector<int64_t> mode;
    std::vector<int64_t> modelMode;
  };
  // Flags 6 and 7 differ in the lowest bit only, and that bit becomes the value passed on: 6 gives
  // 0 and 7 gives 1. Flag 1 has the lowest bit but neither of the two above it, so nothing is
  // updated and the call still returns 0.
  for (const Case& c : {Case{6, {0}, {0}}, Case{7, {1}, {1}}, Case{1, {}, {}}}) {
    SCOPED_TRACE(c.flag);
    taven_sim::ClearCalls();
    EXPECT_EQ(UpdateProfilingMode(0, kHostPid, c.flag), 0);
    // Collecting the first arguments checks the number of calls together with their values; an
    // empty list means no call.
    std::vector<int64_t> mode;
    for (const auto& call : taven_sim::Calls("UpdateMode")) mode.push_back(call.args[0]);
    std::vector<int64_t> modelMode;
    for (const auto& call : taven_sim::Calls("UpdateModelMode")) modelMode.push_back(call.args[0]);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(modelMode, c.modelMode);
  }
}

TEST_F(InterfaceTest, ExecuteTaskRefusesNullRecords) {
  event_info event{};
  event_ack ack{};
  EXPECT_EQ(TCOREExecuteTask(nullptr, &ack), 1);
  EXPECT_EQ(TCOREExecuteTask(&event, nullptr), 1);
  // With both records present the call succeeds and the acknowledgement carries the event's own
  // id.
  event.event_id = 4;
  EXPECT_EQ(TCOREExecuteTask(&event, &ack), 0);
  EXPECT_EQ(ack.event_id, 4u);
  // A missing name gives the scheduler's status 21001 here, not the plain 1 of the calls above.
  EXPECT_EQ(TCOREPreOpenKernels(nullptr), 21001);
  EXPECT_EQ(TCOREPreOpenKernels("libmine.so"), 0);
}

TEST_F(InterfaceTest, ExportedStopRemovesTheCacheAndLeavesWorkersRunning) {
  const std::string dir = TcoreSchedule::TcoreCustSoManager::GetInstance().CustSoDirName();
  // rfind with start position 0 is a prefix test; the rest of the directory name is left open.
  ASSERT_EQ(dir.rfind(cacheBase + "/cust_tcore_0_0_", 0), 0u) << dir;
  // The directory is created here so that the stop has something to remove. The assertion also
  // proves that it was not there before.
  ASSERT_EQ(mkdir(dir.c_str(), 0750), 0);
  EXPECT_EQ(StopTCOREScheduler(0, kHostPid), 0);
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
  EXPECT_FALSE(TcoreIsStoped());
  const uint64_t before = ProcessedSubEvents();
  // The content doesn't matter: the event is sent only to see the counter rise, which needs a
  // worker that is still running after the exported stop.
  const TcoreSchedule::TCORESubEventInfo info{0, 0, 0, 0};
  event_summary summary = TcoreSchedule::MakeSubEventSummary(reinterpret_cast<const char*>(&info), sizeof(info),
                                                             TcoreSchedule::TCORE_SUB_EVENT_UPDATE_PROF_MODE, 0);
  ASSERT_EQ(halEschedSubmitEvent(0, &summary), 0);
  EXPECT_TRUE(WaitForSubEvents(before + 1));
}

// Last: the facade's stop ends the started state of the process.
TEST_F(InterfaceTest, ZFacadeStopInThreadModeDoesNotJoin) {
  // GoogleTest runs the tests of a suite in the order of their definition, not by name. The tests
  // above need the running workers, so this one has to stay at the end.
  TcoreScheduleInterface& facade = TcoreScheduleInterface::GetInstance();
  // An empty device list is refused before any state changes, which is why the facade is still
  // initialised two lines further down.
  EXPECT_EQ(facade.StopTCOREScheduler({}, kHostPid), TcoreSchedule::TCORE_PARAM_INVALID);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"deviceVec is empty."});
  EXPECT_TRUE(facade.Initialised());
  EXPECT_EQ(facade.StopTCOREScheduler({0}, kHostPid), 0u);
  EXPECT_TRUE(TcoreIsStoped());
  EXPECT_FALSE(facade.Initialised());
  EXPECT_TRUE(taven_sim::esched::AttachedDevices().empty());
  // In thread mode the stop detaches the device but does not wait for the workers.
  EXPECT_EQ(taven_sim::CountLogs("WaitForStop begin."), 0u);
  // The device is gone: the detach fails and nothing is joined.
  taven_sim::ClearLogs();
  EXPECT_EQ(facade.StopTCOREScheduler({0}, kHostPid), 1u);
  EXPECT_EQ(taven_sim::CountLogs("DettachDeviceInDestory error 1", taven_sim::kError), 1u);
  EXPECT_EQ(taven_sim::CountLogs("WaitForStop begin."), 0u);
  // Since the facade has not joined the workers, the test does it before the process ends.
  TcoreSchedule::ThreadPool::Instance().WaitForStop();
  (void)rmdir(cacheBase.c_str());
}

}  // namespace
}  // namespace tcore_test
