// With a test implementation library that lacks "ProfImplReportApi".
#include <gtest/gtest.h>

#include "prof_test_support.h"
#include "sim_fixture.h"

namespace {

using namespace prof_test;

class NoReportApi : public ovra_test::SimTest {};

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
