/*
 * Runs PlatformInfo against the simulated driver and checks the chip type, run mode and log lines
 * it ends up with. The chip and run mode are set through taven_sim, then InitPara queries the chip
 * first and the run mode second, storing each value as it is read. A failure therefore leaves the
 * fields in a state that depends on which query failed, and the tests cover both points as well as
 * the values before any query.
 */
#include <gtest/gtest.h>

#include "base/PlatformInfo.h"
#include "sim_fixture.h"

namespace {

using ovra::PlatformInfo;
using ovra_test::LogMessages;

class PlatformInfoTest : public ovra_test::SimTest {
 protected:
  // FailedDeviceQueryKeepsBothFields expects chip type 5 without setting it, so tests that change
  // the simulated values must put 5 and 1 back.
  void TearDown() override {
    taven_sim::SetChipType(5);
    taven_sim::SetRunMode(1);
    SimTest::TearDown();
  }
};

TEST_F(PlatformInfoTest, NothingReadYetGivesNineAndTwo) {
  PlatformInfo info;
  EXPECT_EQ(info.GetChipType(), 9u);
  EXPECT_EQ(info.GetRunMode(), 2u);
}

struct ChipCase {
  uint32_t chipByte;
  uint32_t subType;
  uint32_t runMode;
  uint32_t expectChip;
  bool vlxLine;
};

TEST_F(PlatformInfoTest, DriverValueGivesChipTypeAndRunMode) {
  // With chip byte 2, sub-type 5 gives chip type 8 while 3 and 0 leave it at 2; all three log the
  // vlx line.
  const ChipCase cases[] = {
      {2, 5, 1, 8, true},   // 0x0205: the second PellV2 chip
      {2, 3, 0, 2, true},   // 0x0203: PellV1
      {2, 0, 1, 2, true},
      {5, 0, 1, 5, false},
      {7, 1, 0, 7, false},
      {8, 0, 1, 8, false},
      {4, 5, 1, 4, false},  // only chip byte 2 looks at the sub-type
  };
  for (const ChipCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip byte " << c.chipByte << " subtype " << c.subType);
    taven_sim::ClearLogs();
    taven_sim::SetChipType(c.chipByte, c.subType);
    taven_sim::SetRunMode(c.runMode);
    PlatformInfo info;
    ASSERT_EQ(info.InitPara(), 0);
    EXPECT_EQ(info.GetChipType(), c.expectChip);
    EXPECT_EQ(info.GetRunMode(), c.runMode);
    // The whole list is compared, so order counts: {2, 5, 1} must log the vlx line, then "chip
    // type is 8.", then "run mode is 1.".
    std::vector<std::string> expected;
    if (c.vlxLine) expected.push_back("chip type is vlx.");
    expected.push_back("chip type is " + std::to_string(c.expectChip) + ".");
    expected.push_back("run mode is " + std::to_string(c.runMode) + ".");
    EXPECT_EQ(LogMessages(DLOG_INFO), expected);
  }
}

TEST_F(PlatformInfoTest, InfoLinesOnlyWhenInfoLevelEnabled) {
  taven_sim::SetLogLevelEnabled(DLOG_INFO, false);
  PlatformInfo info;
  ASSERT_EQ(info.InitPara(), 0);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

TEST_F(PlatformInfoTest, FailedDeviceQueryKeepsBothFields) {
  taven_sim::FailCalls("halGetDeviceInfo", 1, 87);
  PlatformInfo info;
  EXPECT_EQ(info.InitPara(), -1);
  EXPECT_EQ(info.GetChipType(), 9u);
  EXPECT_EQ(info.GetRunMode(), 2u);
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"get device info fail. ret = 87"});
  EXPECT_EQ(taven_sim::CallCount("drvGetPlatformInfo"), 0u);
  // The next attempt succeeds.
  EXPECT_EQ(info.InitPara(), 0);
  EXPECT_EQ(info.GetChipType(), 5u);
}

TEST_F(PlatformInfoTest, FailedRunModeQueryKeepsStoredChipType) {
  taven_sim::SetChipType(7);
  taven_sim::SetRunMode(0);
  PlatformInfo info;
  // Stores 7 and 0 first, so that a kept value can be told from the initial 9 and 2.
  ASSERT_EQ(info.InitPara(), 0);
  taven_sim::SetChipType(5);
  taven_sim::ClearLogs();
  taven_sim::FailCalls("drvGetPlatformInfo", 1, 3);
  EXPECT_EQ(info.InitPara(), -1);
  EXPECT_EQ(info.GetChipType(), 5u);  // stored as soon as it was read
  EXPECT_EQ(info.GetRunMode(), 0u);   // the old value
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"get run mode fail. ret = 3"});
}

}  // namespace
