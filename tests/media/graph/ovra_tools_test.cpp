// The graph tools: ND format inference, strides of aligned pictures and the
// float16 conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graph/OvraTools.h"
#include "graph_test_support.h"

namespace {

using ovra_test::ErrorMessages;
using ovra_test::ReportLines;
using Strings = std::vector<std::string>;

class OvraToolsTest : public ovra_test::SimTest {};

// Appends the dimensions in order; an empty list gives a shape with no dimensions.
gxrt::Shape ShapeOf(const std::vector<int64_t>& dims) {
  gxrt::Shape shape;
  for (int64_t d : dims) shape.AppendDim(d);
  return shape;
}

// The format is both input and output. It changes only when a channel count of 1 or 3 is found in
// a channel position; a refused shape leaves it at ND.
TEST_F(OvraToolsTest, InferDataFormatNdFromChannelPosition) {
  struct Case {
    std::vector<int64_t> dims;
    gx::Format format;
    bool ok;
    gx::Format expected;
    Strings reports;
  };
  // When both positions could hold the channels, the last one wins: {1, 3, 224, 3} becomes NHWC.
  // {1, 5, 224, 224} fits neither position, and five dimensions are refused by their count before
  // any position matters.
  const Case cases[] = {
      {{1, 3, 224, 224}, gx::FORMAT_ND, true, gx::FORMAT_NCHW, {}},
      {{1, 1, 224, 224}, gx::FORMAT_ND, true, gx::FORMAT_NCHW, {}},
      {{1, 224, 224, 3}, gx::FORMAT_ND, true, gx::FORMAT_NHWC, {}},
      {{1, 3, 224, 3}, gx::FORMAT_ND, true, gx::FORMAT_NHWC, {}},
      {{3, 224, 224}, gx::FORMAT_ND, true, gx::FORMAT_NCHW, {}},
      {{224, 224, 1}, gx::FORMAT_ND, true, gx::FORMAT_NHWC, {}},
      {{1, 5, 224, 224},
       gx::FORMAT_ND,
       false,
       gx::FORMAT_ND,
       {"EN9999 Do not support to infer this FORMAT_ND[FUNC:InferDataFormatND][FILE:OvraTools.cpp]"}},
      {{1, 3, 224, 224, 1},
       gx::FORMAT_ND,
       false,
       gx::FORMAT_ND,
       {"EN0001 value=5 param=dimNum reason=dims size[5] should be 3 or 4"}},
      // Anything but ND is usable as it is, whatever the shape.
      {{1, 5, 224, 224, 7}, gx::FORMAT_NHWC, true, gx::FORMAT_NHWC, {}},
      {{}, ovra_test::Yuv(45, 1), true, ovra_test::Yuv(45, 1), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.dims));
    taven_sim::ResetCaptures();
    // A copy, because the call overwrites its argument and the table is const.
    gx::Format format = c.format;
    EXPECT_EQ(Ovra::InferDataFormatND(ShapeOf(c.dims), format), c.ok);
    EXPECT_EQ(format, c.expected);
    EXPECT_EQ(ReportLines(), c.reports);
  }
}

template <typename Picture>
class AlignedStrideTest : public OvraToolsTest {};
using PictureRecords = ::testing::Types<ko_pic_info, ko_vpc_pic_info>;
// Runs the cases once for each picture structure, so the two must give the same strides and sizes.
TYPED_TEST_SUITE(AlignedStrideTest, PictureRecords);

// Width 101 aligned to 16 gives 112 and height 11 aligned to 2 gives 12. Format 2 then needs 112 x
// 12 x 3 / 2 = 2016 bytes. Format 12 counts three bytes per pixel in the stride, 112 x 3 = 336,
// and 336 x 12 = 4032. Format 5 arrives at the same 4032 with a stride of 112, the factor of three
// going into the size instead.
TYPED_TEST(AlignedStrideTest, StridesAndBufferFromAlignedSize) {
  struct Case {
    uint32_t format;
    uint32_t widthAlign;
    uint32_t heightAlign;
    uint32_t widthStride;
    uint32_t heightStride;
    uint32_t bufferSize;
  };
  const Case cases[] = {
      {2, 16, 2, 112, 12, 2016},
      {12, 16, 2, 336, 12, 4032},
      {69, 16, 2, 7, 8, 0},  // no rule: strides kept
      {0, 16, 2, 112, 12, 1344},
      {3, 16, 2, 112, 12, 2688},
      {5, 16, 2, 112, 12, 4032},
      {8, 16, 2, 224, 12, 2688},
      {1002, 16, 2, 448, 12, 5376},
      {1, 64, 16, 128, 16, 3072},
      {12, 0, 0, 303, 11, 3333},  // alignment 0 aligns nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " align " << c.widthAlign << "/" << c.heightAlign);
    TypeParam pic{};
    pic.picture_address = 0x1234;
    pic.picture_width = 101;
    pic.picture_height = 11;
    // The old strides and size differ from the results of the known formats, so a field left unset
    // shows. Format 69 keeps strides 7 and 8, but its size 9 must become 0.
    pic.picture_width_stride = 7;
    pic.picture_height_stride = 8;
    pic.picture_buffer_size = 9;
    pic.picture_format = static_cast<ko_pixel_format>(c.format);
    Ovra::ConfigureStrideAndBufferSize(pic, c.widthAlign, c.heightAlign);
    EXPECT_EQ(pic.picture_width_stride, c.widthStride);
    EXPECT_EQ(pic.picture_height_stride, c.heightStride);
    EXPECT_EQ(pic.picture_buffer_size, c.bufferSize);
    EXPECT_EQ(pic.picture_width, 101u);
    EXPECT_EQ(pic.picture_height, 11u);
    EXPECT_EQ(pic.picture_address, 0x1234u);
  }
}

// Comparing bits tells the two zeros apart and lets NaNs be compared, neither of which float
// equality can do. The copy through memcpy avoids reading a float through an integer pointer.
uint32_t BitsOf(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// A normal half gets its exponent bias changed from 15 to 127 and its fraction moved up 13 bits.
// For 0x7BFF the exponent 30 becomes 142 and the fraction 0x3FF becomes 0x7FE000, together
// 0x477FE000. The same shift takes the NaN payload 1 to 0x2000.
TEST_F(OvraToolsTest, HalfToFloatIsExact) {
  const struct {
    uint16_t half;
    uint32_t bits;  // of the float32 result
  } cases[] = {
      {0x3C00, 0x3F800000},  // 1.0
      {0xBC00, 0xBF800000},  // -1.0
      {0x3800, 0x3F000000},  // 0.5
      {0x7BFF, 0x477FE000},  // 65504, the largest half
      {0x0400, 0x38800000},  // 2^-14, the smallest normal half
      {0x0001, 0x33800000},  // 2^-24, the smallest subnormal
      {0x03FF, 0x387FC000},  // the largest subnormal, 1023 x 2^-24
      {0x8001, 0xB3800000},  // -2^-24
      {0x0000, 0x00000000},  {0x8000, 0x80000000},  // signed zeros
      {0x7C00, 0x7F800000},  {0xFC00, 0xFF800000},  // infinities
      {0x7E00, 0x7FC00000},  {0x7C01, 0x7F802000},  // NaNs keep their payload
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BitsOf(Ovra::HalfToFloat(c.half)), c.bits) << std::hex << c.half;
  }
  // Checks subnormals by value as well, against a result computed without the bit patterns of the
  // table.
  EXPECT_EQ(Ovra::HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_TRUE(std::isnan(Ovra::HalfToFloat(0xFE00)));
  // Every subnormal half is k x 2^-24 exactly.
  for (uint16_t k = 1; k < 0x400; ++k) ASSERT_EQ(Ovra::HalfToFloat(k), std::ldexp(static_cast<float>(k), -24)) << k;
}

}  // namespace
