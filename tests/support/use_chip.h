// Switching the simulated chip inside a test process, for white-box tests of
// the media library (they link its objects, which provide PlatformInfo).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "base/PlatformInfo.h"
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

}  // namespace ovra_test
