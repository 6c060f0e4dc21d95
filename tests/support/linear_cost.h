// The linear-cost check of a parser of outside input: an input of a few
// megabytes made of the parser's smallest repeated unit (an empty marker, a
// table segment, a chunk, a message, an entry) must be answered within a
// bound of seconds. A parser whose time grows in proportion to its input
// answers it in tens of milliseconds even under the sanitizers; the bound is
// generous for a loaded two-core machine and only catches a cost that grows
// faster than the input. It is no speed goal: those live in bench/.
//
// Thread-safe: stateless; each check's guard joins its watcher.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hang_guard.h"
#include "taven_sim/sim.h"

namespace ovra_test {

// What a check may take, and the size of the inputs it is made for.
constexpr std::chrono::seconds kLinearCostBound{10};
constexpr size_t kLinearCostBytes = size_t{4} << 20;

// `unit` repeated `count` times.
inline std::vector<uint8_t> Repeated(const std::vector<uint8_t>& unit, size_t count) {
  std::vector<uint8_t> bytes;
  bytes.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

// How many copies of a `unitBytes` unit fill about kLinearCostBytes.
constexpr size_t UnitsInLinearCostInput(size_t unitBytes) { return kLinearCostBytes / unitBytes; }

// Debug and info lines off, as in production: a run of a million markers
// would otherwise format a million lines of each (warnings stay on).
inline void ProductionLogLevels() {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
}

// Runs `parse` once and fails the test when it took longer than the bound.
// When it has not returned after twice the bound the executable aborts with
// `what` (HangGuard), so that a quadratic parser fails within seconds rather
// than after the hours it would take.
template <typename Parse>
void ExpectLinearCost(const std::string& what, Parse&& parse) {
  const HangGuard guard(2 * kLinearCostBound, what);
  const auto start = std::chrono::steady_clock::now();
  parse();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, kLinearCostBound) << what << " took "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace ovra_test
