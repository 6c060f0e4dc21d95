// The crop, resize, paste and border executor: what each setter stores, the
// order of its checks, the steps it configures and the border types of both
// editions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "log_site.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::VpcCfgBuilder;

using CropResizeExecutorTest = ExecutorTest;

// Width and height are those of the picture inside the border, not of the bordered output, and the
// registers hold them minus one. Four zero sides still count as an enabled stage here, so a step
// that must have no post-padding is tested on enable instead of through this helper.
void ExpectPadding(const Ovra::Vpc::Padding& padding, uint32_t top, uint32_t bottom, uint32_t left, uint32_t right,
                   uint32_t width, uint32_t height) {
  EXPECT_EQ(padding.enable, 1u);
  EXPECT_EQ(padding.top, top);
  EXPECT_EQ(padding.bottom, bottom);
  EXPECT_EQ(padding.left, left);
  EXPECT_EQ(padding.right, right);
  EXPECT_EQ(padding.widthM1, width - 1);
  EXPECT_EQ(padding.heightM1, height - 1);
}

// A plain crop yields one step per region, in the order given. Each output is made as large as its
// crop, because this mode does not scale and refuses a crop whose height differs from its
// output's.
TEST_F(CropResizeExecutorTest, ThreeCropsAreThreeStepsWithoutBorderAndWithoutScaling) {
  for (uint32_t chip : {5u, 7u}) {
    SCOPED_TRACE(chip);
    Chip(chip);
    const ko_vpc_pic_info src = Pic(1, 640, 480);
    const ko_vpc_crop_region crops[] = {Crop(0, 0, 100, 50), Crop(100, 100, 120, 60), Crop(400, 200, 200, 100)};
    std::vector<ko_vpc_crop_region_info> regions;
    for (const ko_vpc_crop_region& crop : crops) {
      regions.push_back({Pic(1, crop.crop_width, crop.crop_height), crop});
    }
    CropResizePaddingPasteExecutor executor(src);
    ASSERT_TRUE(executor.SetCropPara(regions.data(), 3));
    EXPECT_EQ(executor.GetOpMode(), CropResizePaddingPasteExecutor::OP_MODE_CROP);
    EXPECT_EQ(executor.GetPipelineNum(), 3u);
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const VpcCfgPayloads& cfg = *steps[i].cfg;
      EXPECT_EQ(steps[i].dst, i);
      // The post-padding stage is switched on with four zero sides: a plain crop carries a border
      // that adds nothing, whereas a paste region carries none.
      ExpectPadding(cfg.postPadding[0], 0, 0, 0, 0, crops[i].crop_width, crops[i].crop_height);
      EXPECT_EQ(cfg.resize[0].inWidth, crops[i].crop_width);
      EXPECT_EQ(cfg.resize[0].outWidth, crops[i].crop_width);
      EXPECT_EQ(cfg.resize[0].inHeight, crops[i].crop_height);
      EXPECT_EQ(cfg.resize[0].outHeight, crops[i].crop_height);
      EXPECT_EQ(cfg.resize[0].enable, 0u);
      // The crop inside the read window: its last column and row.
      EXPECT_EQ(cfg.preCrop.lastCol - cfg.preCrop.firstCol + 1, crops[i].crop_width);
      // First and last both lie inside the crop, hence the plus one: a first row r and a last row
      // r + 49 make 50 rows.
      EXPECT_EQ(cfg.preCrop.lastRow - cfg.preCrop.firstRow + 1, crops[i].crop_height);
      EXPECT_EQ(cfg.pipeTop.kernelFmt, 49u);
    }
  }
}

TEST_F(CropResizeExecutorTest, APasteRegionWritesAtItsOffsetWithoutBorder) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_pic_info dst = Pic(12, 200, 100);
  const ko_vpc_crop_resize_paste_region region = Paste(dst, Crop(0, 0, 128, 64), 64, 32, 10, 20);
  CropResizePaddingPasteExecutor executor(src);
  ASSERT_TRUE(executor.SetCropResizePastePara(&region, 1));
  EXPECT_TRUE(executor.Borders().empty());
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 1u);
  const VpcCfgPayloads& cfg = *steps[0].cfg;
  // The write ports of SetPipePaste(10, 20, 64, 0).
  auto reference = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
  reference->SetPicInfo(src, dst, nullptr, 0);
  reference->SetPipePaste(10, 20, 64, 0);
  EXPECT_EQ(std::memcmp(cfg.cvdr.wr, reference->Payloads().cvdr.wr, sizeof(cfg.cvdr.wr[0]) * 3), 0);
  // Ten rows down and twenty pixels of three bytes to the right: ten strides plus 60 bytes. The
  // offsets are given as top, then left.
  EXPECT_EQ(cfg.cvdr.wr[0].addr, dst.picture_address + 10 * dst.picture_width_stride + 20 * 3);
  EXPECT_EQ(cfg.top.out[0].widthM1, 63u);
  EXPECT_EQ(cfg.top.out[0].heightM1, 31u);
  EXPECT_EQ(cfg.postPadding[0].enable, 0u);
  EXPECT_EQ(cfg.resize[0].enable, 1u);
  EXPECT_EQ(cfg.resize[0].outWidth, 64u);
}

// A single-source paste with interpolation 5 is checked for the YUV scaler
// but scaled by the ordinary scaler.
TEST_F(CropResizeExecutorTest, ASingleSourcePasteOfInterpolationFiveTakesTheOrdinaryScaler) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_crop_resize_paste_region region = Paste(Pic(1, 200, 100), Crop(0, 0, 128, 64), 64, 32, 10, 20, 5);
  CropResizePaddingPasteExecutor executor(src);
  ASSERT_TRUE(executor.SetCropResizePastePara(&region, 1));
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 1u);
  auto reference = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
  // 128 by 64 is the crop, which is the scaler's input, and the region's 64 by 32 is its output.
  // The resize block is the one part compared, so this reference needs no picture information.
  reference->SetPipeResize(region.resize_info, 128, 64, 0);
  EXPECT_EQ(std::memcmp(&steps[0].cfg->resize[0], &reference->Payloads().resize[0], sizeof(Ovra::Vpc::Resize)), 0);
  EXPECT_EQ(steps[0].cfg->yuvScale[0].mode, Ovra::Vpc::kYuvScaleModeOff);
}

// The setter derives the lower and right sides from what the resized image leaves free. Of 80
// rows, 5 lie above and 40 are image, so 80 - 5 - 40 = 35 remain below; of 100 columns, 100 - 7 -
// 60 = 33 remain on the right.
TEST_F(CropResizeExecutorTest, AMakeBorderRegionBordersWhatTheResizeLeavesOfTheDestination) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_crop_resize_border_region region = BorderRegion(Pic(12, 100, 80), Crop(0, 0, 120, 80), 60, 40, 5, 7);
  region.scalar_value = {{10, 20, 30, 0}};
  CropResizePaddingPasteExecutor executor(src);
  ASSERT_TRUE(executor.SetCropResizePaddingPara(&region, 1));
  ASSERT_EQ(executor.Borders().size(), 1u);
  const ko_vpc_make_border_info& border = executor.Borders()[0];
  EXPECT_EQ(border.top, 5u);
  EXPECT_EQ(border.bottom, 35u);
  EXPECT_EQ(border.left, 7u);
  EXPECT_EQ(border.right, 33u);
  EXPECT_EQ(border.scalar_value.val[1], 20.0);
  ASSERT_EQ(executor.Regions().size(), 1u);
  EXPECT_EQ(std::memcmp(&executor.Regions()[0], &region, sizeof(region)), 0);
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 1u);
  ExpectPadding(steps[0].cfg->postPadding[0], 5, 35, 7, 33, 60, 40);
}

// The regions come as one flat array, with counts telling how many belong to each source. Counts
// of 2 and 3 put regions 0 and 1 with the first source and 2 to 4 with the second, and the step
// numbers run on across sources instead of starting again.
TEST_F(CropResizeExecutorTest, BatchRegionsAreNumberedAcrossSourcesAndMappedToTheirSource) {
  const ko_vpc_pic_info first = Pic(1, 640, 480);
  const ko_vpc_pic_info second = Pic(1, 320, 240);
  const ko_vpc_pic_info* sources[] = {&first, &second};
  const uint32_t counts[] = {2, 3};
  std::vector<ko_vpc_crop_resize_paste_region> regions;
  for (uint32_t i = 0; i < 5; ++i) regions.push_back(Paste(Pic(1, 64, 64), Crop(2 * i, 0, 100, 100), 32, 32, 0, 0));
  CropResizePaddingPasteExecutor executor(sources, 2, counts);
  executor.SetTaskGroupNum(10);
  ASSERT_TRUE(executor.SetBatchCropResizePastePara(regions.data(), counts, 2));
  EXPECT_EQ(executor.DstPicNum(), 5u);
  EXPECT_EQ(executor.PipelineSrcMap(), (std::map<uint32_t, uint32_t>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}));
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const ko_vpc_pic_info& src = i < 2 ? first : second;
    EXPECT_EQ(steps[i].dst, i);
    EXPECT_EQ(steps[i].src, i < 2 ? 0u : 1u);
    const uint64_t read = steps[i].cfg->cvdr.rd[0].addr;
    // The crop offset can move the read address, so the test asks whether it lies within the
    // buffer of the expected source rather than for an exact value.
    EXPECT_TRUE(read >= src.picture_address && read < src.picture_address + src.picture_buffer_size);
  }

  // No sources is a valid empty request: the setter accepts it, though it is given a regions
  // array, and stores nothing.
  CropResizePaddingPasteExecutor none(sources, 0, counts);
  EXPECT_TRUE(none.SetBatchCropResizePastePara(regions.data(), counts, 0));
  EXPECT_TRUE(none.Regions().empty());
  EXPECT_TRUE(none.PipelineSrcMap().empty());
  EXPECT_EQ(none.DstPicNum(), 0u);
}

// The chroma filters are bypassed when both pictures are YUV and the size stays the same. Changing
// either condition, the output to format 12 or the size from 64 by 32 to 128 by 64, brings back
// the stages of the opening configuration.
TEST_F(CropResizeExecutorTest, AnUnscaledYuvToYuvStepPassesChromaThrough) {
  const ko_vpc_pic_info src = Pic(1, 64, 32);
  const struct {
    const char* what;
    ko_vpc_pic_info dst;
    bool passThrough;
  } cases[] = {
      {"yuv to yuv, same size", Pic(1, 64, 32), true},
      {"yuv to rgb, same size", Pic(12, 64, 32), false},
      {"yuv to yuv, scaled", Pic(1, 128, 64), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ko_vpc_pic_info dst = c.dst;
    CropResizePaddingPasteExecutor executor(src, dst);
    ASSERT_TRUE(executor.SetResizePara(0));
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    if (c.passThrough) {
      ExpectPassThroughChroma(*steps[0].cfg);
    } else {
      EXPECT_EQ(UvStages(*steps[0].cfg), UvStages(Opening(src, dst, steps[0].cfg->pipeTop.kernelFmt)));
    }
  }
}

// The destination is the source plus its border, 64 + 4 + 4 = 72 by 32 + 2 + 2 = 36, as the setter
// requires. This border is added by the post-padding stage, and the pre-padding stage stays off.
TEST_F(CropResizeExecutorTest, AYuvCopyMakeBorderPassesChromaThroughBeforeItsBorder) {
  const ko_vpc_pic_info src = Pic(1, 64, 32);
  ko_vpc_pic_info dst = Pic(1, 72, 36);
  CropResizePaddingPasteExecutor executor(src, dst);
  ASSERT_TRUE(executor.SetPaddingPara(Border(2, 2, 4, 4)));
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 1u);
  ExpectPassThroughChroma(*steps[0].cfg);
  ExpectPadding(steps[0].cfg->postPadding[0], 2, 2, 4, 4, 64, 32);
  EXPECT_EQ(steps[0].cfg->prePadding.enable, 0u);
}

// The caller's record is sized as well.
TEST_F(CropResizeExecutorTest, AGraphResizeToNoSizeTakesItsSizeFromTheFactors) {
  const ko_vpc_pic_info src = Pic(1, 1920, 1080);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each axis is computed by itself as source size times factor plus 0.5, cut to an integer: 1920
  // * 0.3 + 0.5 = 576.5 gives 576. A bad factor therefore zeroes its own axis and leaves the
  // other; with factors 0.5 and 1e10 the width is still 960. A negative product such as 1920 * -2
  // also gives 0.
  const struct {
    double fx, fy;
    bool accepted;
    uint32_t width, height;
  } cases[] = {
      {0.5, 0.5, true, 960, 540},
      {0.3, 0.3, true, 576, 324},  // 576.5 and 324.5: the integer parts
      // A size that is not a number or beyond 32 bits is 0, which the graph
      // picture check refuses.
      {nan, 0.5, false, 0, 540},
      {0.5, 1e10, false, 960, 0},
      {-2.0, 0.5, false, 0, 540},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fx) + " x " + std::to_string(c.fy));
    // Built at 960 by 540 so that the strides and buffer cover the accepted sizes, then cleared so
    // that the factors decide.
    ko_vpc_pic_info dst = Pic(1, 960, 540);
    dst.picture_width = 0;
    dst.picture_height = 0;
    CropResizePaddingPasteExecutor executor(src, dst);
    taven_sim::ResetCaptures();
    EXPECT_EQ(executor.SetResizeParaForGraph(c.fx, c.fy, 0), c.accepted);
    EXPECT_EQ(taven_sim::CountLogs("dest_pic width or height is 0. They will be configured by fx and fy"), 1u);
    EXPECT_EQ(executor.DstPic().picture_width, c.width);
    EXPECT_EQ(executor.DstPic().picture_height, c.height);
    EXPECT_EQ(dst.picture_width, c.width);
    EXPECT_EQ(dst.picture_height, c.height);
    if (c.accepted) {
      // The computed size is also the resize size of the one stored region, so the step scales to
      // it and not to the zero that was passed in.
      ASSERT_EQ(executor.Regions().size(), 1u);
      EXPECT_EQ(executor.Regions()[0].resize_info.resize_width, c.width);
      EXPECT_EQ(executor.Regions()[0].resize_info.resize_height, c.height);
    } else {
      EXPECT_FALSE(RefusedParam().empty());
    }
  }
}

// A width of 4097 is one beyond the 4096 that CheckDstResolutionLimit allows. The plain resize
// setter accepts it all the same, and calling the check directly on the same executor shows that
// the limit itself still refuses that width.
TEST_F(CropResizeExecutorTest, APlainResizeSkipsTheDestinationLimitsOfTheOtherSetters) {
  const ko_vpc_pic_info src = Pic(1, 2048, 64);
  ko_vpc_pic_info dst = Pic(12, 4097, 64);
  CropResizePaddingPasteExecutor executor(src, dst);
  EXPECT_TRUE(executor.SetResizePara(0));
  EXPECT_EQ(executor.GetOpMode(), CropResizePaddingPasteExecutor::OP_MODE_RESIZE);
  taven_sim::ResetCaptures();
  EXPECT_FALSE(executor.CheckDstResolutionLimit(4097, 64));
  EXPECT_EQ(RefusedParam(), "output pic width");
}

TEST_F(CropResizeExecutorTest, APlainResizeNotesAPictureRefusalAtInfoLevel) {
  ko_vpc_pic_info badSrc = Pic(1, 64, 32);
  // Each executor gets one bad picture, a source of nine columns here and a destination of five
  // rows below, so the message tells which picture check stopped the setter.
  badSrc.picture_width = 9;
  ko_vpc_pic_info dst = Pic(1, 64, 32);
  CropResizePaddingPasteExecutor srcRefused(badSrc, dst);
  EXPECT_FALSE(srcRefused.SetResizePara(0));
  EXPECT_EQ(taven_sim::CountLogs("check src pic para fail.", DLOG_INFO), 1u);
  EXPECT_EQ(ovra_test::LineSitesOf(DLOG_INFO, "check src pic para fail."),
            (std::vector<ovra_test::Site>{{"SetResizePara", "CropResizePaddingPasteExecutor.cpp"}}));
  ko_vpc_pic_info badDst = dst;
  badDst.picture_height = 5;
  CropResizePaddingPasteExecutor dstRefused(Pic(1, 64, 32), badDst);
  EXPECT_FALSE(dstRefused.SetResizePara(0));
  EXPECT_EQ(taven_sim::CountLogs("check dst pic para fail.", DLOG_INFO), 1u);
}

// Each request breaks two checks; the setter's order says which refuses.
TEST_F(CropResizeExecutorTest, EachSetterRefusesByItsEarlierCheck) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_pic_info narrowSrc = src;
  narrowSrc.picture_width = 9;
  ko_vpc_pic_info narrowDst = Pic(12, 64, 64);
  narrowDst.picture_width = 9;
  const ko_vpc_pic_info rgbDst = Pic(12, 64, 64);
  const ko_vpc_pic_info wideDst = Pic(12, 4097, 64);
  // Starts at column 640 of a source whose last column is 639, so its placement is refused for
  // cropX.
  const ko_vpc_crop_region outside = Crop(640, 0, 16, 16);
  const struct {
    const char* what;
    std::function<bool()> set;
    std::string param;
  } cases[] = {
      {"crop: the source before the crop",
       [&] {
         const ko_vpc_crop_region_info region{rgbDst, outside};
         return CropResizePaddingPasteExecutor(narrowSrc).SetCropPara(&region, 1);
       },
       "pic width"},
      {"crop: the crop before the destination",
       [&] {
         // The crop's height equals the output's, so the height rule of plain crops holds. What
         // remains is the crop width of 9 and the destination width of 9, and the crop is named.
         const ko_vpc_crop_region_info region{narrowDst, Crop(0, 0, 9, 64)};
         return CropResizePaddingPasteExecutor(src).SetCropPara(&region, 1);
       },
       "cropWidth"},
      {"crop-resize: the destination before the crop",
       [&] {
         const ko_vpc_crop_resize_region region = CropResize(narrowDst, outside, 9, 64);
         return CropResizePaddingPasteExecutor(src).SetCropResizePara(&region, 1);
       },
       "pic width"},
      {"crop-resize: the crop before the resize",
       [&] {
         const ko_vpc_crop_resize_region region = CropResize(rgbDst, outside, 64, 5);
         return CropResizePaddingPasteExecutor(src).SetCropResizePara(&region, 1);
       },
       "cropX"},
      {"paste: the resize before the paste",
       [&] {
         // Height 5 is below the minimum of 6, and the left offset 65 is beyond the output's 64
         // columns.
         const ko_vpc_crop_resize_paste_region region = Paste(rgbDst, Crop(0, 0, 64, 64), 32, 5, 0, 65);
         return CropResizePaddingPasteExecutor(src).SetCropResizePastePara(&region, 1);
       },
       "resize height"},
      {"paste: the paste before the destination",
       [&] {
         // The offset 4098 exceeds even the 4097 columns of the output, which in turn exceed the
         // limit of 4096.
         const ko_vpc_crop_resize_paste_region region = Paste(wideDst, Crop(0, 0, 64, 64), 32, 32, 0, 4098);
         return CropResizePaddingPasteExecutor(src).SetCropResizePastePara(&region, 1);
       },
       "destLeftOffset"},
      {"paste: the destination before the YUV-scaler format",
       [&] {
         const ko_vpc_crop_resize_paste_region region = Paste(wideDst, Crop(0, 0, 64, 64), 32, 32, 0, 0, 5);
         return CropResizePaddingPasteExecutor(src).SetCropResizePastePara(&region, 1);
       },
       "output pic width"},
      {"paste: the YUV-scaler format of interpolation 5",
       [&] {
         // The request of the row above with a 64-column destination: the width limit no longer
         // refuses first, and the format check that comes with interpolation 5 is reached.
         const ko_vpc_crop_resize_paste_region region = Paste(rgbDst, Crop(0, 0, 64, 64), 32, 32, 0, 0, 5);
         return CropResizePaddingPasteExecutor(src).SetCropResizePastePara(&region, 1);
       },
       "Output pic format"},
      {"make-border: the destination before the border",
       [&] {
         const ko_vpc_crop_resize_border_region region = BorderRegion(wideDst, Crop(0, 0, 64, 64), 32, 32, 0, 0, 2);
         return CropResizePaddingPasteExecutor(src).SetCropResizePaddingPara(&region, 1);
       },
       "output pic width"},
      {"make-border: the border type before the border sizes",
       [&] {
         // Column 40 plus a width of 32 ends at 72, past the 64-column output, so no right side is
         // left for the border; type 2 is still what gets reported.
         const ko_vpc_crop_resize_border_region region = BorderRegion(rgbDst, Crop(0, 0, 64, 64), 32, 32, 0, 40, 2);
         return CropResizePaddingPasteExecutor(src).SetCropResizePaddingPara(&region, 1);
       },
       "paddingPara border_type"},
      {"copy-make-border: the border before the source",
       [&] {
         ko_vpc_pic_info dst = Pic(1, 68, 36);
         ko_vpc_make_border_info border = Border(2, 2, 2, 2);
         border.scalar_value.val[0] = 300;
         return CropResizePaddingPasteExecutor(narrowSrc, dst).SetPaddingPara(border);
       },
       "border scalar value"},
      {"copy-make-border: the source before the destination",
       [&] {
         ko_vpc_pic_info dst = src;
         dst.picture_width = 9;
         // With no border the output must equal the source, and both are 9 by 480, so the border
         // check passes and the picture checks decide.
         return CropResizePaddingPasteExecutor(narrowSrc, dst).SetPaddingPara(Border(0, 0, 0, 0));
       },
       "pic width"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    EXPECT_FALSE(c.set());
    EXPECT_EQ(RefusedParam(), c.param);
    // One report means the setter stopped at its first refusal and did not go on to report another
    // broken rule.
    EXPECT_EQ(taven_sim::Reports().size(), 1u);
  }
}

TEST_F(CropResizeExecutorTest, ARegionBorderAboveReplicateIsRefusedAloudOnlyByTheSingleSourceSetter) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  // The image fits, 7 + 60 columns of 100 and 5 + 40 rows of 80, which leaves border type 2 as the
  // reason for the refusal.
  const ko_vpc_crop_resize_border_region region = BorderRegion(Pic(12, 100, 80), Crop(0, 0, 64, 64), 60, 40, 5, 7, 2);
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return CropResizePaddingPasteExecutor(src).SetCropResizePaddingPara(&region, 1); },
                        &seen));
  EXPECT_EQ(seen, InvalidValue("2", "paddingPara border_type",
                               "The value of border_type 2 is invalid. Only 0 and 1 are supported."));
  EXPECT_EQ(ovra_test::LineSitesOf(DLOG_ERROR,
                                   "value [2] for [paddingPara border_type] is invalid. The value of border_type 2 is "
                                   "invalid. Only 0 and 1 are supported."),
            (std::vector<ovra_test::Site>{{"SetCropResizePaddingPara", "CropResizePaddingPasteExecutor.cpp"}}));

  const ko_vpc_pic_info* sources[] = {&src};
  const uint32_t counts[] = {1};
  EXPECT_FALSE(RunCheck(
      [&] {
        CropResizePaddingPasteExecutor batch(sources, 1, counts);
        return batch.SetBatchCropResizePaddingPara(&region, counts, 1);
      },
      &seen));
  // The batch setter returned false yet nothing was reported, so its caller has the return value
  // alone to go by.
  EXPECT_EQ(seen, Refusal{});
}

TEST_F(CropResizeExecutorTest, MirrorBordersOfACopyMakeBorderByEdition) {
  const struct {
    const char* what;
    uint32_t chip;
    uint32_t format;
    ko_vpc_make_border_info border;
    std::string refusedParam;  // empty: accepted
  } cases[] = {
      {"pre-padding on chip type 5", 5, 12, Border(1, 1, 2, 2, 2), ""},
      // The cache check comes first, also when every size is 0.
      {"a format the cache refuses", 5, 1, Border(0, 0, 0, 0, 2), "Input pic format"},
      {"chip type 7 knows no type 2", 7, 12, Border(1, 1, 2, 2, 2), "borderType"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Chip(c.chip);
    const ko_vpc_pic_info src = Pic(c.format, 64, 32);
    // The destination has to be source plus border for the size rule to hold: 64 + 2 + 2 = 68 by
    // 32 + 1 + 1 = 34, or 64 by 32 in the row without a border.
    ko_vpc_pic_info dst =
        Pic(c.format, 64 + c.border.left + c.border.right, 32 + c.border.top + c.border.bottom);
    CropResizePaddingPasteExecutor executor(src, dst);
    taven_sim::ResetCaptures();
    const bool accepted = executor.SetPaddingPara(c.border);
    EXPECT_EQ(accepted, c.refusedParam.empty());
    EXPECT_EQ(RefusedParam(), c.refusedParam);
    if (!accepted) continue;
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    const VpcCfgPayloads& cfg = *steps[0].cfg;
    // Border type 2 runs in the pre-padding stage with the cache switched on, unlike the
    // copy-make-border test above, whose border runs in the post-padding stage.
    EXPECT_EQ(cfg.prePadding.enable, 1u);
    EXPECT_EQ(cfg.postPadding[0].enable, 0u);
    EXPECT_EQ(cfg.chnCtrl.cacheEn, 1u);
    EXPECT_EQ(cfg.chnCtrl.cacheValue, 0u);
    EXPECT_EQ(cfg.top.readType, 2u);
  }
  // No size at all.
  Refusal seen;
  // The table ended on chip type 7, which refuses type 2 whatever its sizes.
  Chip(5);
  const ko_vpc_pic_info src = Pic(12, 64, 32);
  // Format 12 passes the cache check, unlike format 1 in the table, so the refusal comes from the
  // rule on sizes: type 2 needs at least one side that is not 0.
  ko_vpc_pic_info dst = Pic(12, 64, 32);
  CropResizePaddingPasteExecutor executor(src, dst);
  EXPECT_FALSE(RunCheck([&] { return executor.SetPaddingPara(Border(0, 0, 0, 0, 2)); }, &seen));
  EXPECT_EQ(seen, InvalidValue("2", "borderPara border_type",
                               "For mirror or wrap padding mode, top bottom left right cann't be all zero.\n"));
}

}  // namespace

namespace {

using namespace executor_test;

// Missing arrays and pictures are refused instead of read.
TEST_F(CropResizeExecutorTest, MissingRegionsAndSourcesAreRefused) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  // The second source is null although counts gives it a region, so a batch of two has to notice
  // the missing picture before using it.
  const ko_vpc_pic_info* sources[] = {&src, nullptr};
  const uint32_t counts[] = {1, 1};
  const ko_vpc_crop_resize_paste_region paste = Paste(Pic(1, 64, 64), Crop(0, 0, 64, 64), 32, 32, 0, 0);
  const struct {
    const char* what;
    std::function<bool()> set;
    Refusal expected;
    const char* setter;  // the operation every line names
  } cases[] = {
      {"no crop regions", [&] { return CropResizePaddingPasteExecutor(src).SetCropPara(nullptr, 1); },
       ovra_test::NullAddress("crop_info"), "SetCropPara"},
      {"no batch regions",
       [&] { return CropResizePaddingPasteExecutor(sources, 2, counts).SetBatchCropResizePastePara(nullptr, counts, 1); },
       ovra_test::NullAddress("crop_resize_paste_info"), "SetBatchCropResizePastePara"},
      {"no second source",
       [&] {
         const ko_vpc_crop_resize_paste_region regions[] = {paste, paste};
         return CropResizePaddingPasteExecutor(sources, 2, counts).SetBatchCropResizePastePara(regions, counts, 2);
       },
       ovra_test::NullAddress("source_pic"), "SetBatchCropResizePastePara"},
      {"more sources than the executor holds",
       [&] { return CropResizePaddingPasteExecutor(sources, 1, counts).SetBatchCropResizePastePara(&paste, counts, 2); },
       InvalidValue("2", "pic_num", "source count 2 is greater than 1."), "SetBatchCropResizePastePara"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Refusal seen;
    EXPECT_FALSE(RunCheck(c.set, &seen));
    EXPECT_EQ(seen, c.expected);
    // The setters' shared storing steps refuse for the setter.
    for (const std::string& line : ovra_test::LogMessages(DLOG_ERROR)) {
      EXPECT_EQ(ovra_test::LineSitesOf(DLOG_ERROR, line),
                (std::vector<ovra_test::Site>{{c.setter, "CropResizePaddingPasteExecutor.cpp"}}))
          << line;
    }
  }
}

// A step the request does not have is logged and configures nothing.
TEST_F(CropResizeExecutorTest, AStepBeyondTheRequestIsOnlyLogged) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_crop_region_info region{Pic(1, 64, 64), Crop(0, 0, 64, 64)};
  // No setter is called on this one, so it holds no regions or borders and even step 0 does not
  // exist; its message shows op mode 6.
  CropResizePaddingPasteExecutor none(src);
  CropResizePaddingPasteExecutor crop(src);
  // One region gives step 0 together with its zero-sided border, so step 1 is the first that does
  // not exist.
  ASSERT_TRUE(crop.SetCropPara(&region, 1));
  const struct {
    CropResizePaddingPasteExecutor* executor;
    uint32_t dst;
    std::string message;
  } cases[] = {
      {&none, 0, "op mode 6 has no step 0 (0 regions, 0 borders)."},
      {&crop, 1, "op mode 0 has no step 1 (1 regions, 1 borders)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
    // A copy taken before the call, so that the comparison below shows any field the missing step
    // might have written.
    const VpcCfgPayloads before = builder->Payloads();
    taven_sim::ResetCaptures();
    c.executor->GenCfg(builder, 0, c.dst);
    EXPECT_EQ(ovra_test::LogMessages(DLOG_ERROR), std::vector<std::string>{c.message});
    EXPECT_EQ(std::memcmp(&before, &builder->Payloads(), sizeof(VpcCfgPayloads)), 0);
  }
}

}  // namespace
