// Test helpers over the simulated machine.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "taven/alog.h"
#include "taven_sim/sim.h"

namespace ovra_test {

// Starts every test with empty captures, no armed faults and every log level
// enabled.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The one report captured so far; fails the test when there is not exactly one.
taven_sim::Report OnlyReport();
// Keys and values of a list report as "k=v" pairs, for compact comparisons.
std::vector<std::string> KeyValues(const taven_sim::Report& report);
// Texts of every captured line at `level` (any level when negative).
std::vector<std::string> LogTexts(int level = -1);
// The text after the log prefix ("[...] [tid:N] ", "[...] [TN] " or the
// scheduler's "[...][tid:N] ").
std::string MessageOf(const std::string& line);
// Messages of every captured line at `level` (any level when negative).
std::vector<std::string> LogMessages(int level = -1);

// The function and source file a line's prefix ("[file:line][tag] [func:line]
// ...") or a report's suffix ("[FUNC:func][FILE:file][LINE:n]") names; line
// numbers are left out on purpose.
struct LogSite {
  std::string func;
  std::string file;
  bool operator==(const LogSite& other) const { return func == other.func && file == other.file; }
};
std::ostream& operator<<(std::ostream& os, const LogSite& site);
// The sites of the captured lines at `level` whose message is `message`.
std::vector<LogSite> LineSites(int level, const std::string& message);
// The sites of the captured "EN9999" reports whose text before the suffix is
// `message`.
std::vector<LogSite> ReportSites(const std::string& message);

}  // namespace ovra_test
