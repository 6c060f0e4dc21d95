// Helpers shared by the layout tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

// "file:function" of every error line captured so far, read from the line's
// prefix "[file:line][tag] [function:line] ...".
inline std::vector<std::string> ErrorSites() {
  std::vector<std::string> sites;
  for (const std::string& line : LogTexts(DLOG_ERROR)) {
    const size_t fileEnd = line.find(':');
    const size_t funcStart = line.find("] [");
    const size_t funcEnd = funcStart == std::string::npos ? funcStart : line.find(':', funcStart);
    if (line.empty() || line[0] != '[' || fileEnd == std::string::npos || funcEnd == std::string::npos) {
      sites.push_back("unparsed: " + line);
      continue;
    }
    sites.push_back(line.substr(1, fileEnd - 1) + ":" + line.substr(funcStart + 3, funcEnd - funcStart - 3));
  }
  return sites;
}

}  // namespace ovra_test
