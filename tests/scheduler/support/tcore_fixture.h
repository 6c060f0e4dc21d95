// Shared set-up of the scheduler's tests: empty captures, the stubs' and the
// simulated driver's defaults.
#pragma once

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "taven_sim/esched.h"
#include "tcore_test_stubs.h"

namespace tcore_test {

class TcoreTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    ResetStubs();
    taven_sim::esched::Reset();
  }
};

// The source name and function of the prefix of a line.
struct Site {
  std::string file;
  std::string func;
  bool operator==(const Site& o) const { return file == o.file && func == o.func; }
};

inline std::ostream& operator<<(std::ostream& os, const Site& s) {
  return os << "[" << s.file << "][" << s.func << "]";
}

// The sites of the captured lines of `level` whose message starts with
// `message`.
inline std::vector<Site> SitesOf(int level, const std::string& message) {
  static const std::regex kPrefix(R"(^\[([^:\]]+):\d+\]\[([^\]]+)\]\[tid:\d+\] (.*)$)");
  std::vector<Site> sites;
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    std::smatch match;
    if (line.level != level || !std::regex_match(line.text, match, kPrefix)) continue;
    if (match[3].str().rfind(message, 0) == 0) sites.push_back({match[1], match[2]});
  }
  return sites;
}

}  // namespace tcore_test
