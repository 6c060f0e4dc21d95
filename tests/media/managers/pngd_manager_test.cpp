// The PNG decode manager: refusals on chip type 8 before any argument, the
// missing-delegate answer, and calls handed to the delegate unchanged (a
// journalling fake, and the real proxy or adapter wrapper the default maker
// chooses by run mode). Chip types and run modes are switched inside the
// process (use_chip.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manager_fakes.h"
#include "managers/PngdManager.h"
#include "sim_fixture.h"
#include "use_chip.h"

namespace ovra_test {
namespace {

using Entries = std::vector<std::string>;

// One of the five operations, called with the arguments the table gives.
struct PngdOp {
  // The method's exact spelling matters: the tests build the expected refusal text from it and
  // search for it in the tag of the log line, so a renamed operation must be renamed here too.
  const char* name;
  // Takes the interface and not the manager, so a row depends only on the five virtual methods.
  std::function<uint32_t(ovra::IPngdWrapper&)> call;
};

// Every operation with null pointers and out-of-range numbers: nothing the
// manager refuses before its delegate may read them.
const std::vector<PngdOp>& NullOps() {
  // Built once and shared by reference; the lambdas capture nothing, so one test cannot disturb
  // the table for the next.
  static const std::vector<PngdOp> ops = {
      {"KO_MPI_PNGD_CreateChn", [](ovra::IPngdWrapper& w) { return w.KO_MPI_PNGD_CreateChn(-1, nullptr); }},
      {"KO_MPI_PNGD_DestroyChn", [](ovra::IPngdWrapper& w) { return w.KO_MPI_PNGD_DestroyChn(900); }},
      {"KO_MPI_PNGD_SendStream",
       [](ovra::IPngdWrapper& w) { return w.KO_MPI_PNGD_SendStream(128, nullptr, nullptr, -7); }},
      {"KO_MPI_PNGD_GetImageData",
       [](ovra::IPngdWrapper& w) { return w.KO_MPI_PNGD_GetImageData(-3, nullptr, nullptr, -2); }},
      {"KO_MPI_PNG_GetImageInfo", [](ovra::IPngdWrapper& w) { return w.KO_MPI_PNG_GetImageInfo(nullptr, nullptr); }},
  };
  return ops;
}

// Leaves the choice of chip type to each test, because the manager settles on its delegate while
// it is constructed.
class PngdManagerTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    TheJournal().Clear();
  }
  void TearDown() override {
    // The tests here end on chip type 7 or 8, and the setting belongs to the process, so type 5 is
    // put back before the base fixture is torn down.
    UseChip(5);
    SimTest::TearDown();
  }
  static Entries Journal() { return TheJournal().Entries(); }
};

TEST_F(PngdManagerTest, OnChipType8EveryCallIsRefusedBeforeItsArguments) {
  // Must come before the manager is built: on type 8 the constructor already skips the maker. The
  // macro is needed because a fatal failure inside a helper returns only from the helper, not from
  // the test.
  ASSERT_NO_FATAL_FAILURE(UseChip(8));
  ovra::PngdManager manager(FakePngdSeams());
  EXPECT_TRUE(Journal().empty()) << "no delegate is made";
  for (const PngdOp& op : NullOps()) {
    SCOPED_TRACE(op.name);
    // Cleared for each operation, since the checks below expect exactly one error line and exactly
    // one report.
    taven_sim::ResetCaptures();
    EXPECT_EQ(op.call(manager), 0xA0408008u);
    // For the second row this gives "The interface KO_MPI_PNGD_DestroyChn is not supported", which
    // must appear both in the log line and as the report's reason.
    const std::string reason = std::string("The interface ") + op.name + " is not supported";
    // An ASSERT, because the next check indexes the first log text.
    ASSERT_EQ(LogMessages(DLOG_ERROR), Entries{"The operation not supported. Reason: " + reason});
    EXPECT_NE(LogTexts()[0].find(std::string("][PNGD] [") + op.name + ":"), std::string::npos) << LogTexts()[0];
    const taven_sim::Report report = OnlyReport();
    EXPECT_EQ(report.code, "EN0004");
    EXPECT_EQ(KeyValues(report), Entries{"reason=" + reason});
  }
  EXPECT_TRUE(Journal().empty());
}

TEST_F(PngdManagerTest, WithoutADelegateEveryCallAnswersTheNullCode) {
  struct Case {
    const char* name;
    uint32_t chip;
    uint32_t runMode;
    // What the fake maker does once it is called. In the run mode 2 row it could make a delegate
    // but is not asked, which the empty journal proves.
    Made made;
    Entries journal;          // of the making
    const char* makingLine;   // logged while the manager is built, or null
  };
  const std::vector<Case> cases = {
      {"the maker answers nothing", 5, 1, Made::kNone, {"pngd.make()"}, nullptr},
      {"the maker throws", 7, 0, Made::kThrow, {"pngd.make()"}, "get pngd wrapper failed"},
      {"run mode 2 makes none", 7, 2, Made::kFake, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(UseChip(c.chip, c.runMode));
    // The maker runs inside the constructor, so the journal is cleared before it and compared
    // straight after it.
    TheJournal().Clear();
    ovra::PngdManager manager(FakePngdSeams(c.made));
    EXPECT_EQ(Journal(), c.journal);
    // An exception from the maker does not leave the constructor: it becomes one error line, and
    // the manager can still be called afterwards.
    if (c.makingLine != nullptr) {
      const auto lines = taven_sim::FindLogs(c.makingLine, taven_sim::kError);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].text.find("][PNGD] ["), std::string::npos) << lines[0].text;
      EXPECT_NE(lines[0].text.find("[T2] "), std::string::npos) << lines[0].text;
    }
    EXPECT_EQ(LogMessages(DLOG_ERROR).size(), c.makingLine != nullptr ? 1u : 0u);
    for (const PngdOp& op : NullOps()) {
      SCOPED_TRACE(op.name);
      taven_sim::ResetCaptures();
      // This code differs from the 0xA0408008 of chip type 8, so a caller can tell a missing
      // delegate from an unsupported chip.
      EXPECT_EQ(op.call(manager), 0xA0408006u);
      ASSERT_EQ(LogMessages(DLOG_ERROR), Entries{"[Check][pngdWrapper_]param must not be null."});
      EXPECT_NE(LogTexts()[0].find(std::string("][PNGD] [") + op.name + ":"), std::string::npos) << LogTexts()[0];
      EXPECT_NE(LogTexts()[0].find("[T2] "), std::string::npos) << LogTexts()[0];
      // Unlike the refusal on chip type 8, a missing delegate is only logged and sends no report.
      EXPECT_TRUE(taven_sim::Reports().empty());
    }
  }
}

TEST_F(PngdManagerTest, CallsReachTheDelegateUnchangedAndItsCodesComeBack) {
  // The fake stands in for whichever delegate the run mode would select, so the expectations are
  // the same in all four combinations.
  for (const uint32_t chip : {5u, 7u}) {
    for (const uint32_t runMode : {1u, 0u}) {
      SCOPED_TRACE(std::to_string(chip) + "/" + std::to_string(runMode));
      ASSERT_NO_FATAL_FAILURE(UseChip(chip, runMode));
      TheJournal().Clear();
      ovra::PngdManager manager(FakePngdSeams());
      ovra::koPNGD_CHN_ATTR_S attr{};
      ovra::koIMAGE_STREAM_S stream{};
      ovra::koPIC_INFO_S pic{};
      ovra::koIMG_INFO_S info{};
      // Writes an address as a signed decimal number, the form in which the fake records pointers
      // in the journal.
      const auto at = [](const void* p) { return std::to_string(reinterpret_cast<intptr_t>(p)); };
      // Three operations get different answers and the other two keep the fake's 0, so a result
      // taken from the wrong call would show.
      TheJournal().Answer("pngd.create", static_cast<int32_t>(0xA0408004u));
      TheJournal().Answer("pngd.send", static_cast<int32_t>(0xA040800Fu));
      TheJournal().Answer("pngd.info", 7);
      // Channels 300 and -1 and the timeout-like -9 must get through: the manager checks no ranges
      // itself and leaves that to the delegate.
      EXPECT_EQ(manager.KO_MPI_PNGD_CreateChn(300, &attr), 0xA0408004u);
      EXPECT_EQ(manager.KO_MPI_PNGD_DestroyChn(-1), 0u);
      EXPECT_EQ(manager.KO_MPI_PNGD_SendStream(4, &stream, &pic, -9), 0xA040800Fu);
      // Picture and stream come in the opposite order to the send call; their distinct addresses
      // would reveal a swap.
      EXPECT_EQ(manager.KO_MPI_PNGD_GetImageData(4, &pic, &stream, 0), 0u);
      EXPECT_EQ(manager.KO_MPI_PNG_GetImageInfo(&stream, &info), 7u);
      EXPECT_EQ(Journal(), (Entries{"pngd.make()", "pngd.create(300," + at(&attr) + ")", "pngd.destroy(-1)",
                                    "pngd.send(4," + at(&stream) + "," + at(&pic) + ",-9)",
                                    "pngd.get(4," + at(&pic) + "," + at(&stream) + ",0)",
                                    "pngd.info(" + at(&stream) + "," + at(&info) + ")"}));
      EXPECT_TRUE(LogTexts().empty()) << "the manager adds no line of its own";
      EXPECT_TRUE(taven_sim::Reports().empty());
    }
  }
}

// The default maker: the PNG proxy on the host, the adapter wrapper on the
// device (here without the adapter library, so its functions are missing).
TEST_F(PngdManagerTest, TheDefaultDelegateFollowsTheRunMode) {
  struct Case {
    uint32_t chip;
    uint32_t runMode;
    int32_t chn;
    bool nullAttr;
    uint32_t code;
    const char* line;  // the delegate's own refusal
  };
  // Each row gives the delegate one reason to refuse: a null attribute with channel 3, channel 128
  // with a valid attribute, or, in run mode 0, valid arguments that end at the missing library
  // function.
  const std::vector<Case> cases = {
      {5, 1, 3, true, 0xA0408006u, "pstAttr is null ptr"},
      {7, 1, 3, true, 0xA0408006u, "pstAttr is null ptr"},
      {5, 1, 128, false, 0xA0408002u, "invalid parameter, chnl: 128"},
      {7, 1, 128, false, 0xA0408002u, "invalid parameter, chnl: 128"},
      {7, 0, 3, false, 0xA0408008u, "pngdCreateChnFunPtr_ is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chip) + "/" + std::to_string(c.runMode) + " chn " + std::to_string(c.chn));
    ASSERT_NO_FATAL_FAILURE(UseChip(c.chip, c.runMode));
    ovra::PngdManager manager;
    // Reset after construction, so that lines logged while the delegate was being made do not
    // count.
    taven_sim::ResetCaptures();
    const ovra::koPNGD_CHN_ATTR_S attr{};
    EXPECT_EQ(manager.KO_MPI_PNGD_CreateChn(c.chn, c.nullAttr ? nullptr : &attr), c.code);
    EXPECT_EQ(taven_sim::CountLogs(c.line, taven_sim::kError), 1u);
    // Neither of the manager's own refusals may appear, which shows that the code came from the
    // delegate.
    EXPECT_EQ(taven_sim::CountLogs("pngdWrapper_"), 0u);
    EXPECT_EQ(taven_sim::CountLogs("The operation not supported"), 0u);
  }
}

}  // namespace
}  // namespace ovra_test
