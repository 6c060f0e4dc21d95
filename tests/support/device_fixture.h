// Test helpers for white-box tests of the media library on the simulated
// device (they link its objects, which provide PlatformInfo): a fixture that
// starts every test on device 0 with empty captures, device records and
// host-device channel (no agent running, no script, no record), a
// reader of little-endian fields in bytes the library wrote and the report
// script of a launch (the bounded wait for a platform call,
// WaitForCallAfter, is sim_fixture.h's).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "base/PlatformInfo.h"
#include "sim_fixture.h"
#include "taven_sim/device.h"
#include "taven_sim/hdc.h"

namespace ovra_test {

// The platform record is read from the simulated driver once per process,
// before the captures are cleared (it logs what it read).
class DeviceTest : public SimTest {
 protected:
  void SetUp() override {
    static const int platform = ovra::PlatformInfo::Instance().InitPara();
    SimTest::SetUp();
    ASSERT_EQ(platform, 0);
    taven_sim::ResetDeviceCaptures();
    taven_sim::ResetHdc();
    taven_sim::SetCurrentDevice(0);
  }
  void TearDown() override {
    taven_sim::ResetDeviceCaptures();
    SimTest::TearDown();
  }
};

template <typename T>
T ReadAt(const void* base, size_t offset) {
  T value{};
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return value;
}

template <typename T>
T ReadAt(const std::vector<uint8_t>& bytes, size_t offset) {
  return ReadAt<T>(bytes.data(), offset);
}

inline taven_sim::ReportScript Script(taven_sim::ReportMode mode, int count = 1, uint8_t error = 0) {
  taven_sim::ReportScript script;
  script.mode = mode;
  script.count = count;
  script.error = error;
  return script;
}

}  // namespace ovra_test
