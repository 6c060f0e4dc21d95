// With a test implementation library that lacks "ProfImplReportApi". The
// tests run in their order: the first one registers before the first load.
#include <gtest/gtest.h>

#include "prof_test_support.h"
#include "sim_fixture.h"

namespace {

using namespace prof_test;

class NoReportApi : public ovra_test::SimTest {};

// A null handler is kept like any other and replayed, but step information
// finds no handler in it.
TEST_F(NoReportApi, NullStepInfoHandlerKeptBeforeLoadingCountsAsNone) {
  int stream = 0;
  EXPECT_EQ(TprobeRegisterCallback(45, nullptr), 0);
  EXPECT_EQ(profSetStepInfo(1, 2, &stream), -1);
  EXPECT_EQ(TprobeInit(1, nullptr, 0), 0);
  EXPECT_EQ(ImplCalls("TprobeRegisterCallback"), (std::vector<std::vector<int64_t>>{{45, 0}}));
  EXPECT_EQ(profSetStepInfo(1, 2, &stream), -1);
}

TEST_F(NoReportApi, ReportApiAnswersZeroAfterLoadingWhileTheOtherReportsForward) {
  int record = 0;
  EXPECT_EQ(TprobeInit(1, nullptr, 0), 0);
  EXPECT_EQ(ImplCalls("TprobeInit").size(), 1u);
  EXPECT_EQ(TprobeReportApi(1, &record), 0);
  taven_sim::FailCalls("ProfImplReportEvent", 1, 5);
  EXPECT_EQ(TprobeReportEvent(1, &record), 5);
  // A missing name is not logged.
  EXPECT_EQ(taven_sim::Logs().size(), 0u);
}

}  // namespace
