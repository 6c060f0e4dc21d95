/*
 * Pins down the coefficient words that colour converters produce, and the lookup that picks a
 * converter for a pair of picture format codes. GetCoeff fills kCscWordNum words, two to an entry
 * with the low half first; entries 0 to 8 are a 3 by 3 matrix in row order, and 9 to 11 are the
 * offsets of the three outputs. The helpers turn these words back into signed, fixed-point or
 * float numbers, so the tests can compare readable values. Converters are shared instances and are
 * compared by address.
 */
#include "vpc/config/ColorConvertor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace Ovra::Vpc;

using Words = std::array<uint32_t, kCscWordNum>;

VpcPictureFormat Fmt(uint32_t code) { return static_cast<VpcPictureFormat>(code); }

// Sets only the mode and leaves the rest of the setting zero. The buffer also starts at zero, so a
// word that GetCoeff does not write reads as 0 here.
Words WordsOf(const ColorConvertor& c, uint32_t mode) {
  Ovra::CscInfo setting{};
  setting.mode = mode;
  Words words{};
  c.GetCoeff(words.data(), setting);
  return words;
}

// Entry e of a fixed-point table as a signed value (40-bit two's complement).
int64_t FixedEntry(const Words& w, uint32_t e) {
  const uint64_t raw = (static_cast<uint64_t>(w[2 * e + 1]) << 32) | w[2 * e];
  EXPECT_EQ(raw >> 40, 0u) << "entry " << e << " has bits above 40";
  // Moves bit 39 up to bit 63, then the signed shift back down copies it over the top 24 bits. A
  // high word of 0xFF with a low word of 1284210688 gives 1284210688 - 2^32 = -3010756608.
  return static_cast<int64_t>(raw << 24) >> 24;
}

// The divisor is 2^24: 24 of the 40 bits are fraction, so 16777216 stands for 1.0 and 5016320 for
// about 0.299.
double FixedValue(const Words& w, uint32_t e) { return static_cast<double>(FixedEntry(w, e)) / 16777216.0; }

double FloatValue(const Words& w, uint32_t e) {
  EXPECT_EQ(w[2 * e + 1], 0u) << "float entry " << e << " has a high half";
  float f;
  std::memcpy(&f, &w[2 * e], sizeof f);
  return f;
}

// Comparing with the shared instance proves which converter was chosen, not merely that one was
// found. Null is expected for pairs within one family, such as 64 to 65, for a mix such as 0 to
// 67, and for the destination code 200.
TEST(ColorConvertorTest, LookupFollowsTheFormatFamilies) {
  const struct {
    uint32_t src, dst;
    const ColorConvertor* expected;
  } cases[] = {
      {0, 64, &YuvToRgb::GetInstance()},        {64, 0, &RgbToYuv::GetInstance()},
      {65, 49, &RgbToYuv::GetInstance()},       {32, 80, &RgbToGray::GetInstance()},
      {48, 80, &YuvToGray::GetInstance()},      {80, 17, &GrayToYuv::GetInstance()},
      {80, 65, &GrayToRgb::GetInstance()},      {67, 80, &RgbFp32ToGray::GetInstance()},
      {33, 50, &RgbFp32ToYuv::GetInstance()},   {91, 32, &GrayFp32ToRgb::GetInstance()},
      {82, 49, &GrayFp32ToYuv::GetInstance()},  {0, 0, nullptr},
      {64, 65, nullptr},                        {80, 80, nullptr},
      {0, 67, nullptr},                         {67, 64, nullptr},
      {82, 82, nullptr},                        {64, 200, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorConvertor::GetColorConvertor(Fmt(c.src), Fmt(c.dst)), c.expected)
        << "pair (" << c.src << ", " << c.dst << ")";
  }
}

TEST(ColorConvertorTest, YuvFloatConvertersAreNeverChosen) {
  const ColorConvertor* never[] = {&YuvFp32ToRgb::GetInstance(), &YuvFp32ToGray::GetInstance()};
  for (uint32_t s = 0; s < 256; ++s) {
    for (uint32_t d = 0; d < 256; ++d) {
      const ColorConvertor* c = ColorConvertor::GetColorConvertor(Fmt(s), Fmt(d));
      ASSERT_TRUE(c != never[0] && c != never[1]) << "pair (" << s << ", " << d << ")";
    }
  }
}

// The mode is a 64-bit word with a flag in bit 32. DataConvertor returns that bit or 0 in these
// cases, while RgbFp32ToYuv adds its own 0x01000100 in the lower half: 67 to 0 gives both parts,
// 67 to 67 only the lower one.
TEST(ColorConvertorTest, ModeWords) {
  const ColorConvertor& data = DataConvertor::GetInstance();
  const struct {
    const ColorConvertor* c;
    uint32_t src, dst;
    uint64_t mode;
  } cases[] = {
      {&data, 0, 64, 0},                        // both 8-bit
      {&data, 0, 67, 0},                        // 8-bit to a 32-bit float format
      {&data, 0, 66, 1ULL << 32},               // 8-bit to another float format
      {&data, 1, 48, 0},                        // a YUV 4:2:2 pair
      {&data, 17, 0, 0},                        // YUV 4:2:2 to 4:2:0
      {&data, 17, 66, 1ULL << 32},              // the 4:2:2 exception needs a YUV destination
      {&data, 67, 0, 1ULL << 32},               // float source
      {&data, 67, 67, 0},                       // no conversion
      {&YuvToRgb::GetInstance(), 0, 64, 0},
      {&RgbFp32ToYuv::GetInstance(), 67, 0, 0x0000000101000100ULL},
      {&RgbFp32ToYuv::GetInstance(), 67, 67, 0x01000100ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.c->GetCscMode(Fmt(c.src), Fmt(c.dst)), c.mode) << "pair (" << c.src << ", " << c.dst << ")";
  }

  EXPECT_TRUE(data.IsU8Field(Fmt(80)));
  EXPECT_TRUE(data.IsU8Field(Fmt(65)));
  EXPECT_FALSE(data.IsU8Field(Fmt(82)));
  EXPECT_TRUE(data.IsFP32Field(Fmt(34)));
  // This test is narrower than the float families of the lookup: 33 fails it, although a source of
  // 33 is given RgbFp32ToYuv.
  EXPECT_FALSE(data.IsFP32Field(Fmt(33)));
  EXPECT_TRUE(data.IsYuv422CscFmt(Fmt(17), Fmt(0)));
  EXPECT_FALSE(data.IsYuv422CscFmt(Fmt(0), Fmt(1)));
  EXPECT_FALSE(data.IsYuv422CscFmt(Fmt(48), Fmt(49)));
}

TEST(ColorConvertorTest, DataConvertorTakesEveryPairWithZeroWords) {
  const DataConvertor& data = DataConvertor::GetInstance();
  EXPECT_TRUE(data.IsSupport(Fmt(0), Fmt(0)));
  EXPECT_TRUE(data.IsSupport(Fmt(1000), Fmt(7)));
  EXPECT_EQ(WordsOf(data, 0), Words{});
}

TEST(ColorConvertorTest, BuiltInMatricesOfYuvToRgb) {
  const ColorConvertor& c = YuvToRgb::GetInstance();
  // Mode 0 ends with output offsets (not the 128 input offsets of the
  // channel's reported coefficients).
  const Words mode0 = WordsOf(c, 0);
  // The offsets hold the 128 chroma bias already multiplied by the weights: 1.402 * 128 is about
  // 179.456 and 1.772 * 128 is 226.816, both subtracted after the matrix.
  EXPECT_NEAR(FixedValue(mode0, 9), -179.455, 1e-3);
  EXPECT_NEAR(FixedValue(mode0, 10), 135.461, 1e-3);
  EXPECT_NEAR(FixedValue(mode0, 11), -226.816, 1e-3);
  EXPECT_EQ(mode0[0], 16777216u);
  EXPECT_EQ(mode0[18], static_cast<uint32_t>(-3010756608LL));
  EXPECT_EQ(mode0[19], 0xFFu);  // the high half of a negative entry keeps bits 32 to 39 only

  const Words mode3 = WordsOf(c, 3);
  // The offsets follow from the weights in raw units: 16 * 19535055 + 128 * 30077186 = 4162440688,
  // the first offset negated to within rounding. A change to a weight therefore needs the matching
  // change to its offset.
  const int64_t row3[12] = {19535055, 0,        30077186,    19535055,   -3577741,   -8940746,
                            19535055, 35440191, 0,           -4162440711, 1289805523, -4848905334};
  for (uint32_t e = 0; e < 12; ++e) EXPECT_EQ(FixedEntry(mode3, e), row3[e]) << "entry " << e;

  // Every matrix passes luma through with one weight.
  for (uint32_t mode = 0; mode <= 10; ++mode) {
    const Words w = WordsOf(c, mode);
    const uint32_t lumaColumn = mode == 8 ? 2 : 0;
    for (uint32_t r = 1; r < 3; ++r) {
      EXPECT_EQ(FixedEntry(w, 3 * r + lumaColumn), FixedEntry(w, lumaColumn)) << "mode " << mode;
    }
  }

  // 7 exchanges the second and third inputs of mode 0, 8 reverses them; 6,
  // 9 and 10 repeat mode 0, and the indexed words are mode 10's.
  const Words mode7 = WordsOf(c, 7);
  const Words mode8 = WordsOf(c, 8);
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t k = 0; k < 3; ++k) {
      // The index keeps column 0 and swaps 1 and 2: for row 1 and k = 1, entry 4 of mode 7 must
      // equal entry 5 of mode 0.
      EXPECT_EQ(FixedEntry(mode7, 3 * r + k), FixedEntry(mode0, 3 * r + (k == 0 ? 0 : 3 - k)));
      EXPECT_EQ(FixedEntry(mode8, 3 * r + k), FixedEntry(mode0, 3 * r + 2 - k));
    }
  }
  // Offsets belong to outputs, so reordering the inputs must leave them as they are.
  for (uint32_t e = 9; e < 12; ++e) {
    EXPECT_EQ(FixedEntry(mode7, e), FixedEntry(mode0, e));
    EXPECT_EQ(FixedEntry(mode8, e), FixedEntry(mode0, e));
  }
  for (uint32_t mode : {6u, 9u, 10u}) EXPECT_EQ(WordsOf(c, mode), mode0) << "mode " << mode;
  for (uint32_t i = 0; i < kCscWordNum; ++i) EXPECT_EQ(c.GetCoeff(i), mode0[i]);
}

TEST(ColorConvertorTest, BuiltInMatricesOfRgbToYuv) {
  const ColorConvertor& c = RgbToYuv::GetInstance();
  const struct {
    uint32_t mode;
    double lumaSum, y, u, v;  // luma row sum and the three offsets
  } modes[] = {
      {0, 1.0, -0.5, 127.5, 127.5},          {1, 219.0 / 255, 16, 128, 128}, {2, 1.0, 0, 128, 128},
      {3, 219.0 / 255, 16, 128, 128},        {4, 1.0, 0, 128, 128},          {5, 219.0 / 255, 16, 128, 128},
  };
  for (const auto& m : modes) {
    const Words w = WordsOf(c, m.mode);
    // The row sum is the gain for grey input. With 219 / 255 and an offset of 16, white at 255
    // lands on 219 + 16 = 235; with 1.0 and 0 it stays at 255.
    EXPECT_NEAR(FixedValue(w, 0) + FixedValue(w, 1) + FixedValue(w, 2), m.lumaSum, 2e-3) << "mode " << m.mode;
    // Chroma rows weigh grey to (nearly: the limited-range rows are the
    // hardware's rounded values) zero.
    EXPECT_NEAR(FixedValue(w, 3) + FixedValue(w, 4) + FixedValue(w, 5), 0.0, 2e-3) << "mode " << m.mode;
    EXPECT_NEAR(FixedValue(w, 6) + FixedValue(w, 7) + FixedValue(w, 8), 0.0, 2e-3) << "mode " << m.mode;
    // Exact comparison works because whole and half numbers have an exact form with 24 fraction
    // bits; 127.5 is 2139095040.
    EXPECT_DOUBLE_EQ(FixedValue(w, 9), m.y) << "mode " << m.mode;
    EXPECT_DOUBLE_EQ(FixedValue(w, 10), m.u) << "mode " << m.mode;
    EXPECT_DOUBLE_EQ(FixedValue(w, 11), m.v) << "mode " << m.mode;
  }
  const Words mode0 = WordsOf(c, 0);
  EXPECT_EQ(FixedEntry(mode0, 0), 5016320);
  EXPECT_EQ(FixedEntry(mode0, 8), -1364224);
  for (uint32_t mode : {6u, 7u}) EXPECT_EQ(WordsOf(c, mode), mode0) << "mode " << mode;
  for (uint32_t i = 0; i < kCscWordNum; ++i) EXPECT_EQ(c.GetCoeff(i), mode0[i]);
}

TEST(ColorConvertorTest, UserMatrixComesFromTheSettingsHardwareWords) {
  Ovra::CscInfo setting{};
  setting.mode = KO_CSC_MATRIX_USER;
  // Each entry gets its own low and high half, so a shifted or swapped copy shows up. The value
  // must be 64 bits wide before the shift by 32. Entry 12, the first one RgbToYuv reads, becomes
  // 0xAC in the high half and 0x100C in the low.
  for (uint32_t e = 0; e < Ovra::kCscCoeffNum; ++e) setting.hwCoeff.coeff[e] = (uint64_t{0xA0 + e} << 32) | (0x1000 + e);
  setting.userCoeff.csc_coef[0] = 9.0;  // not read: the hardware words carry the matrix

  const struct {
    const ColorConvertor* c;
    uint32_t first;
  } cases[] = {{&YuvToRgb::GetInstance(), 0}, {&RgbToYuv::GetInstance(), 12}};
  for (const auto& c : cases) {
    Words words{};
    c.c->GetCoeff(words.data(), setting);
    for (uint32_t e = 0; e < 12; ++e) {
      EXPECT_EQ(words[2 * e], 0x1000 + c.first + e) << "first " << c.first << " entry " << e;
      EXPECT_EQ(words[2 * e + 1], 0xA0 + c.first + e) << "first " << c.first << " entry " << e;
    }
  }
  // Converters with a fixed table ignore the setting.
  Words gray{};
  GrayToRgb::GetInstance().GetCoeff(gray.data(), setting);
  EXPECT_EQ(gray, WordsOf(GrayToRgb::GetInstance(), 0));
}

TEST(ColorConvertorTest, ModesBeyondTheTableAndIndicesBeyondTheWordsAreSafe) {
  const ColorConvertor& c = YuvToRgb::GetInstance();
  // Mode 11 is the first one after the modes 0 to 10 compared above; it falls back to mode 0
  // instead of indexing past the table.
  EXPECT_EQ(WordsOf(c, 11), WordsOf(c, 0));
  EXPECT_EQ(WordsOf(RgbToYuv::GetInstance(), 99), WordsOf(RgbToYuv::GetInstance(), 0));
  EXPECT_EQ(c.GetCoeff(kCscWordNum), 0u);
  EXPECT_EQ(GrayToYuv::GetInstance().GetCoeff(1000), 0u);
  c.GetCoeff(nullptr, Ovra::CscInfo{});  // no words to fill: nothing happens
}

TEST(ColorConvertorTest, FixedTablesHoldTheirCoefficients) {
  struct Case {
    const char* name;
    const ColorConvertor* c;
    bool isFloat;
    std::array<double, 12> entries;
  };
  // The entries show where a grey value travels. RgbToGray fills only the third row, entries 6 to
  // 8, and its offset in 11, whereas GrayToRgb reads only the third column, entries 2, 5 and 8.
  const Case cases[] = {
      {"RgbToGray", &RgbToGray::GetInstance(), false, {0, 0, 0, 0, 0, 0, 0.299, 0.587, 0.114, 0, 0, -0.5}},
      {"YuvToGray", &YuvToGray::GetInstance(), false, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"GrayToYuv", &GrayToYuv::GetInstance(), false, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 128, 128}},
      {"GrayToRgb", &GrayToRgb::GetInstance(), false, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
      {"RgbFp32ToGray", &RgbFp32ToGray::GetInstance(), true, {0, 0, 0, 0, 0, 0, 0.299, 0.587, 0.114, 0, 0, 0}},
      {"RgbFp32ToYuv", &RgbFp32ToYuv::GetInstance(), true, {0.299, 0.587, 0.114, 0, 0, 0.492, 0.877, 0, 0, 0, 0.5, 0.5}},
      {"YuvFp32ToRgb", &YuvFp32ToRgb::GetInstance(), true,
       {1.14, 0, 1, -0.581, -0.395, 1, 0, 2.032, 1, -0.5, -0.5, 0}},
      {"YuvFp32ToGray", &YuvFp32ToGray::GetInstance(), true, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"GrayFp32ToRgb", &GrayFp32ToRgb::GetInstance(), true, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
      {"GrayFp32ToYuv", &GrayFp32ToYuv::GetInstance(), true, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 128, 128}},
  };
  for (const Case& c : cases) {
    const Words w = WordsOf(*c.c, 0);
    for (uint32_t e = 0; e < 12; ++e) {
      // Fixed point is rounded to the hardware's values, floats to single precision.
      const double got = c.isFloat ? FloatValue(w, e) : FixedValue(w, e);
      EXPECT_NEAR(got, c.entries[e], c.isFloat ? 1e-6 : 1e-5) << c.name << " entry " << e;
    }
  }
  // The hardware's float words, to the bit.
  const Words rgbf = WordsOf(RgbFp32ToGray::GetInstance(), 0);
  // Word 2e is the low half of entry e, so 12, 14 and 16 are the weights 0.299, 0.587 and 0.114.
  // The bits are checked because a value off in the last place still passes the tolerance above.
  EXPECT_EQ(rgbf[12], 0x3E991687u);
  EXPECT_EQ(rgbf[14], 0x3F1645A1u);
  EXPECT_EQ(rgbf[16], 0x3DE978D4u);
  const Words yuvf = WordsOf(YuvFp32ToRgb::GetInstance(), 0);
  EXPECT_EQ(yuvf[6], 0xBF14BC69u);
  EXPECT_EQ(yuvf[14], 0x40020C49u);
  EXPECT_EQ(WordsOf(RgbFp32ToYuv::GetInstance(), 0)[12], 0x3F608311u);
}

}  // namespace
