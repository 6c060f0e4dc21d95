// The remap lookup tables: the three generators entry by entry against a
// plain per-pixel loop of the word formulas, the perspective blocks, the
// table getters' checks, and how a table reaches the device (in place,
// copied through page-locked memory, or queued on the caller's stream with
// the buffer released after the stream ran).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "engine/Runtime.h"
#include "executor_test_support.h"
#include "log_site.h"
#include "remap_lut_reference.h"
#include "taven_sim/device.h"
#include "vpc/executors/HostTableStaging.h"
#include "vpc/executors/RemapLutTables.h"
#include "vpc/executors/WarpAffineExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::HostTableStaging;
using Ovra::Vpc::WarpAffineExecutor;
using ovra_test::NullAddress;
namespace remap_lut = Ovra::Vpc::remap_lut;

using Words = std::vector<int32_t>;

// Returns the expected table for affine coefficients: row by row, two 32-bit words per pixel, the
// x word first and the y word after it. Widening w before the product keeps the element count out
// of 32-bit arithmetic.
Words AffineByPixel(const std::vector<double>& a, uint32_t w, uint32_t h, uint32_t interpolation) {
  Words out(static_cast<size_t>(w) * h * 2);
  remap_lut_reference::Affine(a, w, h, interpolation, out.data());
  return out;
}

// With blocked set, the reference computes a coordinate as block origin plus offset inside the
// block; without it, straight from the pixel position. The two can round differently, so
// comparisons with the generator pass true.
Words PerspectiveByPixel(const std::vector<double>& c, uint32_t w, uint32_t h, uint32_t interpolation, bool blocked) {
  Words out(static_cast<size_t>(w) * h * 2);
  remap_lut_reference::Perspective(c, w, h, interpolation, blocked, out.data());
  return out;
}

// Describes a table without allocating it. The size is 8 bytes per pixel, for two 4-byte words, so
// 100 x 50 gives 40000. The address defaults to 0, which the null table case of the getter checks
// relies on.
ko_remap_lut Table(uint32_t w, uint32_t h, uint64_t address = 0, uint32_t srcW = 100, uint32_t srcH = 50) {
  ko_remap_lut lut{};
  lut.src_pic_width = srcW;
  lut.src_pic_height = srcH;
  lut.dest_pic_width = w;
  lut.dest_pic_height = h;
  lut.lut = address;
  lut.lut_size = w * h * 8;
  return lut;
}

// The generators take the destination as a 64-bit integer. The vector must already have its full
// size and must not be resized while the address is in use.
uint64_t Address(const Words& words) { return reinterpret_cast<uintptr_t>(words.data()); }

TEST(RemapLutTest, AffineTableMatchesThePerPixelFormula) {
  // The second set puts coordinates on negative halves, where rounding direction shows. The
  // offsets of 40000 and -40000 in the last one leave the signed 16-bit range that the integer
  // part of a word can hold.
  const std::vector<std::vector<double>> coeffs = {
      {1, 0, 0, 0, 1, 0}, {1, 0, -0.5, 0, 1, -0.5}, {0.73, -0.21, 5.3, 0.11, 1.37, -2.2}, {-3, 0.5, 40000, 2, -1, -40000}};
  for (const auto& a : coeffs) {
    for (uint32_t interpolation : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << a[0] << "," << a[2] << " interpolation " << interpolation);
      // The filler makes a skipped entry visible: 0x55 is 85, while table words are multiples of
      // 8, so no correct word can equal it.
      Words table(13 * 7 * 2, 0x55);
      remap_lut::CalcAffineLut(a, Table(13, 7), interpolation, Address(table));
      EXPECT_EQ(table, AffineByPixel(a, 13, 7, interpolation));
    }
  }
}

TEST(RemapLutTest, AffineWordsOfTheIdentityAndOfHalfPixels) {
  for (uint32_t interpolation : {0u, 1u}) {
    Words table(16 * 6 * 2);
    remap_lut::CalcAffineLut({1, 0, 0, 0, 1, 0}, Table(16, 6), interpolation, Address(table));
    // Pixel (9, 5) of a 16-wide table is entry 5 * 16 + 9 = 89, so its words sit at 178 and 179.
    // Words count 1/256 pixel, which makes the identity give 9 * 256 and 5 * 256 in both modes.
    EXPECT_EQ(table[(5 * 16 + 9) * 2], 9 * 256);
    EXPECT_EQ(table[(5 * 16 + 9) * 2 + 1], 5 * 256);
  }
  // Source x = x - 0.5: at x = 0 the coordinate is -0.5.
  Words table(16 * 6 * 2);
  remap_lut::CalcAffineLut({1, 0, -0.5, 0, 1, 0}, Table(16, 6), 0, Address(table));
  // Interpolation 0 keeps the fraction: -0.5 * 256 = -128.
  EXPECT_EQ(table[0], -128);
  remap_lut::CalcAffineLut({1, 0, -0.5, 0, 1, 0}, Table(16, 6), 1, Address(table));
  // Interpolation 1 rounds to whole pixels, and the tie at -0.5 goes to the even neighbour 0, not
  // to -1.
  EXPECT_EQ(table[0], 0);
}

TEST(RemapLutTest, PerspectiveTableFollowsItsBlocks) {
  uint32_t bw = 0;
  uint32_t bh = 0;
  // The expected blocks hold at most 1024 pixels: 64 x 16 is exactly 1024, a height of 6 leaves
  // 1024 / 6 = 170 columns, and a picture only 100 wide cuts the block to 100.
  remap_lut::PerspectiveBlock(4096, 8192, bw, bh);
  EXPECT_EQ(bw, 64u);
  EXPECT_EQ(bh, 16u);
  remap_lut::PerspectiveBlock(4096, 6, bw, bh);
  EXPECT_EQ(bw, 170u);
  EXPECT_EQ(bh, 6u);
  remap_lut::PerspectiveBlock(100, 6, bw, bh);
  EXPECT_EQ(bw, 100u);

  // After the identity and a mild perspective come two extremes: all zeros make the denominator 0
  // at every pixel, and 1e6 over 1e-6 gives 1e12 per pixel, far past what a 32-bit word can hold.
  const std::vector<std::vector<double>> coeffs = {
      {1, 0, 0, 0, 1, 0, 0, 0, 1},
      {0.9, 0.05, 3.5, -0.1, 1.2, -7.25, 1e-4, -3e-4, 1.0},
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1e6, 0, 0, 0, -1e6, 0, 0, 0, 1e-6}};
  for (const auto& c : coeffs) {
    for (uint32_t interpolation : {0u, 1u}) {
      // Both sizes end in partial blocks. With 64 x 16 blocks, 300 x 37 leaves 44 columns and 5
      // rows over; with 170 x 6 blocks, 200 x 6 leaves 30 columns.
      for (auto size : {std::pair<uint32_t, uint32_t>{300, 37}, {200, 6}}) {
        SCOPED_TRACE(testing::Message() << c[0] << " interpolation " << interpolation << " " << size.first);
        Words table(size.first * size.second * 2, 0x55);
        remap_lut::CalcPerspectiveLut(c, Table(size.first, size.second), interpolation, Address(table));
        EXPECT_EQ(table, PerspectiveByPixel(c, size.first, size.second, interpolation, true));
      }
    }
  }
}

TEST(RemapLutTest, PerspectiveZeroDenominatorAndTheBlockOriginInTheArithmetic) {
  // w = 0 everywhere: every coordinate is 0.
  Words zero(20 * 6 * 2, 0x55);
  // The numerators x + 5 and y + 5 are not zero here, so the zeros come from the handling of the
  // denominator. The 0x55 filler proves that they were really written.
  remap_lut::CalcPerspectiveLut({1, 0, 5, 0, 1, 5, 0, 0, 0}, Table(20, 6), 0, Address(zero));
  EXPECT_EQ(zero, Words(20 * 6 * 2, 0));

  // x = 205 lies in the block from 192: 192 x 0.1 + 13 x 0.1 rounds above
  // 20.5, the plain 205 x 0.1 to exactly 20.5 (ties to even: 20).
  const std::vector<double> c = {0.1, 0, 0, 0, 1, 0, 0, 0, 1};
  Words table(256 * 16 * 2);
  remap_lut::CalcPerspectiveLut(c, Table(256, 16), 1, Address(table));
  EXPECT_EQ(table[205 * 2], 21 * 256);
  // The plain formula has to give the other answer, 20. If both gave 21, the comparison with the
  // blocked reference could not tell whether the generator works by blocks.
  EXPECT_EQ(PerspectiveByPixel(c, 256, 16, 1, false)[205 * 2], 20 * 256);
  EXPECT_EQ(table, PerspectiveByPixel(c, 256, 16, 1, true));
}

TEST(RemapLutTest, MapTableKeepsFractionsAndSaturatesTheIntegerPart) {
  const uint32_t w = 11;
  const uint32_t h = 6;
  std::vector<float> mapX(w * h);
  std::vector<float> mapY(w * h);
  for (uint32_t k = 0; k < w * h; ++k) {
    // The two ramps cross zero, so both signs occur with many different fractions: x runs from
    // -3.1 upwards, y from 2 down to about -53.
    mapX[k] = 0.37f * k - 3.1f;
    mapY[k] = -0.013f * k * k + 2.0f;
  }
  // Three entries are replaced by edge values: a negative half, an x above 32767 and a y below
  // -32768. The last belongs to entry 2, whose y word is table[5].
  mapX[0] = -0.5f;
  mapX[1] = 40000.5f;
  mapY[2] = -40000.25f;
  ko_map_param map{};
  map.map1 = reinterpret_cast<uintptr_t>(mapX.data());
  map.map2 = reinterpret_cast<uintptr_t>(mapY.data());
  map.dest_pic_width = w;
  map.dest_pic_height = h;
  Words table(w * h * 2, 0x55);
  remap_lut::CalcRemapLut(&map, Table(w, h), Address(table));
  Words expected(w * h * 2);
  remap_lut_reference::Map(mapX.data(), mapY.data(), w * h, expected.data());
  EXPECT_EQ(table, expected);
  // The integer part is the floor and the fraction is added to it: -0.5 is -1 plus 16/32, so -256
  // + 128 = -128.
  EXPECT_EQ(table[0], -128);
  // 40000.5 saturates to 32767 while its half survives: 32767 * 256 + 128 = 8388480.
  EXPECT_EQ(table[2], 8388480);
  // -40000.25 is -40001 plus 0.75. The integer part saturates to -32768, and 0.75 stays as 24
  // steps of 1/32 pixel, each worth 8.
  EXPECT_EQ(table[5], -32768 * 256 + 24 * 8);
}

// ---- the getters -------------------------------------------------------------------

class RemapLutDeliveryTest : public ExecutorTest {
 protected:
  // Device memory for a w x h table, filled with 0x5A.
  ko_remap_lut DeviceTable(uint32_t w, uint32_t h) {
    // The simulated device memory can be reached from the test process, so memset and memcpy work
    // on it directly. The fixture owns the block through blocks_; the returned descriptor only
    // carries its address.
    void* block = nullptr;
    EXPECT_EQ(Ovra::Runtime::MallocDevMem(&block, static_cast<uint64_t>(w) * h * 8), 0);
    std::memset(block, 0x5A, static_cast<size_t>(w) * h * 8);
    blocks_.push_back(block);
    return Table(w, h, reinterpret_cast<uintptr_t>(block));
  }
  // Gives the device blocks back before the base fixture is torn down, so tests need not free the
  // tables they took from DeviceTable.
  void TearDown() override {
    for (void* block : blocks_) EXPECT_EQ(Ovra::Runtime::FreeDevMem(block), 0);
    ExecutorTest::TearDown();
  }
  // Copies the table out, with its length taken from the destination size and not from lut_size,
  // so a descriptor with a wrong lut_size still reads correctly.
  static Words Read(const ko_remap_lut& lut) {
    Words words(static_cast<size_t>(lut.dest_pic_width) * lut.dest_pic_height * 2);
    std::memcpy(words.data(), reinterpret_cast<const void*>(lut.lut), words.size() * 4);
    return words;
  }
  // Four filler bytes make the word 0x5A5A5A5A. It is not a multiple of 8, so even a single
  // written table word is noticed.
  static bool Untouched(const ko_remap_lut& lut) {
    Words words = Read(lut);
    for (int32_t w : words) {
      if (w != 0x5A5A5A5A) return false;
    }
    return true;
  }
  // Counts page-locked host blocks only. The fixture's own tables are device memory and do not
  // disturb the number.
  static size_t LiveHostBlocks() {
    size_t n = 0;
    for (const taven_sim::MemoryBlock& b : taven_sim::LiveMemory()) n += b.kind == taven_sim::MemoryKind::kHost ? 1 : 0;
    return n;
  }
  // All four pairs are filled whatever the count, so a wrong count is the only thing a getter can
  // object to. The first three points do not lie on one line, which lets them fix an affine
  // transform.
  static ko_point_pair_info Identity(uint32_t count) {
    ko_point_pair_info p{};
    const ko_float_point pts[] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    for (uint32_t i = 0; i < 4; ++i) p.src_points[i] = p.dest_points[i] = pts[i];
    p.src_point_count = p.dest_point_count = count;
    return p;
  }

  // Searches the captured error lines for a part of the text. Lines stay captured until
  // ResetCaptures, so a test with several failures has to reset between them or an older line
  // could match.
  static bool Logged(const std::string& text) {
    for (const std::string& line : ovra_test::LogMessages(DLOG_ERROR)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<void*> blocks_;
};

TEST_F(RemapLutDeliveryTest, ChecksOfTheGetters) {
  WarpAffineExecutor executor;
  ko_remap_lut good = DeviceTable(100, 50);
  ko_transform_matrix m{};
  ko_map_param map{};
  map.src_pic_width = 100;
  map.src_pic_height = 50;
  map.dest_pic_width = 100;
  map.dest_pic_height = 49;
  ko_remap_lut nullTable = Table(100, 50);
  ko_remap_lut wrongSize = good;
  // One byte short of 100 * 50 * 8 = 40000. This copy and the reserved one keep the address of
  // good, so the check of good at the end covers them too.
  wrongSize.lut_size = 39999;
  ko_remap_lut reserved = good;
  reserved.reserved = 7;
  uint32_t size = 1;
  RunCases({
      {"three pairs expected",
       [&] { return executor.GetAffineTransform(Identity(4), m); },
       InvalidValue("4", "point src_point_count", "set src_point_count = 4 failed, its value should be 3")},
      {"four pairs expected", [&] { return executor.GetPerspectiveLut(Identity(3), good, 0); },
       InvalidValue("3", "point src_point_count", "set src_point_count = 3 failed, its value should be 4")},
      {"map height", [&] { return executor.GetRemapLut(map, good); },
       InvalidValue("49", "warpMapPara dest_pic_height",
                    "map_param dest_pic_height(49) should be equal to remap_lut dest_pic_height(50)")},
      {"table size", [&] { return executor.GetAffineLut(Identity(3), wrongSize, 0); },
       InvalidValue("39999", "lut size", "lut_size 39999 should be 40000")},
      {"null table", [&] { return executor.GetAffineLut(Identity(3), nullTable, 0); }, NullAddress("lut.lut")},
      {"reserved", [&] { return executor.GetAffineLut(Identity(3), reserved, 0); },
       InvalidValue("7", "lut reserved value", "set reserved = 7 failed, its value should be 0")},
      {"interpolation", [&] { return executor.GetAffineLut(Identity(3), good, 2); },
       InvalidValue("2", "interpolation", "set interpolation = 2 failed, its value should be 0 or 1")},
      {"size of the largest table", [&] { return executor.GetLutSize(4096, 8192, size) && size == 268435456u; }, {}},
      {"size below the width limit", [&] { return executor.GetLutSize(9, 6, size); },
       InvalidValue("9", "pic width", "set width = 9 failed, its range should be [10, 4096]")},
  });
  // The case before the last left 4096 * 8192 * 8 = 268435456 here. The refused width of 9 must
  // therefore have written the 0.
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(Untouched(good));
  EXPECT_EQ(m.matrix[0][0], 0.0f);
}

TEST_F(RemapLutDeliveryTest, DeviceRunModeWritesInPlace) {
  // ASSERT_NO_FATAL_FAILURE is needed because an ASSERT inside a helper leaves only the helper;
  // without it the test would go on with the wrong chip.
  ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(5, 0));
  WarpAffineExecutor executor;
  ko_remap_lut lut = DeviceTable(100, 50);
  ASSERT_TRUE(executor.GetAffineLut(Identity(3), lut, 0));
  // No host buffer and no copy: in this mode the generator writes straight to the table's address.
  EXPECT_EQ(taven_sim::CallCount("rtMallocHost"), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtMemcpy"), 0u);
  EXPECT_EQ(Read(lut), AffineByPixel({1, 0, 0, 0, 1, 0}, 100, 50, 0));
}

TEST_F(RemapLutDeliveryTest, TablesOfGeneralPointPairsFollowTheInverseTransform) {
  ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(5, 0));
  WarpAffineExecutor executor;
  // Source to destination u = 2x - y + 3, v = x + 4y + 5; by hand its
  // inverse is (1/9) [[4, 1], [-1, 2]] with the offsets -(1/9)(17, 7), in
  // the order of arithmetic that the getter uses (D = 1/9 first).
  ko_point_pair_info affine{};
  const ko_float_point affineSrc[] = {{0, 0}, {1, 0}, {0, 1}};
  const ko_float_point affineDst[] = {{3, 5}, {5, 6}, {2, 9}};
  for (int i = 0; i < 3; ++i) {
    affine.src_points[i] = affineSrc[i];
    affine.dest_points[i] = affineDst[i];
  }
  affine.src_point_count = affine.dest_point_count = 3;
  // The expected table is compared word for word, so the coefficients must match to the last bit.
  // Writing 4.0 / 9 instead of 4 * d could round differently and tip a coordinate over a rounding
  // step.
  const double d = 1.0 / 9.0;
  const double a0 = 4 * d;
  const double a1 = -d * -1;
  const double a3 = -d * 1;
  const double a4 = 2 * d;
  const std::vector<double> inverse = {a0, a1, -a0 * 3 - 5 * a1, a3, a4, -a3 * 3 - 5 * a4};
  for (uint32_t interpolation : {0u, 1u}) {
    SCOPED_TRACE(interpolation);
    // A fresh table for each mode, so words left by the first round cannot satisfy the second.
    ko_remap_lut lut = DeviceTable(40, 12);
    ASSERT_TRUE(executor.GetAffineLut(affine, lut, interpolation));
    EXPECT_EQ(Read(lut), AffineByPixel(inverse, 40, 12, interpolation));
  }

  // Source to destination H = [[2, 1, 0], [0, 2, 0], [-1/64, 0, 1]] maps
  // (0, 0), (32, 0), (0, 32), (32, 32) exactly onto the pairs below; by
  // hand its inverse is N = [[1/2, -1/4, 0], [0, 1/2, 0], [1/128, -1/256, 1]].
  // The solve is not exact: each word may differ from N's by one 1/32 pixel
  // step.
  ko_point_pair_info perspective{};
  const ko_float_point perspectiveSrc[] = {{0, 0}, {32, 0}, {0, 32}, {32, 32}};
  const ko_float_point perspectiveDst[] = {{0, 0}, {128, 0}, {32, 64}, {192, 128}};
  for (int i = 0; i < 4; ++i) {
    perspective.src_points[i] = perspectiveSrc[i];
    perspective.dest_points[i] = perspectiveDst[i];
  }
  perspective.src_point_count = perspective.dest_point_count = 4;
  ko_remap_lut lut = DeviceTable(64, 20);
  ASSERT_TRUE(executor.GetPerspectiveLut(perspective, lut, 0));
  const Words got = Read(lut);
  // Over 64 x 20 pixels the denominator 1 + x/128 - y/256 stays between about 0.93 and 1.49. It
  // does not come near zero, so small errors of the solve stay small in the words.
  const Words want = PerspectiveByPixel({0.5, -0.25, 0, 0, 0.5, 0, 1.0 / 128, -1.0 / 256, 1}, 64, 20, 0, true);
  ASSERT_EQ(got.size(), want.size());
  size_t far = 0;
  // Words count 1/256 pixel, so 8 is one step of 1/32. Counting the outliers gives one failure
  // line in place of one per word.
  for (size_t i = 0; i < got.size(); ++i) far += std::abs(got[i] - want[i]) > 8 ? 1 : 0;
  EXPECT_EQ(far, 0u);
}

TEST_F(RemapLutDeliveryTest, HostRunModeCopiesThroughOnePinnedBuffer) {
  WarpAffineExecutor executor;
  ko_remap_lut lut = DeviceTable(100, 50);
  ASSERT_TRUE(executor.GetPerspectiveLut(Identity(4), lut, 1));
  const std::vector<taven_sim::Call> allocs = taven_sim::Calls("rtMallocHost");
  ASSERT_EQ(allocs.size(), 1u);
  // One buffer holds the whole table, 40000 bytes, and one copy of the same length carries it
  // over.
  EXPECT_EQ(allocs[0].args[0], 100 * 50 * 8);
  const std::vector<taven_sim::Call> copies = taven_sim::Calls("rtMemcpy");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args[1], 100 * 50 * 8);
  EXPECT_EQ(copies[0].args[2], 1);
  EXPECT_EQ(taven_sim::CallCount("rtFreeHost"), 1u);
  // The copy was synchronous, so the buffer is already gone when the getter returns.
  EXPECT_EQ(LiveHostBlocks(), 0u);
  const Words words = Read(lut);
  // The last pixel, (99, 49), shows that the copy reached the end of the table.
  EXPECT_EQ(words[(49 * 100 + 99) * 2], 99 * 256);
  EXPECT_EQ(words[(49 * 100 + 99) * 2 + 1], 49 * 256);
}

TEST_F(RemapLutDeliveryTest, FailedAllocationOrCopyAnswersFalse) {
  WarpAffineExecutor executor;
  ko_remap_lut lut = DeviceTable(100, 50);
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtMallocHost", 1, 1);
  EXPECT_FALSE(executor.GetAffineLut(Identity(3), lut, 0));
  EXPECT_TRUE(Logged("Malloc host buffer failed"));
  EXPECT_TRUE(Untouched(lut));
  EXPECT_EQ(taven_sim::Reports().back().code, "EN9999");

  taven_sim::ResetCaptures();
  // The counts start again so that the single rtFreeHost below belongs to this call: a refused
  // copy must still free the buffer exactly once.
  taven_sim::ResetCallCounts();
  taven_sim::FailCalls("rtMemcpy", 1, 1);
  EXPECT_FALSE(executor.GetAffineLut(Identity(3), lut, 0));
  EXPECT_EQ(taven_sim::CallCount("rtFreeHost"), 1u);
  EXPECT_EQ(LiveHostBlocks(), 0u);
  EXPECT_TRUE(Logged("Copy buffer from host to device failed"));
  EXPECT_EQ(taven_sim::Reports().back().code, "EN9999");
}

// A fill that runs out of host memory (the generators keep rows of their
// own) ends the staging with its exception, and the page-locked buffer it
// was filling goes with it, on the synchronous and the queued road alike.
TEST_F(RemapLutDeliveryTest, AFillThatRunsOutOfMemoryLeavesNoPinnedBuffer) {
  ko_remap_lut lut = DeviceTable(16, 8);
  void* stream = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&stream), 0);
  // The staging hands its fill the address of the host buffer to write to. These fills throw in
  // place of writing, at the moment when the buffer exists and no copy has been made.
  const auto outOfMemory = [](uint64_t) { throw std::bad_alloc(); };
  const auto outOfMemoryRegions = [](const std::vector<uint64_t>&) { throw std::bad_alloc(); };
  const HostTableStaging::Region table{lut.lut, 16 * 8 * 8};
  const std::vector<std::pair<const char*, std::function<void()>>> stagings = {
      {"one table, copied",
       [&] { (void)HostTableStaging::CopyToDevice(OVRA_CALL_SITE, lut.lut, 16 * 8 * 8, Ovra::MEMCPY_HOST_TO_DEVICE,
                                                  nullptr, outOfMemory); }},
      {"one table, queued",
       [&] { (void)HostTableStaging::CopyToDevice(OVRA_CALL_SITE, lut.lut, 16 * 8 * 8, Ovra::MEMCPY_ASYNC, stream,
                                                  outOfMemory); }},
      {"tables together, copied",
       [&] { (void)HostTableStaging::CopyRegionsToDevice(OVRA_CALL_SITE, {table, table}, Ovra::MEMCPY_HOST_TO_DEVICE,
                                                         nullptr, outOfMemoryRegions); }},
  };
  for (const auto& staging : stagings) {
    SCOPED_TRACE(staging.first);
    taven_sim::ResetCallCounts();
    EXPECT_THROW(staging.second(), std::bad_alloc);
    // One allocation shows that the throw came after the buffer was taken. It also shows that two
    // regions share a single buffer.
    EXPECT_EQ(taven_sim::CallCount("rtMallocHost"), 1u);
    EXPECT_EQ(LiveHostBlocks(), 0u) << "the pinned buffer leaked";
    EXPECT_EQ(HostTableStaging::Pending(), 0u);
    EXPECT_EQ(taven_sim::CallCount("rtMemcpy") + taven_sim::CallCount("rtMemcpyAsync"), 0u);
  }
  // The queued road must not leave an event behind either.
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  EXPECT_TRUE(Untouched(lut));
  // Freed by hand when the staging leaked, to leave the process as it was.
  for (const taven_sim::MemoryBlock& b : taven_sim::LiveMemory()) {
    void* p = b.address;
    if (b.kind == taven_sim::MemoryKind::kHost) (void)Ovra::Runtime::FreeHostMem(p);
  }
  EXPECT_EQ(Ovra::Runtime::DestroyStream(stream), 0);
}

// The staging's lines and reports name the table build that staged.
TEST_F(RemapLutDeliveryTest, StagingFailuresNameTheTableBuild) {
  WarpAffineExecutor executor;
  ko_remap_lut lut = DeviceTable(100, 50);
  void* stream = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&stream), 0);
  // Both public getters used below are expected to report under this one inner function, not under
  // their own names.
  const ovra_test::Site getLut{"GetLut", "WarpAffineExecutor.cpp"};
  ovra_test::ExpectSites({
      {"no host buffer",
       [&] {
         taven_sim::FailCalls("rtMallocHost", 1, 1);
         EXPECT_FALSE(executor.GetAffineLut(Identity(3), lut, 0));
       },
       taven_sim::kError, "Malloc host buffer failed", getLut, true},
      {"copy refused",
       [&] {
         taven_sim::FailCalls("rtMemcpy", 1, 1);
         EXPECT_FALSE(executor.GetAffineLut(Identity(3), lut, 0));
       },
       taven_sim::kError, "Copy buffer from host to device failed", getLut, true},
      {"no event for a queued copy",
       [&] {
         // Only the queued copy needs an event, so this case goes through the getter that takes a
         // stream.
         taven_sim::FailCalls("rtEventCreateWithFlag", 1, 1);
         EXPECT_FALSE(executor.GetPerspectiveLutForExCpy({1, 0, 0, 0, 1, 0, 0, 0, 1}, lut, 1, stream));
       },
       taven_sim::kError, "Create event for host buffer release failed", getLut, true},
  });
  EXPECT_EQ(Ovra::Runtime::DestroyStream(stream), 0);
}

// The staging keeps its queued buffers in state reached through static functions, so it outlasts a
// single test. The fixture therefore clears finished buffers before and after each test, besides
// owning the stream.
class QueuedTableTest : public RemapLutDeliveryTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RemapLutDeliveryTest::SetUp());
    ASSERT_EQ(Ovra::Runtime::CreateStream(&stream_), 0);
    (void)HostTableStaging::ReleaseFinished();
  }
  void TearDown() override {
    // The order matters: held events must be let go first, or ReleaseFinished would find the
    // buffers still in use and leave them pending for the next test. The stream is destroyed after
    // that.
    taven_sim::ReleaseHeldEvents();
    taven_sim::HoldEvents(false);
    (void)HostTableStaging::ReleaseFinished();
    EXPECT_EQ(Ovra::Runtime::DestroyStream(stream_), 0);
    RemapLutDeliveryTest::TearDown();
  }
  bool Queue(WarpAffineExecutor& executor, ko_remap_lut& lut) {
    return executor.GetPerspectiveLutForExCpy({1, 0, 0, 0, 1, 0, 0, 0, 1}, lut, 1, stream_);
  }
  void* stream_ = nullptr;
};

TEST_F(QueuedTableTest, BufferLivesUntilTheStreamRanAndGoesAtTheNextBuild) {
  WarpAffineExecutor executor;
  ko_remap_lut lut = DeviceTable(64, 16);
  // Held events do not report completion, which keeps the stream looking busy for as long as the
  // test needs it.
  taven_sim::HoldEvents(true);
  ASSERT_TRUE(Queue(executor, lut));
  // The executor must not wait on the caller's stream; it only queues, and the buffer stays alive
  // and pending.
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtFreeHost"), 0u);
  EXPECT_EQ(HostTableStaging::Pending(), 1u);
  EXPECT_EQ(LiveHostBlocks(), 1u);
  const std::vector<taven_sim::Call> copies = taven_sim::Calls("rtMemcpyAsync");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args[1], 64 * 16 * 8);

  // The stream has not run: a build keeps the buffer.
  ko_remap_lut other = DeviceTable(10, 6);
  // Each build first looks for finished buffers. The event is still held, so this one finds
  // nothing to free and leaves the earlier buffer alone.
  ASSERT_TRUE(executor.GetAffineLut(Identity(3), other, 0));
  EXPECT_EQ(HostTableStaging::Pending(), 1u);

  ASSERT_EQ(Ovra::Runtime::SynchronizeStream(stream_), 0);  // the test plays the caller
  EXPECT_EQ(Read(lut), PerspectiveByPixel({1, 0, 0, 0, 1, 0, 0, 0, 1}, 64, 16, 1, true));
  taven_sim::ReleaseHeldEvents();
  // With the event let go, the next build frees the buffer, though it concerns another table and
  // uses no stream.
  ASSERT_TRUE(executor.GetAffineLut(Identity(3), other, 0));
  EXPECT_EQ(HostTableStaging::Pending(), 0u);
  EXPECT_EQ(LiveHostBlocks(), 0u);
}

TEST_F(QueuedTableTest, FailedQueueOrEventFreesAtOnce) {
  WarpAffineExecutor executor;
  ko_remap_lut lut = DeviceTable(64, 16);
  for (const char* call : {"rtMemcpyAsync", "rtEventCreateWithFlag"}) {
    SCOPED_TRACE(call);
    taven_sim::ResetCaptures();
    taven_sim::ResetCallCounts();
    taven_sim::FailCalls(call, 1, 1);
    EXPECT_FALSE(Queue(executor, lut));
    // In both failures nothing on the stream reads the buffer, so it can be freed at once without
    // waiting.
    EXPECT_EQ(taven_sim::CallCount("rtFreeHost"), 1u);
    EXPECT_EQ(LiveHostBlocks(), 0u);
    EXPECT_EQ(HostTableStaging::Pending(), 0u);
    EXPECT_EQ(taven_sim::Reports().back().code, "EN9999");
  }
  // The counts are those of the last round, where the event could not be created. The event thus
  // comes before the copy, so a copy is not left on the stream without a way to track it.
  EXPECT_EQ(taven_sim::CallCount("rtMemcpyAsync"), 0u) << "no copy is queued without its event";
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
}

TEST_F(QueuedTableTest, FailedRecordKeepsTheBuffer) {
  WarpAffineExecutor executor;
  ko_remap_lut lut = DeviceTable(64, 16);
  taven_sim::FailCalls("rtEventRecord", 1, 1);
  // When recording fails the copy is already queued and may still read the buffer, while no event
  // can tell when it ends. The buffer is therefore kept for good, and the call succeeds because
  // the table does arrive.
  EXPECT_TRUE(Queue(executor, lut));
  ASSERT_EQ(Ovra::Runtime::SynchronizeStream(stream_), 0);
  (void)HostTableStaging::ReleaseFinished();
  // Even after the stream ran, the staging has no record of this buffer that would let it free it.
  EXPECT_EQ(taven_sim::CallCount("rtFreeHost"), 0u);
  ASSERT_EQ(LiveHostBlocks(), 1u);
  // Freed by hand to leave the process as it was.
  for (const taven_sim::MemoryBlock& b : taven_sim::LiveMemory()) {
    void* p = b.address;
    if (b.kind == taven_sim::MemoryKind::kHost) EXPECT_EQ(Ovra::Runtime::FreeHostMem(p), 0);
  }
}

}  // namespace
