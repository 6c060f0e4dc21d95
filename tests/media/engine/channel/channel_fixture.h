// Helpers of the channel, TLV and command-list tests: a fixture that routes
// the library's device nodes to the simulated drivers, and the run-mode split
// (the same executable runs once per run mode; device-mode cases carry
// "DeviceMode" in their names).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../engine_fixture.h"
#include "api/PlatformInfo.h"
#include "engine/DevNodeSeam.h"
#include "sim_fixture.h"
#include "taven_sim/drivers.h"

namespace channel_test {

inline const Ovra::DevNodeOps& SimNodeOps() {
  static const Ovra::DevNodeOps ops = {&taven_sim::NodeRealPath, &taven_sim::NodeOpen, &taven_sim::NodeIoctl,
                                       &taven_sim::NodeClose};
  return ops;
}

// The engine tests' start, with the device nodes on the simulated drivers.
class ChannelTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    engine_test::EngineTest::SetUp();
    Ovra::DevNodeSeam::Install(&SimNodeOps());
  }
  static bool DeviceRunMode() { return ovra::PlatformInfo::Instance().GetRunMode() == ovra::kRunModeDevice; }
  static std::vector<std::string> Errors() { return ovra_test::LogMessages(taven_sim::kError); }
};

template <typename T>
T ReadAt(const void* base, size_t offset) {
  T value{};
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return value;
}

}  // namespace channel_test
