// Round-trip statistics: the costs one record derives, which records are
// dropped, and the windows of 1000 kept samples with their log line.
#include "hdc/ovra_hdc_time_record.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

using ovra::OvraHdcTimeRecord;
using ovra::OvraTimeRecord;

// Fixture for tests that build records by hand. The driver receive cost reaches a record through
// the static array lastHalHdcRecvTime, indexed by device, so a test plants a value there before
// the record picks it up.
class HdcTimeTest : public ovra_test::SimTest {
 protected:
  void TearDown() override {
    // The array is static and outlives each test, so without this reset a planted cost would still
    // be there for the next test in the process.
    for (uint64_t& last : OvraHdcTimeRecord::lastHalHdcRecvTime) last = 0;
    ovra_test::SimTest::TearDown();
  }

  // A round trip of device 3's vision module that got its reply.
  static OvraHdcTimeRecord Replied(uint64_t scheCost, uint64_t recvCost, uint64_t sentAgoUs = 0) {
    // This must be set before SetHalHdcRecvCostTime below, which takes the record's driver receive
    // cost from this device's entry.
    OvraHdcTimeRecord::lastHalHdcRecvTime[3] = recvCost;
    // Backdating the send time lengthens the round trip without sleeping: sentAgoUs = 20000000
    // yields a task cost of at least 20 s.
    OvraHdcTimeRecord record(ovra::OVRA_MODE_VPC, 3, ovra::GetMonotonicTimeUs() - sentAgoUs);
    record.SetDeviceTcoreScheCostTime(scheCost);
    record.SetHostHdcReceiveTime();
    record.SetHalHdcRecvCostTime();
    record.SetHostHdcEndTime();
    return record;
  }
};

TEST_F(HdcTimeTest, AReplyWithoutTrailerChargesTheWholeRoundTripToTheChannel) {
  OvraHdcTimeRecord::lastHalHdcRecvTime[3] = 42;
  const uint64_t sent = ovra::GetMonotonicTimeUs() - 5000;
  OvraHdcTimeRecord record(ovra::OVRA_MODE_VPC, 3, sent);
  record.SetHostHdcReceiveTime();
  record.SetHalHdcRecvCostTime();
  record.SetHostHdcEndTime();
  EXPECT_EQ(record.GetDeviceCostTime(), 0u);
  // With no device cost set, nothing is subtracted from the time between send and receive.
  EXPECT_EQ(record.GetHdcCostTime(), record.GetReceiveTime() - sent);
  // Only a lower bound can be checked, because the clock runs on between taking the send time and
  // stamping the receive.
  EXPECT_GE(record.GetHdcCostTime(), 5000u);
  EXPECT_EQ(record.GetWakeCostTime(), record.GetEndTime() - record.GetReceiveTime());
  EXPECT_EQ(record.GetTaskCostTime(), record.GetEndTime() - sent);
  EXPECT_EQ(record.GetHalHdcRecvCostTime(), 42u);
  EXPECT_EQ(record.CheckCostTime(), 0);

  OvraHdcTimeRecord costed(ovra::OVRA_MODE_VPC, 3, sent);
  costed.SetDeviceCostTime(1000);
  costed.SetHostHdcReceiveTime();
  costed.SetHostHdcEndTime();
  // The same span less the device's share: a reply 5200 us after the send with a device cost of
  // 1000 leaves 4200 us for the channel.
  EXPECT_EQ(costed.GetHdcCostTime(), costed.GetReceiveTime() - sent - 1000);
  EXPECT_EQ(costed.GetModeType(), ovra::OVRA_MODE_VPC);
  EXPECT_EQ(costed.GetDevId(), 3);
}

TEST_F(HdcTimeTest, AnyTestedCostAboveTheLimitDropsTheRecord) {
  const uint64_t limit = OvraHdcTimeRecord::kMaxCostUs;
  // The cases below rely on this exact value: the 20 s round trip exceeds it by just 1 us.
  ASSERT_EQ(limit, 19999999u);
  const struct {
    const char* name;
    int32_t expected;
    OvraHdcTimeRecord record;
  } cases[] = {
      {"schedule cost at the limit", 0, Replied(limit, 0)},
      {"schedule cost above it", -1, Replied(limit + 1, 0)},
      {"driver receive cost above it", -1, Replied(0, limit + 1)},
      {"round trip of 20 s", -1, Replied(0, 0, 20000000)},
  };
  // 0 means the record is kept and -1 that it is dropped; a cost equal to the limit still passes.
  for (const auto& c : cases) EXPECT_EQ(c.record.CheckCostTime(), c.expected) << c.name;

  // A device cost larger than the round trip wraps the channel cost.
  OvraHdcTimeRecord wrapped(ovra::OVRA_MODE_SYS, 0);
  // The subtraction is unsigned: a 10 us round trip less 1000000 gives 2^64 - 999990, far above
  // the limit, so the one upper bound also catches this case.
  wrapped.SetDeviceCostTime(1000000);
  wrapped.SetHostHdcReceiveTime();
  wrapped.SetHostHdcEndTime();
  EXPECT_GT(wrapped.GetHdcCostTime(), limit);
  EXPECT_EQ(wrapped.CheckCostTime(), -1);

  // No reply: the receive time stays 0 and the channel cost wraps.
  OvraHdcTimeRecord unanswered(ovra::OVRA_MODE_SYS, 0);
  unanswered.SetHostHdcEndTime();
  EXPECT_EQ(unanswered.GetReceiveTime(), 0u);
  EXPECT_EQ(unanswered.CheckCostTime(), -1);
}

// The schedule and driver-receive values of a "[Performance DFX]" line (the
// other costs come from the clock).
struct Window {
  uint64_t recvAve, recvMax, recvMin, scheAve, scheMax, scheMin;
};

Window ParseWindow(const std::string& text) {
  Window w{};
  const size_t at = text.find("aveHdcRecvCostTime");
  EXPECT_NE(at, std::string::npos);
  // EXPECT_NE does not leave the function, and a fatal ASSERT cannot be used in one that returns a
  // value, so the zeroed window is returned here.
  if (at == std::string::npos) return w;
  // The wake costs are matched but not stored (%*u), and sscanf leaves them out of its result,
  // hence 6 rather than 9.
  EXPECT_EQ(std::sscanf(text.c_str() + at,
                        "aveHdcRecvCostTime = %" SCNu64 " us, maxHdcRecvCostTime = %" SCNu64
                        " us, minHdcRecvCostTime = %" SCNu64 " us aveWakeCostTime = %*u us, maxWakeCostTime = %*u "
                        "us, minWakeCostTime = %*u us aveTcoreScheCostTime = %" SCNu64
                        " us, maxTcoreScheCostTime = %" SCNu64 " us, minTcoreScheCostTime = %" SCNu64 " us ",
                        &w.recvAve, &w.recvMax, &w.recvMin, &w.scheAve, &w.scheMax, &w.scheMin),
            6);
  return w;
}

TEST_F(HdcTimeTest, EachThousandthKeptSampleLogsItsWindowOnly) {
  OvraTimeRecord stats;
  const std::string dfx = "[Performance DFX]";
  // Schedule costs run from 1 to 1000 and receive costs are twice that, so each statistic has a
  // distinct expected value.
  for (uint64_t i = 1; i <= 999; ++i) stats.OvraTimeProcess(Replied(i, 2 * i));
  EXPECT_EQ(taven_sim::CountLogs(dfx), 0u);
  stats.OvraTimeProcess(Replied(1000, 2000));
  std::vector<taven_sim::LogLine> lines = taven_sim::FindLogs(dfx);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, taven_sim::kInfo);
  const std::string message = ovra_test::MessageOf(lines[0].text);
  const std::regex format(
      R"(\[Performance DFX\] \[dev 3 Type 2\] aveTaskCostTime = \d+ us, maxTaskCostTime = \d+ us, )"
      R"(minTaskCostTime = \d+ us, aveHdcCostTime = \d+ us, maxHdcCostTime = \d+ us, minHdcCostTime_ = \d+ us )"
      R"(aveHdcRecvCostTime = \d+ us, maxHdcRecvCostTime = \d+ us, minHdcRecvCostTime = \d+ us )"
      R"(aveWakeCostTime = \d+ us, maxWakeCostTime = \d+ us, minWakeCostTime = \d+ us )"
      R"(aveTcoreScheCostTime = \d+ us, maxTcoreScheCostTime = \d+ us, minTcoreScheCostTime = \d+ us )");
  // regex_match must cover the whole message, so the trailing space and the missing commas between
  // groups are checked too.
  EXPECT_TRUE(std::regex_match(message, format)) << message;
  const Window first = ParseWindow(message);
  // The exact mean is 500.5; integer division drops the half.
  EXPECT_EQ(first.scheAve, 500u);  // 500,500 / 1000
  EXPECT_EQ(first.scheMax, 1000u);
  EXPECT_EQ(first.scheMin, 1u);
  EXPECT_EQ(first.recvAve, 1001u);
  EXPECT_EQ(first.recvMax, 2000u);
  EXPECT_EQ(first.recvMin, 2u);

  // The 1001st sample starts the next window: its highest and lowest values
  // and its average come from the new samples alone.
  stats.OvraTimeProcess(Replied(5000, 300));
  // With the 5000 sample this makes exactly 1000, which closes the second window.
  for (int i = 0; i < 999; ++i) stats.OvraTimeProcess(Replied(7, 300));
  lines = taven_sim::FindLogs(dfx);
  ASSERT_EQ(lines.size(), 2u);
  const Window second = ParseWindow(ovra_test::MessageOf(lines[1].text));
  EXPECT_EQ(second.scheAve, 11u);  // (5000 + 999 * 7) / 1000
  EXPECT_EQ(second.scheMax, 5000u);
  // A minimum carried over from the first window would show 1 here.
  EXPECT_EQ(second.scheMin, 7u);
  EXPECT_EQ(second.recvAve, 300u);
  // Likewise, the first window's maximum of 2000 would show up here if it were not reset.
  EXPECT_EQ(second.recvMax, 300u);
  EXPECT_EQ(second.recvMin, 300u);
}

TEST_F(HdcTimeTest, WithInfoOffNoWindowIsLogged) {
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  OvraTimeRecord stats;
  // These samples fill one whole window, so a line would be due if info were enabled.
  for (int i = 0; i < 1000; ++i) stats.OvraTimeProcess(Replied(1, 1));
  EXPECT_EQ(taven_sim::CountLogs("[Performance DFX]"), 0u);
}

}  // namespace
