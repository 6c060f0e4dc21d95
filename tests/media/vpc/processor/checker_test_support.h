// Helpers shared by the vision checker tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ko_mpi_vpc.h"
#include "sim_fixture.h"
#include "taven/alog.h"
#include "taven_sim/sim.h"
#include "use_chip.h"
#include "vpc/processor/VpcTaskParaChecker.h"

namespace ovra_test {

// The checks of chip type 5 in host run mode, on fresh captures.
class CheckerTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    UseChip(5);
    checker_ = Ovra::Vpc::VpcTaskParaChecker::GetChecker();
    ASSERT_NE(checker_, nullptr);
    (void)Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet();
  }

  Ovra::Vpc::VpcTaskParaChecker* checker_ = nullptr;
};

inline ko_pixel_format Fmt(uint32_t value) { return static_cast<ko_pixel_format>(value); }

inline ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height, uint32_t widthStride,
                           uint32_t heightStride, uint64_t address = 0, uint32_t bufferSize = 0) {
  ko_vpc_pic_info pic{};
  pic.picture_address = address;
  pic.picture_buffer_size = bufferSize;
  pic.picture_width = width;
  pic.picture_height = height;
  pic.picture_width_stride = widthStride;
  pic.picture_height_stride = heightStride;
  pic.picture_format = Fmt(format);
  return pic;
}

inline ko_vpc_3d_pic_info Volume(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint64_t address,
                                 uint32_t bufferSize) {
  ko_vpc_3d_pic_info pic{};
  pic.pic_address = address;
  pic.pic_buffer_size = bufferSize;
  pic.pic_width = width;
  pic.pic_height = height;
  pic.pic_depth = depth;
  pic.pic_format = Fmt(format);
  return pic;
}

// What a refusal leaves behind: its one error message and its one report.
struct Refusal {
  std::string message;            // after the log prefix
  std::vector<std::string> report;  // "code" then "key=value" pairs; empty: no report
};

inline Refusal Captured() {
  Refusal seen;
  const std::vector<std::string> messages = LogMessages(DLOG_ERROR);
  EXPECT_LE(messages.size(), 1u) << "more than one error line";
  if (!messages.empty()) seen.message = messages.front();
  const std::vector<taven_sim::Report> reports = taven_sim::Reports();
  EXPECT_LE(reports.size(), 1u) << "more than one report";
  if (!reports.empty()) {
    seen.report.push_back(reports.front().code);
    for (const std::string& kv : KeyValues(reports.front())) seen.report.push_back(kv);
  }
  return seen;
}

// The "EN0001" refusal of `value` for `param` with `reason`.
inline Refusal InvalidValue(const std::string& value, const std::string& param, const std::string& reason) {
  return {"value [" + value + "] for [" + param + "] is invalid. " + reason,
          {"EN0001", "value=" + value, "param=" + param, "reason=" + reason}};
}

// The "EN0003" report of a missing address.
inline Refusal NullAddress(const std::string& param) {
  return {"param[" + param + "] is nullptr", {"EN0003", "param=" + param}};
}

inline bool operator==(const Refusal& a, const Refusal& b) { return a.message == b.message && a.report == b.report; }

inline std::ostream& operator<<(std::ostream& os, const Refusal& r) {
  os << "{\"" << r.message << "\"";
  for (const std::string& item : r.report) os << ", \"" << item << "\"";
  return os << "}";
}

// Runs `check` on fresh captures (faults are cleared too: arm them inside
// `check`); answers its result, and what it left in *seen.
template <typename Check>
bool RunCheck(Check&& check, Refusal* seen) {
  taven_sim::ResetCaptures();
  const bool accepted = check();
  *seen = Captured();
  return accepted;
}

}  // namespace ovra_test
