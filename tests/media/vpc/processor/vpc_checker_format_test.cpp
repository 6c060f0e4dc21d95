// The base vision checker's format side: the size rules of the YUV families,
// the YUV-scaler, cache and interpolation checks, and the pair predicates.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "checker_test_support.h"

namespace {

using Ovra::Vpc::InterfaceType;
using Ovra::Vpc::VpcTaskParaChecker;
using ovra_test::Fmt;
using ovra_test::InvalidValue;
using ovra_test::Refusal;
using ovra_test::RunCheck;

using CheckerFormatTest = ovra_test::CheckerTest;

// Sizes that break two rules at once show which rule is looked at first. Format 1 at 1919x1079 is
// odd both ways and is refused for its width, while format 1000 at 4097x1079 is too wide and odd
// in height and is refused for its height. An empty expected refusal stands for acceptance, as for
// format 12, which takes an odd width and height.
TEST_F(CheckerFormatTest, FormatLimitRulesInTheirOrder) {
  const struct {
    uint32_t format, width, height;
    Refusal expected;
  } cases[] = {
      // 4:2:0: width, then height.
      {1, 1919, 1079, InvalidValue("1919", "pic width", "Format is yuv420, width should be even number.")},
      {1, 1920, 1079, InvalidValue("1079", "pic height", "Format is yuv420, height should be even number.")},
      {55, 1921, 1080, InvalidValue("1921", "pic width", "Format is yuv420, width should be even number.")},
      {12, 1919, 1079, {}},
      // 4:4:0: height, then a width above 4096; an odd width passes.
      {1000, 4097, 1080,
       InvalidValue("4097", "pic width", "when format is yuv440, width 4097 shouldn't bigger than 4096")},
      {1000, 4097, 1079, InvalidValue("1079", "pic height", "when format is yuv440, height should be even number.")},
      {1000, 1919, 1080, {}},
      {66, 4096, 2, {}},
      // 4:2:2: an odd width, but not for formats 8 and 9.
      {7, 1919, 1079, InvalidValue("1919", "pic width", "when format is yuv422, width shoule be even number. Width is 1919")},
      {10, 1919, 1079,
       InvalidValue("1919", "pic width", "when format is yuv422, width shoule be even number. Width is 1919")},
      {8, 1919, 1079, {}},
      {9, 1919, 1079, {}},
      // 4:1:1 with its own message.
      {61, 1919, 1079, InvalidValue("1919", "pic width", "when format is yuv411, width shoule be even number.")},
  };
  // The table keeps no separate verdict: an empty message means the check must return true, so a
  // row cannot ask for acceptance and a refusal line at once.
  for (const auto& c : cases) {
    Refusal seen;
    EXPECT_EQ(RunCheck([&] { return checker_->CheckFormatLimit(Fmt(c.format), c.width, c.height); }, &seen),
              c.expected.message.empty())
        << "format " << c.format << " " << c.width << "x" << c.height;
    // The refusal is compared on accepted rows too, so a check that returns true but still logs a
    // refusal fails here.
    EXPECT_EQ(seen, c.expected) << "format " << c.format << " " << c.width << "x" << c.height;
  }
}

// The refusals come in three kinds: input formats the scaler excludes by name, input that is not
// YUV at all, and an output format outside the scaler's list. Format 12 gets the second reason and
// not the first. Format 3 is accepted as input and refused as output, so the two sides have
// separate lists.
TEST_F(CheckerFormatTest, YuvScaleFormatSteps) {
  const char* kStep1 = "when using yuv scale, input format %s not support yuv400,yuv440,yuv411,yuv planner.";
  // The refused format appears twice in a refusal, as the value and inside the reason, so both are
  // made from one string. The two characters %s are replaced in a copy: for 1000 the reason reads
  // "input format 1000 not support". The text must hold a %s, since replace throws when find
  // returns npos.
  auto step1 = [&](const char* value) {
    std::string reason = kStep1;
    reason.replace(reason.find("%s"), 2, value);
    return InvalidValue(value, "Input pic format", reason);
  };
  const struct {
    uint32_t in, out;
    Refusal expected;
  } cases[] = {
      {0, 1, step1("0")},
      {1000, 1, step1("1000")},
      {20, 2, step1("20")},
      {12, 1, InvalidValue("12", "Input pic format", "when using yuv scale, input format 12 should be in yuv format")},
      {1, 2, {}},
      {3, 1, {}},
      {1, 3, InvalidValue("3", "Output pic format", "yuv scaler output format (3) only support nv12 or nv21.")},
  };
  for (const auto& c : cases) {
    Refusal seen;
    EXPECT_EQ(RunCheck([&] { return checker_->CheckYuvScaleFormat(Fmt(c.in), Fmt(c.out)); }, &seen),
              c.expected.message.empty())
        << c.in << " to " << c.out;
    EXPECT_EQ(seen, c.expected) << c.in << " to " << c.out;
  }
}

// A caller may store any 32-bit value in a picture's format: the values at
// and above 2^31 reach the checks and are refused with their lines, as any
// unknown format is (the sanitizer build stops on an enumeration that cannot
// hold them).
TEST_F(CheckerFormatTest, FormatsOfAnyThirtyTwoBitsReachTheChecksAndAreRefused) {
  using ovra_test::Pic;
  // The two ends of the upper half of the range: as signed 32-bit numbers they are -2147483648 and
  // -1.
  for (const uint32_t value : {0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(value);
    // The checks do not print the format alike. The YUV-scaler check writes it unsigned and the
    // others in the table signed, so 0xFFFFFFFF is 4294967295 in one line and -1 in the rest. Both
    // texts are needed to match the lines exactly.
    const std::string asSigned = std::to_string(static_cast<int32_t>(value));
    const std::string asUnsigned = std::to_string(value);
    // A size and strides of 64 keep to the picture limits, so none of them can be what the source
    // picture is refused for.
    const ko_vpc_pic_info pic = Pic(value, 64, 64, 64, 64);
    const struct {
      const char* what;
      // The checks take different arguments, so each is wrapped in a call that takes none. The
      // lambdas hold references to value and pic and must run before this round of the loop ends.
      std::function<bool()> check;
      Refusal expected;
    } cases[] = {
        {"cache", [&] { return checker_->CheckCachePicFormat(Fmt(value)); },
         InvalidValue(asSigned, "Input pic format", "Cache not support the format, Please check.")},
        {"yuv scale", [&] { return checker_->CheckYuvScaleFormat(Fmt(value), Fmt(1)); },
         InvalidValue(asUnsigned, "Input pic format",
                      "when using yuv scale, input format " + asUnsigned + " should be in yuv format")},
        {"source", [&] { return checker_->CheckSupportedSrcFormat(Fmt(value)); },
         InvalidValue(asSigned, "Input pic format", "input don't support format " + asSigned + "\n")},
        {"destination", [&] { return checker_->CheckSupportedDstFormat(Fmt(value)); },
         InvalidValue(asSigned, "Output pic format", "output don't support format " + asSigned + "\n")},
        {"warp pair", [&] { return checker_->CheckAffinePicFormat(Fmt(value), Fmt(1)); },
         InvalidValue(asSigned, "Input pic format", "input picture format = " + asSigned + " is not supported.")},
        {"source picture", [&] { return checker_->CheckSrcPicPara(pic); },
         InvalidValue(asSigned, "Input pic format", "input don't support format " + asSigned + "\n")},
    };
    for (const auto& c : cases) {
      // Each check gets a Refusal of its own, so nothing seen for the check before it can satisfy
      // the comparison.
      Refusal seen;
      EXPECT_FALSE(RunCheck(c.check, &seen)) << c.what;
      EXPECT_EQ(seen, c.expected) << c.what;
    }
  }
}

TEST_F(CheckerFormatTest, CacheFormats) {
  for (uint32_t format : {0u, 12u, 140u, 1015u}) {
    Refusal seen;
    EXPECT_TRUE(RunCheck([&] { return checker_->CheckCachePicFormat(Fmt(format)); }, &seen)) << format;
    EXPECT_EQ(seen, Refusal{}) << format;
  }
  // The cache check has a list of its own: formats 1 and 3, which the YUV scaler takes as input,
  // are refused here, while 12, which the scaler refuses, is accepted above.
  for (uint32_t format : {1u, 2u, 3u, 1000u}) {
    Refusal seen;
    EXPECT_FALSE(RunCheck([&] { return checker_->CheckCachePicFormat(Fmt(format)); }, &seen)) << format;
    EXPECT_EQ(seen, InvalidValue(std::to_string(format), "Input pic format",
                                 "Cache not support the format, Please check."))
        << format;
  }
}

// The accepted values depend on the interface: 5 passes for type 1 and is refused for type 0,
// while 2 is refused for both. Type 2 refuses even 0, which the other two types accept, so an
// unknown type does not fall back to either list.
TEST_F(CheckerFormatTest, ResizeInterpolationPerInterface) {
  const struct {
    uint32_t interpolation;
    uint32_t type;
    bool accepted;
  } cases[] = {
      {0, 0, true}, {1, 0, true}, {5, 0, false}, {2, 0, false},
      {0, 1, true}, {1, 1, true}, {5, 1, true},  {2, 1, false},
      {0, 2, false},  // no caller has interface type 2
  };
  for (const auto& c : cases) {
    Refusal seen;
    EXPECT_EQ(RunCheck(
                  [&] {
                    // The table holds the type as a plain number so that it can carry the unused
                    // 2; the cast turns it into the parameter's type.
                    return checker_->CheckResizeInterpolation(c.interpolation, static_cast<InterfaceType>(c.type));
                  },
                  &seen),
              c.accepted)
        << c.interpolation << " type " << c.type;
    // The refusal names the interpolation value even when the type is what rules it out: 0 with
    // type 2 gives "The value of interpolation 0 is not supported."
    const std::string value = std::to_string(c.interpolation);
    EXPECT_EQ(seen, c.accepted ? Refusal{}
                               : InvalidValue(value, "interpolation",
                                              "The value of interpolation " + value + " is not supported."))
        << c.interpolation << " type " << c.type;
  }
}

// The predicates sort pairs by format family and direction. Format 5 counts as YUV for an input
// but not for an output, so 5 to 1 is true and 1 to 5 is false.
TEST_F(CheckerFormatTest, PairPredicatesAnswerWithoutALog) {
  // Calling through a const reference makes the compiler insist that the predicates are const
  // members.
  const VpcTaskParaChecker& c = *checker_;
  const struct {
    const char* what;
    std::function<bool()> predicate;
    bool expected;
  } cases[] = {
      {"rgb to yuv", [&] { return c.CheckRgbInAndRgbOrYuvOut(Fmt(12), Fmt(1)); }, true},
      {"rgb to rgb", [&] { return c.CheckRgbInAndRgbOrYuvOut(Fmt(12), Fmt(13)); }, true},
      {"yuv is no rgb input", [&] { return c.CheckRgbInAndRgbOrYuvOut(Fmt(1), Fmt(12)); }, false},
      {"rgb to a yuv source only", [&] { return c.CheckRgbInAndRgbOrYuvOut(Fmt(12), Fmt(5)); }, false},
      {"yuv to rgb", [&] { return c.CheckYuvInAndRgbOut(Fmt(1), Fmt(12)); }, true},
      {"yuv to yuv", [&] { return c.CheckYuvInAndYuvOut(Fmt(5), Fmt(1)); }, true},
      {"yuv to a source-only yuv", [&] { return c.CheckYuvInAndYuvOut(Fmt(1), Fmt(5)); }, false},
      {"xrgb to rgb", [&] { return c.CheckXrgbInAndXrgbOut(Fmt(14), Fmt(12)); }, false},
      {"xrgb to xrgb", [&] { return c.CheckXrgbInAndXrgbOut(Fmt(14), Fmt(17)); }, true},
      {"yuv444 excluded", [&] { return c.CheckSrcYuvInExcludeYuv444(Fmt(5)); }, false},
      {"yuv422 kept", [&] { return c.CheckSrcYuvInExcludeYuv444(Fmt(4)); }, true},
      {"rgb is no yuv source", [&] { return c.CheckSrcYuvInExcludeYuv444(Fmt(12)); }, false},
      {"u8 operator 7", [&] { return c.CheckOpSupportedFormatU8(Fmt(7)); }, true},
      {"u8 operator 9", [&] { return c.CheckOpSupportedFormatU8(Fmt(9)); }, true},
      {"u8 operator not 8", [&] { return c.CheckOpSupportedFormatU8(Fmt(8)); }, false},
      {"u8 operator not 10", [&] { return c.CheckOpSupportedFormatU8(Fmt(10)); }, false},
  };
  // The predicates are called directly and no capture is reset between them, so a line logged for
  // any row is still there for the two expectations below.
  for (const auto& item : cases) EXPECT_EQ(item.predicate(), item.expected) << item.what;
  // A false answer only says that the pair is of another kind, so it must leave neither a log line
  // nor a report.
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_TRUE(taven_sim::Reports().empty());
}

}  // namespace
