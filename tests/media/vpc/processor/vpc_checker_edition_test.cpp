// The edition checkers: border types, interpolations, picture formats, warp
// format pairs and floating-point formats of TarnV2 (chip type 5) and PellV2
// (chip types 7 and 8), each with its own texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "checker_test_support.h"
#include "vpc/processor/VpcTaskParaCheckerPellV2.h"
#include "vpc/processor/VpcTaskParaCheckerTarnV2.h"

namespace {

using Ovra::Vpc::VpcTaskParaChecker;
using Ovra::Vpc::VpcTaskParaCheckerPellV2;
using Ovra::Vpc::VpcTaskParaCheckerTarnV2;
using ovra_test::Fmt;
using ovra_test::InvalidValue;
using ovra_test::Pic;
using ovra_test::Refusal;
using ovra_test::RunCheck;

// The cast lets the tests pass values outside the supported border types, such as 5 or 0xFFFFFFFF.
ko_vpc_bord_type Border(uint32_t value) { return static_cast<ko_vpc_bord_type>(value); }

// The check is stored as a callable so that RunCheck can run it later and collect its refusal. An
// empty expected refusal stands for acceptance, so no separate result flag is needed.
struct Case {
  const char* what;
  std::function<bool()> check;
  Refusal expected;  // empty: accepted
};

// Both the answer and the refusal are compared. An accepted check must therefore return true and
// also leave the refusal empty, and a refused one must match in value, parameter name and text.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Declared inside the loop so that a refusal from one case cannot be seen by the next.
    Refusal seen;
    EXPECT_EQ(RunCheck(c.check, &seen), c.expected.message.empty()) << c.what;
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

// The fixture holds both editions by reference to their single instances, so most tests call an
// edition directly, whatever chip is selected. The last test goes through the chip selection
// instead.
class EditionCheckerTest : public ovra_test::SimTest {
 protected:
  const VpcTaskParaCheckerTarnV2& tarn_ = *VpcTaskParaCheckerTarnV2::GetInstance();
  const VpcTaskParaCheckerPellV2& pell_ = *VpcTaskParaCheckerPellV2::GetInstance();
};

TEST_F(EditionCheckerTest, TarnV2BorderTypesAndInterpolations) {
  std::vector<Case> cases;
  for (uint32_t type = 0; type <= 4; ++type) {
    // The lambda runs only in ExpectCases, after this loop has ended, so the loop variable has to
    // be captured by value.
    cases.push_back({"border type accepted", [=] { return tarn_.CheckPaddingType(Border(type)); }, {}});
  }
  cases.push_back({"border type 5", [&] { return tarn_.CheckPaddingType(Border(5)); },
                   InvalidValue("5", "borderType", "padding border type [5] is not supported, only support [0, 4]\n")});
  // The value is printed as signed, so 0xFFFFFFFF appears as -1 in both the value and the text. It
  // must still be refused, which a signed comparison with the upper bound 4 alone would not do.
  cases.push_back({"border type 0xFFFFFFFF", [&] { return tarn_.CheckPaddingType(Border(0xFFFFFFFFu)); },
                   InvalidValue("-1", "borderType", "padding border type [-1] is not supported, only support [0, 4]\n")});
  for (uint32_t interpolation : {0u, 1u, 2u, 3u, 5u, 100u, 101u}) {
    cases.push_back({"interpolation accepted", [=] { return tarn_.CheckInterpolationType(interpolation); }, {}});
  }
  // These values sit in or next to the gaps of the accepted set: 4 between 3 and 5, 6 and 99 at
  // the edges of the gap from 5 to 100, and 102 just past the end.
  for (uint32_t interpolation : {4u, 6u, 99u, 102u}) {
    const std::string value = std::to_string(interpolation);
    cases.push_back({"interpolation refused", [=] { return tarn_.CheckInterpolationType(interpolation); },
                     InvalidValue(value, "interpolation",
                                  "resize mode[" + value + "] error, only support [0, 1, 2, 3, 5, 100, 101]\n")});
  }
  ExpectCases(cases);
}

TEST_F(EditionCheckerTest, TarnV2PictureFormats) {
  // Source and destination support are separate sets: format 5 is accepted as a source and refused
  // as a destination. Format 1003 is refused although its neighbour 1002 is accepted.
  ExpectCases({
      {"yuv444 source", [&] { return tarn_.CheckSupportedSrcFormat(Fmt(5)); }, {}},
      {"yuv444 destination", [&] { return tarn_.CheckSupportedDstFormat(Fmt(5)); },
       InvalidValue("5", "Output pic format", "output don't support format 5\n")},
      {"fp y source", [&] { return tarn_.CheckSupportedSrcFormat(Fmt(1002)); }, {}},
      {"fp y destination", [&] { return tarn_.CheckSupportedDstFormat(Fmt(1002)); }, {}},
      {"fp rgb source", [&] { return tarn_.CheckSupportedSrcFormat(Fmt(1015)); }, {}},
      {"fp rgb destination", [&] { return tarn_.CheckSupportedDstFormat(Fmt(1015)); }, {}},
      {"u8 rgb source", [&] { return tarn_.CheckSupportedSrcFormat(Fmt(70)); }, {}},
      {"unknown source", [&] { return tarn_.CheckSupportedSrcFormat(Fmt(1003)); },
       InvalidValue("1003", "Input pic format", "input don't support format 1003\n")},
  });
}

TEST_F(EditionCheckerTest, TarnV2WarpPairs) {
  // The refusal names the side at fault. An input format that cannot be warped at all is reported
  // as the input, as with 7 to 7, while a usable input with the wrong partner is reported as the
  // output. Format 7 is still a valid output, as 12 to 7 shows.
  ExpectCases({
      {"138 keeps its format", [&] { return tarn_.CheckAffinePicFormat(Fmt(138), Fmt(138)); }, {}},
      {"1013 keeps its format", [&] { return tarn_.CheckAffinePicFormat(Fmt(1013), Fmt(1013)); }, {}},
      {"138 to 1012", [&] { return tarn_.CheckAffinePicFormat(Fmt(138), Fmt(1012)); },
       InvalidValue("1012", "Output pic format", "when input picture format is 138, output format = 1012 is not supported.")},
      {"0 to 138", [&] { return tarn_.CheckAffinePicFormat(Fmt(0), Fmt(138)); },
       InvalidValue("138", "Output pic format", "when input picture format is 0, output format = 138 is not supported.")},
      {"7 to 7", [&] { return tarn_.CheckAffinePicFormat(Fmt(7), Fmt(7)); },
       InvalidValue("7", "Input pic format", "input picture format = 7 is not supported.")},
      {"12 to 7", [&] { return tarn_.CheckAffinePicFormat(Fmt(12), Fmt(7)); }, {}},
      // The picture-pair form of the base asks the edition with the formats.
      {"pictures 138 to 1012",
       [&] { return tarn_.CheckAffinePicFormat(Pic(138, 16, 16, 64, 16), Pic(1012, 16, 16, 192, 16)); },
       InvalidValue("1012", "Output pic format", "when input picture format is 138, output format = 1012 is not supported.")},
  });
}

TEST_F(EditionCheckerTest, TarnV2FloatingPointFormatsAnswerWithoutALog) {
  // The pair need not match: 1006 with 0 is accepted, while 1004 is refused even when paired with
  // itself.
  EXPECT_TRUE(tarn_.CheckOpSupportedFormatFp(Fmt(1006), Fmt(0)));
  EXPECT_TRUE(tarn_.CheckOpSupportedFormatFp(Fmt(138), Fmt(138)));
  EXPECT_FALSE(tarn_.CheckOpSupportedFormatFp(Fmt(1004), Fmt(1004)));
  EXPECT_TRUE(tarn_.CheckRgbFpFormat(Fmt(110)));
  EXPECT_FALSE(tarn_.CheckRgbFpFormat(Fmt(12)));
  EXPECT_TRUE(tarn_.CheckYFpFormat(Fmt(1002)));
  EXPECT_FALSE(tarn_.CheckYFpFormat(Fmt(0)));
  // The false answers above must leave no log and no report either, so these checks act as plain
  // queries rather than as refusals.
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(EditionCheckerTest, PellV2BorderTypesAndInterpolations) {
  // PellV2 stops at border type 1, so type 2, which TarnV2 accepts, is the first one refused here.
  std::vector<Case> cases = {
      {"border type 0", [&] { return pell_.CheckPaddingType(Border(0)); }, {}},
      {"border type 1", [&] { return pell_.CheckPaddingType(Border(1)); }, {}},
      {"border type 2", [&] { return pell_.CheckPaddingType(Border(2)); },
       InvalidValue("2", "borderType", "padding border type [2] is not supported, only support [0, 1]\n")},
      {"border type 0xFFFFFFFF", [&] { return pell_.CheckPaddingType(Border(0xFFFFFFFFu)); },
       InvalidValue("-1", "borderType", "padding border type [-1] is not supported, only support [0, 1]\n")},
  };
  for (uint32_t interpolation : {0u, 1u, 5u}) {
    cases.push_back({"interpolation accepted", [=] { return pell_.CheckInterpolationType(interpolation); }, {}});
  }
  // Apart from 4, these are all modes that TarnV2 accepts, so a check that used the wrong edition
  // would fail here.
  for (uint32_t interpolation : {2u, 3u, 4u, 100u, 101u}) {
    const std::string value = std::to_string(interpolation);
    // The text differs from the TarnV2 one in the space before the bracket and in the list of
    // modes. The comparison is exact, so the two must not be merged.
    cases.push_back({"interpolation refused", [=] { return pell_.CheckInterpolationType(interpolation); },
                     InvalidValue(value, "interpolation", "resize mode [" + value + "] error, only support 0, 1 or 5\n")});
  }
  ExpectCases(cases);
}

TEST_F(EditionCheckerTest, PellV2FormatsAndWarpPairs) {
  // The picture format texts are PellV2's own, but the warp texts have the same wording as
  // TarnV2's. Warping 138 to itself is refused on the input side here, whereas TarnV2 accepts that
  // pair.
  ExpectCases({
      {"yuv444 source", [&] { return pell_.CheckSupportedSrcFormat(Fmt(5)); }, {}},
      {"yuv444 destination", [&] { return pell_.CheckSupportedDstFormat(Fmt(5)); },
       InvalidValue("5", "Output pic format", "Output pic format 5 is not supported")},
      {"rgb source", [&] { return pell_.CheckSupportedSrcFormat(Fmt(69)); }, {}},
      {"rgb destination", [&] { return pell_.CheckSupportedDstFormat(Fmt(69)); }, {}},
      {"fp source", [&] { return pell_.CheckSupportedSrcFormat(Fmt(138)); },
       InvalidValue("138", "Input pic format", "Input pic format 138 is not supported")},
      {"fp destination", [&] { return pell_.CheckSupportedDstFormat(Fmt(1012)); },
       InvalidValue("1012", "Output pic format", "Output pic format 1012 is not supported")},
      {"warp 12 to 7", [&] { return pell_.CheckAffinePicFormat(Fmt(12), Fmt(7)); }, {}},
      {"warp 138 to 138", [&] { return pell_.CheckAffinePicFormat(Fmt(138), Fmt(138)); },
       InvalidValue("138", "Input pic format", "input picture format = 138 is not supported.")},
      {"warp 0 to 5", [&] { return pell_.CheckAffinePicFormat(Fmt(0), Fmt(5)); },
       InvalidValue("5", "Output pic format", "when input picture format is 0, output format = 5 is not supported.")},
  });
  // No floating-point formats, and no word about them.
  taven_sim::ResetCaptures();
  // The refused cases in the table above have already logged, so the captures are reset first;
  // otherwise the check for an empty log would fail.
  EXPECT_FALSE(pell_.CheckRgbFpFormat(Fmt(110)));
  EXPECT_FALSE(pell_.CheckYFpFormat(Fmt(1002)));
  EXPECT_FALSE(pell_.CheckOpSupportedFormatFp(Fmt(138), Fmt(138)));
  EXPECT_TRUE(taven_sim::Logs().empty());
}

TEST_F(EditionCheckerTest, ChipTypesSevenAndEightGiveTheSameAnswers) {
  for (uint32_t chip : {7u, 8u}) {
    // The chip has to be set before GetChecker is called, since the choice of edition depends on
    // it.
    ovra_test::UseChip(chip);
    const VpcTaskParaChecker* checker = VpcTaskParaChecker::GetChecker();
    // Comparing addresses proves that both chip types share one PellV2 instance. A fatal assertion
    // is used because the pointer is dereferenced below.
    ASSERT_EQ(checker, &pell_) << "chip " << chip;
    Refusal seen;
    // This goes through the picture check of the base type, which must reach the PellV2 format
    // check and return its text.
    EXPECT_FALSE(RunCheck([&] { return checker->CheckSrcPicPara(Pic(138, 16, 16, 64, 16)); }, &seen));
    EXPECT_EQ(seen, InvalidValue("138", "Input pic format", "Input pic format 138 is not supported")) << "chip " << chip;
  }
}

}  // namespace
