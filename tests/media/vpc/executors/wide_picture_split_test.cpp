// The graph setters of wide outputs on the crop-resize executor: how many
// stripes each output takes, which columns each stripe reads and writes, and
// what each stripe configures over a real edition builder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "executor_test_support.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::SplitPara;
using Ovra::Vpc::VpcCfgBuilder;

using WideSplitTest = ExecutorTest;

// Stripe `stripe` of output `output` configured on a fresh builder.
VpcCfgPayloads StripeCfg(CropResizePaddingPasteExecutor& executor, uint32_t output, uint32_t stripe) {
  // The edition follows the executor's own chip, so the payload can be compared with one built by
  // hand for that chip. A new builder per call keeps an earlier stripe's settings out of the
  // result.
  auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(static_cast<ovra::ChipType>(executor.ChipType()));
  executor.GenDrvCfgHighRes(builder, 0, output, stripe);
  return builder->Payloads();
}

// Compares raw bytes, padding included, so both payloads must come from builders that started in
// the same state. A mismatch says nothing about which field differs, which is why the callers also
// compare single fields as text or numbers.
bool SamePayloads(const VpcCfgPayloads& a, const VpcCfgPayloads& b) {
  return std::memcmp(&a, &b, sizeof(VpcCfgPayloads)) == 0;
}

// The columns of a stripe: input [inLeft, inRight] into output [outLeft,
// outRight].
struct Columns {
  // Both ends are inclusive, so a width is right - left + 1. For crops the input columns count
  // from the left edge of the crop, not of the picture.
  uint32_t inLeft, inRight, outLeft, outRight;
};

// Comparing the text instead of the struct makes a failed check print all eight bounds at once.
std::string Text(const SplitPara& p) {
  return "in [" + std::to_string(p.inLeft) + ", " + std::to_string(p.inRight) + "] x [" + std::to_string(p.inTop) +
         ", " + std::to_string(p.inBottom) + "] out [" + std::to_string(p.outLeft) + ", " +
         std::to_string(p.outRight) + "] x [" + std::to_string(p.outTop) + ", " + std::to_string(p.outBottom) + "]";
}

// What a crop or crop-and-resize stripe must configure, built by hand: the
// read window around the stripe's crop, the crop inside it, the scaler of the
// whole output in split mode, and the stripe's columns written.
VpcCfgPayloads CropStripeByHand(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst,
                                const ko_vpc_crop_region& stripeCrop, const ko_vpc_crop_region& wholeCrop,
                                const SplitPara& split, uint32_t kernel) {
  // The edition is fixed at chip type 5 here, while BorderStripeByHand takes the chip as a
  // parameter. The tests that use this helper therefore leave the chip of the fixture alone.
  auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
  builder->SetDefaultVal();
  builder->SetKernelFmt(static_cast<Ovra::Vpc::VpcPictureFormat>(kernel));
  builder->SetPicInfo(src, dst, nullptr, 0);
  builder->SetPipePreCropAccelerate(stripeCrop, true);
  builder->SetPipeProcess();
  builder->SetPipePreCrop(stripeCrop);
  // The scaler gets the sizes of the whole output and the whole crop, not those of the stripe, so
  // the ratio is the same in all stripes. With 1000 columns into 8000 a stripe that reads 344
  // columns still scales by 0.125 and not by 344 / 2666. The split set next selects the stripe's
  // part.
  builder->SetPipeResize({dst.picture_width, dst.picture_height, 0}, wholeCrop.crop_width, wholeCrop.crop_height, 0);
  builder->SetPipeResizeSplit(split, 0);
  // The stripe is pasted at row 0 and at its own first output column. Columns 2666 to 5331 give a
  // left offset of 2666 and a width of 2666.
  builder->SetPipePaste(0, split.outLeft, split.outRight - split.outLeft + 1, 0);
  return builder->Payloads();
}

// The output width decides: up to 4096 columns is one stripe, even from 32768 input columns. Above
// that the rows without a graph crop take the width divided by 4096, rounded up, and the graph
// crop rows one more: 5200 gives 2, 8000 gives 2 + 1 = 3 and 32768 gives 8 + 1 = 9.
TEST_F(WideSplitTest, StripeCountsByInputAndOutputWidth) {
  const ko_vpc_pic_info src = Pic(1, 64, 64);
  CropResizePaddingPasteExecutor executor(src);
  const struct {
    uint32_t in, out;
    bool graphCrop;
    uint32_t stripes;
  } cases[] = {
      {32768, 4096, true, 1}, {10, 4096, false, 1}, {1000, 8000, true, 3},
      {8192, 4097, true, 3},  {5000, 5200, false, 2}, {4097, 4097, false, 2},
      {32768, 32768, true, 9},
  };
  // The widths are passed as arguments, so one executor over a small source serves all rows of the
  // table.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " into " + std::to_string(c.out));
    EXPECT_EQ(executor.GetSplitTaskNum(c.in, c.out, c.graphCrop), c.stripes);
  }
}

// Drives the stripes of output 0 and compares each with `expected`: the
// resize unit's split fields, and the whole stripe with one built by hand
// from the crop moved to the stripe's input columns.
void ExpectCropStripes(CropResizePaddingPasteExecutor& executor, const ko_vpc_pic_info& src,
                       const ko_vpc_pic_info& dst, const ko_vpc_crop_region& crop, const std::vector<Columns>& expected,
                       uint32_t kernel) {
  const std::vector<Step> steps = Drive(executor, true);
  // Must stop the helper on a mismatch, because the loop below indexes `expected` by the step
  // number.
  ASSERT_EQ(steps.size(), expected.size());
  for (uint32_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(steps[s].stripe, s);
    const Columns& c = expected[s];
    // The split is by columns alone: each stripe spans all rows of the crop and all rows of the
    // output.
    const SplitPara want{c.inLeft,  c.inRight,  0, crop.crop_height - 1,
                         c.outLeft, c.outRight, 0, dst.picture_height - 1};
    EXPECT_EQ(Text(steps[s].cfg->resize[0].split), Text(want));
    EXPECT_EQ(steps[s].cfg->resize[0].splitEn, 1u);
    // Turns columns relative to the crop into picture columns. With the crop at 100, the stripe
    // that reads 324 to 675 starts at picture column 424 and is 675 - 324 + 1 = 352 wide.
    const ko_vpc_crop_region stripeCrop =
        Crop(crop.left_offset + c.inLeft, crop.top_offset, c.inRight - c.inLeft + 1, crop.crop_height);
    // Configures the stripe a second time, after Drive has already run through all of them, so the
    // result must not depend on what the earlier run left in the executor.
    EXPECT_TRUE(SamePayloads(StripeCfg(executor, 0, s), CropStripeByHand(src, dst, stripeCrop, crop, want, kernel)));
  }
}

// The output is cut into 8000 / 3 = 2666 columns per stripe and the last stripe takes the
// remainder, 5332 to 7999, which is 2668. The outputs meet without overlap, but the reads do
// overlap: columns 324 to 343 belong to stripes 0 and 1, because interpolation next to a seam
// needs source columns from both sides of it.
TEST_F(WideSplitTest, AWideCropResizeReadsOverlappingColumnsForEachStripe) {
  const ko_vpc_pic_info src = Pic(1, 1200, 520);
  const ko_vpc_pic_info dst = Pic(1, 8000, 600);
  const ko_vpc_crop_region crop = Crop(100, 20, 1000, 500);
  const ko_vpc_crop_resize_region region = CropResize(dst, crop, 8000, 600);
  CropResizePaddingPasteExecutor executor(src);
  executor.SetTaskGroupNum(10);
  bool split = false;
  ASSERT_TRUE(executor.SetBatchCropResizeParaForGraph(&region, 1, split));
  EXPECT_TRUE(split);
  EXPECT_EQ(executor.GetOpMode(), CropResizePaddingPasteExecutor::OP_MODE_CROP_RESIZE);
  // The ratio is input over output, 1000 / 8000. It is exact in binary, so comparing doubles for
  // equality is sound here.
  EXPECT_EQ(executor.ScaleRatios(), std::vector<double>{0.125});
  ExpectCropStripes(executor, src, dst, crop, {{0, 343, 0, 2665}, {324, 675, 2666, 5331}, {658, 999, 5332, 7999}},
                    49);
}

// Nothing is scaled, 5000 columns into 5000, yet the reads still overlap. Stripe 1 writes 1666 to
// 3331 and reads 1658 to 3341, which is 8 columns more on the left and 10 on the right. The outer
// edges of the crop get no such margin, so the reads begin at 0 and end at 4999.
TEST_F(WideSplitTest, APlainWideCropStartsEachStripeAtTheCallersOffset) {
  const ko_vpc_pic_info src = Pic(12, 5200, 64);
  const ko_vpc_pic_info dst = Pic(12, 5000, 64);
  const ko_vpc_crop_region_info region{dst, Crop(150, 0, 5000, 64)};
  CropResizePaddingPasteExecutor executor(src);
  executor.SetTaskGroupNum(10);
  bool split = false;
  ASSERT_TRUE(executor.SetCropParaForSplit(region, split));
  EXPECT_TRUE(split);
  // One border entry for the output, not one per stripe. Make-border requests differ: they store
  // an entry for every stripe.
  EXPECT_EQ(executor.Borders().size(), 1u);
  ExpectCropStripes(executor, src, dst, region.crop_region,
                    {{0, 1675, 0, 1665}, {1658, 3341, 1666, 3331}, {3324, 4999, 3332, 4999}}, 64);
  // The caller's crop stays the one every stripe starts from.
  EXPECT_EQ(executor.OrigCrops()[0].left_offset, 150u);
  EXPECT_EQ(executor.OrigCrops()[0].crop_width, 5000u);
}

// 4096 is the last width that fits one stripe. The request still takes the split path, with a
// single stripe that covers everything.
TEST_F(WideSplitTest, AGraphCropOfAtMost4096ColumnsIsOneStripeOfTheWholeOutput) {
  const ko_vpc_pic_info src = Pic(12, 4200, 64);
  const ko_vpc_pic_info dst = Pic(12, 4096, 64);
  const ko_vpc_crop_region_info region{dst, Crop(8, 0, 4096, 64)};
  CropResizePaddingPasteExecutor executor(src);
  executor.SetTaskGroupNum(10);
  bool split = false;
  ASSERT_TRUE(executor.SetCropParaForSplit(region, split));
  EXPECT_FALSE(split);
  const std::vector<Step> steps = Drive(executor, true);
  ASSERT_EQ(steps.size(), 1u);
  // The crop offset of 8 does not show up in the split, whose input columns are relative to the
  // crop and so run from 0 to 4095.
  EXPECT_EQ(Text(steps[0].cfg->resize[0].split), Text(SplitPara{0, 4095, 0, 63, 0, 4095, 0, 63}));
}

// A narrow crop enlarged strongly: the stripe windows stay inside the crop.
TEST_F(WideSplitTest, StripesOfANarrowCropEnlargedStronglyStayInsideTheCrop) {
  // Ten columns become 8000, so a third of the output corresponds to little more than 3 input
  // columns. The margin on either side is wider than what is left of the crop, and the window is
  // cut to 0 to 9 in all three stripes.
  const ko_vpc_pic_info src = Pic(1, 64, 64);
  const ko_vpc_pic_info dst = Pic(1, 8000, 64);
  const ko_vpc_crop_resize_region region = CropResize(dst, Crop(20, 0, 10, 64), 8000, 64);
  CropResizePaddingPasteExecutor executor(src);
  executor.SetTaskGroupNum(10);
  bool split = false;
  ASSERT_TRUE(executor.SetBatchCropResizeParaForGraph(&region, 1, split));
  const std::vector<Step> steps = Drive(executor, true);
  const Columns expected[] = {{0, 9, 0, 2665}, {0, 9, 2666, 5331}, {0, 9, 5332, 7999}};
  ASSERT_EQ(steps.size(), 3u);
  for (uint32_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const Columns& c = expected[s];
    EXPECT_EQ(Text(steps[s].cfg->resize[0].split), Text(SplitPara{c.inLeft, c.inRight, 0, 63, c.outLeft, c.outRight,
                                                                  0, 63}));
    (void)StripeCfg(executor, 0, s);
    // Read after the stripe has been configured, because the stored region is what a stripe's
    // window would move. Offset 20 and width 10 show that the window was not pushed beyond the
    // crop into neighbouring picture columns.
    const ko_vpc_crop_region& crop = executor.Regions()[0].crop_region;
    EXPECT_EQ(crop.left_offset, 20u);
    EXPECT_EQ(crop.crop_width, 10u);
  }
}

// Configuring a stripe must not build on the window of the stripe before it. The first output is
// 9000 wide and takes 3 + 1 = 4 stripes; the second is 1000 wide and takes one. A single wide
// output is enough to flag the whole request as split.
TEST_F(WideSplitTest, StripesConfiguredInAnyOrderOrTwiceAreTheSame) {
  const ko_vpc_pic_info src = Pic(1, 2000, 300);
  const ko_vpc_pic_info first = Pic(1, 9000, 200);
  const ko_vpc_pic_info second = Pic(12, 1000, 100);
  const ko_vpc_crop_resize_region regions[] = {CropResize(first, Crop(10, 20, 1500, 250), 9000, 200),
                                               CropResize(second, Crop(0, 0, 2000, 300), 1000, 100)};
  CropResizePaddingPasteExecutor executor(src);
  executor.SetTaskGroupNum(10);
  bool split = false;
  ASSERT_TRUE(executor.SetBatchCropResizeParaForGraph(regions, 2, split));
  EXPECT_TRUE(split);
  EXPECT_EQ(executor.DstPicNum(), 2u);
  uint32_t stripes = 0;
  ASSERT_TRUE(executor.StripeNum(0, stripes));
  ASSERT_EQ(stripes, 4u);
  std::vector<VpcCfgPayloads> inOrder;
  // The payloads of the first pass, in ascending order, are the reference for the shuffled pass
  // below.
  for (uint32_t s = 0; s < 4; ++s) inOrder.push_back(StripeCfg(executor, 0, s));
  const VpcCfgPayloads secondOutput = StripeCfg(executor, 1, 0);
  // The order goes backwards, repeats stripe 1 and jumps ahead. The other output is configured
  // before each stripe, so state leaking between outputs would show as well.
  for (uint32_t s : {3u, 1u, 1u, 0u, 2u}) {
    SCOPED_TRACE(s);
    (void)StripeCfg(executor, 1, 0);
    EXPECT_TRUE(SamePayloads(StripeCfg(executor, 0, s), inOrder[s]));
  }
  EXPECT_TRUE(SamePayloads(StripeCfg(executor, 1, 0), secondOutput));
  // Driving the request after all these calls still yields the 4 stripes of the first output and
  // the 1 of the second.
  EXPECT_EQ(Drive(executor, true).size(), 5u);
}

// 256 regions is the inclusive limit, so 257 is the smallest count refused and 256 is checked
// further down as accepted. After the refusal the region list is empty and the output count is 0,
// so no partial request stays behind.
TEST_F(WideSplitTest, MoreCropRegionsThanStripeCountsAreRefusedBeforeAnyIsStored) {
  const ko_vpc_pic_info src = Pic(1, 64, 64);
  std::vector<ko_vpc_crop_resize_region> regions(257, CropResize(Pic(1, 32, 32), Crop(0, 0, 32, 32), 32, 32));
  CropResizePaddingPasteExecutor executor(src);
  bool split = false;
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return executor.SetBatchCropResizeParaForGraph(regions.data(), 257, split); }, &seen));
  EXPECT_EQ(seen, InvalidValue("257", "crop region num", "crop region num 257 should be in [0, 256]"));
  EXPECT_TRUE(executor.Regions().empty());
  EXPECT_EQ(executor.DstPicNum(), 0u);
  EXPECT_EQ(executor.GetOpMode(), CropResizePaddingPasteExecutor::OP_MODE_CROP_RESIZE);
  // The source picture is checked first, before the count and the array.
  for (const ko_vpc_crop_resize_region* array : {regions.data(), static_cast<ko_vpc_crop_resize_region*>(nullptr)}) {
    // A source 2 columns wide is refused for its width even with 257 regions or a null array,
    // which fixes the order in which errors are reported.
    CropResizePaddingPasteExecutor narrow(Pic(1, 2, 4));
    EXPECT_FALSE(RunCheck([&] { return narrow.SetBatchCropResizeParaForGraph(array, 257, split); }, &seen));
    EXPECT_EQ(seen, InvalidValue("2", "pic width", "width should be in [4, 32768]"));
  }

  CropResizePaddingPasteExecutor full(src);
  ASSERT_TRUE(full.SetBatchCropResizeParaForGraph(regions.data(), 256, split));
  EXPECT_FALSE(split);
  EXPECT_EQ(full.DstPicNum(), 256u);
  CropResizePaddingPasteExecutor none(src);
  // Preset to true so that the check below proves the setter writes the flag and does not merely
  // leave it alone. A null array is accepted together with a count of 0.
  split = true;
  ASSERT_TRUE(none.SetBatchCropResizeParaForGraph(nullptr, 0, split));
  EXPECT_FALSE(split);
  EXPECT_EQ(none.DstPicNum(), 0u);
}

// ---- make-border stripes -----------------------------------------------------------

struct BorderStripe {
  // The input columns are source columns and the output columns include the border, so the output
  // width equals the input width + left + right. For the first stripe below that is 3996 + 100 + 0
  // = 4096.
  Columns columns;
  uint32_t left, right;  // the border sizes the stripe carries
};

// What a make-border stripe must configure, built by hand: the stripe's
// columns as the read window without a crop, its share of the border, the
// write at its first column.
VpcCfgPayloads BorderStripeByHand(uint32_t chip, const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst,
                                  const BorderStripe& s, const ko_vpc_make_border_info& border, uint32_t kernel) {
  auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(static_cast<ovra::ChipType>(chip));
  const uint32_t width = s.columns.inRight - s.columns.inLeft + 1;
  // Starts from the whole border so that top, bottom and border type carry over to every stripe.
  // Left and right are replaced by the stripe's share.
  ko_vpc_make_border_info share = border;
  share.left = s.left;
  share.right = s.right;
  builder->SetDefaultVal();
  builder->SetKernelFmt(static_cast<Ovra::Vpc::VpcPictureFormat>(kernel));
  builder->SetPicInfo(src, dst, nullptr, 0);
  builder->SetPipePreCropAccelerate(Crop(s.columns.inLeft, 0, width, src.picture_height), false);
  builder->SetPipeProcess();
  // With four zero sizes neither padding unit is configured. A stripe without a left or right
  // share still gets padding if the request has a top or bottom border.
  if (share.top != 0 || share.bottom != 0 || share.left != 0 || share.right != 0) {
    // Border types 0 and 1 are padded after the scaler position, higher types before it. The
    // second path also has to set the channel cache and the read type.
    if (static_cast<uint32_t>(border.border_type) <= 1) {
      builder->SetPipePostPadding(share, width, src.picture_height, 0);
    } else {
      builder->SetPipePrePadding(share, width, src.picture_height);
      builder->SetChannelCache(0);
      builder->SetReadType(static_cast<Ovra::Vpc::ReadType>(2));
    }
  }
  // The pasted width counts the stripe's border as well as its source columns, since the padding
  // is part of what is written.
  builder->SetPipePaste(0, s.columns.outLeft, share.left + share.right + width, 0);
  builder->SetPipeOutPicSize(share.left + width + share.right,
                             static_cast<uint16_t>(share.top + src.picture_height + share.bottom), 0);
  return builder->Payloads();
}

// A stripe holds at most 4096 output columns, border included. With 100 on both sides the first
// stripe has room for 4096 - 100 = 3996 source columns, so the second starts at source column 3996
// but at output column 4096. It ends with 1004 source columns and 100 of border, 1104 in total.
TEST_F(WideSplitTest, AWideMakeBorderGivesTheLeftBorderToTheFirstStripeAndTheRightToTheLast) {
  const struct {
    const char* what;
    uint32_t chip;
    uint32_t format;
    uint32_t srcWidth;
    ko_vpc_make_border_info border;
    std::vector<BorderStripe> stripes;
  } cases[] = {
      {"left and right 100",
       5,
       12,
       5000,
       Border(10, 6, 100, 100),
       {{{0, 3995, 0, 4095}, 100, 0}, {{3996, 4999, 4096, 5199}, 0, 100}}},
      // The last stripe would hold border only: moved left to 4096 columns,
      // rewriting columns 904 to 3999 with the same values.
      {"right 1000 only", 7, 12, 4000, Border(0, 0, 0, 1000), {{{0, 3999, 0, 3999}, 0, 0}, {{904, 3999, 904, 4999}, 0, 1000}}},
      {"no border at all", 5, 12, 5000, Border(0, 0, 0, 0), {{{0, 4095, 0, 4095}, 0, 0}, {{4096, 4999, 4096, 4999}, 0, 0}}},
      {"mirror borders before the scaler", 5, 12, 5000, Border(2, 2, 8, 8, 2),
       {{{0, 4087, 0, 4095}, 8, 0}, {{4088, 4999, 4096, 5015}, 0, 8}}},
  };
  // In the second row the first stripe ends at column 3999 instead of 4095, because the columns
  // from 4000 on are right border and belong to the last stripe. That stripe starts at 5000 - 4096
  // = 904.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the executor is created, so that the executor's chip and the one handed to
    // BorderStripeByHand agree.
    Chip(c.chip);
    const ko_vpc_pic_info src = Pic(c.format, c.srcWidth, 64);
    ko_vpc_pic_info dst = Pic(c.format, c.srcWidth + c.border.left + c.border.right, 64 + c.border.top + c.border.bottom);
    CropResizePaddingPasteExecutor executor(src, dst);
    executor.SetTaskGroupNum(10);
    bool split = false;
    ASSERT_TRUE(executor.SetPaddingParaForOpKernel(c.border, split));
    EXPECT_TRUE(split);
    const std::vector<Step> steps = Drive(executor, true);
    ASSERT_EQ(steps.size(), c.stripes.size());
    // Unlike a wide crop, a wide make-border stores one region and one border per stripe, which is
    // why both lists are indexed by the stripe below.
    ASSERT_EQ(executor.Borders().size(), c.stripes.size());
    for (uint32_t s = 0; s < steps.size(); ++s) {
      SCOPED_TRACE(s);
      const BorderStripe& want = c.stripes[s];
      EXPECT_EQ(executor.Regions()[s].crop_region.left_offset, want.columns.inLeft);
      EXPECT_EQ(executor.Regions()[s].crop_region.crop_width, want.columns.inRight - want.columns.inLeft + 1);
      EXPECT_EQ(executor.Regions()[s].dest_left_offset, want.columns.outLeft);
      EXPECT_EQ(executor.Borders()[s].left, want.left);
      EXPECT_EQ(executor.Borders()[s].right, want.right);
      const VpcCfgPayloads cfg = StripeCfg(executor, 0, s);
      EXPECT_TRUE(SamePayloads(cfg, BorderStripeByHand(c.chip, src, dst, want, c.border, 64)));
      // Uses the stripe's own left and right but the top and bottom of the request, the same
      // condition under which the hand-built stripe sets padding.
      const bool bordered = c.border.top + c.border.bottom + want.left + want.right != 0;
      const bool pre = static_cast<uint32_t>(c.border.border_type) > 1;
      EXPECT_EQ(cfg.postPadding[0].enable, bordered && !pre ? 1u : 0u);
      EXPECT_EQ(cfg.prePadding.enable, bordered && pre ? 1u : 0u);
      // A border request does not scale, so the resize unit stays off in all stripes.
      EXPECT_EQ(cfg.resize[0].enable, 0u);
    }
  }
}

// The flag depends on the output width alone and is set before the checks that refuse the request,
// so a caller can not take it as a sign of success.
TEST_F(WideSplitTest, AWideMakeBorderIsFlaggedSplitEvenWhenRefused) {
  const ko_vpc_pic_info src = Pic(1, 4000, 64);
  ko_vpc_pic_info dst = Pic(1, 4097, 64);  // one column short of 4000 + 100
  CropResizePaddingPasteExecutor executor(src, dst);
  bool split = false;
  taven_sim::ResetCaptures();
  // 4000 source columns and a right border of 98 need 4098 output columns, one more than the
  // destination has.
  EXPECT_FALSE(executor.SetPaddingParaForOpKernel(Border(0, 0, 0, 98), split));
  EXPECT_TRUE(split);
  EXPECT_EQ(RefusedParam(), "dstPicInfo picture_width");
  EXPECT_TRUE(executor.Regions().empty());

  // The graph border limit is 2048.
  ko_vpc_pic_info narrow = Pic(1, 4000 + 2049, 64);
  // The destination is exactly 4000 + 2049 wide, so the widths agree and the border limit is the
  // one reason left to refuse.
  CropResizePaddingPasteExecutor wide(src, narrow);
  taven_sim::ResetCaptures();
  EXPECT_FALSE(wide.SetPaddingParaForOpKernel(Border(0, 0, 0, 2049), split));
  EXPECT_EQ(RefusedParam(), "borderPara right");
}

// A stripe the request does not have is logged and configures nothing.
TEST_F(WideSplitTest, AStripeBeyondTheRequestIsOnlyLogged) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_crop_region_info region{Pic(1, 64, 64), Crop(0, 0, 64, 64)};
  CropResizePaddingPasteExecutor crop(src);
  bool split = false;
  ASSERT_TRUE(crop.SetCropParaForSplit(region, split));
  CropResizePaddingPasteExecutor plain(src);
  // Stored through the setter without stripes, which keeps no original crop: its message counts 0
  // crops where the split setter has 1. Even stripe 0 of output 0 is therefore unknown to this
  // executor.
  ASSERT_TRUE(plain.SetCropPara(&region, 1));
  const struct {
    CropResizePaddingPasteExecutor* executor;
    uint32_t output;
    std::string message;
  } cases[] = {
      {&crop, 1, "op mode 0 has no stripe 0 of output 1 (1 regions, 1 crops, 1 borders)."},
      {&plain, 0, "op mode 0 has no stripe 0 of output 0 (1 regions, 0 crops, 1 borders)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
    // A copy taken before the call; comparing it afterwards shows that the builder was not
    // touched.
    const VpcCfgPayloads before = builder->Payloads();
    taven_sim::ResetCaptures();
    c.executor->GenDrvCfgHighRes(builder, 0, c.output, 0);
    EXPECT_EQ(ovra_test::LogMessages(DLOG_ERROR), std::vector<std::string>{c.message});
    EXPECT_TRUE(SamePayloads(before, builder->Payloads()));
  }
}

}  // namespace
