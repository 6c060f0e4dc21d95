// In helper mode the other streams of a model are activated at once (own
// executable: the mode stays set in the process).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "events/tcoresd_interface_process.h"
#include "host/tcore_context.h"
#include "tcore_exec_support.h"
#include "tcore_mutex_wait.h"
#include "tcore_scheduler.h"

namespace tcore_test {
namespace {

class HelperModeTest : public ModelTest {};

TEST_F(HelperModeTest, OtherStreamsAreSubmittedDirectly) {
  TcoreSchedule::SetCpuMode(true);
  ModelDesc desc(3);
  desc.streams = {{6, kHeadFlag}, {8, TCORE_STREAM_FLAG_TCORE}, {7, TCORE_STREAM_FLAG_TCORE}};
  desc.tasks = {LibTask(1, 6, "opA"), LibTask(2, 8, "opB"), LibTask(3, 7, "opC")};
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  EXPECT_EQ(manager.models[3].ModelExecute(), 0u);
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{0, 3, 8}, {0, 3, 7}}));
  taven_sim::FailCalls("halEschedSubmitEvent", 1, 5);
  taven_sim::ClearLogs();
  manager.models[3].status.store(TcoreSchedule::TCORE_MODEL_STATUS_ABORT);
  EXPECT_EQ(manager.models[3].ModelExecute(), 0u);
  const auto errors = ovra_test::LogMessages(taven_sim::kError);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Send tcore subevent failed. Event modelId is 3, streamId: 8"),
            errors.end());
  EXPECT_EQ(SubmittedSubEvents().size(), 3u);  // the next stream is still tried
}

}  // namespace
}  // namespace tcore_test

namespace tcore_test {
namespace {

TEST_F(HelperModeTest, NullStartRecordSetsHelperModeAndExecuteGoesOutDirectly) {
  EXPECT_EQ(InitCpuScheduler(nullptr), 1);
  EXPECT_TRUE(TcoreSchedule::GetCpuMode());
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"Init Param is null. Please check!"});
  EXPECT_EQ(TcoreSchedule::TcoreScheduleInterface::GetInstance().ExecuteModelAsync(4), 0u);
  // Submitted at once, not parked in this thread's slot.
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{1, 4, 0}}));
}

}  // namespace
}  // namespace tcore_test

namespace tcore_test {
namespace {

// An execute past its reset activates the other streams of its load while a
// destroy and a load with other streams take the id: it sends what its load
// had, and its head stream does not run the new load.
TEST_F(HelperModeTest, AnExecuteOfADestroyedLoadNeitherReadsNorRunsTheNextLoad) {
  TcoreSchedule::SetCpuMode(true);
  ModelDesc first(3);
  first.streams = {{6, kHeadFlag}, {7, TCORE_STREAM_FLAG_TCORE}};
  first.tasks = {LibTask(1, 6, "opOld"), LibTask(2, 7, "opOld")};
  ASSERT_EQ(manager.ModelLoad(first.Get(), nullptr), 0u);
  TcoreSchedule::TcoreModel& model = manager.models[3];
  taven_sim::ResetCaptures();
  taven_sim::BlockCalls("halEschedSubmitEvent");  // the first activation
  std::atomic<uint32_t> executed{1};
  std::thread execute([&] { executed = model.ModelExecute(); });
  ASSERT_TRUE(WaitUntil([] { return taven_sim::CallCount("halEschedSubmitEvent") == 1; }));
  ASSERT_EQ(model.ModelDestroy(), 0u);
  ModelDesc second(3);
  second.streams = {{20, kHeadFlag}};
  for (uint32_t stream = 21; stream < 29; ++stream) second.streams.push_back({stream, TCORE_STREAM_FLAG_TCORE});
  second.tasks = {LibTask(1, 20, "opNew")};
  ASSERT_EQ(manager.ModelLoad(second.Get(), nullptr), 0u);
  taven_sim::Release("halEschedSubmitEvent");
  execute.join();
  EXPECT_EQ(executed.load(), 21101u);
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{0, 3, 7}}));
  EXPECT_TRUE(taven_sim::Calls("aeCallInterface").empty());
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_LOADING);
  EXPECT_EQ(taven_sim::CountLogs("Model[3] drops a stream run of load[", taven_sim::kWarn), 1u);
}

// A load whose start the driver refuses is undone: the failure is the
// answer, and the id loads again.
TEST_F(HelperModeTest, ALoadWhoseExecuteIsRefusedIsUndone) {
  TcoreSchedule::SetCpuMode(true);
  ModelDesc desc(4);
  desc.queues = {{300, 0}};
  taven_sim::FailCalls("halEschedSubmitEvent", 1, 5);
  TcoreSchedule::TcoreScheduleInterface& facade = TcoreSchedule::TcoreScheduleInterface::GetInstance();
  EXPECT_EQ(facade.LoadProcess(desc.Get(), nullptr), 21206u);
  EXPECT_EQ(manager.GetModel(4), nullptr);
  EXPECT_EQ(manager.models[4].status.load(), TcoreSchedule::TCORE_MODEL_STATUS_UNINIT);
  EXPECT_FALSE(taven_sim::esched::Subscription(300).not_empty);
  EXPECT_EQ(taven_sim::CountLogs("Model[4] load is undone, as its execute could not be posted, ret[21206].",
                                 taven_sim::kError),
            1u);
  EXPECT_EQ(facade.LoadProcess(desc.Get(), nullptr), 0u);
  EXPECT_NE(manager.GetModel(4), nullptr);
}

// The undo of a load whose start the driver refuses meets another
// operation on the id, while the start is held in the driver: a destroy and
// a load in between (the undo leaves the new load alone), or an abort that
// holds the model until its run leaves (the undo waits for it, and the load
// is gone when the failure is answered).
TEST_F(HelperModeTest, TheUndoOfALoadActsOnThatLoadOnly) {
  TcoreSchedule::SetCpuMode(true);
  TcoreSchedule::TcoreScheduleInterface& facade = TcoreSchedule::TcoreScheduleInterface::GetInstance();
  TcoreSchedule::TcoreModel& model = manager.models[4];
  static Mbuf* slot = nullptr;
  static const TcoreSchedule::BufEnQueueInfo dequeue{300, {}, AddrOf(&slot)};
  struct Case {
    const char* name;
    bool reload;
  };
  for (const Case& c : {Case{"a destroy and a load in between", true}, Case{"an abort holding the model", false}}) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    ModelDesc desc(4);
    desc.queues = {{300, 0}};
    desc.tasks = {ModelDesc::Task(1, 8, "modelDequeue", AddrOf(&dequeue))};
    taven_sim::Fault refused;
    refused.status = 5;
    refused.block = true;
    taven_sim::InjectFault("halEschedSubmitEvent", refused);
    std::atomic<bool> answered{false};
    std::atomic<uint32_t> loaded{0};
    std::thread load([&] {
      loaded = facade.LoadProcess(desc.Get(), nullptr);
      answered = true;
    });
    ASSERT_TRUE(WaitUntil([] { return taven_sim::CallCount("halEschedSubmitEvent") == 1; }));
    std::thread run;
    std::thread abort;
    if (c.reload) {
      ASSERT_EQ(model.DestroyLoaded(nullptr), 0u);
      ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
      taven_sim::Release("halEschedSubmitEvent");
    } else {
      // The run waits in the driver's dequeue, and the abort for the run.
      taven_sim::BlockCalls("halQueueDeQueue");
      run = std::thread([&] { (void)model.ModelExecute(); });
      ASSERT_TRUE(WaitUntil([] { return taven_sim::CallCount("halQueueDeQueue") == 1; }));
      abort = std::thread([&] { EXPECT_EQ(model.ModelAbort(), 0u); });
      ASSERT_TRUE(taven_sim::WaitForLog("Model[4] abort begin.", 5000));
      taven_sim::Release("halEschedSubmitEvent");
      ASSERT_TRUE(WaitUntil([&] { return answered.load() || tcore_test::SomeoneWaitsOn(model.operateMutex); }));
      taven_sim::Release("halQueueDeQueue");
      run.join();
      abort.join();
    }
    load.join();
    EXPECT_EQ(loaded.load(), 21206u);
    if (c.reload) {
      // The load in between stays, waiting for its own start.
      ASSERT_NE(manager.GetModel(4), nullptr);
      EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_LOADING);
      EXPECT_TRUE(taven_sim::esched::Subscription(300).not_empty);
      ASSERT_EQ(model.DestroyLoaded(nullptr), 0u);
    } else {
      EXPECT_EQ(manager.GetModel(4), nullptr);
      EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_UNINIT);
      EXPECT_EQ(taven_sim::CountLogs("destroy failed, as get lock failed", taven_sim::kError), 0u);
    }
    EXPECT_FALSE(taven_sim::esched::Subscription(300).not_empty);
  }
}

}  // namespace
}  // namespace tcore_test
