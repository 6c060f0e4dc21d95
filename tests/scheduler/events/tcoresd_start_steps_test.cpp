// Steps of the facade's start and stop: the run mode, the host-pid binding,
// the unique vf id, an online start whose stop joins the workers, a start
// that arrives while such a stop joins, and a load a worker commits while the
// stop exits the models.
#include "events/tcoresd_interface_process.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "base/tcore_status.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_worker.h"
#include "host/tcore_context.h"
#include "managers/tcoresd_drv_manager.h"
#include "tcore_exec_support.h"
#include "tcore_model_builder.h"
#include "tcore_scheduler.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreScheduleInterface;

class StartStepsTest : public TcoreTest {
 protected:
  TcoreScheduleInterface& facade = TcoreScheduleInterface::GetInstance();
};

TEST_F(StartStepsTest, RunModeFollowsOnlineAndTheChannelType) {
  struct Case {
    bool online;
    uint32_t chanType;
    int fail;
    uint32_t ret;
    tcore::TcoreRunMode mode;
    const char* event;
  };
  const Case cases[] = {
      {false, 0, 0, 0, tcore::TCORE_RUN_MODE_OFFLINE, "Current tcore mode is offline (call by api)."},
      {true, 0, 0, 0, tcore::TCORE_RUN_MODE_VLX, "Set tcore online mode false. current mode is vlx."},
      {true, 1, 0, 0, tcore::TCORE_RUN_MODE_ONLINE, "Current tcore mode is online (call from host)."},
      {true, 1, 9, TcoreSchedule::TCORE_DRV_CALL_FAILED, tcore::TCORE_RUN_MODE_ONLINE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.online * 10 + c.chanType + c.fail);
    taven_sim::ClearLogs();
    SetCapacity(HdcCapacity{c.chanType, 0});
    if (c.fail != 0) taven_sim::FailCalls("drvHdcGetCapacity", 1, c.fail);
    EXPECT_EQ(facade.GetCurrentRunMode(c.online), c.ret);
    EXPECT_EQ(facade.RunMode(), c.mode);
    if (c.event != nullptr) EXPECT_EQ(taven_sim::CountLogs(c.event, taven_sim::kEvent), 1u);
  }
}

TEST_F(StartStepsTest, ThreadModeBindsTheHostPidTwiceAndAnswersTheFirst) {
  TcoreSchedule::TcoreDrvManager::GetInstance().deviceVec = {0};
  ASSERT_EQ(facade.GetCurrentRunMode(false), 0u);
  taven_sim::FailCalls("drvBindHostPid", 1, 5);
  EXPECT_EQ(facade.BindHostPid("sign", 0), TcoreSchedule::TCORE_DRV_REFUSED);
  EXPECT_EQ(taven_sim::CallCount("drvBindHostPid"), 2u);
  EXPECT_EQ(taven_sim::CountLogs("BindHostPid DEVDRV_PROCESS_CP2 ret[0]", taven_sim::kWarn), 1u);
  ASSERT_EQ(facade.GetCurrentRunMode(true), 0u);  // mode 1: nothing bound
  taven_sim::ResetCallCounts();
  EXPECT_EQ(facade.BindHostPid("sign", 0), 0u);
  EXPECT_EQ(taven_sim::CallCount("drvBindHostPid"), 0u);
}

TEST_F(StartStepsTest, UniqueVfIdFromDeviceAndVfMaximum) {
  struct Case {
    uint32_t device;
    uint32_t vf;
    int vfMax;  // negative: not set
    uint32_t ret;
    uint32_t unique;
  };
  for (const Case& c : {Case{40, 3, -1, 0, 40}, Case{0, 3, -1, 0, 3}, Case{2, 0, -1, 0, 0}, Case{2, 3, 8, 0, 19},
                        Case{2, 3, 17, TcoreSchedule::TCORE_COMPUTE_START_FAILED, 0}}) {
    SCOPED_TRACE(c.device * 100 + c.vf);
    ResetStubs();
    taven_sim::ClearCalls();
    if (c.vfMax >= 0) SetVfMax(static_cast<uint32_t>(c.vfMax));
    EXPECT_EQ(facade.BuildAndSetContext(c.device, 77, c.vf), c.ret);
    const bool failed = c.ret != 0;
    const auto told = taven_sim::Calls("SetUniqueVfId");
    EXPECT_EQ(taven_sim::Calls("TcoreMonitor::StopMonitor").size(), failed ? 1u : 0u);
    if (!failed) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].args[0], c.unique);
      tcore::tcoreContext_t ctx{};
      ASSERT_EQ(tcore::tcoreGetContext(&ctx), 0);
      EXPECT_EQ(ctx.deviceId, c.device);
      EXPECT_EQ(ctx.hostPid, 77u);
      EXPECT_EQ(ctx.vfId, c.vf);
    }
  }
}

TEST_F(StartStepsTest, OnlineStartRunsInModeOneAndItsStopJoins) {
  taven_sim::esched::SetWaitCapMs(20);
  TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  ASSERT_EQ(facade.InitTCOREScheduler({0}, 55, "", 0, 0, true, ""), 0u);
  EXPECT_EQ(facade.RunMode(), tcore::TCORE_RUN_MODE_VLX);
  EXPECT_EQ(taven_sim::CallCount("drvBindHostPid"), 0u);
  EXPECT_EQ(taven_sim::esched::EventSubscriptions(0, 0).size(), 64u);
  EXPECT_EQ(taven_sim::CallCount("QFXServerInit"), 0u);
  EXPECT_EQ(taven_sim::CallCount("drvMemInitSvmDevice"), 0u);
  EXPECT_EQ(facade.StopTCOREScheduler({0}, 55), 0u);
  EXPECT_EQ(taven_sim::CountLogs("WaitForStop end.", taven_sim::kEvent), 1u);
  EXPECT_EQ(taven_sim::CountLogs("The loop of getting event is exit in thread[63].", taven_sim::kInfo), 1u);
  EXPECT_TRUE(taven_sim::esched::AttachedDevices().empty());
}

TEST_F(StartStepsTest, FailedComputeStartIsUndoneAndRepeatable) {
  taven_sim::esched::SetWaitCapMs(20);
  TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  // The first worker's subscription fails: the start fails.
  taven_sim::FailCalls("halEschedSubscribeEvent", 1, 3);
  EXPECT_EQ(facade.InitTCOREScheduler({0}, 55, "", 0, 0, true, ""), TcoreSchedule::TCORE_COMPUTE_START_FAILED);
  EXPECT_FALSE(facade.Initialised());
  EXPECT_FALSE(facade.Stopped());
  EXPECT_EQ(taven_sim::CountLogs("Compute process start failed, ret[21205].", taven_sim::kError), 1u);
  EXPECT_EQ(taven_sim::Calls("TcoreMonitor::StopMonitor").size(), 1u);
  EXPECT_EQ(facade.StopTCOREScheduler({0}, 55), 0u);
  EXPECT_TRUE(facade.Stopped());
}

// A thread-mode start on another thread, arriving while a stop in run mode 1
// has cleared the running flag and not yet joined the workers (held here in
// its device detach, the start held before the facade), leaves the flag to
// the stop: the workers leave their loops, the stop ends, and the start then
// runs with workers of its own.
TEST_F(StartStepsTest, AStartBesideAJoiningStopWaitsForIt) {
  taven_sim::esched::SetWaitCapMs(20);
  TcoreSchedule::TcoreEventManager& events = TcoreSchedule::TcoreEventManager::GetInstance();
  events.InitEventMgr(false, true, 0);
  ASSERT_EQ(facade.InitTCOREScheduler({0}, 55, "", 0, 0, true, ""), 0u);
  char cache[] = "/tmp/tcore_cache_XXXXXX";
  ASSERT_NE(mkdtemp(cache), nullptr);
  setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", cache, 1);
  taven_sim::ClearLogs();

  taven_sim::BlockCalls("halEschedDettachDevice");
  uint32_t stopped = 1;
  std::thread stop([&]() { stopped = facade.StopTCOREScheduler({0}, 55); });
  ASSERT_TRUE(WaitUntil([] { return taven_sim::CallCount("halEschedDettachDevice") == 1; }));
  EXPECT_FALSE(events.IsRunning());
  taven_sim::HoldAtLog("Get process sign success");
  int32_t started = -1;
  std::thread start([&]() { started = InitTCOREScheduler(0, 56, 0); });
  EXPECT_TRUE(taven_sim::WaitForLog("Get process sign success", 5000));
  EXPECT_FALSE(events.IsRunning());
  taven_sim::ReleaseLogHold();
  taven_sim::Release("halEschedDettachDevice");
  const bool joined = taven_sim::WaitForLog("WaitForStop end.", 5000);
  EXPECT_TRUE(joined) << "the stop's join did not end";
  // What lets a hung join go, so that the executable goes on.
  if (!joined) events.SetRunningFlag(false);
  stop.join();
  start.join();
  EXPECT_EQ(stopped, 0u);
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(facade.Initialised());
  EXPECT_EQ(facade.RunMode(), tcore::TCORE_RUN_MODE_OFFLINE);
  EXPECT_TRUE(events.IsRunning());
  EXPECT_EQ(taven_sim::CountLogs("Tcore device[0]:thread[63] started.", taven_sim::kInfo), 1u);

  // The stop of thread mode does not join: the test joins the workers.
  EXPECT_EQ(facade.StopTCOREScheduler({0}, 56), 0u);
  TcoreSchedule::ThreadPool::Instance().WaitForStop();
  unsetenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH");
  (void)TcoreSchedule::ThreadPool::ExecuteCmd(std::string("rm -rf ") + cache);
}

// Workers that left their loops on a driver answer (process exit) stay
// stopped for a start of the started scheduler: it changes nothing, and the
// stopped query answers true while no worker serves.
TEST_F(StartStepsTest, ASecondStartLeavesWorkersThatLeftStopped) {
  taven_sim::esched::SetWaitCapMs(20);
  TcoreSchedule::TcoreEventManager& events = TcoreSchedule::TcoreEventManager::GetInstance();
  events.InitEventMgr(false, true, 0);
  ASSERT_EQ(facade.InitTCOREScheduler({0}, 55, "", 0, 0, true, ""), 0u);
  taven_sim::FailCalls("halEschedWaitEvent", 1, 8);
  ASSERT_TRUE(WaitUntil([] { return taven_sim::CountLogs("The loop of getting event is exit in thread[") == 64; }));
  EXPECT_TRUE(TcoreIsStoped());
  EXPECT_EQ(facade.InitTCOREScheduler({0}, 55, "", 0, 0, true, ""), 0u);
  EXPECT_EQ(taven_sim::CountLogs("Tcore schedule is already init.", taven_sim::kWarn), 1u);
  EXPECT_TRUE(TcoreIsStoped());
  EXPECT_EQ(facade.StopTCOREScheduler({0}, 55), 0u);
}

// A load the task scheduler sends while the stop's exit of the models runs
// (here past every slot but the last, whose operate mutex the test holds) is
// handled by a worker that still serves: the stop ends with no model loaded.
TEST_F(StartStepsTest, ALoadAWorkerCommitsDuringTheStopDoesNotOutliveIt) {
  taven_sim::esched::SetWaitCapMs(20);
  SetDeviceInfo(1, 3, {8});
  TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  ASSERT_EQ(facade.InitTCOREScheduler({0}, 55, "", 0, 0, true, ""), 0u);
  TcoreSchedule::TcoreModelManager& models = TcoreSchedule::TcoreModelManager::GetInstance();
  ModelDesc passed(1022);
  ASSERT_EQ(facade.LoadProcess(passed.Get(), nullptr), 0u);
  ModelDesc late(3);
  std::unique_lock<std::mutex> last(models.models[1023].operateMutex);
  uint32_t stopped = 1;
  std::thread stop([&]() { stopped = facade.StopTCOREScheduler({0}, 55); });
  EXPECT_TRUE(taven_sim::WaitForLog("Model[1022] exit", 5000));

  tag_ts_tcore_sqe sqe{};
  sqe.cmd_type = 1;
  tag_ts_tcore_model_operate operate{};
  operate.model_info_addr = AddrOf(late.Get());
  operate.model_id = 3;
  operate.sub_cmd_type = 1;
  std::memcpy(sqe.u.raw, &operate, sizeof(operate));
  event_summary summary{};
  summary.event_id = 5;
  summary.msg = reinterpret_cast<char*>(&sqe);
  summary.msg_len = sizeof(sqe);
  EXPECT_EQ(halEschedSubmitEvent(0, &summary), 0);
  EXPECT_TRUE(taven_sim::WaitForLog("The load task is complete, ret[0].", 5000));
  last.unlock();
  stop.join();
  EXPECT_EQ(stopped, 0u);
  EXPECT_EQ(models.GetModel(3), nullptr);
  EXPECT_EQ(models.GetModel(1022), nullptr);
}

}  // namespace
}  // namespace tcore_test
