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

// A replayed call that throws at the first load: the binding still ends, the
// load succeeds, and what the library was handed is not handed again, so that
// a registration made since is not overtaken by a cached one. Its own
// scenario: the library is bound here for the first time.
class ThrowingReplay : public ovra_test::SimTest {};

TEST_F(ThrowingReplay, AReplayedCallThatThrowsEndsNeitherTheBindingNorTheReplay) {
  using Args = std::vector<int64_t>;
  EXPECT_EQ(TprobeRegisterCallback(7, kHandlerA), 0);
  EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(5, 2), 0);
  EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(6, 3), 0);
  EXPECT_EQ(TprobeNotifySetDevice(1, 2, true), 0);
  taven_sim::FailCalls("TprobeSetDeviceIdByGxModelIdx", 1, 9);
  int data = 0;
  EXPECT_EQ(TprobeInit(1, &data, 4), 0);
  // The pair after the one that threw and the device state reached the library.
  EXPECT_EQ(ImplCalls("TprobeSetDeviceIdByGxModelIdx"), (std::vector<Args>{{5, 2}, {6, 3}}));
  EXPECT_EQ(ImplCalls("TprobeNotifySetDevice"), (std::vector<Args>{{1, 2, 1}}));
  // Both forwarding tables have the library.
  EXPECT_NE(ProfTvlCreateStamp(), nullptr);
  EXPECT_EQ(ProfTvlStart(1, &data), 0);
  EXPECT_EQ(taven_sim::CallCount("ProfTvlStart"), 1u);

  EXPECT_EQ(TprobeRegisterCallback(7, kHandlerB), 0);
  EXPECT_EQ(TprobeNotifySetDevice(1, 2, false), 0);
  EXPECT_EQ(TprobeInit(1, &data, 4), 0);
  // Module 7's last registration is B; device 2's last state is closed.
  EXPECT_EQ(ImplCalls("TprobeRegisterCallback"),
            (std::vector<Args>{{7, FnAddr(kHandlerA)}, {7, FnAddr(kHandlerB)}}));
  EXPECT_EQ(ImplCalls("TprobeNotifySetDevice"), (std::vector<Args>{{1, 2, 1}, {1, 2, 0}}));
  EXPECT_EQ(ImplCalls("TprobeSetDeviceIdByGxModelIdx"), (std::vector<Args>{{5, 2}, {6, 3}}));
}

// The cycle-time clock is chosen once, at the first call: a host-frequency
// query that throws then does not enable the time-stamp counter for the rest
// of the process. Its own scenario: no cycle time was taken before.
class ThrowingHostFreq : public ovra_test::SimTest {};

TEST_F(ThrowingHostFreq, AQueryThatThrowsLeavesTheMonotonicClock) {
  int data = 0;
  ASSERT_EQ(TprobeInit(1, &data, 4), 0);
  taven_sim::FailCalls("ProfImplHostFreqIsEnable", 1, 9);
  for (int i = 0; i < 2; ++i) (void)TprobeSysCycleTime();
  EXPECT_EQ(taven_sim::CallCount("ProfImplHostFreqIsEnable"), 1u);
  EXPECT_EQ(taven_sim::CallCount("osalGetTickCount"), 2u);
}
