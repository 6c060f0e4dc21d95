// Helpers shared by the layout tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim_fixture.h"
#include "taven_sim/sim.h"
#include "use_chip.h"

namespace ovra_test {

// The one error message captured so far (after the log prefix).
inline std::string OnlyErrorMessage() {
  const std::vector<std::string> messages = LogMessages(DLOG_ERROR);
  EXPECT_EQ(messages.size(), 1u);
  return messages.empty() ? std::string() : messages.front();
}

}  // namespace ovra_test
