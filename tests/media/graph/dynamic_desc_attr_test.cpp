// The dynamic descriptor's attributes, layouts named by attributes, input
// dimension counts and batch pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graph/DynamicGraphOpsDesc.h"
#include "graph_test_support.h"

namespace {

using Ovra::DynamicGraphOpsDesc;
using ovra_test::Addrs;
using ovra_test::ErrorMessages;
using ovra_test::FieldsOf;
using ovra_test::kUntouched;
using ovra_test::PicFields;
using ovra_test::ReportLines;
using ovra_test::Untouched;
using taven_sim::GraphOp;
using Strings = std::vector<std::string>;

// Input 0 is an ND tensor of 480 rows and 640 columns with its channel last. Tests add attributes
// and further inputs to op_ first and then call Desc(), which builds a new descriptor over the
// operator's context with two addresses, 0x1000 and 0x2000.
class DynamicAttrTest : public ovra_test::SimTest {
 protected:
  DynamicAttrTest() { op_.AddInput(gx::FORMAT_ND, gx::DT_UINT8, {1, 480, 640, 3}); }
  DynamicGraphOpsDesc Desc() { return DynamicGraphOpsDesc(op_.Context(), Addrs(2)); }
  GraphOp op_{"Test"};
};

TEST_F(DynamicAttrTest, ScalarAndListAttributesReadByIndex) {
  // -5000000000 does not fit 32 bits, so a getter that narrowed the value would be noticed.
  op_.IntAttr(0, -5000000000).FloatAttr(1, 1.5f).BoolAttr(2, true).StringAttr(3, "edge");
  op_.ListIntAttr(4, {4, 5, 6}).ListListIntAttr(5, {{{1, 2}}, {{-3, 4}}});
  DynamicGraphOpsDesc desc = Desc();
  int64_t i = 0;
  float f = 0;
  bool b = false;
  // The old text shows that the getter replaces the string instead of appending to it.
  std::string s = "old";
  std::vector<int64_t> list;
  std::vector<std::vector<int64_t>> lists;
  ASSERT_EQ(desc.GetIntAttr(i, 0), 0);
  ASSERT_EQ(desc.GetFloatAttr(f, 1), 0);
  ASSERT_EQ(desc.GetBoolAttr(b, 2), 0);
  ASSERT_EQ(desc.GetStringAttr(s, 3), 0);
  ASSERT_EQ(desc.GetListIntAttr(list, 4), 0);
  ASSERT_EQ(desc.GetListListIntAttr(lists, 5), 0);
  EXPECT_EQ(i, -5000000000);
  EXPECT_EQ(f, 1.5f);
  EXPECT_TRUE(b);
  EXPECT_EQ(s, "edge");
  EXPECT_EQ(list, (std::vector<int64_t>{4, 5, 6}));
  EXPECT_EQ(lists, (std::vector<std::vector<int64_t>>{{1, 2}, {-3, 4}}));
  EXPECT_TRUE(ReportLines().empty());
}

TEST_F(DynamicAttrTest, ListRefusals) {
  // Attribute 0 has inner lists of lengths 2 and 1, while each inner list is expected to hold 2
  // values. Attributes 1 and 2 are present but empty, which is refused too.
  op_.ListListIntAttr(0, {{{1, 2}}, {{3}}}).ListIntAttr(1, {}).ListListIntAttr(2, {});
  // The nullopt is an inner list that is absent, not one that is empty.
  op_.ListListIntAttr(3, {{{7, 8}}, std::nullopt});
  DynamicGraphOpsDesc desc = Desc();

  std::vector<std::vector<int64_t>> lists;
  EXPECT_EQ(desc.GetListListIntAttr(lists, 0), -1);
  // A refusal keeps what was read so far: the first inner list is complete and the one that failed
  // is left as an empty row. Callers must not use the output after -1.
  EXPECT_EQ(lists, (std::vector<std::vector<int64_t>>{{1, 2}, {}}));
  const std::string inner = "The 0 attr, 1 vector size 1 should be equal to 2, please Check.";
  EXPECT_EQ(ErrorMessages(), Strings{"value [1] for [vectorLen] is invalid. " + inner});
  EXPECT_EQ(ReportLines(), Strings{"EN0001 value=1 param=vectorLen reason=" + inner});

  taven_sim::ResetCaptures();
  std::vector<int64_t> list;
  EXPECT_EQ(desc.GetListIntAttr(list, 1), -1);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(ReportLines(),
            Strings{"EN0001 value=0 param=Size of attr Pointer reason=The size of 1 ListInt attr is 0, please check."});

  taven_sim::ResetCaptures();
  // The first refusal left two rows in lists, so it is emptied before it is used again.
  lists.clear();
  EXPECT_EQ(desc.GetListListIntAttr(lists, 2), -1);
  EXPECT_EQ(ReportLines(), Strings{"EN0001 value=0 param=vectorVectorLen reason=The 2 ListListInt attr's size should "
                                   "not be 0, please Check."});

  taven_sim::ResetCaptures();
  lists.clear();
  EXPECT_EQ(desc.GetListListIntAttr(lists, 3), -1);
  // An absent inner list is reported as a null argument, not as a wrong length, and again leaves
  // an empty row behind the good one.
  EXPECT_EQ(lists, (std::vector<std::vector<int64_t>>{{7, 8}, {}}));
  EXPECT_EQ(ReportLines(), Strings{"EN0003 param=vectorPointer"});
}

TEST_F(DynamicAttrTest, MissingAttributesAreNullReports) {
  // With attribute 1 alone set, index 0 is a gap before it and index 2 lies past the end. Both are
  // refused in the same way.
  op_.IntAttr(1, 9);
  int64_t value = 3;
  {
    DynamicGraphOpsDesc desc = Desc();
    EXPECT_EQ(desc.GetIntAttr(value, 0), -1);
    EXPECT_EQ(desc.GetIntAttr(value, 2), -1);
    // One null refusal writes two error messages but a single report, so two calls give four
    // messages and two reports.
    EXPECT_EQ(ErrorMessages(), (Strings{"Argument [attrPointer] must not be null.", "param[attrPointer] is nullptr",
                                        "Argument [attrPointer] must not be null.", "param[attrPointer] is nullptr"}));
    EXPECT_EQ(ReportLines(), (Strings{"EN0003 param=attrPointer", "EN0003 param=attrPointer"}));
  }
  for (bool dropNode : {false, true}) {
    SCOPED_TRACE(dropNode ? "no node information" : "no attribute list");
    taven_sim::ResetCaptures();
    GraphOp op("Test");
    op.IntAttr(0, 1).StringAttr(1, "HWC");
    // The attributes are set first and then taken away, so the refusal comes from the missing list
    // or node and not from a missing index. The report names runtimeAttrPtr here, where a missing
    // index gives attrPointer.
    dropNode ? op.DropNodeInfo() : op.DropAttrs();
    DynamicGraphOpsDesc desc(op.Context(), Addrs(1));
    std::string text = "kept";
    EXPECT_EQ(desc.GetIntAttr(value, 0), -1);
    EXPECT_EQ(desc.GetStringAttr(text, 1), -1);
    EXPECT_EQ(ReportLines(), (Strings{"EN0003 param=runtimeAttrPtr", "EN0003 param=runtimeAttrPtr"}));
    EXPECT_EQ(text, "kept");
  }
  // Four failed reads, two above and one in each pass of the loop, have left the value alone.
  EXPECT_EQ(value, 3);
}

TEST_F(DynamicAttrTest, LayoutAttributeNamesNhwcOrNchw) {
  // The match is exact: lower case is refused, and so is NHWC, although HWC selects FORMAT_NHWC.
  op_.StringAttr(0, "HWC").StringAttr(1, "CHW").StringAttr(2, "hwc").StringAttr(3, "NHWC");
  DynamicGraphOpsDesc desc = Desc();
  gx::Format format = gx::FORMAT_ND;
  ASSERT_EQ(desc.GetOpPicFormatByAttr(format, 0), 0);
  EXPECT_EQ(format, gx::FORMAT_NHWC);
  ASSERT_EQ(desc.GetOpPicFormatByAttr(format, 1), 0);
  EXPECT_EQ(format, gx::FORMAT_NCHW);
  for (uint32_t idx : {2u, 3u}) {
    SCOPED_TRACE(idx);
    taven_sim::ResetCaptures();
    // The last success left NCHW in format. Going back to ND makes a write by the refused call
    // visible.
    format = gx::FORMAT_ND;
    EXPECT_EQ(desc.GetOpPicFormatByAttr(format, idx), -1);
    EXPECT_EQ(format, gx::FORMAT_ND);
    const std::string text = idx == 2 ? "hwc" : "NHWC";
    const std::string reason =
        "The " + std::to_string(idx) + " attr of Op is " + text + ", but should be HWC or CHW, please Check.";
    EXPECT_EQ(ReportLines(), Strings{"EN0001 value=" + text + " param=picFormat reason=" + reason});
  }

  // The picture operations by attribute describe an ND tensor as it says.
  taven_sim::ResetCaptures();
  ko_vpc_pic_info pic = Untouched();
  // Attribute 0 says HWC, so the ND input of 1 x 480 x 640 x 3 has width 640 and height 480. A row
  // takes 640 x 3 = 1920 bytes and the buffer 1920 x 480 = 921600.
  ASSERT_EQ(desc.GetOpPicInfoByAttr(pic, true, 0), 0);
  EXPECT_EQ(FieldsOf(pic), (PicFields{12, 640, 480, 1920, 480, 921600}));
  EXPECT_EQ(pic.picture_address, 0x1000u);
  pic = Untouched();
  // The last argument is the attribute index. The layout is settled before the picture is filled,
  // so a bad attribute leaves the fields untouched.
  EXPECT_EQ(desc.GetOpPicInfoByAttr(pic, true, 2), -1);
  EXPECT_EQ(FieldsOf(pic), kUntouched);
  EXPECT_EQ(ErrorMessages().back(), "Fail to get Op pic format from attr.");
  EXPECT_EQ(ReportLines().back(),
            "EN9999 Fail to get Op pic format from attr.[FUNC:GetOpPicInfoByAttr][FILE:DynamicGraphOpsDesc.cpp]");
  taven_sim::ResetCaptures();
  // Here the picture index 0 comes before the attribute index 7. That attribute does not exist, so
  // the null report is followed by the one of the calling function.
  EXPECT_EQ(desc.GetOpPicShapeInfoByAttr(pic, true, 0, 7), -1);
  EXPECT_EQ(ReportLines(), (Strings{"EN0003 param=attrPointer",
                                    "EN9999 Fail to get Op pic format from attr.[FUNC:GetOpPicShapeInfoByAttr][FILE:"
                                    "DynamicGraphOpsDesc.cpp]"}));
}

TEST_F(DynamicAttrTest, InputDimensionCountMustBeThreeOrFour) {
  // Together with the fixture's input this gives inputs of 4, 5 and 3 dimensions at indexes 0, 1
  // and 2.
  op_.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 1, 480, 640, 3});
  op_.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {480, 640, 3});
  DynamicGraphOpsDesc desc = Desc();
  uint32_t dimNum = 0;
  ASSERT_EQ(desc.GetInputShapeDimNum(dimNum, 0), 0);
  EXPECT_EQ(dimNum, 4u);
  ASSERT_EQ(desc.GetInputShapeDimNum(dimNum, 2), 0);
  EXPECT_EQ(dimNum, 3u);
  EXPECT_EQ(desc.GetInputShapeDimNum(dimNum, 1), -1);
  // The count is written before it is checked, so the caller sees 5 although the call returns -1.
  EXPECT_EQ(dimNum, 5u);
  EXPECT_EQ(ReportLines(),
            Strings{"EN0001 value=5 param=dimNum reason=The 1 input shape, dimNum: 5 should be 3 or 4.\n"});
}

// ---------------------------------------------------------------------------
// Batches: input 1 holds one crop box a row; outputs 0 .. N-1 are the
// destinations.

ko_vpc_crop_resize_paste_region UntouchedRegion() {
  // Nearly every field gets its own number, so a stray write shows up. OnlyDestinationWritten
  // compares against these numbers, and the two must be changed together.
  ko_vpc_crop_resize_paste_region region{};
  region.dest_pic_info = Untouched();
  region.crop_region = {1, 2, 3, 4};
  region.resize_info = {5, 6, 7};
  region.dest_top_offset = 8;
  region.dest_left_offset = 9;
  return region;
}

bool OnlyDestinationWritten(const ko_vpc_crop_resize_paste_region& r) {
  // Samples the first and last values of the crop and resize parts and both offsets, not the
  // complete region.
  return r.crop_region.top_offset == 1 && r.crop_region.crop_height == 4 && r.resize_info.resize_width == 5 &&
         r.resize_info.interpolation == 7 && r.dest_top_offset == 8 && r.dest_left_offset == 9;
}

// An operator with `rows` crop boxes and as many NHWC outputs of width 100 + i.
void CropBoxes(GraphOp& op, int64_t rows) {
  op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
  op.AddInput(gx::FORMAT_ND, gx::DT_INT32, {rows, 4});
  // The differing widths let a test tell whether output i really went to region i and not to a
  // neighbour.
  for (int64_t i = 0; i < rows; ++i) op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 50, 100 + i, 3});
}

TEST_F(DynamicAttrTest, BatchDestinationsOnePerCropBox) {
  // No boxes at all, an ordinary count, and 256, the largest count that is accepted.
  for (int64_t rows : {0, 3, 256}) {
    SCOPED_TRACE(rows);
    taven_sim::ResetCaptures();
    GraphOp op("CropAndResize");
    CropBoxes(op, rows);
    // The list holds two inputs and then one entry per output, so output i has index 2 + i.
    DynamicGraphOpsDesc desc(op.Context(), Addrs(2 + rows));
    // The extra region at the end catches a write past the last box. It also keeps the array
    // non-empty when there are no rows.
    std::vector<ko_vpc_crop_resize_paste_region> regions(rows + 1, UntouchedRegion());
    uint32_t count = 99;
    ASSERT_EQ(desc.GetBatchDstPicInfo(regions.data(), count), 0);
    EXPECT_EQ(count, static_cast<uint32_t>(rows));
    for (int64_t i = 0; i < rows; ++i) {
      const uint32_t width = static_cast<uint32_t>(100 + i);
      // For i = 1 the width is 101, the row stride 101 x 3 = 303 and the size 303 x 50 = 15150,
      // which is 101 x 150.
      ASSERT_EQ(FieldsOf(regions[i].dest_pic_info), (PicFields{12, width, 50, width * 3, 50, width * 150}));
      // Entry n of the address list is 0x1000 x (n + 1), so output 0 at index 2 has 0x3000.
      ASSERT_EQ(regions[i].dest_pic_info.picture_address, 0x1000u * (3 + i));
      ASSERT_TRUE(OnlyDestinationWritten(regions[i]));
    }
    EXPECT_EQ(FieldsOf(regions[rows].dest_pic_info), kUntouched);
    EXPECT_TRUE(ReportLines().empty());
  }
}

TEST_F(DynamicAttrTest, BatchDestinationRefusals) {
  {
    GraphOp op("CropAndResize");
    CropBoxes(op, 257);
    // 259 addresses cover the 2 inputs and 257 outputs, so the box limit is the one thing that can
    // refuse this call.
    DynamicGraphOpsDesc desc(op.Context(), Addrs(259));
    std::vector<ko_vpc_crop_resize_paste_region> regions(257, UntouchedRegion());
    uint32_t count = 0;
    EXPECT_EQ(desc.GetBatchDstPicInfo(regions.data(), count), -1);
    // The refused number is still handed back through count, but no region has been written. A
    // caller that ignored the result would read 257 regions that were not filled.
    EXPECT_EQ(count, 257u);
    EXPECT_EQ(FieldsOf(regions[0].dest_pic_info), kUntouched);
    EXPECT_EQ(ReportLines(), Strings{"EN0001 value=257 param=Crop box num reason=Crop box num: 257 cannot greater "
                                     "than 256, please Check. \n"});
  }
  // Row counts that 32 bits do not hold are above the limit too, not their
  // low 32 bits (2^32 + 1 would pass as one box); the count shows the
  // largest 32-bit value.
  for (int64_t rows : {int64_t{4294967297}, int64_t{-4294967295}, int64_t{-1}}) {
    SCOPED_TRACE(rows);
    taven_sim::ResetCaptures();
    GraphOp op("CropAndResize");
    op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
    op.AddInput(gx::FORMAT_ND, gx::DT_INT32, {rows, 4});
    op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 50, 100, 3});
    // One output and three addresses are exactly what a single box needs, so a truncated row count
    // would succeed here and fail the test.
    DynamicGraphOpsDesc desc(op.Context(), Addrs(3));
    std::vector<ko_vpc_crop_resize_paste_region> regions(2, UntouchedRegion());
    uint32_t count = 0;
    EXPECT_EQ(desc.GetBatchDstPicInfo(regions.data(), count), -1);
    EXPECT_EQ(count, UINT32_MAX);
    EXPECT_EQ(FieldsOf(regions[0].dest_pic_info), kUntouched);
    EXPECT_EQ(ReportLines(), Strings{"EN0001 value=4294967295 param=Crop box num reason=Crop box num: 4294967295 "
                                     "cannot greater than 256, please Check. \n"});
  }
  {
    taven_sim::ResetCaptures();
    GraphOp op("CropAndResize");
    op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
    op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
    DynamicGraphOpsDesc desc(op.Context(), Addrs(2));
    uint32_t count = 5;
    // The operator has no input 1 to take the box count from. The call refuses before it uses the
    // null array or sets count.
    EXPECT_EQ(desc.GetBatchDstPicInfo(nullptr, count), -1);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(ReportLines(), Strings{"EN0003 param=input1Shape"});
  }
  {
    // Output 1's address is past the list: region 0 filled, region 1 keeps
    // its address, region 2 is not reached.
    taven_sim::ResetCaptures();
    GraphOp op("CropAndResize");
    CropBoxes(op, 3);
    // Five addresses would be needed. Three cover the two inputs and output 0, while output 1 asks
    // for index 3.
    DynamicGraphOpsDesc desc(op.Context(), Addrs(3));
    std::vector<ko_vpc_crop_resize_paste_region> regions(3, UntouchedRegion());
    uint32_t count = 0;
    EXPECT_EQ(desc.GetBatchDstPicInfo(regions.data(), count), -1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(regions[0].dest_pic_info.picture_address, 0x3000u);
    // The shape is written before the address is looked up, so region 1 has its new fields (101 x
    // 3 = 303, 303 x 50 = 15150) beside the old address 0xA11.
    EXPECT_EQ(FieldsOf(regions[1].dest_pic_info), (PicFields{12, 101, 50, 303, 50, 15150}));
    EXPECT_EQ(regions[1].dest_pic_info.picture_address, 0xA11u);
    EXPECT_EQ(FieldsOf(regions[2].dest_pic_info), kUntouched);
    EXPECT_EQ(ErrorMessages().back(), "Get Batch Dst Pic Info error picIdx: 1");
    EXPECT_EQ(ReportLines().back(),
              "EN9999 Get Batch Dst Pic Info error picIdx: 1[FUNC:GetBatchDstPicInfo][FILE:DynamicGraphOpsDesc.cpp]");
  }
}

TEST_F(DynamicAttrTest, BatchSourcesOnePerFirstDimension) {
  GraphOp op("Batch");
  // The first dimension of input 0 gives the number of pictures, here 3. Picture i is then read
  // from input i and not from a slice of input 0, as the different size of picture 1 shows.
  op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {3, 480, 640, 3});
  op.AddInput(gx::FORMAT_NCHW, gx::DT_UINT8, {1, 3, 48, 64});
  // An NCHW tensor of this data type has no picture format, so picture 2 fails after pictures 0
  // and 1 have been filled.
  op.AddInput(gx::FORMAT_NCHW, gx::DT_INT64, {1, 3, 48, 64});
  DynamicGraphOpsDesc desc(op.Context(), Addrs(3));
  ko_vpc_pic_info pics[3] = {Untouched(), Untouched(), Untouched()};
  uint32_t count = 0;
  EXPECT_EQ(desc.GetBatchSrcPicInfo(pics, count), -1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(FieldsOf(pics[0]), (PicFields{12, 640, 480, 1920, 480, 921600}));
  // In NCHW a row holds one channel, so the stride is 64, and the size covers three planes: 64 x
  // 48 x 3 = 9216.
  EXPECT_EQ(FieldsOf(pics[1]), (PicFields{69, 64, 48, 64, 48, 9216}));
  EXPECT_EQ(pics[1].picture_address, 0x2000u);
  EXPECT_EQ(pics[2].picture_address, 0xA11u);
  EXPECT_EQ(ErrorMessages().back(), "Get Batch Src Pic Info error picIdx: 2");

  taven_sim::ResetCaptures();
  GraphOp empty("Batch");
  empty.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {0, 480, 640, 3});
  DynamicGraphOpsDesc none(empty.Context(), Addrs(1));
  count = 7;
  // A batch of zero pictures succeeds, and the null array is not touched.
  EXPECT_EQ(none.GetBatchSrcPicInfo(nullptr, count), 0);
  EXPECT_EQ(count, 0u);
  // Taking away the shape of input 0 removes the source of the picture count, which is refused,
  // unlike a count of zero.
  empty.Input(0).DropValue();
  DynamicGraphOpsDesc missing(empty.Context(), Addrs(1));
  EXPECT_EQ(missing.GetBatchSrcPicInfo(pics, count), -1);
  // The exact match also shows that the empty batch above reported nothing.
  EXPECT_EQ(ReportLines(), Strings{"EN0003 param=input0Shape"});
}

}  // namespace
