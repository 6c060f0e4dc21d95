// Worker threads and the compute process: how many workers on which device,
// pinning by the thread or the process manager, set-up failures, the shell
// helper, the sharder's events and the data-transfer server.
#include "events/tcoresd_worker.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "base/tcore_status.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_threads_process.h"
#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_resource_limit.h"
#include "tcore_fixture.h"

namespace tcore_test {
namespace {

using TcoreSchedule::ComputeProcess;
using TcoreSchedule::TcoreDrvManager;
using TcoreSchedule::ThreadPool;

using ThreadStatusPair = std::pair<TcoreSchedule::ThreadStatus, TcoreSchedule::ThreadStatus>;

// Fixture for tests that start real worker threads on two attached devices. The suite shares one
// temporary file-system root, while the event manager, environment and worker pool are reset
// around each test, because they are process-wide and would carry over into the next one.
class WorkerTest : public TcoreTest {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array and not a
    // string literal.
    char dir[] = "/tmp/tcore_root_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    taven_sim::SetFsRoot(root);  // no cgroup script below it
  }
  static void TearDownTestSuite() {
    taven_sim::SetFsRoot("");
    (void)rmdir(root.c_str());
  }
  void SetUp() override {
    TcoreTest::SetUp();
    taven_sim::SetDeviceCount(2);
    taven_sim::esched::SetWaitCapMs(10);
    unsetenv("PROCMGR_TCORE_CPUSET");
    TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
    ASSERT_EQ(halEschedAttachDevice(0), 0);
    ASSERT_EQ(halEschedAttachDevice(1), 0);
  }
  void TearDown() override {
    // The running flag is lowered before the wait, since the workers are joined only once they
    // have been told to end. The base fixture is torn down last, when no worker can still use it.
    TcoreSchedule::TcoreEventManager::GetInstance().SetRunningFlag(false);
    ThreadPool::Instance().WaitForStop();
    unsetenv("PROCMGR_TCORE_CPUSET");
    unsetenv("LOOMER_RUN_MODE");
    TcoreTest::TearDown();
  }
  // The driver manager's layout: `perDevice` control CPUs on each device.
  static void Layout(std::vector<uint32_t> devices, uint32_t perDevice, std::vector<uint32_t> phys = {},
                     std::vector<uint32_t> ccpus = {}) {
    // Writes straight into the singleton's fields, so it has to run before CreateWorker or Start
    // reads them. The fields without a parameter are set to 0, so nothing from an earlier layout
    // remains.
    TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
    drv.deviceVec = devices;
    drv.deviceNum = devices.size();
    drv.tcoreNum = perDevice;
    drv.cpuNumPerDevice = 0;
    drv.tcorePhysIndexes = std::move(phys);
    drv.ccpuIndexes = std::move(ccpus);
    drv.dcpuNum = 0;
  }
  // Returns a set because workers log in no fixed order; repeated lines collapse into one, so a
  // test that cares about the number of calls has to count them separately.
  static std::set<std::string> Lines(const std::string& prefix, int level) {
    std::set<std::string> out;
    for (const std::string& line : ovra_test::LogMessages(level)) {
      // Searching backwards from position 0 can match only at the start of the line, which makes
      // this a prefix test.
      if (line.rfind(prefix, 0) == 0) out.insert(line);
    }
    return out;
  }
  static inline std::string root;
};

TEST_F(WorkerTest, NoControlCpuGivesOneWorkerOnTheFirstDevice) {
  // Device 1 is listed first on purpose: the single fallback worker has to follow the order of the
  // list, not the lowest device id.
  Layout({1, 0}, 0);
  EXPECT_EQ(ThreadPool::Instance().CreateWorker(), 0u);
  EXPECT_EQ(taven_sim::esched::EventSubscriptions(1, 0), (std::map<uint32_t, uint64_t>{{0, 66192383u}}));
  EXPECT_TRUE(taven_sim::esched::EventSubscriptions(0, 0).empty());
  EXPECT_EQ(taven_sim::CountLogs("tcore total num=[0], create a tcore worker", taven_sim::kEvent), 1u);
  EXPECT_FALSE(ThreadPool::Instance().BindByLogicalIndex());
}

TEST_F(WorkerTest, EightCpusOverTwoDevicesPinThroughTheProcessManager) {
  // Two devices with four CPUs each give eight workers. The four physical indexes are used again
  // for the second device.
  Layout({0, 1}, 4, {0, 1, 2, 3});
  SetDeployContext(TcoreSchedule::DEPLOY_CONTEXT_DEVICE);
  // SetUp removes this variable, so only a test that sets it before CreateWorker gets pinning
  // through the process manager.
  setenv("PROCMGR_TCORE_CPUSET", "1", 1);
  EXPECT_EQ(ThreadPool::Instance().CreateWorker(), 0u);
  std::set<std::string> expected;
  // Worker 5, for example, is expected at logical index 5 % 4 = 1, physical index 1, on device 5 /
  // 4 = 1.
  for (uint32_t i = 0; i < 8; ++i) {
    expected.insert("set affinity success, tcore logical index[" + std::to_string(i % 4) + "], tcore physical index[" +
                    std::to_string(i % 4) + "], device id[" + std::to_string(i / 4) + "]");
  }
  EXPECT_EQ(Lines("set affinity success", taven_sim::kInfo), expected);
  // The set above would hide a repeated line, so the number of bind calls is checked as well.
  EXPECT_EQ(taven_sim::CallCount("ProcMgrBindThread"), 8u);
  const auto first = taven_sim::esched::EventSubscriptions(0, 0);
  const auto second = taven_sim::esched::EventSubscriptions(1, 0);
  EXPECT_EQ(first.size(), 4u);
  // Worker numbers run on across devices: device 0 ends with key 3 and device 1 begins with key 4.
  EXPECT_EQ(first.rbegin()->first, 3u);
  EXPECT_EQ(second.size(), 4u);
  EXPECT_EQ(second.begin()->first, 4u);
  EXPECT_EQ(taven_sim::CountLogs("Not find add_tcore_tid_to_tasks.sh."), 0u);
}

// A CPU this process may run on.
uint32_t AllowedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  // Picks the lowest CPU in the process's own mask. CPU 0 may be excluded, for example in a
  // container, and pinning to an excluded CPU would fail.
  for (uint32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return 0;
}

TEST_F(WorkerTest, SelfPinningWithoutAPhysicalCpuLeavesTheThreadUnpinned) {
  const uint32_t cpu = AllowedCpu();
  const std::string pinnedLine = "[hw]SetAffinityBySelf, physIndex[" + std::to_string(cpu) + "], devNum[0]";
  struct Case {
    uint32_t perDevice;
    std::vector<uint32_t> phys;
    std::string line;
    size_t pinned;
  };
  // The first two cases have no physical index to give, so 65535 is logged and no affinity is set;
  // only the third, with a real CPU, expects one success line.
  const Case cases[] = {
      {1, {}, "[hw]SetAffinityBySelf, physIndex[65535], devNum[0]", 0},  // past the list
      {0, {}, "[hw]SetAffinityBySelf, physIndex[65535], devNum[0]", 0},  // no ccpu listed
      {1, {cpu}, pinnedLine, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each round ends by lowering the running flag, so the event manager is set up again before
    // new workers start. Clearing the logs keeps the counts per case.
    TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
    taven_sim::ClearLogs();
    Layout({0}, c.perDevice, c.phys);
    SetDeployContext(TcoreSchedule::DEPLOY_CONTEXT_VF);
    // The start succeeds in all three cases: a worker left unpinned is not an error.
    EXPECT_EQ(ThreadPool::Instance().CreateWorker(), 0u);
    EXPECT_EQ(taven_sim::CountLogs(c.line, taven_sim::kEvent), 1u);
    EXPECT_EQ(Lines("set affinity success", taven_sim::kInfo).size(), c.pinned);
    TcoreSchedule::TcoreEventManager::GetInstance().SetRunningFlag(false);
    ThreadPool::Instance().WaitForStop();
  }
}

TEST_F(WorkerTest, FailedSubscriptionFailsTheStart) {
  Layout({0}, 2);
  // One of the two workers (whichever subscribes second) is refused.
  taven_sim::FailCalls("halEschedSubscribeEvent", 1, 3, 1);
  // One refused worker is enough to fail the whole start, even though the other one reached the OK
  // status.
  EXPECT_EQ(ThreadPool::Instance().CreateWorker(), TcoreSchedule::TCORE_DRV_INIT_FAILED);
  const ThreadStatusPair statuses{ThreadPool::Instance().GetThreadStatus(0), ThreadPool::Instance().GetThreadStatus(1)};
  // Thread timing decides which worker subscribes second, so the failed index is read from the
  // statuses. If neither had failed, this would choose 1 and the status check below would report
  // it.
  const size_t failed = statuses.first == TcoreSchedule::THREAD_STATUS_FAILED ? 0 : 1;
  EXPECT_EQ(failed == 0 ? statuses.second : statuses.first, TcoreSchedule::THREAD_STATUS_OK);
  EXPECT_EQ(failed == 0 ? statuses.first : statuses.second, TcoreSchedule::THREAD_STATUS_FAILED);
  EXPECT_EQ(taven_sim::CountLogs("create thread[" + std::to_string(failed) + "] failed", taven_sim::kError), 1u);
  // Past the workers: refused before any command is built.
  EXPECT_EQ(ThreadPool::Instance().WriteTidForAffinity(2), TcoreSchedule::TCORE_DRV_INIT_FAILED);
  // With two workers the valid indexes are 0 and 1; the upper bound printed in the message is
  // itself refused.
  EXPECT_EQ(taven_sim::CountLogs("threadIndex[2], out of rank[0, 2]", taven_sim::kError), 1u);
}

TEST_F(WorkerTest, CgroupStepsWithoutTheirScriptsSucceedWithoutACommand) {
  Layout({0}, 1);
  ASSERT_EQ(ThreadPool::Instance().CreateWorker(), 0u);
  EXPECT_EQ(ThreadPool::Instance().WriteTidForAffinity(0), 0u);
  EXPECT_TRUE(TcoreSchedule::AddToCgroup(3, 4));
  // One line comes from WriteTidForAffinity and one from AddToCgroup; both treat a missing script
  // as success.
  EXPECT_EQ(taven_sim::CountLogs("Not find add_tcore_tid_to_tasks.sh.", taven_sim::kInfo), 2u);
  SetDeployContext(TcoreSchedule::DEPLOY_CONTEXT_VF);
  EXPECT_TRUE(TcoreSchedule::AddToCgroup(3, 4));
  // The count stays at 2, so in the VF context AddToCgroup succeeds without reaching the message
  // about the missing script.
  EXPECT_EQ(taven_sim::CountLogs("Not find add_tcore_tid_to_tasks.sh.", taven_sim::kInfo), 2u);
}

// An executable shell script at `path`.
void WriteScript(const std::string& path, const std::string& body) {
  // A failed ASSERT here returns from this helper only, not from the calling test. The file is
  // closed before it is made executable, so its text is flushed and no writer is left when it
  // runs.
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(body.c_str(), f);
  std::fclose(f);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// A file that cannot be opened reads as an empty string, so a missing record shows up as a
// mismatch in the caller's comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(WorkerTest, CgroupStepsRunTheirScriptsAndRefuseWhenTheyFail) {
  // The scripts below the file-system root record their arguments; a
  // stand-in "sudo" first on the PATH runs its arguments.
  Layout({0}, 1);
  // The worker starts before the scripts exist, so its start cannot add lines to the record.
  ASSERT_EQ(ThreadPool::Instance().CreateWorker(), 0u);
  const std::string bin = root + "/bin";
  const std::string var = root + "/var";
  const std::string tools = root + "/usr/local/Taven/driver/tools";
  const std::string record = root + "/record";
  ASSERT_EQ(ThreadPool::ExecuteCmd("mkdir -p " + bin + " " + var + " " + tools), 0);
  WriteScript(bin + "/sudo", "#!/bin/sh\n\"$@\"\n");
  // The exit status is looked up each time a script runs, so the test can turn success into
  // failure through the environment without rewriting the files.
  const std::string recordAndExit = " \"$@\" >> " + record + "\nexit ${TCORE_TEST_SCRIPT_STATUS:-0}\n";
  WriteScript(var + "/add_tcore_tid_to_tasks.sh", "#!/bin/sh\necho tid" + recordAndExit);
  WriteScript(var + "/hvdaemon_add_to_usermemory.sh", "#!/bin/sh\necho mem" + recordAndExit);
  // This copy would fail the step if it were chosen, so success below shows that the one under var
  // comes first.
  WriteScript(tools + "/add_tcore_tid_to_tasks.sh", "#!/bin/sh\nexit 9\n");
  WriteScript(tools + "/hvdaemon_add_to_usermemory.sh", "#!/bin/sh\necho tools" + recordAndExit);
  const char* oldPath = getenv("PATH");
  // Copied into a string because the pointer from getenv may no longer be valid after the setenv
  // below.
  const std::string path = oldPath == nullptr ? std::string() : oldPath;
  // The other cases of the suite run without the scripts and the stand-in.
  struct Restore {
    std::string path, files;
    // Runs on every way out of the test, including an ASSERT that returns early. Removing the
    // directories also leaves the root empty, which the suite's rmdir needs.
    ~Restore() {
      unsetenv("TCORE_TEST_SCRIPT_STATUS");
      (void)setenv("PATH", path.c_str(), 1);
      (void)ThreadPool::ExecuteCmd("rm -rf " + files);
    }
  } restore{path, bin + " " + var + " " + root + "/usr " + record};
  ASSERT_EQ(setenv("PATH", (bin + ":" + path).c_str(), 1), 0);
  // The test calls WriteTidForAffinity on its own thread, and the id recorded is that of the
  // calling thread, not of worker 0.
  const std::string tid = std::to_string(static_cast<unsigned long long>(syscall(SYS_gettid)));
  const std::string tgid = std::to_string(getpid());

  EXPECT_EQ(ThreadPool::Instance().WriteTidForAffinity(0), 0u);
  EXPECT_TRUE(TcoreSchedule::AddToCgroup(3, 4));
  const std::string memCmd = "cd " + var + "/  && sudo ./hvdaemon_add_to_usermemory.sh " + tgid + " 3 4";
  EXPECT_EQ(taven_sim::CountLogs("Add to cgroup success, cmd:[" + memCmd + "]."), 1u);
  // Without the memory script the tools directory's copy runs.
  ASSERT_EQ(unlink((var + "/hvdaemon_add_to_usermemory.sh").c_str()), 0);
  EXPECT_TRUE(TcoreSchedule::AddToCgroup(5, 6));
  // The scripts append, so the record also proves the order: the thread id, then the memory script
  // under var, then the tools copy once the first was unlinked.
  EXPECT_EQ(ReadAll(record), "tid " + tid + "\nmem " + tgid + " 3 4\ntools " + tgid + " 5 6\n");

  // A failing script: the worker is marked failed, the step refused.
  ASSERT_EQ(setenv("TCORE_TEST_SCRIPT_STATUS", "1", 1), 0);
  EXPECT_EQ(ThreadPool::Instance().WriteTidForAffinity(0), TcoreSchedule::TCORE_DRV_INIT_FAILED);
  EXPECT_EQ(ThreadPool::Instance().GetThreadStatus(0), TcoreSchedule::THREAD_STATUS_FAILED);
  // The message holds the raw wait status: exit code 1 appears as 1 * 256 = 256.
  EXPECT_EQ(taven_sim::CountLogs("write tid[" + tid + "] to /sys/fs/cgroup/cpuset/TCORE/tasks failed, ret[256]",
                                 taven_sim::kError),
            1u);
  EXPECT_FALSE(TcoreSchedule::AddToCgroup(7, 8));
  // The var copy of the memory script is already gone, so the failing command is the one from the
  // tools directory.
  const std::string toolsCmd = "cd " + tools + "/  && sudo ./hvdaemon_add_to_usermemory.sh " + tgid + " 7 8";
  EXPECT_EQ(taven_sim::CountLogs("Add to cgroup failed, ret:[256], cmd:[" + toolsCmd + "]", taven_sim::kError), 1u);
}

TEST_F(WorkerTest, ExecuteCmdAnswersTheWaitStatus) {
  // An exit code sits in the high byte of the wait status, so "exit 3" gives 3 * 256 = 768. An
  // empty command gives -1.
  const std::pair<const char*, int32_t> cases[] = {{"", -1}, {"exit 3", 768}, {"true", 0}};
  for (const auto& c : cases) EXPECT_EQ(ThreadPool::ExecuteCmd(c.first), c.second) << c.first;
}

TEST_F(WorkerTest, SharderEventsCarryTheParallelId) {
  ComputeProcess& compute = ComputeProcess::GetInstance();
  EXPECT_TRUE(compute.ScheduleNonblockTask([]() {}, false, TcoreSchedule::TCORESharderTaskInfo{11}));
  EXPECT_TRUE(compute.ScheduleNonblockTask([]() {}, true, TcoreSchedule::TCORESharderTaskInfo{12}));
  const auto submitted = taven_sim::esched::SubmittedEvents();
  ASSERT_EQ(submitted.size(), 2u);
  // The second argument selects the event: false submits event 0, true submits event 20.
  const uint32_t ids[] = {0, 20};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(submitted[i].summary.event_id, ids[i]);
    EXPECT_EQ(submitted[i].info.msg_len, 16u);
    uint32_t words[4];
    std::memcpy(words, submitted[i].info.msg, sizeof(words));
    EXPECT_EQ(words[0], 0u);
    // The 16-byte message is four 32-bit words; the parallel id is the second (11, then 12) and
    // the others are zero.
    EXPECT_EQ(words[1], 11u + i);
    EXPECT_EQ(words[2] | words[3], 0u);
  }
  taven_sim::FailCalls("halEschedSubmitEvent", 1, 5);
  EXPECT_FALSE(compute.ScheduleNonblockTask([]() {}, true, TcoreSchedule::TCORESharderTaskInfo{13}));
  EXPECT_EQ(taven_sim::CountLogs("Submit sharder task failed. eventId=20, parallelId=13, isSplit=1", taven_sim::kError),
            1u);
}

TEST_F(WorkerTest, SplitSubmissionAnswersWhatIsLeft) {
  ComputeProcess& compute = ComputeProcess::GetInstance();
  taven_sim::esched::SetBatchAcceptLimit(3);
  // Of five events the simulated scheduler accepts three, so the answer is the 5 - 3 = 2 still to
  // be submitted.
  EXPECT_EQ(compute.SubmitSplitEvent(5, TcoreSchedule::TCORESharderTaskInfo{9}), 2u);
  EXPECT_EQ(taven_sim::CountLogs("Part submit tcore event, submitNum = 5, succ_event_num = 3, parallelId = 9",
                                 taven_sim::kError),
            1u);
  taven_sim::FailCalls("halEschedSubmitEventBatch", 1, 4);
  // When the batch call itself fails nothing was accepted, so all five are left.
  EXPECT_EQ(compute.SubmitSplitEvent(5, TcoreSchedule::TCORESharderTaskInfo{9}), 5u);
  taven_sim::esched::SetBatchAcceptLimit(-1);
  EXPECT_EQ(compute.SubmitSplitEvent(2, TcoreSchedule::TCORESharderTaskInfo{9}), 0u);
  // The total covers all three calls: 3 from the partial batch, 0 from the failed one and 2 after
  // the limit was lifted.
  EXPECT_EQ(taven_sim::esched::SubmittedEvents().size(), 5u);
}

TEST_F(WorkerTest, DealTaskWithNothingPendingIsTrueAndSilent) {
  // Drops what the set-up logged, so the empty checks below see only this call.
  taven_sim::ClearLogs();
  EXPECT_TRUE(ComputeProcess::GetInstance().ScheduleDealTask());
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kWarn).empty());
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
  // An error from the event call, unlike an empty queue, makes the answer false and logs exactly
  // one warning.
  taven_sim::FailCalls("halEschedGetEvent", 1, 5);
  EXPECT_FALSE(ComputeProcess::GetInstance().ScheduleDealTask());
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn).size(), 1u);
}

TEST_F(WorkerTest, DataTransferServerOnlyInRunModeZero) {
  struct Case {
    tcore::TcoreRunMode mode;
    const char* loomer;
    std::vector<int64_t> qfx;  // empty: not started
    uint64_t svm;
  };
  // The server starts only in online mode with the variable set to "1"; "true" does not count. Its
  // arguments are device 0 followed by the four physical CPUs of the layout. The shared-memory
  // set-up depends on the mode alone.
  const Case cases[] = {
      {tcore::TCORE_RUN_MODE_ONLINE, "1", {0, 10, 11, 12, 13}, 1},
      {tcore::TCORE_RUN_MODE_ONLINE, "true", {}, 1},
      {tcore::TCORE_RUN_MODE_ONLINE, nullptr, {}, 1},
      {tcore::TCORE_RUN_MODE_VLX, "1", {}, 0},
      {tcore::TCORE_RUN_MODE_OFFLINE, "1", {}, 0},
  };
  for (const Case& c : cases) {
    // Gives each case its own label: the mode times ten, plus 9 for an unset variable, 1 for "1"
    // and 0 for "true".
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + (c.loomer == nullptr ? 9 : c.loomer[0] == '1'));
    TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
    taven_sim::ClearCalls();
    taven_sim::ClearLogs();
    taven_sim::ResetCallCounts();
    if (c.loomer == nullptr) {
      unsetenv("LOOMER_RUN_MODE");
    } else {
      setenv("LOOMER_RUN_MODE", c.loomer, 1);
    }
    Layout({0}, 4, {10, 11, 12, 13});
    ComputeProcess& compute = ComputeProcess::GetInstance();
    EXPECT_EQ(compute.Start({0}, 66, "", 0, 0, c.mode), 0u);
    const auto qfx = taven_sim::Calls("QFXServerInit");
    if (c.qfx.empty()) {
      EXPECT_TRUE(qfx.empty());
    } else {
      // Asserted rather than expected, because the next line reads the first element.
      ASSERT_EQ(qfx.size(), 1u);
      EXPECT_EQ(qfx[0].args, c.qfx);
    }
    EXPECT_EQ(taven_sim::CallCount("drvMemInitSvmDevice"), c.svm);
    compute.Stop();
    // Stop is called in every case, but the server's stop line may appear only where the server
    // was started.
    EXPECT_EQ(taven_sim::CountLogs("Stop qfx server, deviceId=[0].", taven_sim::kInfo), c.qfx.empty() ? 0u : 1u);
    // The workers are ended in each round too, so the next case can start its own on the same
    // singleton pool.
    TcoreSchedule::TcoreEventManager::GetInstance().SetRunningFlag(false);
    ThreadPool::Instance().WaitForStop();
  }
}

}  // namespace
}  // namespace tcore_test
