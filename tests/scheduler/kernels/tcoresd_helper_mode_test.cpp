// In helper mode the other streams of a model are activated at once (own
// executable: the mode stays set in the process).
#include <gtest/gtest.h>

#include "events/tcoresd_interface_process.h"
#include "host/tcore_context.h"
#include "tcore_exec_support.h"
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
