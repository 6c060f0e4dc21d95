// The constant YUV-scaler coefficient table and its row search.
#include "vpc/config/ScalerCoeffTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "builder_fixture.h"

namespace {

using namespace Ovra::Vpc;

// The reference filters as the hardware documentation writes them: phases
// separated by "/", coefficients by blanks.
struct ReferenceRow {
  // Position of the row in ScalerCoeffTable().
  uint32_t index;
  // Interval of the reduced step, which is the step shifted right by 6. The lower bound is outside
  // the row and the upper bound inside it.
  uint32_t lower, upper;
  const char* tap4;
  const char* tap6;
};

const ReferenceRow kReferenceRows[] = {
    {0, 1023, 1024,
     "1 254 1 0 / -20 253 29 -6 / -30 231 68 -13 / -33 199 112 -22 / -29 157 157 -29 / -22 112 199 -33 / "
     "-13 68 231 -30 / -6 29 253 -20",
     "0 1 254 1 0 0 / 8 -24 248 32 -11 3 / 13 -38 225 71 -22 7 / 15 -43 193 113 -33 11 / 14 -40 154 154 -40 14 / "
     "11 -33 113 193 -43 15 / 7 -22 71 225 -38 13 / 3 -11 32 248 -24 8"},
    {512, 2044, 2048,
     "63 130 63 0 / 50 128 75 3 / 39 123 87 7 / 29 116 98 13 / 20 108 108 20 / 13 98 116 29 / 7 87 123 39 / "
     "3 75 128 50",
     "0 68 120 68 0 0 / -4 59 123 81 5 -8 / -7 49 120 91 12 -9 / -9 38 116 101 20 -10 / -10 29 109 109 29 -10 / "
     "-10 20 101 116 38 -9 / -9 12 91 120 49 -7 / -8 5 81 123 59 -4"},
    {768, 4080, 4096,
     "74 108 74 0 / 61 99 74 22 / 54 96 79 27 / 46 93 84 33 / 40 88 88 40 / 33 84 93 46 / 27 79 96 54 / "
     "22 74 99 61",
     "29 61 76 61 29 0 / 25 56 73 62 32 8 / 21 52 72 65 36 10 / 18 48 71 67 40 12 / 15 44 69 69 44 15 / "
     "12 40 67 71 48 18 / 10 36 65 72 52 21 / 8 32 62 73 56 25"},
    {1023, 524288, 1048576,
     "85 86 85 0 / 64 64 64 64 / 64 64 64 64 / 64 64 64 64 / 64 64 64 64 / 64 64 64 64 / 64 64 64 64 / "
     "64 64 64 64",
     "51 51 52 51 51 0 / 43 43 41 43 43 43 / 43 43 41 43 43 43 / 43 43 41 43 43 43 / 43 43 42 42 43 43 / "
     "43 43 43 41 43 43 / 43 43 43 41 43 43 / 43 43 43 41 43 43"},
};

// The slashes are dropped, so the result is a flat list in phase order. Comparing it with Flatten
// also compares the lengths, so a missing or extra coefficient in the text is noticed.
std::vector<int> Parse(const char* text) {
  std::vector<int> values;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    if (token != "/") values.push_back(std::stoi(token));
  }
  return values;
}

// N is deduced from the array, so the same function flattens the 4-tap and the 6-tap set, in the
// order Parse reads them.
template <size_t N>
std::vector<int> Flatten(const int16_t (&set)[kScalerPhaseNum][N]) {
  std::vector<int> values;
  for (const auto& phase : set) values.insert(values.end(), std::begin(phase), std::end(phase));
  return values;
}

TEST(ScalerCoeffTableTest, RowsCoverTheReducedStepsWithoutGaps) {
  const ScalerCoeffRow* table = ScalerCoeffTable();
  // Row 0 has no row before it to take its lower bound from, so the bound is checked on its own.
  EXPECT_EQ(table[0].lower, 1023u);
  for (uint32_t i = 0; i < kScalerRowNum; ++i) {
    // The upper bound is 1048576 / (1024 - i), rounded to nearest: 1024 for row 0, 2048 for row
    // 512 and 1048576 for row 1023. Since a row starts where the previous one ends, the rows
    // neither overlap nor leave a gap.
    const auto upper = static_cast<uint32_t>(std::floor(1048576.0 / (1024 - i) + 0.5));
    ASSERT_EQ(table[i].upper, upper) << "row " << i;
    if (i > 0) ASSERT_EQ(table[i].lower, table[i - 1].upper) << "row " << i;
    ASSERT_LT(table[i].lower, table[i].upper) << "row " << i;
  }
}

// In row 0, phase 1 of the 4-tap filter gives -20 + 253 + 29 - 6 = 256. Negative coefficients
// count with their sign.
TEST(ScalerCoeffTableTest, EveryPhaseSumsTo256) {
  const ScalerCoeffRow* table = ScalerCoeffTable();
  for (uint32_t i = 0; i < kScalerRowNum; ++i) {
    for (uint32_t p = 0; p < kScalerPhaseNum; ++p) {
      int sum4 = 0;
      int sum6 = 0;
      for (int16_t c : table[i].tap4[p]) sum4 += c;
      for (int16_t c : table[i].tap6[p]) sum6 += c;
      ASSERT_EQ(sum4, 256) << "row " << i << " phase " << p;
      ASSERT_EQ(sum6, 256) << "row " << i << " phase " << p;
    }
  }
}

TEST(ScalerCoeffTableTest, ReferenceRowsAreKeptAsGiven) {
  const ScalerCoeffRow* table = ScalerCoeffTable();
  for (const ReferenceRow& ref : kReferenceRows) {
    const ScalerCoeffRow& row = table[ref.index];
    EXPECT_EQ(row.lower, ref.lower) << "row " << ref.index;
    EXPECT_EQ(row.upper, ref.upper) << "row " << ref.index;
    EXPECT_EQ(Flatten(row.tap4), Parse(ref.tap4)) << "row " << ref.index;
    EXPECT_EQ(Flatten(row.tap6), Parse(ref.tap6)) << "row " << ref.index;
  }
}

TEST(ScalerCoeffTableTest, SearchFindsTheRowOfAStep) {
  builder_test::TarnV2 builder;
  const ScalerCoeffRow* table = ScalerCoeffTable();
  // The step is reduced before the search: 65600 >> 6 = 1025 falls in row 1, and 98304 >> 6 = 1536
  // in row 342, which covers 1536 to 1538. Steps below the table get row 0 and steps beyond it row
  // 1023.
  const struct {
    uint32_t step, row;
  } cases[] = {
      {0, 0}, {65536, 0}, {65537, 0}, {65600, 1}, {98304, 342}, {131072, 512}, {1U << 26, 1023}, {1U << 27, 1023},
      {0xFFFFFFFF, 1023},
  };
  for (const auto& c : cases) {
    // Subtracting the table start gives the row index, which requires that the search returns a
    // pointer into this same table and not a copy of the row.
    EXPECT_EQ(builder.SearchScalerPara(c.step) - table, static_cast<ptrdiff_t>(c.row)) << "step " << c.step;
  }
  // Every reduced step lands in the interval of its row.
  for (uint64_t step = 65537; step <= (1U << 26); step += 997) {
    const ScalerCoeffRow* row = FindScalerRow(static_cast<uint32_t>(step));
    const uint32_t x = static_cast<uint32_t>(step) >> 6;
    ASSERT_TRUE(row->lower < x && x <= row->upper) << "step " << step;
  }
}

}  // namespace
