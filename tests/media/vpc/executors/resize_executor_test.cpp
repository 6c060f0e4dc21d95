// The resize-split executor (stripes of a wide resize, its checks) and the
// one-step resize executor by scale factors, over real edition builders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "log_site.h"
#include "vpc/executors/ResizeExecutor.h"
#include "vpc/executors/ResizeSplitExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::ResizeExecutor;
using Ovra::Vpc::ResizeSplitExecutor;
using Ovra::Vpc::SplitPara;
using Ovra::Vpc::VpcCfgBuilder;

using ResizeExecutorTest = ExecutorTest;

// With one nonzero coefficient out of six, a single input sample makes up the result. The tests
// compare this array with in0UvDown.coeff, so the order counts as well as the values.
constexpr uint32_t kPassUvDown[] = {0, 0, 256, 0, 0, 0};

// Compares the whole record byte for byte, so a block that the calling test does not name has to
// agree as well.
bool SamePayloads(const VpcCfgPayloads& a, const VpcCfgPayloads& b) {
  return std::memcmp(&a, &b, sizeof(VpcCfgPayloads)) == 0;
}

// A stripe of the split resize built by hand: the crop of its input columns,
// the scaler of the whole picture in split mode, the stripe's columns
// written, and (for an unscaled YUV pair) the pass-through chroma filters.
VpcCfgPayloads SplitStripeByHand(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst, const SplitPara& split,
                                 uint32_t kernel, bool passThrough) {
  auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
  // The columns of a split are inclusive at both ends, hence the + 1: input columns 2492 to 5009
  // make a crop 2518 wide. The height is not cut, so the crop starts at row 0 and takes the full
  // picture height.
  const ko_vpc_crop_region crop = Crop(split.inLeft, 0, split.inRight - split.inLeft + 1, src.picture_height);
  builder->SetDefaultVal();
  builder->SetKernelFmt(static_cast<Ovra::Vpc::VpcPictureFormat>(kernel));
  builder->SetPicInfo(src, dst, nullptr, 0);
  builder->SetPipePreCropAccelerate(crop, true);
  builder->SetPipeProcess();
  builder->SetPipePreCrop(crop);
  // The scaler is given the sizes of the whole pictures, not of the crop. A crop of 2518 columns
  // written to 1250 would give a ratio slightly off 2, while 10000 into 5000 is exactly 2 for each
  // stripe.
  builder->SetPipeResize({dst.picture_width, dst.picture_height, 0}, src.picture_width, src.picture_height, 0);
  builder->SetPipeResizeSplit(split, 0);
  // Places the stripe at its own output columns; these are inclusive too, so 1250 to 2499 become a
  // left edge of 1250 and a width of 1250.
  builder->SetPipePaste(0, split.outLeft, split.outRight - split.outLeft + 1, 0);
  if (passThrough) {
    builder->SetPipeIn0UvDown(kPassUvDown, 6);
    builder->SetPipeIn0UvUp(Ovra::Vpc::UVUP_OFF);
    builder->SetPipeOutUvDown(false, 0);
  }
  return builder->Payloads();
}

// Four stripes of 1250 output columns each. At ratio 2 the second one needs input columns 2500 to
// 4999, and it reads 2492 to 5009: 8 more on the left and 10 more on the right, so neighbouring
// crops overlap. The first stripe has no margin on its left and the last none on its right, where
// the picture ends.
TEST_F(ResizeExecutorTest, AWideResizeIsCutIntoStripesOfTheWholePicturesRatio) {
  const ko_vpc_pic_info src = Pic(1, 10000, 100);
  const ko_vpc_pic_info dst = Pic(1, 5000, 50);
  ResizeSplitExecutor executor(src, dst);
  ASSERT_TRUE(executor.SetUserPara(0));
  ASSERT_EQ(executor.GetDstPicNum(), 4u);
  EXPECT_EQ(executor.GetPipelineNum(), 4u);
  const uint32_t columns[][4] = {
      {0, 2509, 0, 1249}, {2492, 5009, 1250, 2499}, {4992, 7509, 2500, 3749}, {7492, 9999, 3750, 4999}};
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 4u);
  for (uint32_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const SplitPara want{columns[s][0], columns[s][1], 0, 99, columns[s][2], columns[s][3], 0, 49};
    EXPECT_EQ(std::memcmp(&steps[s].cfg->resize[0].split, &want, sizeof(want)), 0);
    // The output picture keeps its full width of 5000, stored minus one, for each stripe; the
    // stripe's own columns are in the split and the paste.
    EXPECT_EQ(steps[s].cfg->top.out[0].widthM1, 4999u);
    auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
    // Generates stripe s once more into a fresh builder. The last argument picks the stripe, and
    // CropRegion() then answers for that stripe, so it has to be read after this call; Drive has
    // already been through the four of them.
    executor.GenCfg(builder, 0, s);
    EXPECT_EQ(executor.CropRegion().crop_height, 100u);
    EXPECT_EQ(executor.CropRegion().left_offset, columns[s][0]);
    EXPECT_TRUE(SamePayloads(builder->Payloads(), SplitStripeByHand(src, dst, want, 49, false)));
  }
}

TEST_F(ResizeExecutorTest, StripeCountsOfTheSplitResize) {
  const struct {
    // These counts agree with one more than the larger width divided by 4096 and rounded up. For
    // 8193 into 4096 that is 3 + 1 = 4, where 8192 would need only 2 + 1 = 3; for 4096 into 8192
    // the output decides, again 2 + 1 = 3.
    uint32_t in, out, stripes;
  } cases[] = {{8192, 5000, 3}, {8193, 4096, 4}, {16384, 16384, 5}, {10000, 5000, 4}, {4096, 8192, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " into " + std::to_string(c.out));
    const ResizeSplitExecutor executor(ovra_test::Pic(1, c.in, 64, c.in, 64), ovra_test::Pic(1, c.out, 64, c.out, 64));
    EXPECT_EQ(executor.GetDstPicNum(), c.stripes);
  }
}

// Only an unscaled YUV pair passes its chroma through.
TEST_F(ResizeExecutorTest, UnscaledYuvStripesPassChromaThrough) {
  const struct {
    const char* what;
    // Each of the two later rows breaks one condition of the first: the scaled row changes the
    // width, the rgb row changes the destination format and with it the kernel.
    uint32_t dstFormat, dstWidth, kernel;
    bool passThrough;
  } cases[] = {
      {"yuv to yuv, same size", 1, 9000, 49, true},
      {"yuv to yuv, scaled", 1, 6000, 49, false},
      {"yuv to rgb, same size", 12, 9000, 64, false},
  };
  const ko_vpc_pic_info src = Pic(1, 9000, 64);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ko_vpc_pic_info dst = Pic(c.dstFormat, c.dstWidth, 64);
    ResizeSplitExecutor executor(src, dst);
    ASSERT_TRUE(executor.SetUserPara(1));
    for (uint32_t s = 0; s < executor.GetDstPicNum(); ++s) {
      SCOPED_TRACE(s);
      auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
      executor.GenCfg(builder, 0, s);
      // Has to follow GenCfg, which sets the split for stripe s. The reference is built from the
      // executor's own columns, so this test does not verify them; it checks what is configured
      // around them.
      SplitPara split = executor.Split();
      auto reference = SplitStripeByHand(src, dst, split, c.kernel, c.passThrough);
      // The hand-built scaler takes interpolation 0; the executor's 1.
      auto withInterpolation = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
      // This builder gets just the picture information, the scaler and the split, because nothing
      // but its resize[0] is compared. The rest of the configuration comes from the other
      // reference.
      withInterpolation->SetPicInfo(src, dst, nullptr, 0);
      withInterpolation->SetPipeResize({dst.picture_width, 64, 1}, src.picture_width, 64, 0);
      withInterpolation->SetPipeResizeSplit(split, 0);
      EXPECT_EQ(std::memcmp(&builder->Payloads().resize[0], &withInterpolation->Payloads().resize[0],
                            sizeof(Ovra::Vpc::Resize)),
                0);
      // The chroma filters are compared block by block, since a comparison of the whole records
      // would also meet the different interpolation of the two scalers.
      EXPECT_EQ(std::memcmp(&builder->Payloads().in0UvDown, &reference.in0UvDown, sizeof(reference.in0UvDown)), 0);
      EXPECT_EQ(builder->Payloads().in0UvUp, reference.in0UvUp);
      EXPECT_EQ(std::memcmp(&builder->Payloads().out[0].uvDown, &reference.out[0].uvDown,
                            sizeof(reference.out[0].uvDown)),
                0);
    }
  }
}

TEST_F(ResizeExecutorTest, TheSplitResizeRefusesByItsFirstFailingCheck) {
  const ko_vpc_pic_info src = Pic(1, 10000, 100);
  const ko_vpc_pic_info dst = Pic(1, 5000, 50);
  ko_vpc_pic_info unusable = src;
  // With no address this source could not pass a picture check, so a refusal that names the
  // interpolation proves that the interpolation is looked at first.
  unusable.picture_address = 0;
  const std::string sizes = "Src Pic [10000, 100], Dst Pic [5000, 50]";
  // Part of the expected refusal text, which is compared as it stands. A change of wording or
  // spelling in the executor's message has to be made here too.
  const std::string area = "YUV_SCALE, AREA not support input width execeed 8192, or output width execeed 4096.";
  const struct {
    // Interpolations 3 and 5 share one message and differ in the value reported. In the two size
    // cases one side is below its minimum, 126 against 128 or 14 against 16, while the other side
    // is within its range, so the reported parameter is unambiguous.
    const char* what;
    ko_vpc_pic_info src;
    uint32_t interpolation;
    Refusal expected;
  } cases[] = {
      // Before any picture check: the source here has no address.
      {"area", unusable, 3, InvalidValue("3", "resizePara interpolation", area + sizes)},
      {"yuv scaler", unusable, 5, InvalidValue("5", "resizePara interpolation", area + sizes)},
      {"too narrow", Pic(1, 126, 100), 0,
       InvalidValue("126", "srcPic picture_width",
                    "For split mode, kompi/tvl process, src pic width should be in [128, 16384]; Gx Graph process, "
                    "src pic width should be in [128, 32768], but current width is 126")},
      {"too low", Pic(1, 10000, 14), 0,
       InvalidValue("14", "srcPic picture_height",
                    "For split mode, kompi/tvl process src pic height should be in [16, 16384]; Gx Graph process, "
                    "src pic height should be in [16, 32768], but current height is 14")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResizeSplitExecutor executor(c.src, dst);
    Refusal seen;
    EXPECT_FALSE(RunCheck([&] { return executor.SetUserPara(c.interpolation); }, &seen));
    EXPECT_EQ(seen, c.expected);
  }
  // The edition's interpolation check comes next.
  Chip(7);
  // Both pictures are the good ones from above and 2 is not among the values refused there, so
  // what remains to refuse it is the check that depends on the chip.
  ResizeSplitExecutor onPellV2(src, dst);
  taven_sim::ResetCaptures();
  EXPECT_FALSE(onPellV2.SetUserPara(2));
  EXPECT_EQ(RefusedParam(), "interpolation");
  // The bounds are the graph's.
  const struct {
    // Both ends are inclusive: 128 x 16 and 32768 x 32768 pass, and one step outside on a single
    // side fails. The message quoted above also names a range that ends at 16384, but 32768 is
    // accepted here.
    uint32_t width, height;
    bool accepted;
  } bounds[] = {{127, 16, false}, {128, 15, false}, {128, 16, true}, {32768, 32768, true}, {32769, 16, false},
                {128, 32769, false}};
  for (const auto& b : bounds) {
    SCOPED_TRACE(std::to_string(b.width) + " x " + std::to_string(b.height));
    const ResizeSplitExecutor executor(ovra_test::Pic(1, b.width, b.height, b.width, b.height), dst);
    taven_sim::ResetCaptures();
    // Called directly, without SetUserPara, so no interpolation is involved and the result depends
    // on the source size alone.
    EXPECT_EQ(executor.CheckSplitSrcPicResolution(), b.accepted);
  }
}

// ---- the resize by scale factors ------------------------------------------------

TEST_F(ResizeExecutorTest, ADestinationOfNoSizeIsSizedByTheFactors) {
  const ko_vpc_pic_info src = Pic(1, 1920, 1080);
  ko_vpc_pic_info dst = Pic(1, 960, 540);
  // The picture is built at 960 x 540 and then loses its width and height, so its other fields
  // still belong to the size that the factors must produce: 1920 * 0.5 = 960 and 1080 * 0.5 = 540.
  dst.picture_width = 0;
  dst.picture_height = 0;
  ResizeExecutor executor(src, dst);
  taven_sim::ResetCaptures();
  ASSERT_TRUE(executor.SetUserPara(0.5, 0.5, 0));
  EXPECT_EQ(taven_sim::CountLogs("dest_pic width or height is 0. They will be configured by fx and fy"), 1u);
  EXPECT_EQ(ovra_test::LineSitesOf(DLOG_INFO, "dest_pic width or height is 0. They will be configured by fx and fy"),
            (std::vector<ovra_test::Site>{{"SetUserPara", "ResizeExecutor.cpp"}}));
  // The computed size has to reach three places: the destination the executor holds, its resize
  // parameters and, after Drive, the generated scaler and output blocks.
  EXPECT_EQ(executor.DstPic().picture_width, 960u);
  EXPECT_EQ(executor.DstPic().picture_height, 540u);
  EXPECT_EQ(executor.ResizeInfo().resize_width, 960u);
  EXPECT_EQ(executor.ResizeInfo().resize_height, 540u);
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].cfg->resize[0].outWidth, 960u);
  EXPECT_EQ(steps[0].cfg->resize[0].outHeight, 540u);
  EXPECT_EQ(steps[0].cfg->top.out[0].widthM1, 959u);

  // A sized destination keeps its size whatever the factors.
  ResizeExecutor sized(src, Pic(1, 640, 360));
  // The factors would give 960 x 540; the resize stays 640 wide because the destination already
  // has a size.
  ASSERT_TRUE(sized.SetUserPara(0.5, 0.5, 0));
  EXPECT_EQ(sized.ResizeInfo().resize_width, 640u);
}

TEST_F(ResizeExecutorTest, TheKernelAndScalerOfEachKindOfResize) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const struct {
    const char* what;
    // The destinations here have sizes, so the factors of 1.0 passed below have no effect and the
    // scaling follows from the sizes. Interpolation 5 is what selects the YUV scaler and, with it,
    // kernel 48 in place of 49.
    uint32_t dstFormat, width, height, interpolation, kernel;
    bool yuvScaler, passThrough;
  } cases[] = {
      {"yuv to yuv", 1, 320, 240, 0, 49, false, false},
      {"yuv to yuv, unscaled", 1, 640, 480, 1, 49, false, true},
      {"yuv to rgb", 12, 320, 240, 0, 64, false, false},
      {"yuv scaler", 1, 320, 240, 5, 48, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResizeExecutor executor(src, Pic(c.dstFormat, c.width, c.height));
    ASSERT_TRUE(executor.SetUserPara(1.0, 1.0, c.interpolation));
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    const VpcCfgPayloads& cfg = *steps[0].cfg;
    EXPECT_EQ(cfg.pipeTop.kernelFmt, c.kernel);
    EXPECT_EQ(cfg.yuvScale[0].mode != Ovra::Vpc::kYuvScaleModeOff, c.yuvScaler);
    // The ordinary scaler runs in just two of the four cases: an unscaled pair needs no scaler,
    // and the YUV scaler takes its place in the last case.
    EXPECT_EQ(cfg.resize[0].enable, !c.yuvScaler && !c.passThrough ? 1u : 0u);
    // The input down-sampler passes through only for an unscaled pair; the
    // YUV scaler turns the input up-sampling off instead.
    EXPECT_EQ(std::vector<uint32_t>(cfg.in0UvDown.coeff, cfg.in0UvDown.coeff + 6) ==
                  std::vector<uint32_t>(kPassUvDown, kPassUvDown + 6),
              c.passThrough);
    EXPECT_EQ(cfg.in0UvUp == 0, c.yuvScaler);
    if (c.yuvScaler || c.passThrough) EXPECT_EQ(cfg.out[0].uvDown.outFlag[0], 0u);
  }
}

TEST_F(ResizeExecutorTest, ASecondOutputTakesTheSecondScaler) {
  const ko_vpc_pic_info src = Pic(1, 1920, 1080);
  ko_vpc_pic_info second = Pic(1, 480, 270);
  second.picture_width = 0;
  second.picture_height = 0;
  ko_vpc_pic_info third = Pic(1, 320, 180);
  ko_vpc_pic_info unused{};
  // Entry 0 of the list is a placeholder: the first output is the picture given to the
  // constructor, and the empty entry must still be empty after the call. Entries 1 and 2 become
  // ExtraDstPic(0) and ExtraDstPic(1).
  ko_vpc_pic_info* dsts[] = {&unused, &second, &third};
  const double fx[] = {0.5, 0.25, 1.0};
  const double fy[] = {0.5, 0.25, 1.0};
  const uint32_t interpolation[] = {0, 1, 0};
  ResizeExecutor executor(src, Pic(1, 960, 540));
  ASSERT_TRUE(executor.SetUserPara(fx, fy, interpolation, dsts));
  EXPECT_TRUE(executor.MultiOutput());
  // The caller's own picture is written, not just the executor's: 1920 * 0.25 = 480 and 1080 *
  // 0.25 = 270. The third picture has a size, so its factors of 1.0 do not turn it into 1920 x
  // 1080.
  EXPECT_EQ(second.picture_width, 480u);
  EXPECT_EQ(second.picture_height, 270u);
  EXPECT_EQ(executor.ExtraDstPic(0).picture_width, 480u);
  EXPECT_EQ(executor.ExtraDstPic(1).picture_address, third.picture_address);
  EXPECT_EQ(executor.ResizeInfo2().interpolation, 1u);
  EXPECT_EQ(unused.picture_width, 0u);
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 1u);
  auto reference = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
  // The last argument selects the scaler and the 1 inside the braces is the interpolation of entry
  // 1. Only resize[1] of this reference is compared, so nothing else needs to be set on it.
  reference->SetPipeResize({480, 270, 1}, 1920, 1080, 1);
  EXPECT_EQ(std::memcmp(&steps[0].cfg->resize[1], &reference->Payloads().resize[1], sizeof(Ovra::Vpc::Resize)), 0);
  EXPECT_EQ(steps[0].cfg->resize[0].outWidth, 960u);

  // Only a second destination of 0 x 0 is sized by its factors; one side
  // at 0 stays as the caller gave it.
  ko_vpc_pic_info oneSide = Pic(1, 480, 270);
  oneSide.picture_width = 0;
  dsts[1] = &oneSide;
  ResizeExecutor kept(src, Pic(1, 960, 540));
  taven_sim::ResetCaptures();
  ASSERT_TRUE(kept.SetUserPara(fx, fy, interpolation, dsts));
  EXPECT_EQ(taven_sim::CountLogs("dest_pic width or height is 0. They will be configured by fx and fy"), 0u);
  EXPECT_EQ(kept.ResizeInfo2().resize_width, 0u);
  EXPECT_EQ(kept.ResizeInfo2().resize_height, 270u);
  EXPECT_EQ(kept.ExtraDstPic(0).picture_width, 0u);
  EXPECT_EQ(oneSide.picture_width, 0u);
  EXPECT_EQ(oneSide.picture_height, 270u);

  // The list was accepted just before with a picture in this place, so the null entry is the sole
  // reason for the refusal.
  dsts[2] = nullptr;
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return ResizeExecutor(src, Pic(1, 960, 540)).SetUserPara(fx, fy, interpolation, dsts); },
                        &seen));
  EXPECT_EQ(seen, ovra_test::NullAddress("dest_pic"));
}

TEST_F(ResizeExecutorTest, TheYuvScalerResizeIsCheckedForItsRatioAndFormats) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const struct {
    // A 32nd of 640 x 480 is 20 x 15. The destination of 40 x 30 is a 16th and passes; 18 x 14
    // lies below the limit on both sides. The two rgb rows differ only in interpolation, which
    // shows that the format limit belongs to the YUV scaler.
    const char* what;
    ko_vpc_pic_info dst;
    uint32_t interpolation;
    bool accepted;
  } cases[] = {
      {"within the ratio", Pic(1, 40, 30), 5, true},
      {"below a 32nd", Pic(1, 18, 14), 5, false},
      {"to rgb", Pic(12, 320, 240), 5, false},
      {"to rgb by the ordinary scaler", Pic(12, 320, 240), 0, true},
      {"an interpolation the edition lacks", Pic(1, 320, 240), 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResizeExecutor executor(src, c.dst);
    taven_sim::ResetCaptures();
    EXPECT_EQ(executor.SetUserPara(1.0, 1.0, c.interpolation), c.accepted);
    // A refusal is reported exactly once, and an accepted call leaves no report behind.
    EXPECT_EQ(taven_sim::Reports().size(), c.accepted ? 0u : 1u);
  }
}

}  // namespace
