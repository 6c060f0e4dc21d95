// The adapter's set-device binding, run once per adapter variant (no library,
// library without the symbol, complete library), selected by
// OVRA_TEST_ADAPTER and the test's LD_LIBRARY_PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/PlatformInfo.h"
#include "base/ovra_device_id_dev.h"
#include "sim_fixture.h"

namespace {

using ovra_test::LogMessages;

std::string Variant() {
  const char* variant = std::getenv("OVRA_TEST_ADAPTER");
  return variant == nullptr ? "none" : variant;
}

class DeviceIdTest : public ovra_test::SimTest {
 protected:
  void TearDown() override {
    taven_sim::SetCurrentDevice(0);
    taven_sim::SetChipType(5);
    SimTest::TearDown();
  }
  static void SetChip(uint32_t chip, uint32_t subType = 0) {
    taven_sim::SetChipType(chip, subType);
    ASSERT_EQ(ovra::PlatformInfo::Instance().InitPara(), 0);
  }
};

TEST_F(DeviceIdTest, LoadLogsOnlyAMissingSymbol) {
  // The binding was made at load; make it again with the captures on.
  ovra::OvraDeviceDev dev;
  if (Variant() == "nosym") {
    EXPECT_EQ(LogMessages(DLOG_WARN), std::vector<std::string>{"ovra dev function KoMpiSysSetDeviceId not load"});
    EXPECT_EQ(dev.SysSetDeviceIdFunPtr(), nullptr);
  } else {
    EXPECT_TRUE(taven_sim::Logs().empty());
    EXPECT_EQ(dev.SysSetDeviceIdFunPtr() != nullptr, Variant() == "full");
  }
}

TEST_F(DeviceIdTest, MissingSymbolWarningNeedsWarningLevel) {
  taven_sim::SetLogLevelEnabled(DLOG_WARN, false);
  ovra::OvraDeviceDev dev;
  EXPECT_TRUE(taven_sim::Logs().empty());
}

TEST_F(DeviceIdTest, HookTellsTheAdapterTheDevice) {
  if (Variant() != "full") {
    SetChip(5);
    EXPECT_EQ(ovra::OvraDevSetDeviceId(), -1);
    EXPECT_EQ(ovra::OvraDevSetDeviceId(), -1);
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>(2, "SysSetDeviceIdFunPtr_ is nullptr"));
    return;
  }
  const struct {
    uint32_t chipByte;
    uint32_t subType;
    int32_t current;
    int64_t told;
  } cases[] = {
      {5, 0, 3, 3}, {7, 0, 9, 9}, {4, 0, 1123, 1123}, {2, 0, 6, 0}, {2, 5, 6, 0} /* chip type 8 */, {8, 0, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chipByte << "/" << c.subType);
    SetChip(c.chipByte, c.subType);
    taven_sim::ClearCalls();
    taven_sim::SetCurrentDevice(c.current);
    EXPECT_EQ(ovra::OvraDevSetDeviceId(), 0);
    const std::vector<taven_sim::Call> calls = taven_sim::Calls("KoMpiSysSetDeviceId");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<int64_t>{c.told});
  }
  // A failed device query tells device 0.
  SetChip(5);
  taven_sim::ClearCalls();
  taven_sim::SetCurrentDevice(8);
  taven_sim::FailCalls("tvlrtGetDevice", 1, 1);
  EXPECT_EQ(ovra::OvraDevSetDeviceId(), 0);
  EXPECT_EQ(taven_sim::Calls("KoMpiSysSetDeviceId")[0].args, std::vector<int64_t>{0});
  // A given device is told as it is.
  taven_sim::ClearCalls();
  EXPECT_EQ(ovra::OvraDevSetDeviceId(1123), 0);
  EXPECT_EQ(taven_sim::Calls("KoMpiSysSetDeviceId")[0].args, std::vector<int64_t>{1123});
  EXPECT_EQ(ovra::OvraDevDeviceId(), 8u);
}

// The adapter refusing the device fails the hook: the call that follows
// would otherwise act on whichever device the adapter had.
TEST_F(DeviceIdTest, RefusedDeviceFailsTheHook) {
  if (Variant() != "full") GTEST_SKIP() << "the complete adapter";
  SetChip(5);
  taven_sim::SetCurrentDevice(2);
  for (int status : {1, -1, 0x7FFFFFFF}) {
    SCOPED_TRACE(status);
    taven_sim::ResetCaptures();
    taven_sim::FailCalls("KoMpiSysSetDeviceId", 1, status);
    EXPECT_EQ(ovra::OvraDevSetDeviceId(), -1);
    EXPECT_EQ(LogMessages(DLOG_ERROR),
              std::vector<std::string>{"KoMpiSysSetDeviceId fail, ret = " + std::to_string(status)});
    EXPECT_EQ(taven_sim::Calls("KoMpiSysSetDeviceId")[0].args, std::vector<int64_t>{2});
  }
  taven_sim::ResetCaptures();
  EXPECT_EQ(ovra::OvraDevSetDeviceId(), 0);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

}  // namespace
