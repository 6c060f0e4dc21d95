// The source name and function that the scheduler's lines carry: a file's
// own name, the name a file declares for the unit it belongs to (the event
// processor's files, the data kernels), and the lines of the sub-steps that
// log on their own. One provoked line of each family.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/tcore_status.h"
#include "core/tcoresd_event_manager.h"
#include "core/tcoresd_event_process.h"
#include "core/tcoresd_resource_limit.h"
#include "core/tcoresd_threads_process.h"
#include "kernels/tcoresd_cust_so_manager.h"
#include "alloc_fault.h"
#include "tcore_exec_support.h"
#include "tcore_fixture.h"
#include "tcore_scheduler.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreEventManager;
using TcoreSchedule::TcoreEventProcess;

event_info QueueEvent(uint32_t queueId) {
  event_info event{};
  event.subevent_id = queueId;
  return event;
}

class TcoreLogSiteTest : public TcoreTest {};

TEST_F(TcoreLogSiteTest, LinesCarryTheSourceNameAndFunctionOfTheirUnit) {
  const TcoreEventProcess& process = TcoreEventProcess::GetInstance();
  const tcore::TqskTsKernel noKernel{};
  const TcoreSchedule::RunContext ctx = KernelCtx(1, 2);
  struct Case {
    const char* name;
    std::function<void()> provoke;
    int level;
    std::string message;
    Site site;
  };
  const Case cases[] = {
      {"compute process", [] { (void)TcoreSchedule::ComputeProcess::GetInstance().Start({}, 0, "", 0, 0,
                                                                                       tcore::TCORE_RUN_MODE_OFFLINE); },
       taven_sim::kError, "device vector is empty.", {"tcoresd_threads_process.cpp", "Start"}},
      {"memory cgroup", [] { (void)TcoreSchedule::AddToCgroup(3, 4); }, taven_sim::kInfo,
       "Not find add_tcore_tid_to_tasks.sh.", {"tcoresd_resource_limit.cpp", "AddToCgroup"}},
      // The event processor's own file and the three that declare its name.
      {"sub-event", [&] { (void)process.ProcessTCOREEvent(event_info{}); }, taven_sim::kError, "The len[0]",
       {"tcoresd_event_process.cpp", "ProcessTCOREEvent"}},
      {"logic kernel", [&] { (void)process.ExecuteLogicKernel(noKernel); }, taven_sim::kError,
       "ExecuteLogicKernel failed as the name of kernel is null.", {"tcoresd_event_process.cpp", "ExecuteLogicKernel"}},
      {"time-out command", [&] { (void)process.IsValidTimeoutVal(0); }, taven_sim::kError,
       "Invalid timeout value send by ts which can not be zero.", {"tcoresd_event_process.cpp", "IsValidTimeoutVal"}},
      {"custom kernel", [&] { (void)process.TsKernelDeleteCustOp(noKernel); }, taven_sim::kError,
       "param base for delete cust op is null.", {"tcoresd_event_process.cpp", "TsKernelDeleteCustOp"}},
      // The kernel table's file and the four data-kernel files that declare
      // its name, each kernel without its parameter block.
      {"stream-control kernel", [&] { (void)RunKernel("streamRepeat", nullptr, ctx); }, taven_sim::kError,
       "Model repeat stream info is nullptr.", {"tcoresd_operator_kernel.cpp", "ModelRepeatStream"}},
      {"queue kernel", [&] { (void)RunKernel("modelDequeue", nullptr, ctx); }, taven_sim::kError,
       "ModelDequeue kernelTaskInfo paramBase is null", {"tcoresd_operator_kernel.cpp", "ModelDequeue"}},
      {"prepare kernel", [&] { (void)RunKernel("modelPrepare", nullptr, ctx); }, taven_sim::kError,
       "ModelPrepare kernelTaskInfo paramBase is null", {"tcoresd_operator_kernel.cpp", "ModelPrepare"}},
      {"zero-copy kernel", [&] { (void)RunKernel("zeroCpy", nullptr, ctx); }, taven_sim::kError,
       "ModelZeroCpy kernelTaskInfo paramBase is null", {"tcoresd_operator_kernel.cpp", "ReadAddrMap"}},
      {"lookup kernel", [&] { (void)RunKernel("getLookupReq", nullptr, ctx); }, taven_sim::kError,
       "cannot get model by modelId:[1]!", {"tcoresd_operator_kernel.cpp", "ModelOf"}},
      // Queue events 7 and 8 log how they ended.
      {"not-full event", [] { (void)TcoreEventManager::GetInstance().ProcQueueFullToNotFullEvent(QueueEvent(40), 3); },
       taven_sim::kInfo, "Finish to process not full event, queueId[40], threadIndex[3], ret[",
       {"tcoresd_ts_events.cpp", "ProcQueueFullToNotFullEvent"}},
      {"not-empty event",
       [] { (void)TcoreEventManager::GetInstance().ProcQueueEmptyToNotEmptyEvent(QueueEvent(41), 5); },
       taven_sim::kInfo, "Finish to process non-empty event, queueId[41], threadIndex[5], ret[",
       {"tcoresd_ts_events.cpp", "ProcQueueEmptyToNotEmptyEvent"}},
      // An entry point's own lines name it.
      {"entry point", [] { (void)TCOREPreOpenKernels(nullptr); }, taven_sim::kError, "So name is null. Please check!",
       {"tcoresd_interface.cpp", "TCOREPreOpenKernels"}},
      // An emptied cache without a directory name says why.
      {"cache removal", [] { (void)TcoreSchedule::TcoreCustSoManager::GetInstance().CheckAndDeleteCustSoDir(); },
       taven_sim::kError, "custSoDirName_ is empty. Please check log of init method.",
       {"tcoresd_cust_so_manager.cpp", "CheckCustSoPath"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    c.provoke();
    EXPECT_EQ(SitesOf(c.level, c.message), std::vector<Site>{c.site});
  }
}

// What an entry point catches is logged with the entry point's own name, in
// the text and in the prefix.
TEST_F(TcoreLogSiteTest, CaughtExceptionsNameTheEntryPoint) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  const std::string name(40, 'n');
  const std::function<void()> callback = [] {};
  std::function<void()> cancel;
  taven_sim::ResetCaptures();
  ovra_test::FailNthAllocationOfSize(0, name.size() + 1);  // the copy of the name
  RegLastwordCallback(name, callback, cancel);
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(SitesOf(taven_sim::kError, "RegLastwordCallback failed with exception std::bad_alloc."),
            std::vector<Site>{(Site{"tcoresd_interface.cpp", "RegLastwordCallback"})});
}

}  // namespace
}  // namespace tcore_test
