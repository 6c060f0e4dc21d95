// Helpers of the channel, TLV and command-list tests: a fixture that routes
// the library's device nodes to the simulated drivers, and the run-mode split
// (the same executable runs once per run mode; device-mode cases carry
// "DeviceMode" in their names).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "api/PlatformInfo.h"
#include "engine/DevNodeSeam.h"
#include "sim_fixture.h"
#include "taven_sim/device.h"
#include "taven_sim/drivers.h"

namespace channel_test {

inline const Ovra::DevNodeOps& SimNodeOps() {
  static const Ovra::DevNodeOps ops = {&taven_sim::NodeRealPath, &taven_sim::NodeOpen, &taven_sim::NodeIoctl,
                                       &taven_sim::NodeClose};
  return ops;
}

class ChannelTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    // Read before the captures are cleared: it logs what it read.
    static const int platform = ovra::PlatformInfo::Instance().InitPara();
    ovra_test::SimTest::SetUp();
    ASSERT_EQ(platform, 0);
    taven_sim::ResetDeviceCaptures();
    taven_sim::SetCurrentDevice(0);
    Ovra::DevNodeSeam::Install(&SimNodeOps());
  }
  void TearDown() override {
    taven_sim::ResetDeviceCaptures();
    ovra_test::SimTest::TearDown();
  }
  static bool DeviceRunMode() { return ovra::PlatformInfo::Instance().GetRunMode() == ovra::kRunModeDevice; }
};

template <typename T>
T ReadAt(const void* base, size_t offset) {
  T value{};
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return value;
}

}  // namespace channel_test
