// Helpers shared by the layout tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api/PlatformInfo.h"
#include "sim_fixture.h"
#include "taven_sim/sim.h"

namespace ovra_test {

// Switches the simulated machine to `chipType` (host run mode unless told
// otherwise), lets the platform record read it again and clears the captures.
inline void UseChip(uint32_t chipType, uint32_t runMode = 1) {
  taven_sim::SetChipType(chipType);
  taven_sim::SetRunMode(runMode);
  ASSERT_EQ(ovra::PlatformInfo::Instance().InitPara(), 0);
  ASSERT_EQ(ovra::PlatformInfo::Instance().GetChipType(), chipType);
  taven_sim::ResetCaptures();
}

// The one error message captured so far (after the log prefix).
inline std::string OnlyErrorMessage() {
  const std::vector<std::string> messages = LogMessages(DLOG_ERROR);
  EXPECT_EQ(messages.size(), 1u);
  return messages.empty() ? std::string() : messages.front();
}

}  // namespace ovra_test
