// The runtime utilities' super-task rule: engine 100, a control-CPU kernel
// above 2 and the device's capability, asked of the device each time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovra_util.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_test_support.h"

namespace {

using tvl_test::CallReports;

// Each case below starts from cleared captures, so the log and call counts belong to that case
// alone.
class SuperTask : public tvl_test::TvlTest {};

// The capability must be exactly 1: with engine 100 and kernel 3, the values 0 and 2 both answer
// false. Kernel 2 is refused and 3 accepted, which pins the boundary.
TEST_F(SuperTask, NeedsEngine100KernelAbove2AndTheCapability) {
  const struct {
    uint32_t engine;
    uint32_t kernel;
    int32_t capability;
    bool expected;
  } cases[] = {
      {100, 3, 1, true},  {100, 99, 1, true}, {100, 2, 1, false}, {100, 0, 1, false},
      {200, 3, 1, false}, {300, 4, 1, false}, {100, 3, 0, false}, {100, 3, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.engine) + "/" + std::to_string(c.kernel) + "/" + std::to_string(c.capability));
    taven_sim::ResetCaptures();
    taven_sim::SetDeviceCapability(0, 1, 0, c.capability);
    EXPECT_EQ(tvl::ovra::IsSupportSuperTask(c.engine, c.kernel), c.expected);
    EXPECT_EQ(taven_sim::CountLogs("super task is supported"), c.expected ? 1u : 0u);
    const auto queries = taven_sim::Calls("rtGetDeviceCapability");
    // One query is expected even for engines 200 and 300, so a refusal by engine or kernel must
    // not skip asking the device.
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].args, (std::vector<int64_t>{0, 1, 0}));
  }
  // With the capability at 1, engine 100 and kernel 3 would answer true, so a false below can only
  // come from the failing call.
  taven_sim::SetDeviceCapability(0, 1, 0, 1);
  const struct {
    const char* function;
    std::string message;
  } failures[] = {
      {"rtGetDevice", "[Get][DeviceId]fail to get deviceId, runtime errorCode = 107001"},
      {"rtGetDeviceCapability", "[Get][Feature]fail to get feature information, runtime errorCode = 107001"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.function);
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(f.function, 1, 107001);
    EXPECT_FALSE(tvl::ovra::IsSupportSuperTask(100, 3));
    EXPECT_EQ(taven_sim::CountLogs(f.message), 1u);
    EXPECT_EQ(CallReports(f.message), 1u);
  }
  // Puts the capability back to 0 so that the 1 set above does not stay in the simulated device.
  taven_sim::SetDeviceCapability(0, 1, 0, 0);
}

}  // namespace
