// The media adapter binding: the fixed path under the platform's root, the
// one load, and the entry point called for every device.
#include "managers/tcoresd_so_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_worker.h"
#include "tcore_model_builder.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreSoManager;

class AdapterTest : public TcoreTest {};

// Goes through the adapter's life: no library, first load, a failing entry point, a worker's call
// and a repeated close.
TEST_F(AdapterTest, LoadsOnceAndTellsEveryDevice) {
  char dir[] = "/tmp/tcore_adapter_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = dir;
  // The library path is fixed below the platform's root, so moving the root puts it in the test's
  // own directory.
  taven_sim::SetFsRoot(root);
  TcoreSoManager& adapter = TcoreSoManager::GetInstance();

  // No library at the path: nothing is loaded.
  adapter.SetDeviceIdToOvra(33);
  EXPECT_EQ(taven_sim::CountLogs("Format to realpath failed:" + root + "/lib64/libmpi_ovra_adapter.so",
                                 taven_sim::kError),
            1u);
  EXPECT_EQ(taven_sim::CountLogs("cannot open libmpi_ovra_adapter.so", taven_sim::kWarn), 1u);
  EXPECT_EQ(taven_sim::CallCount("KoMpiSysSetDeviceId"), 0u);

  ASSERT_EQ(mkdir((root + "/lib64").c_str(), 0755), 0);
  // The failed attempt before is not remembered: once the library is at the path, the next call
  // loads it. A symbolic link is accepted here.
  ASSERT_EQ(symlink(TCORE_TEST_ADAPTER, (root + "/lib64/libmpi_ovra_adapter.so").c_str()), 0);
  adapter.SetDeviceIdToOvra(33);
  // The call for device 40 answers 7. It is still recorded, and the failure shows only as one
  // error line.
  taven_sim::FailCalls("KoMpiSysSetDeviceId", 1, 7);
  adapter.SetDeviceIdToOvra(40);
  EXPECT_EQ(taven_sim::CountLogs("Already load libmpi_ovra_adapter.so", taven_sim::kInfo), 1u);
  EXPECT_EQ(taven_sim::CountLogs("KoMpiSysSetDeviceId fail", taven_sim::kError), 1u);
  std::vector<int64_t> told;
  for (const auto& call : taven_sim::Calls("KoMpiSysSetDeviceId")) told.push_back(call.args[0]);
  EXPECT_EQ(told, (std::vector<int64_t>{33, 40}));

  // A worker of device 40 tells the adapter its device before any event.
  taven_sim::SetDeviceCount(41);
  taven_sim::esched::SetWaitCapMs(10);
  ASSERT_EQ(halEschedAttachDevice(40), 0);
  TcoreSchedule::TcoreDrvManager& drv = TcoreSchedule::TcoreDrvManager::GetInstance();
  // The driver manager's fields are set directly: one device with one worker, hence exactly one
  // call to the entry point below.
  drv.deviceVec = {40};
  drv.deviceNum = 1;
  drv.tcoreNum = 1;
  TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  // Drops the recorded calls for 33 and 40, so that what follows comes from the worker alone.
  taven_sim::ClearCalls();
  ASSERT_EQ(TcoreSchedule::ThreadPool::Instance().CreateWorker(), 0u);
  const auto fromWorker = taven_sim::Calls("KoMpiSysSetDeviceId");
  ASSERT_EQ(fromWorker.size(), 1u);
  EXPECT_EQ(fromWorker[0].args[0], 40);
  TcoreSchedule::TcoreEventManager::GetInstance().SetRunningFlag(false);
  TcoreSchedule::ThreadPool::Instance().WaitForStop();

  adapter.CloseSo();
  // A second close is harmless and logs success again, which makes the count 2.
  adapter.CloseSo();
  EXPECT_EQ(taven_sim::CountLogs("dlclose soHandle_ success", taven_sim::kInfo), 2u);
  taven_sim::SetFsRoot("");
  (void)unlink((root + "/lib64/libmpi_ovra_adapter.so").c_str());
  (void)rmdir((root + "/lib64").c_str());
  (void)rmdir(root.c_str());
}

}  // namespace
}  // namespace tcore_test
