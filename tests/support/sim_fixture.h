// Test helpers over the simulated machine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "taven/alog.h"
#include "taven_sim/sim.h"

// The sites that captured lines and reports name (LineSitesOf, ReportsOf).
#include "log_site.h"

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

// Waits, at most 5 s, until `function` of the platform was called more than
// `calls` times in all.
inline void WaitForCallAfter(const char* function, uint64_t calls = 0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (taven_sim::CallCount(function) <= calls && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace ovra_test
