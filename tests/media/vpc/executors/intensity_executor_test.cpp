// The intensity executor: the volume checks each setter runs and their
// order, the flattened pictures, the scale mapping and its range check, the
// clip of threshold and scale, and the mask blend.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "vpc/executors/IntensityExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::FormatConfig;
using Ovra::Vpc::IntensityExecutor;

// Adds one helper to the shared fixture. The volumes it builds have buffers that exactly fit their
// sizes, so a refusal in these tests comes from a dimension, a missing address or a setter's own
// rule, and not from a buffer that is too short.
class IntensityExecutorTest : public ExecutorTest {
 protected:
  // A volume of format 138 with the buffer its sizes need, in device memory
  // of its own (the driver is asked about it), or at address 0.
  ko_vpc_3d_pic_info Vol(uint32_t width, uint32_t height, uint32_t depth, bool withAddress = true) {
    // The stride comes from the library's own rule, so the size follows it. A width of 32 gives
    // 128 bytes per row, as the flattened pictures below also show, and a 32 x 16 x 20 volume then
    // asks for 128 * 16 * 20 = 40960 bytes.
    const uint32_t stride = FormatConfig::GetInstance().CalcWidthStride(width, 138);
    const uint32_t bytes = stride * height * depth;
    return ovra_test::Volume(138, width, height, depth, withAddress ? DeviceBlock(bytes) : 0, bytes);
  }
};

// The braces zero the whole struct first, so a field not assigned here reaches the executor as 0.
ko_threshold_intensity_config Threshold(float threshold, uint32_t mode, float value) {
  ko_threshold_intensity_config config{};
  config.threshold = threshold;
  config.mode = mode;
  config.value = value;
  return config;
}

// Maps a..A onto b..B. The braces fill the fields by position, so the order here has to match the
// struct's declaration. With no fifth argument the clip is off.
ko_scale_intensity_range_config Range(float a, float A, float b, float B, uint32_t clip = 0) {
  return ko_scale_intensity_range_config{a, A, b, B, clip};
}

// The bound is inclusive and applies to height times depth: 128 * 256 = 32768 passes, while one
// more row per slice gives 129 * 256 = 33024 and is refused. Width and depth are the same in both
// executors, so only the row count can decide.
TEST_F(IntensityExecutorTest, TheSourceMayHoldAtMost32768RowsInAll) {
  IntensityExecutor accepted(Vol(16, 128, 256), Vol(16, 128, 256));
  EXPECT_TRUE(accepted.CheckPicPara());
  IntensityExecutor refused(Vol(16, 129, 256), Vol(16, 129, 256));
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return refused.CheckPicPara(); }, &seen));
  EXPECT_EQ(seen, InvalidValue("33024", "Input 3d Pic height * depth",
                               "Input 3d Pic pic_height * pic_depth = 33024, its value should less than maxValue = "
                               "32768"));
}

// Each row breaks one dimension of one volume. The message tells which volume was refused, and the
// stored state must then be as it was after construction.
TEST_F(IntensityExecutorTest, EverySetterChecksTheVolumesAfterItsOwnRulesAndChangesNothingWhenRefused) {
  const ko_vpc_3d_pic_info good = Vol(32, 16, 20);
  // Has the source's dimensions, so the mask's own size rule passes and the refusal in the mask
  // rows can only come from the destination.
  const ko_vpc_3d_pic_info mask = Vol(32, 16, 20);
  using Setter = std::function<bool(IntensityExecutor&)>;
  const Setter threshold = [](IntensityExecutor& e) { return e.SetThresholdIntensityPara(Threshold(0.5F, 0, 1)); };
  const Setter scale = [](IntensityExecutor& e) { return e.SetScaleIntensityRangePara(Range(0, 1, 0, 2)); };
  const Setter masked = [&](IntensityExecutor& e) { return e.SetMaskIntensityPara(mask); };
  // The good volume shows that a height of 16 is accepted, so 15 lies just below the limit. Depth
  // 513 is refused for the depth itself: 16 * 513 = 8208 rows is far below the total of 32768.
  const struct {
    const char* what;
    Setter setter;
    ko_vpc_3d_pic_info src, dst;
    std::string message;
  } cases[] = {
      {"threshold, source depth 15", threshold, Vol(32, 16, 15), good, "check input picture para failed"},
      {"threshold, destination width 15", threshold, good, Vol(15, 16, 20), "check output picture para failed"},
      {"scale, source height 15", scale, Vol(32, 15, 20), good, "check input picture para failed"},
      {"scale, destination depth 15", scale, good, Vol(32, 16, 15), "check output picture para failed"},
      {"mask, destination height 15", masked, good, Vol(32, 15, 20), "check output picture para failed"},
      {"mask, destination depth 513", masked, good, Vol(32, 16, 513), "check output picture para failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IntensityExecutor executor(c.src, c.dst);
    // Reset after construction, so the error expected below can only come from the setter.
    taven_sim::ResetCaptures();
    EXPECT_FALSE(c.setter(executor));
    ExpectInternalError(c.message);
    // A successful setter raises the stored height to all rows, so an unchanged volume proves that
    // the call stopped before that step.
    EXPECT_TRUE(SameBytes(executor.Src3dPic(), c.src));
    // In the destination rows the source has already passed its check, yet its picture is still
    // all zero. Flattening therefore starts only once both volumes are accepted, and a refused
    // call leaves no half-filled state behind.
    EXPECT_TRUE(SameBytes(executor.SrcPic(), ko_vpc_pic_info{}));
    EXPECT_TRUE(SameBytes(executor.DstPic(), ko_vpc_pic_info{}));
  }
  // Their own rules come first.
  const ko_vpc_3d_pic_info thin = Vol(32, 16, 15);
  // Source and destination both have a depth of 15, which the volume check would refuse. A refusal
  // that names a range or mask parameter instead shows that the setter's own rule ran before it.
  IntensityExecutor executor(thin, thin);
  taven_sim::ResetCaptures();
  EXPECT_FALSE(executor.SetScaleIntensityRangePara(Range(0.5F, 0.5F, 0, 1)));
  EXPECT_EQ(RefusedParam(), "para from_range max_value");
  taven_sim::ResetCaptures();
  // The mask swaps width and height. Its size rule answers although the executor's volumes are too
  // thin as well.
  EXPECT_FALSE(executor.SetMaskIntensityPara(Vol(16, 32, 20)));
  EXPECT_EQ(RefusedParam(), "maskData size");
}

// All slices are laid below one another, so a 32 x 16 x 20 volume becomes one picture of 16 * 20 =
// 320 rows that uses the same memory. The three setters must agree on this.
TEST_F(IntensityExecutorTest, TheSettersFlattenTheVolumesIntoPicturesOfAllRows) {
  const ko_vpc_3d_pic_info src = Vol(32, 16, 20);
  const ko_vpc_3d_pic_info dst = Vol(32, 16, 20);
  const ko_vpc_3d_pic_info mask = Vol(32, 16, 20);
  const struct {
    const char* what;
    std::function<bool(IntensityExecutor&)> setter;
  } cases[] = {
      {"threshold", [](IntensityExecutor& e) { return e.SetThresholdIntensityPara(Threshold(0.5F, 1, 0)); }},
      {"scale", [](IntensityExecutor& e) { return e.SetScaleIntensityRangePara(Range(0, 1, 0, 2)); }},
      {"mask", [&](IntensityExecutor& e) { return e.SetMaskIntensityPara(mask); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, because a successful setter leaves 320 as the stored volume height
    // and a second call would start from that value.
    IntensityExecutor executor(src, dst);
    ASSERT_TRUE(c.setter(executor));
    for (const ko_vpc_3d_pic_info* volume : {&src, &dst}) {
      // The pointer's identity selects the picture that belongs to the volume, which lets one set
      // of checks serve source and destination.
      const ko_vpc_pic_info& pic = volume == &src ? executor.SrcPic() : executor.DstPic();
      EXPECT_EQ(pic.picture_address, volume->pic_address);
      EXPECT_EQ(pic.picture_buffer_size, volume->pic_buffer_size);
      EXPECT_EQ(pic.picture_width, 32u);
      EXPECT_EQ(pic.picture_height, 320u);
      EXPECT_EQ(pic.picture_height_stride, 320u);
      // 128 bytes for 32 pixels, so four bytes per pixel.
      EXPECT_EQ(pic.picture_width_stride, 128u);
      EXPECT_EQ(static_cast<uint32_t>(pic.picture_format), 138u);
    }
    // The executor's own copies of the volumes take the new height too. The caller's src and dst
    // still hold 16.
    EXPECT_EQ(executor.Src3dPic().pic_height, 320u);
    EXPECT_EQ(executor.Dst3dPic().pic_height, 320u);
  }
}

// The limit is on the difference of the two ends. Floats just above 0.5 lie about 6e-8 apart, so
// rounding the literals leaves spans of about 0.89e-6 and 1.07e-6, one on each side of the limit.
TEST_F(IntensityExecutorTest, AnInputRangeMustSpanOneMillionth) {
  const struct {
    float to;
    bool accepted;
  } cases[] = {{0.5F, false}, {0.5000009F, false}, {0.5000011F, true}};
  IntensityExecutor executor(Vol(32, 16, 20), Vol(32, 16, 20));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    Refusal seen;
    EXPECT_EQ(RunCheck([&] { return executor.CheckScaleIntensityRangePara(Range(0.5F, c.to, 0, 1)); }, &seen),
              c.accepted);
    if (!c.accepted) {
      // The message prints six decimals, so the refused 0.5000009 appears as 0.500001 beside a
      // minimum of 0.500000. Building the text the same way keeps the expectation in step with
      // that rounding.
      const std::string max = std::to_string(static_cast<double>(c.to));
      EXPECT_EQ(seen, InvalidValue(max, "para from_range max_value",
                                   "the from_range is zero, max: " + max + " min: 0.500000"));
    }
  }
}

// The multiplier is (B - b) / (A - a) and the additive term is b - a * multiplier. For 10..20 onto
// 0..100 that gives 100 / 10 = 10 and 0 - 10 * 10 = -100, so an input of 15 becomes 15 * 10 - 100
// = 50.
TEST_F(IntensityExecutorTest, TheScaleMapsTheInputRangeOntoTheOutputRangeAndClipsOnlyWhenAsked) {
  const struct {
    ko_scale_intensity_range_config range;
    float multiplier, additive;
  } cases[] = {
      {Range(0, 255, 0, 1), 1.0F / 255.0F, 0.0F},
      {Range(10, 20, 0, 100), 10.0F, -100.0F},
      {Range(10, 20, 0, 100, 1), 10.0F, -100.0F},
  };
  for (uint32_t chip : {5u, 7u}) {
    Chip(chip);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(chip) + ": clip " + std::to_string(c.range.clip));
      const ko_vpc_3d_pic_info volume = Vol(32, 16, 20);
      IntensityExecutor executor(volume, volume);
      ASSERT_TRUE(executor.SetScaleIntensityRangePara(c.range));
      EXPECT_EQ(executor.Mode(), IntensityExecutor::kScaleRange);
      EXPECT_EQ(executor.EnhanceRecord().enable, 1u);
      // Compared as bit patterns, so a result one rounding step away fails, and so would an
      // additive term of -0.0 in place of 0.0.
      EXPECT_EQ(Bits(executor.EnhanceRecord().multiplier), Bits(c.multiplier));
      EXPECT_EQ(Bits(executor.EnhanceRecord().additive), Bits(c.additive));
      // The bounds are those of the output range and sit at index 2 alone. Since the whole record
      // is compared, the other two entries, the mode and the replacement values must stay zero,
      // and without a clip request the entire record must.
      Ovra::Vpc::VpcClip clip{};
      if (c.range.clip != 0) {
        clip.enable = 1;
        clip.upper[2] = 100.0F;
        clip.lower[2] = 0.0F;
      }
      EXPECT_TRUE(SameBytes(executor.Clip(), clip));

      const std::vector<Step> steps = Drive(executor);
      ASSERT_EQ(steps.size(), 1u);
      const VpcCfgPayloads& cfg = *steps[0].cfg;
      EXPECT_EQ(cfg.pipeTop.kernelFmt, 82u);
      // On chip 7 the setter stores the same records, but the step does not put them into the
      // configuration. The two blocks stay off there while the kernel format is still 82.
      if (chip == 7) {
        EXPECT_EQ(cfg.dataAug.enhance.enable, 0u);
        EXPECT_EQ(cfg.dataAug.clip.enable, 0u);
        continue;
      }
      EXPECT_TRUE(SameBytes(cfg.dataAug.enhance, executor.EnhanceRecord()));
      EXPECT_EQ(cfg.dataAug.clip.enable, c.range.clip != 0 ? 1u : 0u);
      if (c.range.clip != 0) EXPECT_TRUE(SameBytes(cfg.dataAug.clip, clip));
    }
  }
}

// One threshold fills both bounds of all three entries. 0.375 and -2.5 are exact in binary, so
// comparing the records byte by byte involves no rounding.
TEST_F(IntensityExecutorTest, TheThresholdIsCopiedBitForBitIntoTheClip) {
  const ko_vpc_3d_pic_info volume = Vol(32, 16, 20);
  IntensityExecutor executor(volume, volume);
  ASSERT_TRUE(executor.SetThresholdIntensityPara(Threshold(0.375F, 0x1203, -2.5F)));
  EXPECT_EQ(executor.Mode(), IntensityExecutor::kThreshold);
  Ovra::Vpc::VpcClip clip{};
  clip.enable = 1;
  // Only the low bits of the mode are kept: 0x1203 arrives as 3, and the 0x1200 part is dropped.
  clip.mode = 3;
  for (uint32_t i = 0; i < 3; ++i) {
    clip.upper[i] = 0.375F;
    clip.lower[i] = 0.375F;
    clip.values[i] = -2.5F;
  }
  clip.valueSwitch = 1;
  EXPECT_TRUE(SameBytes(executor.Clip(), clip));
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].cfg->pipeTop.kernelFmt, 82u);
  EXPECT_TRUE(SameBytes(steps[0].cfg->dataAug.clip, clip));
  EXPECT_EQ(steps[0].cfg->dataAug.enhance.enable, 0u);
}

// Covers the mask's two refusals and then a success on the same executor. The last call could not
// pass if a refused one had already raised the stored height to 320, because the mask's height of
// 16 would no longer match.
TEST_F(IntensityExecutorTest, AMaskOfOtherDimensionsIsRefusedAndTheCallersMaskStaysAsItWas) {
  const ko_vpc_3d_pic_info volume = Vol(32, 16, 20);
  IntensityExecutor executor(volume, volume);
  // Holds 16 * 32 * 20 = 10240 elements, just as many as the source, so comparing totals would
  // accept it. The rule has to compare each dimension.
  const ko_vpc_3d_pic_info swapped = Vol(16, 32, 20);
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return executor.SetMaskIntensityPara(swapped); }, &seen));
  EXPECT_EQ(seen, InvalidValue("10240", "maskData size",
                               "mask data size should be equal to input size 32 * 16 * 20, check parameter failed"));
  // The dimensions match and only the address is 0, so the size rule passes and the check of the
  // mask volume itself refuses.
  ko_vpc_3d_pic_info missing = Vol(32, 16, 20, false);
  taven_sim::ResetCaptures();
  EXPECT_FALSE(executor.SetMaskIntensityPara(missing));
  ExpectInternalError("check mask_data failed");

  const ko_vpc_3d_pic_info mask = Vol(32, 16, 20);
  const ko_vpc_3d_pic_info before = mask;
  ASSERT_TRUE(executor.SetMaskIntensityPara(mask));
  EXPECT_TRUE(SameBytes(mask, before));
  // The raised height goes into the executor's mask picture, while the caller's struct, compared
  // above, keeps 16.
  EXPECT_EQ(executor.MaskPic().picture_height, 320u);
  EXPECT_EQ(executor.MaskPic().picture_address, mask.pic_address);
}

// Unlike the scale and threshold blocks, which the step omits on chip 7, the blend must be written
// on chips 5 and 7 alike.
TEST_F(IntensityExecutorTest, TheMaskStepBlendsWithType8OnBothEditions) {
  for (uint32_t chip : {5u, 7u}) {
    SCOPED_TRACE(chip);
    Chip(chip);
    const ko_vpc_3d_pic_info volume = Vol(32, 16, 20);
    IntensityExecutor executor(volume, volume);
    const ko_vpc_3d_pic_info mask = Vol(32, 16, 20);
    ASSERT_TRUE(executor.SetMaskIntensityPara(mask));
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    const VpcCfgPayloads& cfg = *steps[0].cfg;
    EXPECT_EQ(cfg.pipeTop.kernelFmt, 82u);
    EXPECT_EQ(cfg.blend.enable, 1u);
    EXPECT_EQ(cfg.blend.type, 8u);
    EXPECT_EQ(cfg.blend.position, 0u);
    // Width minus one in the upper half and height minus one in the lower: 32 - 1 = 31 and 320 - 1
    // = 319. The height is that of the flattened picture and not of one slice.
    EXPECT_EQ(cfg.blend.layerSize, 31u << 16 | 319u);
    EXPECT_EQ(std::vector<uint32_t>(cfg.blend.weight, cfg.blend.weight + 3), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(cfg.top.in1HeightM1, 319u);
    // The mask is read through entry 3. Entry 6 must keep address 0, so that no further plane is
    // fetched for it.
    EXPECT_EQ(cfg.cvdr.rd[3].addr, mask.pic_address);
    EXPECT_EQ(cfg.cvdr.rd[6].addr, 0u);
    EXPECT_EQ(cfg.pipeTop.channelOut, 4u);
    EXPECT_FALSE(cfg.in0Swap.swapEn);
    EXPECT_FALSE(cfg.out[0].swap.swapEn);
    EXPECT_EQ(cfg.dataAug.clip.enable, 0u);
  }
}

}  // namespace
