/*
 * Drives the logging and reporting macros, then reads back what the simulator captured and
 * compares it exactly. Log lines are checked either whole with their prefix or as bare messages,
 * and reports by code, text or key-value pairs. Captures pile up in state shared through
 * taven_sim, so a test that makes several checks clears them in between or counts on the running
 * total. The last test needs none of this and calls a path helper directly.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "sim_fixture.h"

namespace {

using ovra_test::KeyValues;
using ovra_test::LogMessages;
using ovra_test::LogTexts;

class LogReportTest : public ovra_test::SimTest {};

TEST_F(LogReportTest, PrefixesCarryFileLineTagFunctionAndThreadId) {
  // The macro records the line it stands on, so its call must stay directly below this one. The
  // number is expected twice in the prefix, after the file name and after the function name.
  const int line = __LINE__ + 1;
  OVRA_TLOGE("VPC", "value %d", 42);
  OVRA_TLOGE_T("OVRA", "plain %s", "text");
  const std::vector<std::string> texts = LogTexts(DLOG_ERROR);
  // Asserted rather than expected, because the checks below index both entries.
  ASSERT_EQ(texts.size(), 2u);
  const int tid = static_cast<int>(syscall(SYS_gettid));
  const std::string expected = "[log_report_test.cpp:" + std::to_string(line) + "][VPC] [TestBody:" +
                               std::to_string(line) + "] [tid:" + std::to_string(tid) + "] value 42";
  EXPECT_EQ(texts[0], expected);
  EXPECT_NE(texts[1].find("][OVRA] [TestBody:"), std::string::npos);
  // The _T form puts [T2] between the thread id and the message; the plain form above has nothing
  // there.
  EXPECT_NE(texts[1].find("] [T2] plain text"), std::string::npos) << texts[1];
  EXPECT_EQ(taven_sim::Logs()[0].module, 6);
}

TEST_F(LogReportTest, LevelsBelowErrorAreGatedByCheckLogLevel) {
  // Each macro logs its own short text in a fixed order, so an expected list is this sequence with
  // the gated entries taken out.
  auto emitAll = [] {
    OVRA_LOGE("e");
    OVRA_LOGW("w");
    OVRA_LOGI("i");
    OVRA_LOGD("d");
    OVRA_TLOGW_T("OVRA", "wt");
    OVRA_TLOGI_T("OVRA", "it");
    OVRA_TLOGD_T("OVRA", "dt");
  };
  // A value of -1 disables nothing. Disabling DLOG_WARN, for example, drops both "w" and "wt" and
  // leaves the other five in order.
  const struct {
    int disabled;
    std::vector<std::string> expected;
  } cases[] = {
      {-1, {"e", "w", "i", "d", "wt", "it", "dt"}},
      {DLOG_WARN, {"e", "i", "d", "it", "dt"}},
      {DLOG_INFO, {"e", "w", "d", "wt", "dt"}},
      {DLOG_DEBUG, {"e", "w", "i", "wt", "it"}},
      {DLOG_ERROR, {"e", "w", "i", "d", "wt", "it", "dt"}},  // errors are never gated
  };
  for (const auto& c : cases) {
    taven_sim::ClearLogs();
    // Undoes the previous case's setting; otherwise the DLOG_INFO case would still be missing "w"
    // and "wt".
    taven_sim::EnableAllLogLevels();
    if (c.disabled >= 0) taven_sim::SetLogLevelEnabled(c.disabled, false);
    emitAll();
    EXPECT_EQ(LogMessages(), c.expected) << "disabled level " << c.disabled;
  }
}

TEST_F(LogReportTest, ThreadIdFetchedOncePerThread) {
  // A new thread has not logged yet, so its first line must fetch the id. On the test's own thread
  // an earlier line could already have done so, and the count would not move. Three lines raise it
  // by one.
  std::thread([] {
    const uint64_t before = ovra::log::TidFetchCount();
    OVRA_LOGE("one");
    OVRA_LOGE("two");
    OVRA_LOGI("three");
    EXPECT_EQ(ovra::log::TidFetchCount(), before + 1);
    // Comes after the count check, so this call cannot affect the number compared there.
    EXPECT_EQ(ovra::log::CurrentTid(), static_cast<int>(syscall(SYS_gettid)));
  }).join();
}

TEST_F(LogReportTest, InternalReportIsMessageThenLocation) {
  const int line = __LINE__ + 1;
  OVRA_REPORT_INNER_ERR("channel %d lost", 3);
  const taven_sim::Report report = ovra_test::OnlyReport();
  EXPECT_EQ(report.code, "EN9999");
  EXPECT_TRUE(report.free_text);
  EXPECT_EQ(report.text, "channel 3 lost[FUNC:TestBody][FILE:log_report_test.cpp][LINE:" + std::to_string(line) + "]");

  // The earlier report has to go first, since the next look-up is for a single report.
  taven_sim::ClearReports();
  // The _AS form takes the function name as an argument, so FUNC shows BuildTlvNode instead of
  // TestBody.
  OVRA_REPORT_INNER_ERR_AS("BuildTlvNode", "%s", "push fail");
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test and leaves the line number out.
  EXPECT_EQ(ovra_test::OnlyReport().text.rfind("push fail[FUNC:BuildTlvNode][FILE:log_report_test.cpp]", 0), 0u);

  taven_sim::ClearReports();
  OVRA_REPORT_INNER_WARN("Internel Buf is full when alloc task for VPC");
  EXPECT_EQ(ovra_test::OnlyReport().code, "WN0001");
}

TEST_F(LogReportTest, FailedFormattingSkipsTheReport) {
  // A report is formatted in two calls, the message and then its location, and a failure in either
  // must leave no report at all.
  taven_sim::FailCalls("FormatErrorMessage", 1, -1);  // the message
  OVRA_REPORT_INNER_ERR("first");
  taven_sim::FailCalls("FormatErrorMessage", 1, 0, 1);  // the decoration
  OVRA_REPORT_INNER_ERR("second");
  EXPECT_TRUE(taven_sim::Reports().empty());
  // An empty message formats to 0 characters: skipped as well.
  OVRA_REPORT_INNER_ERR("%s", "");
  EXPECT_TRUE(taven_sim::Reports().empty());
  // Shows that the injected failures are used up: this one gets through, and a total of 1 confirms
  // the earlier three left nothing.
  OVRA_REPORT_INNER_ERR("third");
  EXPECT_EQ(taven_sim::Reports().size(), 1u);
}

TEST_F(LogReportTest, CatalogueReportsWithTheirErrorLines) {
  OVRA_TREPORT_INVALID_VALUE("WRAP", "7", "mode_type", "number 0 mod type is incorrect");
  OVRA_TREPORT_NULL_PTR("WRAP", "minor_version");
  OVRA_TREPORT_NOT_SUPPORT("VPC", "ko_mpi_sys_bind is not supported");
  OVRA_TREPORT_JPEG_NOT_SUPPORT("JPEGD", "bad stream");
  OVRA_TREPORT_PNG_NOT_SUPPORT("PNGD", "bad signature");
  // Each macro writes one error line as well as one report, both in call order.
  EXPECT_EQ(LogMessages(DLOG_ERROR), (std::vector<std::string>{
                                         "value [7] for [mode_type] is invalid. number 0 mod type is incorrect",
                                         "param[minor_version] is nullptr.",
                                         "The operation not supported. Reason: ko_mpi_sys_bind is not supported",
                                         "The input JPEG image is not supported. Reason: bad stream",
                                         "The input PNG image is not supported. Reason: bad signature",
                                     }));
  const std::vector<taven_sim::Report> reports = taven_sim::Reports();
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(reports[0].code, "EN0001");
  EXPECT_EQ(KeyValues(reports[0]),
            (std::vector<std::string>{"value=7", "param=mode_type", "reason=number 0 mod type is incorrect"}));
  EXPECT_EQ(reports[1].code, "EN0003");
  EXPECT_EQ(KeyValues(reports[1]), std::vector<std::string>{"param=minor_version"});
  EXPECT_EQ(reports[2].code, "EN0004");
  EXPECT_EQ(KeyValues(reports[2]), std::vector<std::string>{"reason=ko_mpi_sys_bind is not supported"});
  EXPECT_EQ(reports[3].code, "EN0008");
  EXPECT_EQ(reports[4].code, "EN0009");
  EXPECT_EQ(KeyValues(reports[4]), std::vector<std::string>{"reason=bad signature"});
}

TEST_F(LogReportTest, MessagesAreNeverUsedAsFormats) {
  // Used as a format, this text would make %s and %n consume arguments that were never passed, and
  // %n would write through one. It has to come out unchanged.
  OVRA_TREPORT_NOT_SUPPORT("VPC", "100%s %n");
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"The operation not supported. Reason: 100%s %n"});
}

// Without a slash the whole input comes back; with a trailing slash, as in "dir/", nothing follows
// it and the result is empty.
TEST(TrimPath, KeepsThePartAfterTheLastSlash) {
  EXPECT_EQ(error_message::TrimPath("media/api/mpi_vpc.cpp"), "mpi_vpc.cpp");
  EXPECT_EQ(error_message::TrimPath("/abs/x"), "x");
  EXPECT_EQ(error_message::TrimPath("plain.cpp"), "plain.cpp");
  EXPECT_EQ(error_message::TrimPath("dir/"), "");
  EXPECT_EQ(error_message::TrimPath(""), "");
}

}  // namespace
