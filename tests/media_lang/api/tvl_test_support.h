// Test helpers for the descriptor media library: expected texts built the
// way the library builds them (stage headers, converted runtime codes) and
// readers of the captured lines and reports.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_fixture.h"
#include "taven/tavencl.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"

namespace tvl_test {

// The stage header an export with the stage (stage, "DEFAULT") logs with;
// "" for null.
inline std::string Header(const char* stage) {
  if (stage == nullptr) return std::string();
  tvl::TvlErrorLogManager scope(stage, "DEFAULT");
  return tvl::TvlErrorLogManager::GetStagesHeader();
}

inline int32_t RuntimeStatus(int32_t code) { return tvl::ErrorCodeFactory::Instance().GetErrorCode(2, code); }

// The refusal line of a send or operation on a failed channel.
constexpr const char* kFailedChannelLine =
    "[Check][Channel]the channel failed after its work reached the device, destroy it before using it again.";

// Lines of `function` (the part after "<tid> ") that contain `message`.
inline size_t LinesOf(const std::string& function, const std::string& message) {
  return taven_sim::CountLogs(" " + function + ": " + message);
}

inline std::vector<taven_sim::Report> ReportsOf(const std::string& code) { return taven_sim::FindReports(code); }

// Free-text reports of the given code whose text is `text`.
inline size_t FreeTextReports(const char* code, const std::string& text) {
  size_t count = 0;
  for (const auto& report : taven_sim::FindReports(code)) count += report.free_text && report.text == text;
  return count;
}

inline size_t InnerReports(const std::string& text) { return FreeTextReports(tvl::kInnerErrorReportCode, text); }
inline size_t CallReports(const std::string& text) { return FreeTextReports(tvl::kCallErrorReportCode, text); }

// Launches of "OvraGetVersion" recorded so far.
inline size_t VersionLaunches() {
  size_t count = 0;
  for (const auto& launch : taven_sim::Launches()) {
    for (const auto& task : launch.tasks) count += task.kernel_name == "OvraGetVersion";
  }
  return count;
}

// An operation export that reaches the image processor.
inline tvlovraError CallImageExport() { return tvlovraVpcResizeAsync(nullptr, nullptr, nullptr, nullptr, nullptr); }

// Starts every test with empty captures and device records.
class TvlTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    taven_sim::ResetDeviceCaptures();
  }
  void TearDown() override {
    taven_sim::ResetDeviceCaptures();
    SimTest::TearDown();
  }
};

}  // namespace tvl_test
