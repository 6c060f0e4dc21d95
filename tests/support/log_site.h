// The call site that a captured log line or "EN9999" report names: the
// function and source file of a line's prefix ("[file:line][tag] [func:line]
// [tid:%d] " or "[T2] "), or of a report's "[FUNC:%s][FILE:%s][LINE:%zu]"
// suffix. Line numbers are not compared.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "taven_sim/sim.h"

namespace ovra_test {

struct Site {
  std::string func;
  std::string file;
  bool operator==(const Site& o) const { return func == o.func && file == o.file; }
  bool operator!=(const Site& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& os, const Site& s) {
  return os << "[" << s.func << "][" << s.file << "]";
}

// A captured line of the wanted message: its site, whether it has the
// thread-id form ("[tid:%d]") rather than the T-form ("[T2]"), and the
// source line its prefix gives.
struct LineSite {
  Site site;
  bool threadIdForm = false;
  std::string line;
};

// The lines of `level` whose message (the text after the prefix) is
// `message`, or only begins with it when `wholeMessage` is false.
inline std::vector<LineSite> LinesOf(int level, const std::string& message, bool wholeMessage = true) {
  static const std::regex kPrefix(
      R"(^\[([^:\]]+):(\d+)\]\[[^\]]+\] \[([^:\]]+):\d+\] \[(tid:\d+|T2)\] ([\s\S]*)$)");
  std::vector<LineSite> lines;
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    std::smatch match;
    if (line.level != level || !std::regex_match(line.text, match, kPrefix)) continue;
    const std::string text = match[5];
    if (wholeMessage ? text != message : text.rfind(message, 0) != 0) continue;
    lines.push_back({{match[3], match[1]}, match[4] != "T2", match[2]});
  }
  return lines;
}

// The sites of the lines of `level` whose message is `message` (or begins
// with it).
inline std::vector<Site> LineSitesOf(int level, const std::string& message, bool wholeMessage = true) {
  std::vector<Site> sites;
  for (const LineSite& line : LinesOf(level, message, wholeMessage)) sites.push_back(line.site);
  return sites;
}

// A captured report of the wanted message: its site and the source line its
// suffix gives.
struct ReportSite {
  Site site;
  std::string line;
};

// The reports of `code` whose message (before the suffix) is `message`.
inline std::vector<ReportSite> ReportSitesOf(const std::string& message, const char* code = "EN9999") {
  static const std::regex kSuffix(R"(^([\s\S]*)\[FUNC:([^\]]*)\]\[FILE:([^\]]*)\]\[LINE:(\d+)\]$)");
  std::vector<ReportSite> reports;
  for (const taven_sim::Report& report : taven_sim::FindReports(code)) {
    std::smatch match;
    if (std::regex_match(report.text, match, kSuffix) && match[1] == message) {
      reports.push_back({{match[2], match[3]}, match[4]});
    }
  }
  return reports;
}

// The sites of the reports of `code` whose message is `message`.
inline std::vector<Site> ReportsOf(const std::string& message, const char* code = "EN9999") {
  std::vector<Site> sites;
  for (const ReportSite& report : ReportSitesOf(message, code)) sites.push_back(report.site);
  return sites;
}

// Whether the one line of `level` and the one "EN9999" report whose
// message is `message` carry the same source line (the line's prefix and
// the report's suffix), as one site gives both.
inline bool LineAndReportAgree(int level, const std::string& message) {
  const std::vector<LineSite> lines = LinesOf(level, message);
  const std::vector<ReportSite> reports = ReportSitesOf(message);
  return lines.size() == 1 && reports.size() == 1 && reports[0].line == lines[0].line;
}

// One provoked line: `provoke` runs on cleared captures and must write one
// line of `level` and `message`, naming `site`; with `reported` one "EN9999"
// of the same message names the same site.
struct SiteCase {
  const char* name;
  std::function<void()> provoke;
  int level;
  std::string message;
  Site site;
  bool reported;
  bool threadIdForm = false;  // the line must have the "[tid:%d]" form
};

inline void ExpectSites(const std::vector<SiteCase>& cases) {
  for (const SiteCase& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    c.provoke();
    const std::vector<LineSite> lines = LinesOf(c.level, c.message);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].site, c.site);
    if (c.threadIdForm) EXPECT_TRUE(lines[0].threadIdForm);
    if (c.reported) {
      EXPECT_EQ(ReportsOf(c.message), std::vector<Site>{c.site});
      EXPECT_TRUE(LineAndReportAgree(c.level, c.message)) << "the line and its report come from one site";
    }
  }
}

}  // namespace ovra_test
