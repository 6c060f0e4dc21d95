/*
 * Resets the simulator around each test and turns its captured reports and log lines into plain
 * strings to compare. LogMessages gets its level filtering from LogTexts and its prefix removal
 * from MessageOf. Captures are shared simulator state, so a reset empties what the helpers see.
 */
#include "sim_fixture.h"

#include <cctype>

namespace ovra_test {

void SimTest::SetUp() {
  taven_sim::ResetCaptures();
  taven_sim::EnableAllLogLevels();
}

void SimTest::TearDown() { taven_sim::ClearFaults(); }

taven_sim::Report OnlyReport() {
  std::vector<taven_sim::Report> reports = taven_sim::Reports();
  EXPECT_EQ(reports.size(), 1u);
  // EXPECT_EQ does not stop the function, so the empty case needs its own result; front() on an
  // empty vector is undefined.
  return reports.empty() ? taven_sim::Report{} : reports.front();
}

std::vector<std::string> KeyValues(const taven_sim::Report& report) {
  std::vector<std::string> pairs;
  for (size_t i = 0; i < report.keys.size(); ++i) {
    pairs.push_back(report.keys[i] + "=" + (i < report.values.size() ? report.values[i] : std::string("<none>")));
  }
  return pairs;
}

std::vector<std::string> LogTexts(int level) {
  std::vector<std::string> texts;
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    if (level < 0 || line.level == level) texts.push_back(line.text);
  }
  return texts;
}

std::string MessageOf(const std::string& line) {
  // The thread field is "[tid:" or "[T" followed by digits; a function name
  // that starts with "T" ("[TransToVpcFmt:88]") is not one. The scheduler's
  // prefix has no blank before its thread field ("][tid:").
  for (const std::string marker : {"] [tid:", "] [T", "][tid:"}) {
    for (std::string::size_type at = line.find(marker); at != std::string::npos; at = line.find(marker, at + 1)) {
      std::string::size_type digits = at + marker.size();
      std::string::size_type end = digits;
      while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '-')) ++end;
      // "] [T12] hi" gives "hi"; "] [TransToVpcFmt:88] " has no digit after the marker, so the
      // search moves on.
      if (end > digits && line.compare(end, 2, "] ") == 0) return line.substr(end + 2);
    }
  }
  return line;
}

std::vector<std::string> LogMessages(int level) {
  std::vector<std::string> messages;
  for (const std::string& text : LogTexts(level)) messages.push_back(MessageOf(text));
  return messages;
}

}  // namespace ovra_test
