// The shared JPEG header read: which APP1 block it keeps (the one the
// orientation readers would pick from libjpeg's own list of every saved APP1
// marker), and that runs of markers before the first scan cost time in
// proportion to the stream and no memory per marker.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "jpeg_app1_reads.h"
#include "layout/jpeg_decompressor.h"
#include "linear_cost.h"
#include "picture_maker.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVRA_TEST_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OVRA_TEST_SANITIZER_HEAP 1
#endif
#ifdef OVRA_TEST_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#endif

namespace {

using ovra::JpegDecompressor;
using ovra_test::App1Read;
using ovra_test::Bytes;
using ovra_test::ExifWithOrientation;
using ovra_test::JpegRecipe;
using ovra_test::MakeJpeg;
using ovra_test::Segment;
using ovra_test::WithRunAfterSoi;

[[noreturn]] void ThrowingExit(j_common_ptr) { throw std::runtime_error("libjpeg"); }

// Heap bytes in use by the process (libjpeg allocates with malloc).
size_t HeapBytesInUse() {
#ifdef OVRA_TEST_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// A 4:2:0 picture 161 pixels wide.
Bytes Picture161(std::vector<Bytes> app1 = {}) {
  JpegRecipe recipe;
  recipe.width = 161;
  recipe.height = 48;
  recipe.app1 = std::move(app1);
  return MakeJpeg(recipe);
}

Bytes App1(const Bytes& payload) { return Segment(0xE1, payload); }

// ---------------------------------------------------------------------------
// The kept block is the one the readers picked from the full list.

TEST(JpegDecompressorTest, KeepsTheBlockThatTheFullListWouldGiveFirst) {
  Bytes thirteen = ExifWithOrientation(6);
  thirteen.resize(13);
  const Bytes six = {'E', 'x', 'i', 'f', 0, 0};
  const Bytes five = {'E', 'x', 'i', 'f', 0};
  Bytes largest = ExifWithOrientation(8);
  largest.resize(65533, 0x5A);
  const Bytes base = Picture161();
  Bytes cut = WithRunAfterSoi({0xFF, 0xD8}, App1(ExifWithOrientation(6)), 1);
  cut.resize(cut.size() - 10);

  const struct {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"no APP1", base},
      {"one EXIF", Picture161({ExifWithOrientation(6)})},
      {"XMP before EXIF", Picture161({ovra_test::XmpApp1(), ExifWithOrientation(6)})},
      {"5-byte header before EXIF", Picture161({five, ExifWithOrientation(7)})},
      {"6-byte EXIF block", Picture161({six, ExifWithOrientation(7)})},
      {"bad first EXIF before a good one", Picture161({thirteen, ExifWithOrientation(6)})},
      {"two good EXIF blocks", Picture161({ExifWithOrientation(3), ExifWithOrientation(6)})},
      {"largest APP1", Picture161({largest})},
      {"empty APP1 markers", Picture161({{}, {}, ExifWithOrientation(5)})},
      {"EXIF between frame and scan", ovra_test::WithSegmentBeforeScan(base, App1(ExifWithOrientation(6)))},
      // A length word below 2: the walk looks for a marker right after it.
      {"bogus length 0", WithRunAfterSoi(base, {0xFF, 0xE1, 0x00, 0x00}, 1)},
      {"bogus length 1", WithRunAfterSoi(base, {0xFF, 0xE1, 0x00, 0x01}, 3)},
      {"EXIF cut by the end of the stream", cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const App1Read everyApp1 = ovra_test::ReadSavingEveryApp1(c.stream);
    const App1Read kept = ovra_test::ReadWithDecompressor(c.stream);
    EXPECT_EQ(kept.read, everyApp1.read);
    EXPECT_EQ(kept.width, everyApp1.width);
    EXPECT_EQ(kept.exif, everyApp1.exif);
    EXPECT_EQ(kept.listed, kept.exif ? 1u : 0u);
    const App1Read none = ovra_test::ReadWithDecompressor(c.stream, JpegDecompressor::App1::kNone);
    EXPECT_EQ(none.read, everyApp1.read);
    EXPECT_EQ(none.width, everyApp1.width);
    EXPECT_EQ(none.listed, 0u);
  }
}

// ---------------------------------------------------------------------------
// Runs of markers before the frame: time linear in the stream, and the heap
// while the decompressor lives grows by the kept block at most.

TEST(JpegDecompressorTest, RunsOfMarkersCostTimeInProportionAndNoMemoryPerMarker) {
  ovra_test::ProductionLogLevels();
  std::vector<ovra_test::HeaderUnit> cases = ovra_test::HeaderRunUnits();
  cases.push_back({"EXIF APP1 with an orientation", App1(ExifWithOrientation(6))});
  cases.push_back({"empty APP2", {0xFF, 0xE2, 0x00, 0x02}});
  cases.push_back({"JFIF APP0", Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0})});
  const Bytes base = Picture161();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes stream = WithRunAfterSoi(base, c.unit, ovra_test::UnitsInLinearCostInput(c.unit.size()));
    ovra_test::ExpectLinearCost(c.what, [&] {
      const size_t before = HeapBytesInUse();
      JpegDecompressor decompressor(ThrowingExit);
      ASSERT_NO_THROW(decompressor.ReadHeader(stream.data(), stream.size()));
      const size_t after = HeapBytesInUse();
      EXPECT_LT(after > before ? after - before : 0, size_t{1} << 20);
      EXPECT_EQ(decompressor.Get().image_width, 161u);
      const jpeg_saved_marker_ptr listed = decompressor.Get().marker_list;
      EXPECT_TRUE(listed == nullptr || listed->next == nullptr);
    });
  }
}

}  // namespace
