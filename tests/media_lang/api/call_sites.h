// A table of provoked lines of the descriptor media library and the function
// and source file each must name in its prefix ("[file:line]tid func: "):
// every line of module 48 whose message contains the row's text is checked,
// and at least one must exist. Line numbers are never compared.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "taven_sim/sim.h"

namespace tvl_test {

// The function and file of a line's prefix.
struct Site {
  std::string func;
  std::string file;
  bool operator==(const Site& o) const { return func == o.func && file == o.file; }
};

inline std::ostream& operator<<(std::ostream& os, const Site& s) {
  return os << "[" << s.func << "][" << s.file << "]";
}

// The sites of the library's lines whose message contains `message`.
inline std::vector<Site> SitesOf(const std::string& message) {
  static const std::regex kPrefix(R"(^\[([^:\]]+):\d+\]\d+ (\S+): ([\s\S]*)$)");
  std::vector<Site> sites;
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    std::smatch match;
    if (line.module != 48 || !std::regex_match(line.text, match, kPrefix)) continue;
    if (match[3].str().find(message) != std::string::npos) sites.push_back({match[2], match[1]});
  }
  return sites;
}

inline bool Always() { return true; }

// One provoked line: `provoke` writes it and answers where it must be
// written; rows whose `applies` answers false are skipped.
struct SiteRow {
  const char* name;
  bool (*applies)();
  std::string message;
  std::function<Site()> provoke;
};

// Each row on fresh captures; the faults it armed are cleared after it.
inline void ExpectSites(const std::vector<SiteRow>& rows) {
  for (const SiteRow& row : rows) {
    if (!row.applies()) continue;
    SCOPED_TRACE(row.name);
    taven_sim::ResetCaptures();
    const Site expected = row.provoke();
    taven_sim::ClearFaults();
    const std::vector<Site> sites = SitesOf(row.message);
    EXPECT_FALSE(sites.empty()) << "no line contains: " << row.message;
    for (const Site& site : sites) EXPECT_EQ(site, expected) << row.message;
  }
}

}  // namespace tvl_test
