/*
 * Checks how an error code turns into a module, a reason text and a report, and how buffer reports
 * are throttled. The tests share one OvraErrMsg instance, whose throttle entries outlive a test,
 * so the fixture replaces its clock and moves the time forward before each one. Device and chip
 * type are set in the simulator, the latter followed by InitPara. Outcomes are read from return
 * values and from the simulator's captured reports and logs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "base/ovra_err_msg.h"
#include "sim_fixture.h"

namespace {

using ovra::OvraErrMsg;
using ovra_test::KeyValues;
using ovra_test::LogMessages;

// Milliseconds, moved forward only, across tests too: setting it back would make old throttle
// entries look recent. The threads of the concurrent test never write it, so it needs no lock.
int64_t g_nowMs = 1000000;
int64_t FakeClock() { return g_nowMs; }

class ErrMsgTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    OvraErrMsg::SetClockForTest(&FakeClock);
    // Every test starts a fresh 10 s window so that no entry survives.
    g_nowMs += 100000;
    taven_sim::SetCurrentDevice(0);
  }
  void TearDown() override {
    OvraErrMsg::SetClockForTest(nullptr);
    taven_sim::SetCurrentDevice(0);
    SetChip(5);
    SimTest::TearDown();
  }
  // PlatformInfo takes up the simulator's chip type in InitPara, so the two calls belong together.
  // A failing ASSERT leaves this function only, not the test that called it.
  static void SetChip(uint32_t chip) {
    taven_sim::SetChipType(chip);
    ASSERT_EQ(ovra::PlatformInfo::Instance().InitPara(), 0);
  }
  static OvraErrMsg& Msg() { return OvraErrMsg::GetInstance(); }
};

TEST_F(ErrMsgTest, ModuleOfCode) {
  // The cases differ in bits 16 to 23: 0x05, 0x08, 0x07 and 0x40 have modules of their own, while
  // 0x02, 0x03 and a zero code fall to kErrMsgOther.
  const struct {
    uint32_t code;
    ovra::ErrMsgModule module;
  } cases[] = {
      {0xA0058003, ovra::kErrMsgVdec}, {0xA0088003, ovra::kErrMsgVenc}, {0xA0078003, ovra::kErrMsgVpc},
      {0xA0408003, ovra::kErrMsgPngd}, {0xA0028003, ovra::kErrMsgOther}, {0xA0038008, ovra::kErrMsgOther},
      {0, ovra::kErrMsgOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Msg().GetErrMod(static_cast<int>(c.code)), c.module) << std::hex << c.code;
  }
}

TEST_F(ErrMsgTest, ReasonsByErrno) {
  EXPECT_EQ(Msg().GetErrReason(static_cast<int>(ovra::ERR_VPC_ILLEGAL_PARAM)), "at lease one parameter is illagal");
  EXPECT_EQ(Msg().GetErrReason(static_cast<int>(ovra::ERR_SYS_SYS_ERROR)), "Internal system error");
  EXPECT_EQ(Msg().GetErrReason(static_cast<int>(ovra::ERR_VENC_NOT_SUPPORT)),
            "some operation or type is not supported by now");
  for (uint32_t err : {22u, 30u, 63u}) {
    EXPECT_EQ(Msg().GetErrReason(static_cast<int>(ovra::MakeErrCode(ovra::kModVpc, err))),
              "Undefined internal error, please check log");
  }
}

TEST_F(ErrMsgTest, ChannelIdReasonCarriesRangeAndLimit) {
  struct Case {
    uint32_t chip;
    uint32_t module;
    const char* text;
  };
  // The id range and the channel limit are separate values: on chip type 5 a kModVdec id may go up
  // to 255 though only 32 channels may exist. That limit changes with the chip type while the
  // range stays.
  const Case cases[] = {
      {5, ovra::kModVpc, "[0, 255], or the number of created channels exceeds 256"},
      {5, ovra::kModVdec, "[0, 255], or the number of created channels exceeds 32"},
      {7, ovra::kModVdec, "[0, 255], or the number of created channels exceeds 128"},
      {8, ovra::kModVdec, "[0, 255], or the number of created channels exceeds 128"},
      {2, ovra::kModVdec, "[0, 255], or the number of created channels exceeds 256"},
      {5, ovra::kModPngd, "[0, 127], or the number of created channels exceeds 128"},
      {5, ovra::kModVenc, "[0, 255], or the number of created channels exceeds 256"},
      {5, ovra::kModSys, "[0, 255], or the number of created channels exceeds 256"},
  };
  for (const Case& c : cases) {
    SetChip(c.chip);
    EXPECT_EQ(Msg().GetErrReason(static_cast<int>(ovra::MakeErrCode(c.module, 2))),
              std::string("channel id invalid, must be ") + c.text)
        << "chip " << c.chip << " module " << c.module;
  }
}

TEST_F(ErrMsgTest, ReportKindByErrno) {
  struct Case {
    uint32_t code;
    const char* report;
    std::vector<std::string> keyValues;
    const char* text;
  };
  // The low byte picks the kind: 0x02, 0x04 and 0x05 give EN0005 with channel and reason, 0x03
  // EN0002 with the function name, 0x11 EN0006 without values. The other numbers here end in
  // EN9999, whose free text carries the reason.
  const Case cases[] = {
      {0xA0078002, "EN0005",
       {"channel=7", "reason=channel id invalid, must be [0, 255], or the number of created channels exceeds 256"},
       ""},
      {0xA0058004, "EN0005", {"channel=7", "reason=resource exists, must use another one"}, ""},
      {0xA0088005, "EN0005", {"channel=7", "reason=resource unexists, must create first"}, ""},
      {0xA0078003, "EN0002", {"functionname=ko_mpi_vpc_x"}, ""},
      {0xA0408011, "EN0006", {}, ""},
      {0xA005800E, "EN9999", {}, "[ko_mpi_vpc_x] buff empty, no data in buffer."},
      {0xA0058015, "EN9999", {}, "[ko_mpi_vpc_x] Internal system error."},
      {0xA0058001, "EN9999", {}, "[ko_mpi_vpc_x] device id invalid."},
      {0xA0058020, "EN9999", {}, "[ko_mpi_vpc_x] Undefined internal error, please check log."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    taven_sim::ClearReports();
    Msg().ReportInputErrFromErrCode(static_cast<int>(c.code), 7, "ko_mpi_vpc_x");
    taven_sim::Report report = ovra_test::OnlyReport();
    EXPECT_EQ(report.code, c.report);
    EXPECT_EQ(KeyValues(report), c.keyValues);
    if (report.free_text) {
      // rfind with position 0 is a prefix test; it stops at LINE: so that moving code in
      // ovra_err_msg.cpp does not break it.
      EXPECT_EQ(report.text.rfind(std::string(c.text) + "[FUNC:ReportInputErrFromErrCode][FILE:ovra_err_msg.cpp][LINE:", 0), 0u)
          << report.text;
    }
  }
}

TEST_F(ErrMsgTest, BufferReportsThrottledPerDeviceModuleAndChannel) {
  auto report = [](uint32_t code, int chn) {
    Msg().ReportInputErrFromErrCode(static_cast<int>(code), chn, "ko_mpi_venc_send_frame");
  };
  report(0xA008800F, 3);
  report(0xA008800D, 3);  // same device, module and channel: suppressed
  EXPECT_EQ(taven_sim::FindReports("EN0007").size(), 1u);
  EXPECT_EQ(KeyValues(taven_sim::FindReports("EN0007")[0]),
            (std::vector<std::string>{"operation=ko_mpi_venc_send_frame",
                                      "reason=buff full, no left buffer for new data"}));
  report(0xA008800F, 4);  // another channel
  report(0xA007800F, 3);  // another module
  EXPECT_EQ(taven_sim::FindReports("EN0007").size(), 3u);

  // At 9,999 ms after the first report the entry still suppresses, at 10,000 ms a fourth report
  // passes. So a suppressed attempt must not renew the entry: the later one would find it only 1
  // ms old.
  g_nowMs += 9999;  // not yet expired
  report(0xA008800F, 3);
  EXPECT_EQ(taven_sim::FindReports("EN0007").size(), 3u);
  g_nowMs += 1;  // 10,000 ms old: dropped at the next report of the module
  report(0xA008800F, 3);
  EXPECT_EQ(taven_sim::FindReports("EN0007").size(), 4u);
}

TEST_F(ErrMsgTest, ThrottleKeysNeverAliasAcrossDevicesOrChannels) {
  // With a 32-bit key (dev << 24) + (m << 16) + chn, device 256 would wrap
  // onto device 0 and channel 1 << 24 onto device 1.
  const struct {
    int32_t dev;
    int chn;
  } reports[] = {{0, 0}, {256, 0}, {512, 0}, {1, 0}, {0, 1 << 24}, {0, -1}, {1123, 5}, {99, 5}};
  // With the device cut to eight bits 1123 would become 99, since 1123 = 4 * 256 + 99, hence the
  // last pair. All eight keys are distinct, so none may be suppressed.
  for (const auto& r : reports) {
    taven_sim::SetCurrentDevice(r.dev);
    Msg().ReportInputErrFromErrCode(static_cast<int>(0xA008800F), r.chn, "f");
  }
  EXPECT_EQ(taven_sim::FindReports("EN0007").size(), std::size(reports));
}

TEST_F(ErrMsgTest, DeviceOutOfRangeSuppressesBufferReport) {
  // Compared unsigned: a negative id is beyond the range too.
  for (const int32_t dev : {1124, -1}) {
    SCOPED_TRACE(dev);
    taven_sim::ResetCaptures();
    taven_sim::SetCurrentDevice(dev);
    Msg().ReportInputErrFromErrCode(static_cast<int>(0xA007800F), 1, "f");
    EXPECT_TRUE(taven_sim::Reports().empty());
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"tvlrtGetDevice failed, deviceId " +
                                                                std::to_string(dev) + " out range: [0, 1123]."});
  }
  taven_sim::SetCurrentDevice(0);
}

TEST_F(ErrMsgTest, FailedDeviceQueryCountsAsDeviceZero) {
  taven_sim::SetCurrentDevice(5);
  // The failed query puts the entry under device 0, although device 5 is current. Hence channel 9
  // of device 0 is already taken at the second call, while device 5 has no entry yet at the third.
  taven_sim::FailCalls("tvlrtGetDevice", 1, 7);
  EXPECT_TRUE(Msg().IsNeedReportTimeOut(ovra::kErrMsgVenc, 9));
  taven_sim::SetCurrentDevice(0);
  EXPECT_FALSE(Msg().IsNeedReportTimeOut(ovra::kErrMsgVenc, 9));
  taven_sim::SetCurrentDevice(5);
  EXPECT_TRUE(Msg().IsNeedReportTimeOut(ovra::kErrMsgVenc, 9));
}

TEST_F(ErrMsgTest, ConcurrentReportsKeepOneReportPerKey) {
  // Erase and check-and-record run under the module's mutex (run under TSan).
  std::vector<std::thread> threads;
  // Each thread goes through channels 0 to 7, which makes eight keys for one module, and thread 0
  // adds eight for another: 8 + 8 = 16 reports. The clock stands still, so the erasing calls find
  // none of these entries expired.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        Msg().ReportInputErrFromErrCode(static_cast<int>(0xA008800F), i % 8, "f");
        Msg().EraseExpiredClock(ovra::kErrMsgVenc);
        if (t == 0) Msg().ReportInputErrFromErrCode(static_cast<int>(0xA007800F), i % 8, "g");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(taven_sim::FindReports("EN0007").size(), 16u);
}

}  // namespace
