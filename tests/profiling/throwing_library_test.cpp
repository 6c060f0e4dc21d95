// With the test implementation library whose faulted functions throw on the
// search path: no exception leaves an export; each answers its failure value
// and the next call reaches the library again.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prof_test_support.h"
#include "sim_fixture.h"

namespace {

using namespace prof_test;

class ThrowingLibrary : public ovra_test::SimTest {};

TEST_F(ThrowingLibrary, AnExceptionOfTheLibraryIsAnsweredByTheExport) {
  int data = 0;
  ASSERT_EQ(TprobeInit(1, &data, 4), 0);  // opens and binds the library
  void* stamp = ProfTvlCreateStamp();
  ASSERT_NE(stamp, nullptr);
  std::vector<StampCase> cases = StampCases(stamp);
  // One export of each of the other families: a plugin export, a TVL one.
  cases.push_back({"TprobeReportData", [&] { return TprobeReportData(1, 2, &data, 4); }, -1});
  cases.push_back({"ProfTvlStop", [&] { return ProfTvlStop(1, &data); }, -1});
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCallCounts();
    taven_sim::FailCalls(c.name, 1, 9);
    int64_t answer = 1;
    EXPECT_NO_THROW(answer = c.call());
    EXPECT_EQ(answer, c.unbound);
    EXPECT_EQ(taven_sim::CallCount(c.name), 1u) << "the library was called and threw";
    // The next call reaches the library and gets its answer.
    answer = c.call();
    EXPECT_EQ(answer, c.name == std::string("ProfTvlCreateStamp") ? Addr(stamp) : 0);
    EXPECT_EQ(taven_sim::CallCount(c.name), 2u);
  }
}

}  // namespace
