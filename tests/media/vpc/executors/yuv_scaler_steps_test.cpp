// The YUV-scaler batch of the crop-resize executor: how a region's resize
// becomes one to three scaler steps, where the intermediate pictures lie,
// and what each step configures over a real edition builder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "executor_test_support.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::FormatConfig;
using Ovra::Vpc::VpcCfgBuilder;

using YuvScalerStepsTest = ExecutorTest;

// Intermediate picture k is expected at the base plus k strides. The first lies at the base
// itself, the second at 0x70100000.
constexpr uint64_t kTmpBase = 0x70000000;
constexpr uint64_t kTmpStride = 0x100000;

// The picture one step writes: `address`, `width` x `height` of `format`
// with the least strides of that size.
ko_vpc_pic_info StepOut(uint64_t address, uint32_t width, uint32_t height, uint32_t format) {
  // The strides come from the same format table for the expected pictures of all tests. The buffer
  // size is 0, and since Text prints the size, the stored picture must have 0 there too.
  const FormatConfig& formats = FormatConfig::GetInstance();
  return ovra_test::Pic(format, width, height, formats.CalcWidthStride(width, format),
                        formats.CalcHeightStride(height, format), address, 0);
}

// One expected step: what it reads, the crop of it, what it writes, the
// step's output size and where it goes.
struct ScalerStep {
  // The crop is relative to `in`, which from the second step of a region on is an intermediate
  // picture and no longer the source.
  ko_vpc_pic_info in;
  ko_vpc_crop_region crop;
  ko_vpc_pic_info out;
  // The size the scaler produces, which can be smaller than `out`: a 256x256 result can be pasted
  // into a 320x300 picture at (top, left).
  uint32_t width, height, top, left;
};

// A scaler step built by hand on a fresh builder.
VpcCfgPayloads ScalerStepByHand(const ScalerStep& s) {
  auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
  static const uint32_t kPass[] = {0, 0, 256, 0, 0, 0};
  builder->SetDefaultVal();
  builder->SetKernelFmt(static_cast<Ovra::Vpc::VpcPictureFormat>(48));
  builder->SetPicInfo(s.in, s.out, nullptr, 0);
  // The read window and the crop get the same rectangle, so the scaler input is exactly the step's
  // crop.
  builder->SetPipePreCropAccelerate(s.crop, true);
  builder->SetPipeProcess();
  builder->SetPipePreCrop(s.crop);
  builder->SetPipeIn0UvDown(kPass, 6);
  builder->SetPipeIn0UvUp(Ovra::Vpc::UVUP_OFF);
  builder->SetPipeOutUvDown(false, 0);
  // Scales from the size of the crop to the size of the step. The size of the output picture plays
  // no part in the ratio.
  builder->SetPipeYuvScale({s.width, s.height, 0}, s.crop.crop_width, s.crop.crop_height, 0);
  builder->SetPipePaste(s.top, s.left, s.width, 0);
  // The output size is that of the scaled result, not that of the picture it is pasted into; the
  // offset goes into the paste above.
  builder->SetPipeOutPicSize(s.width, static_cast<uint16_t>(s.height), 0);
  return builder->Payloads();
}

// Two pictures compared through this text agree in address, size, strides, format and buffer size.
// A difference in another field would go unnoticed.
std::string Text(const ko_vpc_pic_info& p) {
  return std::to_string(p.picture_address) + " " + std::to_string(p.picture_width) + "x" +
         std::to_string(p.picture_height) + " strides " + std::to_string(p.picture_width_stride) + "/" +
         std::to_string(p.picture_height_stride) + " fmt " + std::to_string(p.picture_format) + " size " +
         std::to_string(p.picture_buffer_size);
}

// Runs the batch and compares every step with the expected one (the stored
// pictures and the whole configured step; each step on a fresh builder, so
// that nothing an earlier step left behind hides a difference).
void ExpectSteps(CropResizePaddingPasteExecutor& executor, const std::vector<ScalerStep>& expected) {
  EXPECT_TRUE(executor.UseYuvScaler());
  // The executor treats each step as a source picture of its own with one output. A region of two
  // steps therefore counts as two sources.
  EXPECT_EQ(executor.SrcPicNum(), expected.size());
  EXPECT_EQ(executor.GetDstPicNum(), 1u);
  ASSERT_EQ(executor.PassSrcPics().size(), expected.size());
  ASSERT_EQ(executor.Regions().size(), expected.size());
  // The whole batch is driven first, then every step is configured again below, so a step has to
  // give the same result after a complete run.
  ASSERT_EQ(Drive(executor).size(), expected.size());
  for (uint32_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    const ScalerStep& s = expected[k];
    const ko_vpc_crop_resize_border_region& region = executor.Regions()[k];
    EXPECT_EQ(Text(executor.PassSrcPics()[k]), Text(s.in));
    EXPECT_EQ(Text(region.dest_pic_info), Text(s.out));
    EXPECT_EQ(std::memcmp(&region.crop_region, &s.crop, sizeof(s.crop)), 0);
    auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
    // Step k is addressed as source k with output 0, in line with the counts checked above.
    executor.GenCfg(builder, k, 0);
    const VpcCfgPayloads& cfg = builder->Payloads();
    const VpcCfgPayloads want = ScalerStepByHand(s);
    EXPECT_EQ(std::memcmp(&cfg, &want, sizeof(cfg)), 0);
    EXPECT_EQ(cfg.pipeTop.kernelFmt, 48u);
    // Checked apart from the byte comparison, so that two equal payloads with the scaler switched
    // off would not pass.
    EXPECT_NE(cfg.yuvScale[0].mode, Ovra::Vpc::kYuvScaleModeOff);
    EXPECT_EQ(cfg.resize[0].enable, 0u);
  }
}

// 320x240 into 160x120 is a plain halving, so one step is enough and no intermediate memory is
// set. The step writes to the caller's destination as it was given, with top 8 and left 16.
TEST_F(YuvScalerStepsTest, ARegionTheScalerDoesAtOnceIsOneStepFromTheSourceToItsPaste) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_pic_info dst = Pic(1, 320, 240);
  const ko_vpc_pic_info* sources[] = {&src};
  const uint32_t counts[] = {1};
  const ko_vpc_crop_resize_paste_region region = Paste(dst, Crop(32, 16, 320, 240), 160, 120, 8, 16, 5);
  CropResizePaddingPasteExecutor executor(sources, 1, counts);
  ASSERT_TRUE(executor.SetBatchCropResizePastePara(&region, counts, 1));
  EXPECT_EQ(executor.Regions()[0].resize_info.interpolation, 5u);
  ExpectSteps(executor, {{src, region.crop_region, dst, 160, 120, 8, 16}});
}

// 16 to 256 is a factor of 16, done as 16 to 64 and 64 to 256, a factor of 4 each. The paste
// offset belongs to the last step; the first one writes the intermediate from its corner.
TEST_F(YuvScalerStepsTest, AnEnlargementBeyondOneStepPassesThroughTheIntermediatePicture) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_pic_info dst = Pic(1, 320, 300);
  dst.picture_width_stride += 64;  // the last step takes the least strides of the destination
  const ko_vpc_pic_info* sources[] = {&src};
  const uint32_t counts[] = {1};
  const ko_vpc_crop_resize_paste_region region = Paste(dst, Crop(64, 32, 16, 16), 256, 256, 40, 32, 5);
  CropResizePaddingPasteExecutor executor(sources, 1, counts);
  executor.SetTmpPicAddr(kTmpBase, kTmpStride, 1);
  ASSERT_TRUE(executor.SetBatchCropResizePastePara(&region, counts, 1));
  const ko_vpc_pic_info tmp = StepOut(kTmpBase, 64, 64, 1);
  const ko_vpc_pic_info last = StepOut(dst.picture_address, 320, 300, 1);
  // The second step reads the whole intermediate, because the caller's crop has already been
  // applied by the first.
  ExpectSteps(executor, {{src, region.crop_region, tmp, 64, 64, 0, 0}, {tmp, Crop(0, 0, 64, 64), last, 256, 256, 40, 32}});
}

// The height goes from 256 to 8, a ratio of 0.03125, which is the lower end of the accepted range.
// The steps are 256 to 128, 128 to 32 and 32 to 8. The width of 10 stays the same through all of
// them.
TEST_F(YuvScalerStepsTest, AThreeStepReductionUsesTwoIntermediatePictures) {
  const ko_vpc_pic_info src = Pic(2, 64, 512);
  const ko_vpc_pic_info dst = Pic(2, 10, 8);
  const ko_vpc_pic_info* sources[] = {&src};
  const uint32_t counts[] = {1};
  const ko_vpc_crop_resize_paste_region region = Paste(dst, Crop(4, 0, 10, 256), 10, 8, 0, 0, 5);
  CropResizePaddingPasteExecutor executor(sources, 1, counts);
  // Two intermediates are needed because a step can not overwrite the picture it reads: the second
  // step reads the first picture while writing the second.
  executor.SetTmpPicAddr(kTmpBase, kTmpStride, 2);
  ASSERT_TRUE(executor.SetBatchCropResizePastePara(&region, counts, 1));
  const ko_vpc_pic_info first = StepOut(kTmpBase, 10, 128, 2);
  const ko_vpc_pic_info second = StepOut(kTmpBase + kTmpStride, 10, 32, 2);
  ExpectSteps(executor, {{src, region.crop_region, first, 10, 128, 0, 0},
                         {first, Crop(0, 0, 10, 128), second, 10, 32, 0, 0},
                         {second, Crop(0, 0, 10, 32), StepOut(dst.picture_address, 10, 8, 2), 10, 8, 0, 0}});
}

// Regions of several sources follow one another; every region reuses the
// same intermediate picture.
TEST_F(YuvScalerStepsTest, RegionsOfSeveralSourcesTakeConsecutiveStepsAndShareTheIntermediate) {
  const ko_vpc_pic_info first = Pic(1, 640, 480);
  const ko_vpc_pic_info second = Pic(1, 320, 240);
  const ko_vpc_pic_info dst = Pic(1, 640, 480);
  const ko_vpc_pic_info* sources[] = {&first, &second};
  // The first two regions read the first source, the third reads the second. They take 2 + 1 + 2 =
  // 5 steps: 16 to 64 to 256, then 64 to 32 at once, then 20 to 80 to 320.
  const uint32_t counts[] = {2, 1};
  const ko_vpc_crop_resize_paste_region regions[] = {
      Paste(dst, Crop(0, 0, 16, 16), 256, 256, 0, 0, 5),
      // Interpolation 0 after a first region of 5: still a scaler region.
      Paste(dst, Crop(0, 0, 64, 64), 32, 32, 300, 300, 0),
      Paste(dst, Crop(8, 8, 20, 20), 320, 320, 100, 200, 5),
  };
  CropResizePaddingPasteExecutor executor(sources, 2, counts);
  executor.SetTmpPicAddr(kTmpBase, kTmpStride, 1);
  ASSERT_TRUE(executor.SetBatchCropResizePastePara(regions, counts, 2));
  // Both intermediates start at the same address although their sizes differ. This works as long
  // as the steps run in order, since a region's intermediate has been read before the next region
  // writes over it.
  const ko_vpc_pic_info tmp64 = StepOut(kTmpBase, 64, 64, 1);
  const ko_vpc_pic_info tmp80 = StepOut(kTmpBase, 80, 80, 1);
  const ko_vpc_pic_info out = StepOut(dst.picture_address, 640, 480, 1);
  ExpectSteps(executor, {{first, regions[0].crop_region, tmp64, 64, 64, 0, 0},
                         {tmp64, Crop(0, 0, 64, 64), out, 256, 256, 0, 0},
                         {first, regions[1].crop_region, dst, 32, 32, 300, 300},
                         {second, regions[2].crop_region, tmp80, 80, 80, 0, 0},
                         {tmp80, Crop(0, 0, 80, 80), out, 320, 320, 100, 200}});
  EXPECT_TRUE(executor.PipelineSrcMap().empty());
}

TEST_F(YuvScalerStepsTest, RefusedScalerBatches) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_pic_info* sources[] = {&src};
  const uint32_t one[] = {1};
  const uint32_t two[] = {2};
  // 16 to 256 needs two steps, and the executors in the loop below never get an intermediate
  // address.
  const ko_vpc_crop_resize_paste_region enlarge = Paste(Pic(1, 256, 256), Crop(0, 0, 16, 16), 256, 256, 0, 0, 5);
  const ko_vpc_crop_resize_paste_region toRgb = Paste(Pic(12, 64, 64), Crop(0, 0, 64, 64), 32, 32, 0, 0, 0);
  // 16 to 272 columns is a factor of 17, just above the limit of 16. The height is unchanged, so
  // the width alone causes the refusal.
  const ko_vpc_crop_resize_paste_region beyond = Paste(Pic(1, 640, 480), Crop(0, 0, 16, 16), 272, 16, 0, 0, 5);
  // The first region is valid on its own, so the refusal must come from the second one, whose
  // interpolation is 0.
  const ko_vpc_crop_resize_paste_region pair[] = {Paste(Pic(1, 64, 64), Crop(0, 0, 64, 64), 32, 32, 0, 0, 5), toRgb};
  const struct {
    const char* what;
    const ko_vpc_crop_resize_paste_region* regions;
    const uint32_t* counts;
    std::string reportCode;
    std::string text;  // in the error line
  } cases[] = {
      // The intermediate would be written at address 0.
      {"two steps without intermediate memory", &enlarge, one, "EN9999",
       "yuv scaler needs 2 steps but no intermediate memory is set"},
      {"a later region of interpolation 0 is checked as a scaler region", pair, two, "EN0001",
       "yuv scaler output format (12) only support nv12 or nv21."},
      {"beyond the scaler's ratio", &beyond, one, "EN0001", "should be in [0.03125, 16]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CropResizePaddingPasteExecutor executor(sources, 1, one);
    taven_sim::ResetCaptures();
    EXPECT_FALSE(executor.SetBatchCropResizePastePara(c.regions, c.counts, 1));
    const std::vector<taven_sim::Report> reports = taven_sim::Reports();
    // Exactly one report and one error line per case: the first failing check ends the batch and
    // no outer layer reports it again.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, c.reportCode);
    const std::vector<std::string> lines = ovra_test::LogMessages(DLOG_ERROR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.text), std::string::npos) << lines[0];
  }
  // No source at all: no step.
  CropResizePaddingPasteExecutor none(sources, 1, one);
  // With 0 sources the region is never looked at. Otherwise it would be refused as in the first
  // case, since no intermediate memory is set here either.
  EXPECT_TRUE(none.SetYuvScalerPara(&enlarge, one, 0));
  EXPECT_EQ(none.SrcPicNum(), 0u);
}

// The region checks keep every resize within the planner's three steps; a
// resize it can not plan is refused by the planner itself.
class UncheckedScalerRegion : public CropResizePaddingPasteExecutor {
 public:
  using CropResizePaddingPasteExecutor::AddYuvScalerRegion;
  using CropResizePaddingPasteExecutor::CropResizePaddingPasteExecutor;
};

// 6 to 512 rows is a factor of about 85, far above the 16 that the region checks accept. The test
// class makes the protected step function callable, so the request reaches the planner without
// them.
TEST_F(YuvScalerStepsTest, AResizeThePlannerCanNotPlanAddsNoStep) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  UncheckedScalerRegion executor(src);
  // Memory for two intermediates is set, so the refusal can not come from missing memory.
  executor.SetTmpPicAddr(kTmpBase, kTmpStride, 2);
  taven_sim::ResetCaptures();
  EXPECT_FALSE(executor.AddYuvScalerRegion(src, Paste(Pic(1, 640, 480), Crop(0, 0, 6, 6), 6, 512, 0, 0, 5)));
  // The planner fails before anything is stored, so neither a region nor a step source is left
  // over from the refused request.
  EXPECT_TRUE(executor.Regions().empty());
  EXPECT_TRUE(executor.PassSrcPics().empty());
  ASSERT_EQ(taven_sim::Reports().size(), 1u);
  EXPECT_NE(ovra_test::KeyValues(taven_sim::Reports()[0]).back().find(
                "Resize paramter stack size(3) should not be larger than 2!"),
            std::string::npos);
}

}  // namespace
