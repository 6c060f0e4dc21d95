// The export frame's checks with a family installed (chip type 5): null
// arguments, chip-gate refusals, the style of operation by chip type and
// the exception boundary. The answers to a missing interface are shown in
// the family test, in a process without a family.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "api/ovra_export_frame.h"
#include "base/PlatformInfo.h"
#include "interfaces/ovra_not_supported.h"
#include "sim_fixture.h"

namespace {

using ovra_test::KeyValues;
using ovra_test::LogMessages;
using ovra_test::LogTexts;

class ExportFrameTest : public ovra_test::SimTest {
 protected:
  // The chip type test leaves PlatformInfo on the last chip type it tried. Teardown therefore
  // selects 5 again and rereads it with InitPara before the base class cleans up, so that later
  // tests in the process start from chip type 5.
  void TearDown() override {
    taven_sim::SetChipType(5);
    (void)ovra::PlatformInfo::Instance().InitPara();
    SimTest::TearDown();
  }
};

TEST_F(ExportFrameTest, FirstNullArgumentEndsTheCall) {
  int value = 0;
  int32_t answer = 0;
  // Each entry pairs a pointer with the name to report. Both "stream" and "img_info" are null
  // here, and the checks below accept one log line and one report, both for "stream", so the scan
  // has to stop at the first null in list order.
  ovra::IVdecWrapper* vdec =
      ovra::FetchInterface<ovra::IVdecWrapper>(&answer, ovra::NullInterface::kInternal, OVRA_CALL_SITE,
                                               {{&value, "attr"}, {nullptr, "stream"}, {nullptr, "img_info"}});
  EXPECT_EQ(vdec, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(answer), 0xA0058006u);
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"param[stream] is nullptr."});
  EXPECT_EQ(LogTexts()[0].find("[export_frame_test.cpp:"), 0u) << LogTexts()[0];
  const taven_sim::Report report = ovra_test::OnlyReport();
  EXPECT_EQ(report.code, "EN0003");
  EXPECT_EQ(KeyValues(report), std::vector<std::string>{"param=stream"});

  // Drops the refusal's log and report, so that the empty checks below judge the successful fetch
  // alone.
  taven_sim::ResetCaptures();
  EXPECT_NE(ovra::FetchInterface<ovra::IVdecWrapper>(&answer, ovra::NullInterface::kInternal, OVRA_CALL_SITE,
                                                     {{&value, "attr"}}),
            nullptr);
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(ExportFrameTest, ChipGateRefusalReportsItsReason) {
  const ovra::log::CallSite site{"mpi_vpc.cpp", 12, "ko_mpi_vpc_draw_line"};
  // The frame selects the answer: kVpcFrame gives 0xA0078008 here, and kSysFrame gives 0xA0028008
  // further down for the same kind of refusal.
  EXPECT_EQ(
      static_cast<uint32_t>(ovra::RefuseNotSupported(ovra::kVpcFrame, ovra::InterfaceReason(site.func, true), site)),
      0xA0078008u);
  EXPECT_EQ(LogTexts(DLOG_ERROR).at(0).find("[mpi_vpc.cpp:12][WRAP] [ko_mpi_vpc_draw_line:12] "), 0u);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            std::vector<std::string>{
                "The operation not supported. Reason: the interface ko_mpi_vpc_draw_line is not supported."});
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
            std::vector<std::string>{"reason=the interface ko_mpi_vpc_draw_line is not supported."});

  // A reason that does not format is logged, not reported.
  taven_sim::ResetCaptures();
  // Makes the formatting call answer -1. The log line must still carry the reason, while the
  // report is dropped.
  taven_sim::FailCalls("sprintf_s", 1, -1);
  const ovra::log::CallSite bind{"mpi_sys.cpp", 7, "ko_mpi_sys_bind"};
  EXPECT_EQ(static_cast<uint32_t>(ovra::RefuseNotSupported(ovra::kSysFrame, ovra::NamedReason(bind.func), bind)),
            0xA0028008u);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            std::vector<std::string>{"The operation not supported. Reason: ko_mpi_sys_bind is not supported"});
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(ExportFrameTest, NewStyleOperationsOnChipTypesFiveSevenAndEight) {
  const struct {
    uint32_t chip;
    bool newStyle;
  } cases[] = {{2, false}, {4, false}, {5, true}, {7, true}, {8, true}};
  // InitPara has to follow each SetChipType, since the questions below go through PlatformInfo.
  // Chip type 5 tells the two apart: it uses the new style but is not in {7, 8}.
  for (const auto& c : cases) {
    taven_sim::SetChipType(c.chip);
    ASSERT_EQ(ovra::PlatformInfo::Instance().InitPara(), 0);
    EXPECT_EQ(ovra::UsesNewStyleOperations(), c.newStyle) << "chip " << c.chip;
    EXPECT_EQ(ovra::ChipTypeIn({7, 8}), c.chip == 7 || c.chip == 8) << "chip " << c.chip;
  }
}

TEST_F(ExportFrameTest, ExceptionsStopAtTheExportBoundary) {
  const ovra::log::CallSite site{"mpi_venc.cpp", 30, "ko_mpi_venc_get_stream"};
  // A std::exception contributes its what() text to the log line, while a thrown int has none and
  // is logged as "unknown". Both calls share one call site, so the differing codes 0xA0088015 and
  // 0xA0408015 come from the frame.
  EXPECT_EQ(static_cast<uint32_t>(
                ovra::GuardExport(ovra::kVencFrame, site, []() -> int32_t { throw std::runtime_error("boom"); })),
            0xA0088015u);
  EXPECT_EQ(static_cast<uint32_t>(ovra::GuardExport(ovra::kPngdFrame, site, []() -> int32_t { throw 7; })),
            0xA0408015u);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            (std::vector<std::string>{"unexpected exception: boom", "unexpected exception: unknown"}));
  // Without an exception the guard hands back the callable's own answer.
  EXPECT_EQ(ovra::GuardExport(ovra::kVencFrame, site, [] { return 0; }), 0);
}

}  // namespace
