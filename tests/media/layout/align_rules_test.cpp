// The image-alignment query and the layout rules behind it: request check,
// evenness check, size kernel, the seven per-module rules and the walk that
// picks the largest layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/ovra_err_code.h"
#include "ko_mpi_sys.h"
#include "layout/mpi_sys_get_stride.h"
#include "layout_test_support.h"
#include "log_site.h"

namespace {

using ovra_test::ErrorSites;
using ovra_test::KeyValues;
using ovra_test::LogMessages;
using ovra_test::OnlyErrorMessage;
using ovra_test::OnlyReport;
using ovra_test::UseChip;

// Runs the alignment rules, the request checks and the image query over tables of cases, and
// compares return code, result record, error line and report with the expected ones. A row's
// request comes from Base and its record from Untouched, whose marker values reveal whether a
// refusal wrote anything; LayoutOf turns the record into a value that can be compared and printed.
// The chip type is simulator state shared by the calls that follow, so it has to be set with
// UseChip before a rule or the query runs. Captured lines and reports are shared too, which is why
// loops of refusals clear them between calls.
constexpr int32_t kIllegal = static_cast<int32_t>(ovra::ERR_SYS_ILLEGAL_PARAM);  // 0xA0028003
// The casts keep the bit pattern but make the codes negative, because their top bit is set. The
// functions under test return int32_t, so comparing against the unsigned code would mix
// signedness.
constexpr int32_t kNotSupport = static_cast<int32_t>(ovra::ERR_SYS_NOT_SUPPORT);  // 0xA0028008
constexpr int32_t kNullPtr = static_cast<int32_t>(ovra::ERR_SYS_NULL_PTR);        // 0xA0028006

using RuleFn = int32_t (*)(const ko_img_base_info*, ko_img_align_info*);

// Pairs a rule with its own name as text. The name is needed at run time because the refusal tests
// look for it in the log site and in the report.
struct NamedRule {
  const char* name;
  RuleFn fn;
};

// In these constants the string must match the function exactly. The refusal tests build
// "mpi_sys_get_stride.cpp:" plus this name and compare it with the captured site, so renaming a
// rule means changing both halves.
const NamedRule kVpc = {"check_and_calculate_vpc_buffer_size", ovra::check_and_calculate_vpc_buffer_size};
const NamedRule kVenc = {"check_and_calculate_venc_buffer_size", ovra::check_and_calculate_venc_buffer_size};
const NamedRule kVdec = {"check_and_calculate_vdec_buffer_size", ovra::check_and_calculate_vdec_buffer_size};
const NamedRule kJpege = {"check_and_calculate_jpege_buffer_size", ovra::check_and_calculate_jpege_buffer_size};
const NamedRule kJpegd = {"check_and_calculate_jpegd_buffer_size", ovra::check_and_calculate_jpegd_buffer_size};
const NamedRule kPngd = {"check_and_calculate_pngd_buffer_size", ovra::check_and_calculate_pngd_buffer_size};
const NamedRule kOvra = {"check_and_calculate_ovra_buffer_size", ovra::check_and_calculate_ovra_buffer_size};
// Holds copies of the constants above, so it must stay below them: objects in one source file are
// initialised in the order of their definitions.
const NamedRule kAllRules[] = {kVpc, kVenc, kVdec, kJpege, kJpegd, kPngd, kOvra};

ko_img_base_info Base(uint32_t format, uint32_t width, uint32_t height) {
  // The braces zero the whole record, including the reserved words. The request check refuses a
  // non-zero reserved word, so a request without this would fail before it reached a rule.
  ko_img_base_info base{};
  base.width = width;
  base.height = height;
  std::memcpy(&base.format, &format, sizeof(format));  // any 32 bits, also outside the enumeration
  return base;
}

// A result record whose strides and size show whether anything was written.
ko_img_align_info Untouched() {
  // Zeroed first for the sake of the reserved words, which the request check reads from the result
  // record as well. The marker values go only into the fields that a rule fills in.
  ko_img_align_info align{};
  align.width_stride = 0xDEAD;
  align.height_stride = 0xBEEF;
  align.img_buf_size = 0xFEEDu;
  return align;
}

// The three numbers a rule produces, compared as one value. The reserved words are left out and
// checked separately where they matter. The size has 64 bits like the record's field is read here;
// one expected size, 3221225472, is already beyond a signed 32-bit integer.
struct Layout {
  uint32_t widthStride;
  uint32_t heightStride;
  uint64_t size;
  bool operator==(const Layout& o) const {
    return widthStride == o.widthStride && heightStride == o.heightStride && size == o.size;
  }
};

// Found by GoogleTest when a comparison fails, so the message shows (112, 50, 8400) instead of a
// dump of raw bytes.
std::ostream& operator<<(std::ostream& os, const Layout& l) {
  return os << "(" << l.widthStride << ", " << l.heightStride << ", " << l.size << ")";
}

Layout LayoutOf(const ko_img_align_info& a) { return {a.width_stride, a.height_stride, a.img_buf_size}; }

// Repeats the three marker values of Untouched. Change them together, or the checks that a refusal
// left the record alone will fail.
const Layout kUntouched = {0xDEAD, 0xBEEF, 0xFEED};

class AlignRulesTest : public ovra_test::SimTest {};

// ---------------------------------------------------------------------------
// Accepted layouts: the size kernel's families and alignments, as each rule
// row feeds them.

TEST_F(AlignRulesTest, RulesComputeTheirModulesLayouts) {
  // Expected layouts are written out rather than computed, so a mistake in the size kernel can't
  // hide in the test. Example: width 100 at alignment 16 becomes 112, and yuv420sp needs 112 x 50
  // x 3 / 2 = 8400 bytes. At alignments 64 and 16 the same picture becomes 128 x 64, which gives
  // 128 x 64 x 3 / 2 = 12288.
  const struct {
    const char* what;
    NamedRule rule;
    uint32_t chip;
    uint32_t format, width, height;
    // The width stride counts bytes, so it includes the bytes per pixel: 100 pixels aligned to 112
    // in a 3-byte format give 336, and 336 x 50 = 16800. In the "3x size" rows the factor is
    // applied to the product instead: 224 x 50 x 3 = 33600.
    Layout expected;
  } cases[] = {
      // Alignments 16 and 2, align-height flag 0 (vision on chip type 4).
      {"yuv420sp height always aligned", kVpc, 4, 1, 100, 50, {112, 50, 8400}},
      {"grey keeps the height", kVpc, 4, 0, 100, 51, {112, 51, 5712}},
      {"stride floor raises 16 to 32", kVpc, 4, 1, 16, 6, {32, 6, 288}},
      {"packed 422 is 2 x 16 without the floor", kVpc, 4, 7, 16, 6, {32, 6, 192}},
      {"smallest vision picture", kVpc, 4, 0, 10, 6, {32, 6, 192}},
      // Alignments 16 and 2 on the video decode rule of chip type 4.
      {"yuv semi-planar 3x size family", kVdec, 4, 18, 100, 50, {224, 50, 33600}},
      {"rgb 3 x A", kVdec, 4, 12, 100, 50, {336, 50, 16800}},
      // Alignments 64 and 16, align-height flag 1 (JPEG decode).
      {"jpegd yuv420sp", kJpegd, 5, 1, 100, 50, {128, 64, 12288}},
      {"jpegd yuv440", kJpegd, 5, 1001, 100, 50, {128, 64, 16384}},
      {"jpegd odd sizes are the rule's own business", kJpegd, 5, 1, 101, 51, {128, 64, 12288}},
      {"jpegd on chip type 7", kJpegd, 7, 1, 100, 50, {128, 64, 12288}},
      // Vision on chip type 5: alignment 1, every format of its table.
      {"12 x A family", kVpc, 5, 1012, 100, 50, {1200, 50, 60000}},
      {"4 x A family", kVpc, 5, 138, 100, 50, {400, 50, 20000}},
      {"largest product stays in 32 bits", kVpc, 5, 1006, 16384, 16384, {65536, 16384, 3221225472u}},
      {"3 x size family on chip 7", kVpc, 7, 22, 100, 50, {100, 50, 15000}},
      {"3 x A family on chip 7", kVpc, 7, 58, 100, 50, {300, 50, 15000}},
      {"video decode chip 2", kVdec, 2, 1, 1920, 1080, {1920, 1080, 3110400}},
      {"png decode at its limit", kPngd, 4, 16, 4096, 4096, {16384, 4096, 67108864}},
      {"png decode on chip 7", kPngd, 7, 12, 100, 50, {300, 50, 15000}},
      {"generic aligns every height", kOvra, 5, 0, 100, 50, {128, 64, 8192}},
      {"generic on chip 4", kOvra, 4, 3, 100, 50, {128, 64, 16384}},
      {"video encode chip 7", kVenc, 7, 1, 114, 114, {128, 114, 21888}},
      {"video encode chip 4", kVenc, 4, 2, 128, 128, {128, 128, 24576}},
      {"jpeg encode chip 5", kJpege, 5, 8, 100, 50, {224, 50, 11200}},
      {"jpeg encode chip 7 at 16384", kJpege, 7, 1, 16384, 16384, {16384, 16384, 402653184}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come before the call, because the same rule gives different results per chip type.
    // Vision turns a 100 wide yuv420sp picture into stride 112 on type 4 but keeps 100 on type 5.
    UseChip(c.chip);
    const ko_img_base_info base = Base(c.format, c.width, c.height);
    ko_img_align_info align = Untouched();
    EXPECT_EQ(c.rule.fn(&base, &align), 0);
    EXPECT_EQ(LayoutOf(align), c.expected);
    // An accepted request must be silent as well as correct: a stray error line or report would
    // fail the row even with the right layout.
    EXPECT_TRUE(LogMessages(DLOG_ERROR).empty());
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
}

// ---------------------------------------------------------------------------
// Invalid values: "EN0001" with the rule's own reason, 0xA0028003, record
// left as it was.

TEST_F(AlignRulesTest, RulesRefuseFormatsAndSizesWithTheirOwnReasons) {
  // Each row breaks one limit or format rule. The size rows sit one step outside the range, such
  // as width 9 against [10, 8192] or 16385 against [10, 16384], so that a limit moved by one is
  // noticed.
  const struct {
    NamedRule rule;
    uint32_t chip;
    uint32_t format, width, height;
    // Kept as text because it is compared with message text. A format is printed unsigned:
    // 0xFFFFFFFF has to appear as 4294967295, not as -1.
    const char* value;
    const char* param;
    // Compared character by character, including a leading space and the case of the module name.
    // Video decode answers "vdec" for format 12 but "VDEC" for format 20, so the two spellings
    // tell apart two different refusals.
    const char* reason;
  } cases[] = {
      {kVpc, 7, 1012, 100, 50, "1012", "input format", " is not supported for vpc"},
      {kVpc, 4, 1016, 100, 50, "1016", "input format", " is not supported for vpc"},  // beyond the table
      {kVpc, 4, 1015, 100, 50, "1015", "input format", " is not supported for vpc"},  // mask 0
      {kVpc, 4, 22, 100, 50, "22", "input format", " is not supported for vpc"},      // 0xC lacks bit 1
      {kVpc, 4, 0xFFFFFFFFu, 100, 50, "4294967295", "input format", " is not supported for vpc"},
      {kVpc, 4, 0, 9, 50, "9", "input width", " should be in [10, 8192]"},
      {kVpc, 4, 0, 100, 5, "5", "input height", "should be in [6, 8192]"},
      {kVpc, 5, 0, 16385, 50, "16385", "input width", " should be in [10, 16384]"},
      {kVdec, 2, 12, 200, 200, "12", "input format", " is not supported for vdec"},
      {kVdec, 2, 20, 200, 200, "20", "input format", " is not supported for VDEC"},
      {kVdec, 4, 20, 200, 200, "20", "input format", " is not supported for VDEC"},
      {kVdec, 5, 20, 200, 200, "20", "input format", " is not supported for VDEC"},
      {kVdec, 7, 20, 200, 200, "20", "input format", " is not supported for VDEC"},
      {kVdec, 8, 20, 200, 200, "20", "input format", " is not supported for VDEC"},
      {kVdec, 2, 1, 127, 200, "127", "input width", " should be in [128, 4096]"},
      {kVdec, 7, 1, 200, 8193, "8193", "input height", "should be in [6, 8192]"},
      {kJpegd, 5, 7, 100, 50, "7", "input format", " is not supported for jpegd"},
      {kJpegd, 5, 1002, 100, 50, "1002", "input format", " is not supported for JPEGD"},
      {kJpegd, 5, 1, 100, 31, "31", "input height", "should be [32, 16384]"},
      {kJpege, 5, 3, 100, 50, "3", "input format", " is not supported for jpege"},
      {kJpege, 5, 18, 100, 50, "18", "input format", " is not supported for JPEGE"},
      {kJpege, 5, 1, 8193, 50, "8193", "input width", " should be in [32, 8192]"},
      {kJpege, 7, 1, 100, 16385, "16385", "input height", "should be [32, 16384]"},
      {kVenc, 7, 1, 113, 200, "113", "input width", " should be in [114, 8192]"},
      {kVenc, 4, 3, 200, 200, "3", "input format", " is not supported for venc"},
      {kVenc, 4, 18, 200, 200, "18", "input format", " is not supported for venc"},
      {kPngd, 4, 16, 4097, 100, "4097", "input width", " should be [32, 4096]"},
      {kPngd, 4, 16, 100, 31, "31", "input height", "should be [32, 4096]"},
      {kPngd, 7, 1, 100, 100, "1", "input format", " is not supported for pngd"},
      {kPngd, 7, 18, 100, 100, "18", "input format", " is not supported for PNGD"},
      {kOvra, 4, 1012, 100, 50, "1012", "input format", " is not supported for ovra"},
      {kOvra, 7, 0, 100, 16385, "16385", "input height", "should be in [6, 16384]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule.name) + " chip " + std::to_string(c.chip) + " " + c.reason);
    UseChip(c.chip);
    const ko_img_base_info base = Base(c.format, c.width, c.height);
    ko_img_align_info align = Untouched();
    EXPECT_EQ(c.rule.fn(&base, &align), kIllegal);
    // The marker values must survive, which shows that a rule checks format and size before it
    // writes to the caller's record.
    EXPECT_EQ(LayoutOf(align), kUntouched);
    // The fixed part already ends in a space, so a reason that starts with one gives two in a row:
    // "is invalid.  should be in [10, 8192]". A reason without it, such as the height texts, gives
    // a single space.
    EXPECT_EQ(OnlyErrorMessage(), std::string("value [") + c.value + "] for [" + c.param + "] is invalid. " + c.reason);
    // The line names the rule that refused, not a shared helper.
    EXPECT_EQ(ErrorSites(), std::vector<std::string>{std::string("mpi_sys_get_stride.cpp:") + c.rule.name});
    const taven_sim::Report report = OnlyReport();
    EXPECT_EQ(report.code, "EN0001");
    // The order of the pairs is part of the check: value, param, reason. The texts are the same
    // ones as in the error line, so line and report can't drift apart.
    EXPECT_EQ(KeyValues(report), (std::vector<std::string>{std::string("value=") + c.value,
                                                           std::string("param=") + c.param,
                                                           std::string("reason=") + c.reason}));
  }
}

// ---------------------------------------------------------------------------
// Internal refusals: "EN9999" decorated with the rule's name, 0xA0028008.

void ExpectInternalRefusal(const NamedRule& rule, const std::string& message) {
  // One fixed request serves every rule, because these refusals depend on the chip type alone. It
  // doesn't have to be valid for the rule: PNG decode, for instance, refuses format 1 on chip type
  // 7.
  const ko_img_base_info base = Base(1, 200, 200);
  ko_img_align_info align = Untouched();
  // The callers loop over rules and chip types, and the checks below expect a single line and a
  // single report. Without the reset, the refusal of the previous rule would be counted too.
  taven_sim::ResetCaptures();
  EXPECT_EQ(rule.fn(&base, &align), kNotSupport);
  EXPECT_EQ(LayoutOf(align), kUntouched);
  EXPECT_EQ(OnlyErrorMessage(), message);
  EXPECT_EQ(ErrorSites(), std::vector<std::string>{std::string("mpi_sys_get_stride.cpp:") + rule.name});
  const taven_sim::Report report = OnlyReport();
  EXPECT_EQ(report.code, "EN9999");
  // Stops before the line number, which would change with each edit of the source file. The number
  // is compared separately, with that of the log line.
  const std::string decoration = message + "[FUNC:" + rule.name + "][FILE:mpi_sys_get_stride.cpp][LINE:";
  // Searching backwards from position 0 can match only at the start of the text, so 0 means
  // "begins with the decoration". If it doesn't, the result is npos and the report text is
  // printed.
  EXPECT_EQ(report.text.rfind(decoration, 0), 0u) << report.text;
  EXPECT_TRUE(ovra_test::LineAndReportAgree(DLOG_ERROR, message)) << "the report carries its line's source line";
}

// The order shows in the PNG decode rows. The helper's request has format 1, which that rule
// refuses by format on chip type 7, yet here the answer is "pngd is not supported" with the other
// error code, so the module check came first.
TEST_F(AlignRulesTest, EditionsWithoutTheModuleAreRefusedBeforeTheFormat) {
  const struct {
    NamedRule rule;
    uint32_t chip;
    const char* message;
  } cases[] = {
      {kJpegd, 8, "jpegd is not supported"}, {kJpegd, 2, "jpegd is not supported"},
      {kJpege, 8, "jpege is not supported"}, {kJpege, 2, "jpege is not supported"},
      {kVenc, 5, "venc is not supported"},   {kPngd, 2, "pngd is not supported"},
      {kPngd, 5, "pngd is not supported"},   {kPngd, 8, "pngd is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule.name) + " chip " + std::to_string(c.chip));
    UseChip(c.chip);
    ExpectInternalRefusal(c.rule, c.message);
  }
}

TEST_F(AlignRulesTest, UnknownChipTypesAreRefusedByEveryRule) {
  // The values lie below, between and above the chip types 2, 4, 5, 7 and 8 that the other tables
  // use, so a range comparison in place of an exact match would be caught.
  for (uint32_t chip : {0u, 1u, 3u, 6u, 9u, 12u}) {
    UseChip(chip);
    // The chip type stays set for the whole inner loop. It is the helper that clears the captures
    // between two rules.
    for (const NamedRule& rule : kAllRules) {
      SCOPED_TRACE(std::string(rule.name) + " chip " + std::to_string(chip));
      ExpectInternalRefusal(rule, "the interface is not supported");
    }
  }
}

TEST_F(AlignRulesTest, ChipTypeTwoOnTheHostHasNoSubTypeForVisionAndGeneric) {
  UseChip(2);
  uint32_t subType = 0;
  // Asked here directly so that the expected message can carry the real return value instead of a
  // number fixed in the test. The assertion after it ends the test if the query succeeds, since
  // there would then be no refusal to look for.
  const int32_t queryResult = ko_mpi_sys_get_chip_type(&subType);
  ASSERT_NE(queryResult, 0);
  const std::string message = "get vlx chip type error, ret = " + std::to_string(queryResult);
  for (const NamedRule& rule : {kVpc, kOvra}) {
    SCOPED_TRACE(rule.name);
    // Also removes what the direct query above left behind, so the last line and the last report
    // belong to this rule.
    taven_sim::ResetCaptures();
    const ko_img_base_info base = Base(1, 200, 200);
    ko_img_align_info align = Untouched();
    EXPECT_EQ(rule.fn(&base, &align), kNotSupport);
    EXPECT_EQ(LayoutOf(align), kUntouched);
    // The sub-type query writes its own line and report first.
    const std::vector<std::string> errors = LogMessages(DLOG_ERROR);
    // Must be an assertion that leaves the test: calling back() on an empty vector is undefined
    // behaviour. The same holds for the reports below.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), message);
    const std::vector<taven_sim::Report> reports = taven_sim::FindReports("EN9999");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().text.rfind(message + "[FUNC:" + rule.name + "]", 0), 0u) << reports.back().text;
  }
  // The other rules of chip type 2 ask for no sub-type.
  const ko_img_base_info base = Base(1, 1920, 1080);
  // Both calls below share this record, so the final comparison sees the layout of the encode
  // rule, which ran last. The decode result for the same picture is covered by the table of
  // accepted layouts. The size is 1920 x 1080 x 3 / 2 = 3110400.
  ko_img_align_info align = Untouched();
  EXPECT_EQ(ovra::check_and_calculate_vdec_buffer_size(&base, &align), 0);
  EXPECT_EQ(ovra::check_and_calculate_venc_buffer_size(&base, &align), 0);
  EXPECT_EQ(LayoutOf(align), (Layout{1920, 1080, 3110400}));
}

TEST_F(AlignRulesTest, FailedReasonFormattingSkipsOnlyTheReport) {
  UseChip(4);
  const ko_img_base_info base = Base(0, 9, 50);
  ko_img_align_info align = Untouched();
  // Set after the request is built and just before the rule runs, so the failure hits the
  // formatting of the report's reason. Width 9 is below the minimum of 10; the error line and the
  // return code must come out as usual, and only the report is lost.
  taven_sim::FailCalls("sprintf_s", 1, -1);
  EXPECT_EQ(ovra::check_and_calculate_vpc_buffer_size(&base, &align), kIllegal);
  EXPECT_EQ(OnlyErrorMessage(), "value [9] for [input width] is invalid.  should be in [10, 8192]");
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// ---------------------------------------------------------------------------
// Request check and evenness check.

// 0 without a line, or 0xA0028003 with the one error line `refusal` of
// `function` and "EN0001".
void ExpectAcceptedOrRefused(int32_t ret, const char* refusal, const char* function) {
  if (refusal == nullptr) {
    // An accepted check must leave no line of any level, which is stricter than the rule tests,
    // where only error lines are excluded.
    EXPECT_EQ(ret, 0);
    EXPECT_TRUE(taven_sim::Logs().empty());
  } else {
    EXPECT_EQ(ret, kIllegal);
    EXPECT_EQ(OnlyErrorMessage(), refusal);
    EXPECT_EQ(ErrorSites(), std::vector<std::string>{std::string("mpi_sys_get_stride.cpp:") + function});
    EXPECT_EQ(OnlyReport().code, "EN0001");
  }
}

// The order is count, format, then the reserved words by index, with the request's word before the
// record's. The row with {0, 5} and {3, 0} shows this: it reports the 3 in word 0 of the record,
// although word 1 of the request is wrong too.
TEST_F(AlignRulesTest, RequestCheckRefusesCountFormatAndReservedWordsInOrder) {
  const struct {
    const char* what;
    uint32_t modNum;
    // The check compares the format as a signed number against an upper limit. 0xFFFFFFFF counts
    // as negative and passes here; the vision rule refuses it later, as the table of refusals
    // shows.
    uint32_t format;
    uint64_t baseReserved[2];
    uint64_t alignReserved[2];
    const char* expected;  // error message; nullptr: accepted
  } cases[] = {
      {"count 0", 0, 1, {0, 0}, {0, 0}, "value [0] for [mod_num] is invalid. should be [1, 7]"},
      {"count 8", 8, 1, {0, 0}, {0, 0}, "value [8] for [mod_num] is invalid. should be [1, 7]"},
      {"count 1", 1, 1, {0, 0}, {0, 0}, nullptr},
      {"count 7", 7, 1, {0, 0}, {0, 0}, nullptr},
      {"format 10000", 1, 10000, {0, 0}, {0, 0}, "value [10000] for [input format] is invalid.  is not supported"},
      {"format 9999", 1, 9999, {0, 0}, {0, 0}, nullptr},
      {"negative format passes", 1, 0xFFFFFFFFu, {0, 0}, {0, 0}, nullptr},
      {"count before format", 0, 10000, {0, 0}, {0, 0}, "value [0] for [mod_num] is invalid. should be [1, 7]"},
      {"base first word", 1, 1, {5, 0}, {0, 0},
       "value [5] for [base_info.revserved value] is invalid. number 0 reserved value should be 0"},
      {"align first word before base second", 1, 1, {0, 5}, {3, 0},
       "value [3] for [align_info.revserved value] is invalid. number 0 reserved value should be 0"},
      {"base second word", 1, 1, {0, 18446744073709551615u}, {0, 0},
       "value [18446744073709551615] for [base_info.revserved value] is invalid. number 1 reserved value should "
       "be 0"},
      {"align second word", 1, 1, {0, 0}, {0, 2},
       "value [2] for [align_info.revserved value] is invalid. number 1 reserved value should be 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    ko_img_base_info base = Base(c.format, 100, 50);
    // Written after Base, which zeroed the words. The strides in the record keep their marker
    // values, so the accepted rows also show that those fields aren't checked on input.
    base.reserved[0] = c.baseReserved[0];
    base.reserved[1] = c.baseReserved[1];
    ko_img_align_info align = Untouched();
    align.reserved[0] = c.alignReserved[0];
    align.reserved[1] = c.alignReserved[1];
    ExpectAcceptedOrRefused(ovra::image_info_para_check(c.modNum, &base, &align), c.expected, "image_info_para_check");
  }
}

TEST_F(AlignRulesTest, EvennessCheckByFormatFamily) {
  // Width is tested before height, and the first odd value ends the check: 101 x 51 in format 1
  // reports 101 only. Formats 1 and 2 need both even, 4 and 10 are tested for an odd width, 1001
  // for an odd height, and 0, 5 and 11 accept both odd.
  const struct {
    uint32_t format, width, height;
    const char* expected;  // nullptr: accepted
  } cases[] = {
      {1, 101, 50, "value [101] for [width] is invalid. should be even number when format is yuv420sp"},
      {2, 100, 51, "value [51] for [height] is invalid. should be even number when format is yuv420sp"},
      {1, 101, 51, "value [101] for [width] is invalid. should be even number when format is yuv420sp"},
      {3, 100, 51, nullptr},
      {4, 101, 50, "value [101] for [width] is invalid. should be even number when format is yuv422"},
      {10, 101, 50, "value [101] for [width] is invalid. should be even number when format is yuv422"},
      {1000, 101, 50, nullptr},
      {1001, 100, 51, "value [51] for [height] is invalid. should be even number when format is yuv440sp"},
      {0, 101, 51, nullptr},
      {5, 101, 51, nullptr},
      {11, 101, 51, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    taven_sim::ResetCaptures();
    const ko_img_base_info base = Base(c.format, c.width, c.height);
    ExpectAcceptedOrRefused(ovra::check_yuv_format_width(&base), c.expected, "check_yuv_format_width");
  }
}

// ---------------------------------------------------------------------------
// The query.

int32_t Query(const std::vector<uint32_t>& types, const ko_img_base_info& base, ko_img_align_info* align) {
  // Takes the count from the list itself, so the two can't disagree. Tests that need a null
  // pointer or a count that differs from the array call the query directly.
  return ko_mpi_sys_get_image_align_info(types.data(), static_cast<uint32_t>(types.size()), &base, align);
}

TEST_F(AlignRulesTest, QueryAnswersTheLargestLayoutFirstListedOnTies) {
  UseChip(5);
  const ko_img_base_info base = Base(1, 100, 50);
  // For this picture on chip type 5, vision needs 100 x 50 x 3 / 2 = 7500 bytes, video decode 112
  // x 50 x 3 / 2 = 8400 and JPEG decode 12288. The result must not depend on the order of the
  // list, a type may be repeated, and the last row uses the maximum count of 7.
  const struct {
    std::vector<uint32_t> types;
    Layout expected;
  } cases[] = {
      {{0, 4}, {128, 64, 12288}},  // JPEG decode needs more than vision (100, 50, 7500)
      {{4, 0}, {128, 64, 12288}},
      {{2, 0}, {112, 50, 8400}},  // video decode needs more than vision
      {{0, 0}, {100, 50, 7500}},
      {{0}, {100, 50, 7500}},
      {{0, 3, 2}, {112, 50, 8400}},  // video decode and JPEG encode tie: same layout
      {{0, 2, 3, 4, 100, 0, 4}, {128, 64, 12288}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.types));
    ko_img_align_info align = Untouched();
    EXPECT_EQ(Query(c.types, base, &align), 0);
    EXPECT_EQ(LayoutOf(align), c.expected);
    EXPECT_EQ(align.reserved[0], 0u);
    EXPECT_EQ(align.reserved[1], 0u);
  }
  EXPECT_TRUE(taven_sim::Logs().empty());
}

// No two rules of one edition tie on the size with different strides (each
// pair's alignments are ordered), so the pick itself shows the tie rule.
TEST(KeepLargestLayout, ALargerBufferReplacesTheLayoutAnEqualOneDoesNot) {
  // Each row is offered to the same best layout of 100 x 50 with 7500 bytes. Only a strictly
  // larger size replaces it, so at equal size the layout seen first stays, even when the strides
  // differ.
  const struct {
    const char* what;
    Layout candidate;
    Layout expected;
  } cases[] = {
      {"equal size, other strides", {50, 100, 7500}, {100, 50, 7500}},
      {"equal size, same strides", {100, 50, 7500}, {100, 50, 7500}},
      {"one byte more", {64, 118, 7552}, {64, 118, 7552}},
      {"smaller", {200, 10, 2000}, {100, 50, 7500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ko_img_align_info best{};
    best.width_stride = 100;
    best.height_stride = 50;
    best.img_buf_size = 7500;
    // Different marks in the two records, 9 here and 1 in the candidate, show that a replacement
    // copies the strides and the size but never the reserved words. The 9 must survive in the row
    // where the candidate wins, too.
    best.reserved[0] = 9;
    ko_img_align_info candidate{};
    candidate.width_stride = c.candidate.widthStride;
    candidate.height_stride = c.candidate.heightStride;
    candidate.img_buf_size = c.candidate.size;
    candidate.reserved[0] = 1;
    ovra::KeepLargestLayout(candidate, best);
    EXPECT_EQ(LayoutOf(best), c.expected);
    EXPECT_EQ(best.reserved[0], 9u);
  }
}

TEST_F(AlignRulesTest, QueryStopsAtAnUnknownModuleTypeAfterTheRulesBefore) {
  UseChip(5);
  const ko_img_base_info base = Base(1, 100, 50);
  const struct {
    std::vector<uint32_t> types;
    // A module type is printed signed, unlike an image format: 0xFFFFFFFF must appear as -1.
    const char* value;
    // Counted from 0, so {0, 7} reports the bad type 7 as number 1.
    uint32_t position;
    // After a failure the record holds the layout of the last rule that ran, not the largest so
    // far. In {4, 0, 0xFFFFFFFF} JPEG decode needed 12288 bytes, but vision ran after it and left
    // its 7500. Callers must not use the record unless the query returned 0.
    Layout record;
  } cases[] = {
      {{0, 7}, "7", 1, {100, 50, 7500}},  // the vision rule ran and wrote its layout
      {{6}, "6", 0, kUntouched},
      {{4, 0, 0xFFFFFFFFu}, "-1", 2, {100, 50, 7500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.types));
    taven_sim::ResetCaptures();
    ko_img_align_info align = Untouched();
    EXPECT_EQ(Query(c.types, base, &align), kIllegal);
    EXPECT_EQ(LayoutOf(align), c.record);
    const std::string reason = "number " + std::to_string(c.position) + " mod type is incorrect";
    EXPECT_EQ(OnlyErrorMessage(), std::string("value [") + c.value + "] for [mode_type] is invalid. " + reason);
    EXPECT_EQ(KeyValues(OnlyReport()), (std::vector<std::string>{std::string("value=") + c.value,
                                                                 "param=mode_type", "reason=" + reason}));
  }
}

TEST_F(AlignRulesTest, QueryChecksEvennessForEveryModuleButJpegDecode) {
  UseChip(5);
  // Width 101 is odd for yuv420sp. JPEG decode accepts it and rounds up to 128, while vision needs
  // it to be even.
  const ko_img_base_info odd = Base(1, 101, 50);
  ko_img_align_info align = Untouched();
  EXPECT_EQ(Query({4}, odd, &align), 0);
  EXPECT_EQ(LayoutOf(align), (Layout{128, 64, 12288}));
  EXPECT_TRUE(taven_sim::Logs().empty());

  // Starts again from the marker values; otherwise the layout left by the first query would
  // satisfy the last check even if JPEG decode had not run this time.
  align = Untouched();
  // The evenness check belongs to each step of the walk and not to its start, so JPEG decode in
  // front still runs and writes its layout before vision's turn fails.
  EXPECT_EQ(Query({4, 0}, odd, &align), kIllegal);
  EXPECT_EQ(OnlyErrorMessage(), "value [101] for [width] is invalid. should be even number when format is yuv420sp");
  EXPECT_EQ(LayoutOf(align), (Layout{128, 64, 12288}));  // what the JPEG decode rule wrote
}

TEST_F(AlignRulesTest, QueryReturnsTheFirstFailingCheckUnchanged) {
  UseChip(5);
  ko_img_align_info align = Untouched();
  // Format 9999 passes the request check and is refused by the rule.
  EXPECT_EQ(Query({0}, Base(9999, 100, 50), &align), kIllegal);
  EXPECT_EQ(OnlyErrorMessage(), "value [9999] for [input format] is invalid.  is not supported for vpc");
  taven_sim::ResetCaptures();
  EXPECT_EQ(Query({0}, Base(10000, 100, 50), &align), kIllegal);
  EXPECT_EQ(OnlyErrorMessage(), "value [10000] for [input format] is invalid.  is not supported");
  taven_sim::ResetCaptures();
  // Holds eight entries, so the array really covers the refused count of 8. The call with count 7
  // on the same array succeeds, which puts the limit exactly between the two.
  const uint32_t seven[] = {0, 0, 0, 0, 0, 0, 0, 0};
  const ko_img_base_info base = Base(1, 100, 50);
  EXPECT_EQ(ko_mpi_sys_get_image_align_info(seven, 8, &base, &align), kIllegal);
  EXPECT_EQ(OnlyErrorMessage(), "value [8] for [mod_num] is invalid. should be [1, 7]");
  EXPECT_EQ(ko_mpi_sys_get_image_align_info(seven, 7, &base, &align), 0);
  // An internal refusal of a rule is passed on as it is.
  taven_sim::ResetCaptures();
  // Vision runs first and succeeds, then type 1 meets a chip type without video encode. The rule's
  // own code comes back, not the illegal-parameter code that the query returns for an unknown
  // type.
  EXPECT_EQ(Query({0, 1}, base, &align), kNotSupport);
  EXPECT_EQ(LogMessages(DLOG_ERROR).back(), "venc is not supported");
  EXPECT_EQ(LayoutOf(align), (Layout{100, 50, 7500}));
}

TEST_F(AlignRulesTest, QueryRefusesNullArgumentsInArgumentOrder) {
  const uint32_t types[] = {0};
  const ko_img_base_info base = Base(1, 100, 50);
  ko_img_align_info align = Untouched();
  // Each row supplies one more valid pointer than the one before. With several nulls at once, the
  // message must name the first in argument order: with all three null it is mod_type.
  const struct {
    const uint32_t* types;
    const ko_img_base_info* base;
    ko_img_align_info* align;
    const char* name;
  } cases[] = {
      {nullptr, nullptr, nullptr, "mod_type"},
      {types, nullptr, nullptr, "img_base_info"},
      {types, &base, nullptr, "img_align_info"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(ko_mpi_sys_get_image_align_info(c.types, 1, c.base, c.align), kNullPtr);
    EXPECT_EQ(OnlyErrorMessage(), std::string("param[") + c.name + "] is nullptr.");
    const taven_sim::Report report = OnlyReport();
    EXPECT_EQ(report.code, "EN0003");
    EXPECT_EQ(KeyValues(report), (std::vector<std::string>{std::string("param=") + c.name}));
  }
  EXPECT_EQ(LayoutOf(align), kUntouched);
}

}  // namespace
