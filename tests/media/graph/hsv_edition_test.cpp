// Hue and saturation builds by chip edition: on chip type 5 the value
// reaches the task, on chip type 7 the build succeeds without the
// hue/saturation block (only the TarnV2 configuration builder programs it).
// The processor fixes its edition at first use, so the chip-7 run is a
// registration of its own (TAVEN_SIM_CHIP_TYPE=7).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graph_ops.h"

namespace {

using ovra_test::ErrorMessages;

class HsvEditionTest : public ovra_test::KernelTest {};

// The argument area of a build of `type` with value `value`.
std::vector<uint8_t> BuiltArgs(const char* type, float value) {
  ovra_test::OpPtr op = ovra_test::ValueOp(type, 64, 48, {{value}});
  ovra_test::OpBuild build;
  EXPECT_EQ(build.Run(*op, 3), 0) << ::testing::PrintToString(ErrorMessages());
  return build.args();
}

TEST_F(HsvEditionTest, TheValueReachesTheTaskOnlyWhereTheEditionProgramsIt) {
  const uint32_t chip = taven_sim::GetConfig().chip_type;
  ASSERT_TRUE(chip == 5 || chip == 7) << chip;
  for (const char* type : {"AdjustHue", "AdjustSaturation"}) {
    SCOPED_TRACE(type);
    // Builds of one value differ only in the 8-byte words that hold device
    // addresses; a second value may change other words only through its
    // block. The two values' builds alternate: addresses that drift from
    // build to build (the upper half of one crossing a 4 GiB line) then
    // also differ between builds of one value.
    std::vector<std::vector<uint8_t>> a;
    std::vector<std::vector<uint8_t>> b;
    for (int i = 0; i < 3; ++i) {
      a.push_back(BuiltArgs(type, 0.25f));
      b.push_back(BuiltArgs(type, 0.75f));
    }
    ASSERT_EQ(a[0].size(), b[0].size());
    size_t byValue = 0;
    for (size_t word = 0; word + 8 <= b[0].size(); word += 8) {
      bool address = false;
      bool changed = false;
      for (size_t i = word; i < word + 8; ++i) {
        for (int k = 1; k < 3; ++k) address = address || a[0][i] != a[k][i] || b[0][i] != b[k][i];
        changed = changed || a[0][i] != b[0][i];
      }
      byValue += changed && !address;
    }
    if (chip == 5) {
      EXPECT_GT(byValue, 0u);
    } else {
      EXPECT_EQ(byValue, 0u);
    }
  }
  EXPECT_EQ(NewReadOnlyBlocks(), 0u);
}

}  // namespace
