/*
 * Checks the picture format lookups of FormatConfig against tables of expected numbers. A picture
 * format is translated to a VPC format and, separately, to a rank; plane, stride, offset, height
 * and chroma answers follow from the VPC format, the swap answer from the rank. A wrong
 * translation can therefore fail several tests at once. An unknown format falls back to VPC format
 * 0 and rank 0 with one info line, which the tests read back from the simulated log. The lookups
 * share a single instance, and the log has to be cleared between cases that count lines.
 */
#include "vpc/config/FormatConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log_site.h"
#include "sim_fixture.h"

namespace {

using Ovra::Vpc::FormatConfig;
using Ovra::Vpc::Swap;
using Ovra::Vpc::UvDownCoeff;
using ovra_test::LogMessages;

class FormatConfigTest : public ovra_test::SimTest {
 protected:
  const FormatConfig& cfg = FormatConfig::GetInstance();
};

// Compared as whole strings with the captured log, so the spelling must follow the logged text
// letter for letter.
const std::string kVpcDefault = "fmt 10000 not in map, return vpc format default value YUV420_SEMI_PLANNAR.";
const std::string kRankDefault = "fmt 10000 not in map, return rank default value NV12.";

TEST_F(FormatConfigTest, UnknownPictureFormatAnswersFromFormatZeroRowsWithOneInfoLine) {
  // Every lookup of an unknown picture format translates it first; the rows
  // of VPC format 0 and rank 0 then answer, so only the translation logs,
  // and its line names the translation whichever lookup reached it.
  const ovra_test::Site kVpcSite{"TransToVpcFmt", "FormatConfig.cpp"};
  const ovra_test::Site kRankSite{"GetImgFmtRank", "FormatConfig.cpp"};
  // The expected numbers are those of VPC format 0 and rank 0. The swap row, for instance, wants
  // 0xE1, the same value SwapOfTheFormatsRank expects for format 1, whose rank is 0.
  const struct {
    const char* what;
    std::function<uint32_t()> lookup;
    uint32_t expected;
    const std::string& line;
  } cases[] = {
      {"vpc format", [&] { return cfg.TransToVpcFmt(10000); }, 0, kVpcDefault},
      {"rank", [&] { return cfg.GetImgFmtRank(10000); }, 0, kRankDefault},
      {"height step", [&] { return cfg.GetPixelStep(10000, 1); }, 2, kVpcDefault},
      {"plane 1 element", [&] { return cfg.GetPixelFmt(10000, 1); }, 1, kVpcDefault},
      {"plane 0 du", [&] { return cfg.GetDu(10000, 0); }, 11, kVpcDefault},
      {"uv up", [&] { return cfg.GetUvupEn(10000); }, 1, kVpcDefault},
      {"uv down", [&] { return cfg.GetUvDownCoeff(10000)[2]; }, 128, kVpcDefault},
      {"swap", [&] { return cfg.GetSwapCfg(10000).in0Swap; }, 0xE1, kRankDefault},
      {"plane 1 stride", [&] { return cfg.GetStride(1920, 10000, 1); }, 1920, kVpcDefault},
      {"width stride", [&] { return cfg.CalcWidthStride(1920, 10000); }, 1920, kVpcDefault},
  };
  for (const auto& c : cases) {
    // Clearing before the lookup leaves exactly the lines of this row, so a lookup that translated
    // twice would show up as two lines.
    taven_sim::ClearLogs();
    EXPECT_EQ(c.lookup(), c.expected) << c.what;
    EXPECT_EQ(LogMessages(DLOG_INFO), std::vector<std::string>{c.line}) << c.what;
    // The site is picked by the address of the string, not its text. This works because the rows
    // hold references to the two constants; a row with its own copy of the text would be taken for
    // a rank row.
    EXPECT_EQ(ovra_test::LineSitesOf(DLOG_INFO, c.line),
              std::vector<ovra_test::Site>{&c.line == &kVpcDefault ? kVpcSite : kRankSite})
        << c.what;
  }
  // The loop clears before a lookup and not after it, so the line of the last row is still there
  // to have its full text checked.
  const std::vector<std::string> texts = ovra_test::LogTexts(DLOG_INFO);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("][VPC] ["), std::string::npos) << texts[0];
}

TEST_F(FormatConfigTest, DefaultLinesOnlyWhenInfoIsEnabled) {
  taven_sim::SetLogLevelEnabled(DLOG_INFO, false);
  // The fallback values must not depend on the log level; only the line goes away.
  EXPECT_EQ(cfg.TransToVpcFmt(10000), 0u);
  EXPECT_EQ(cfg.GetImgFmtRank(10000), 0u);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

TEST_F(FormatConfigTest, KnownFormatsLogNothing) {
  cfg.TransToVpcFmt(1);
  cfg.GetSwapCfg(12);
  cfg.GetStride(1920, 20, 2);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

TEST_F(FormatConfigTest, TranslationAndRankOfPictureFormats) {
  // The translations the executors rely on, and the ranks of both
  // component orders of each layout.
  const struct {
    uint32_t fmt, vpc, rank;
  } cases[] = {
      {0, 80, 100},  {1, 0, 0},      {2, 0, 1},      {3, 1, 0},      {4, 1, 1},       {5, 2, 0},
      {6, 2, 1},     {7, 48, 2},     {8, 48, 4},     {9, 48, 3},     {10, 48, 5},     {11, 49, 6},
      {12, 64, 8},   {13, 64, 9},    {14, 65, 12},   {17, 65, 11},   {20, 16, 0},     {55, 16, 1},
      {21, 17, 0},   {56, 17, 1},    {22, 18, 0},    {57, 18, 1},    {58, 49, 7},     {61, 4, 0},
      {62, 4, 1},    {63, 20, 1},    {64, 20, 0},    {65, 19, 1},    {66, 19, 0},     {69, 32, 9},
      {70, 32, 16},  {110, 75, 8},   {121, 42, 16},  {133, 91, 100}, {138, 82, 100},  {140, 84, 100},
      {1000, 3, 0},  {1001, 3, 1},   {1002, 82, 100}, {1006, 34, 9}, {1012, 67, 8},   {1013, 67, 9},
      {10001, 49, 14}, {10002, 49, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cfg.TransToVpcFmt(c.fmt), c.vpc) << "format " << c.fmt;
    EXPECT_EQ(cfg.GetImgFmtRank(c.fmt), c.rank) << "format " << c.fmt;
  }
  // Gaps in the picture formats are unknown formats.
  for (uint32_t fmt : {18u, 19u, 1003u}) {
    // Only the translation is called here, so one line in total is expected, counted over all log
    // levels.
    taven_sim::ClearLogs();
    EXPECT_EQ(cfg.TransToVpcFmt(fmt), 0u);
    EXPECT_EQ(LogMessages().size(), 1u) << "format " << fmt;
  }
}

TEST_F(FormatConfigTest, PlaneFacts) {
  EXPECT_EQ(cfg.GetPixelFmt(1, 0), 0u);
  EXPECT_EQ(cfg.GetPixelFmt(1, 1), 1u);
  // Format 1 has two planes, and 100 is the answer for the plane it lacks. vp_disable leaves the
  // same number in the pixelFmt of an idle port.
  EXPECT_EQ(cfg.GetPixelFmt(1, 2), 100u);
  EXPECT_EQ(cfg.GetPixelFmt(1, 7), 100u);  // any plane beyond 1 reads plane 2
  EXPECT_EQ(cfg.GetPixelFmt(20, 7), 0u);
  EXPECT_EQ(cfg.GetDu(5, 0), 7u);
  EXPECT_EQ(cfg.GetDu(5, 9), 15u);
  EXPECT_EQ(cfg.GetDu(1010, 0), 88u);

  EXPECT_EQ(cfg.GetPixelStep(61, 0), 4u);
  EXPECT_EQ(cfg.GetPixelStep(61, 5), 1u);  // any direction but 0 is the height step
  EXPECT_EQ(cfg.GetPixelStep(1000, 1), 2u);

  // The line size is the width divided by the width step of the plane: 1920 / 2 = 960 for format 1
  // and 1920 / 4 = 480 for format 61, whose step of 4 is checked above.
  EXPECT_EQ(cfg.GetLineSize(1920, 1, 0), 1920u);
  EXPECT_EQ(cfg.GetLineSize(1920, 1, 1), 960u);
  EXPECT_EQ(cfg.GetLineSize(1920, 61, 1), 480u);
  EXPECT_EQ(cfg.GetFrameHeight(1080, 1, 0), 1080u);
  EXPECT_EQ(cfg.GetFrameHeight(1080, 1, 1), 540u);
  // Format 3 does not halve its chroma rows, so plane 1 keeps all 1080.
  EXPECT_EQ(cfg.GetFrameHeight(1080, 3, 1), 1080u);

  // Both coefficient sets add up to 256: 128 + 128 here, and 13 + 65 + 100 + 65 + 13 for format 5.
  EXPECT_EQ(cfg.GetUvDownCoeff(1), (UvDownCoeff{0, 0, 128, 128, 0, 0}));
  EXPECT_EQ(cfg.GetUvDownCoeff(5), (UvDownCoeff{13, 65, 100, 65, 13, 0}));
  EXPECT_FALSE(cfg.GetUvupEn(61));
  EXPECT_FALSE(cfg.GetUvupEn(64));
  EXPECT_TRUE(cfg.GetUvupEn(1));
}

TEST_F(FormatConfigTest, StridesOffsetsAndHeights) {
  // The stride of format 61 in plane 1 is twice its line size of 480, which gives 960.
  const struct {
    uint32_t widthStride, fmt, plane, stride;
  } strides[] = {
      {1920, 1, 0, 1920},  {1920, 1, 1, 1920},  {1920, 1, 2, 0},     // two planes: no plane 2
      {1920, 20, 1, 960},  {1920, 20, 2, 960},  {1920, 61, 1, 960},  // chroma narrower by the width step
      {1920, 69, 1, 1920}, {1920, 1006, 2, 1920},                    // stride mode 1: all planes alike
      {5760, 12, 1, 0},    {1920, 0, 1, 0},                          // packed and grey: one plane
  };
  for (const auto& s : strides) {
    EXPECT_EQ(cfg.GetStride(s.widthStride, s.fmt, s.plane), s.stride)
        << "format " << s.fmt << " plane " << s.plane;
  }

  // The offset scales a pixel count by the bytes of the plane: 100 * 3 = 300 for format 12, and
  // 100 / 2 = 50 for a chroma plane of format 20. A plane the format lacks gives 0.
  EXPECT_EQ(cfg.GetOffset(100, 12, 0), 300u);
  EXPECT_EQ(cfg.GetOffset(100, 1, 1), 100u);
  EXPECT_EQ(cfg.GetOffset(100, 20, 1), 50u);
  EXPECT_EQ(cfg.GetOffset(101, 20, 1), 50u);  // division last, truncating
  EXPECT_EQ(cfg.GetOffset(100, 1, 2), 0u);

  // The stride is the width times a factor of the format: 3 for 12, 4 for 1006 and 14, 2 for 7, 12
  // for 1012, 1 for 1 and 8 for 139.
  const struct {
    uint32_t width, fmt, stride;
  } widths[] = {
      {1920, 12, 5760}, {1920, 1006, 7680}, {1920, 14, 7680}, {1920, 7, 3840},
      {1920, 1012, 23040}, {1920, 1, 1920},   {1920, 139, 15360},
  };
  for (const auto& w : widths) EXPECT_EQ(cfg.CalcWidthStride(w.width, w.fmt), w.stride) << "format " << w.fmt;

  // The height is rounded up to a multiple of the height step: with step 2, 1081 becomes 1082 and
  // 1080 stays. Format 3 keeps an odd height.
  EXPECT_EQ(cfg.CalcHeightStride(1081, 1), 1082u);
  EXPECT_EQ(cfg.CalcHeightStride(1080, 1), 1080u);
  EXPECT_EQ(cfg.CalcHeightStride(1081, 3), 1081u);
  EXPECT_EQ(cfg.CalcHeightStride(1081, 1000), 1082u);
}

TEST_F(FormatConfigTest, SwapOfTheFormatsRank) {
  const struct {
    uint32_t fmt;
    Swap swap;
  } cases[] = {
      {1, {true, 0xE1, 0xE1}},  {2, {false, 0xE4, 0xE4}},  {7, {true, 0x93, 0x39}},
      {58, {true, 0xC9, 0xD2}}, {14, {true, 0x1B, 0x1B}},  {15, {true, 0x39, 0x93}},
      {0, {false, 0xE4, 0xE4}}, {70, {false, 0xE4, 0xE4}},
  };
  // Formats 7, 58 and 15 have different input and output values, so mixing up the two fields fails
  // here. Formats 0 and 70, with ranks 100 and 16, get the same disabled swap as format 2.
  for (const auto& c : cases) {
    const Swap got = cfg.GetSwapCfg(c.fmt);
    EXPECT_EQ(got.swapEn, c.swap.swapEn) << "format " << c.fmt;
    EXPECT_EQ(got.in0Swap, c.swap.in0Swap) << "format " << c.fmt;
    EXPECT_EQ(got.outSwap, c.swap.outSwap) << "format " << c.fmt;
  }
}

}  // namespace
