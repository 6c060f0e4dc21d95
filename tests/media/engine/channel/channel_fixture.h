// Helpers of the channel, TLV and command-list tests: a fixture that routes
// the library's device nodes to the simulated drivers, and the run-mode split
// (the same executable runs once per run mode; device-mode cases carry
// "DeviceMode" in their names).
#pragma once

#include <string>
#include <vector>

#include "base/PlatformInfo.h"
#include "device_fixture.h"
#include "engine/DevNodeSeam.h"
#include "taven_sim/drivers.h"

namespace channel_test {

using ovra_test::ReadAt;

inline const Ovra::DevNodeOps& SimNodeOps() {
  static const Ovra::DevNodeOps ops = {&taven_sim::NodeRealPath, &taven_sim::NodeOpen, &taven_sim::NodeIoctl,
                                       &taven_sim::NodeClose};
  return ops;
}

class ChannelTest : public ovra_test::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ovra_test::DeviceTest::SetUp());
    Ovra::DevNodeSeam::Install(&SimNodeOps());
  }
  static bool DeviceRunMode() { return ovra::PlatformInfo::Instance().GetRunMode() == ovra::kRunModeDevice; }
  static std::vector<std::string> Errors() { return ovra_test::LogMessages(taven_sim::kError); }
};

}  // namespace channel_test
