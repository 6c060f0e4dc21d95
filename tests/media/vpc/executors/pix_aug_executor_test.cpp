// The brightness, contrast and normalisation executor: the records each
// setter stores, the blocks each kernel and edition gets, and the checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "vpc/executors/PixAugExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::PixAugExecutor;

using PixAugExecutorTest = ExecutorTest;

// Brightness and contrast also switch the clip on, with bounds from -1 to 1 in the brightness
// case. No step is run here: only the stored records are examined.
TEST_F(PixAugExecutorTest, TheSettersStoreTheirRecords) {
  const ko_vpc_pic_info pic = Pic(12, 64, 48);
  PixAugExecutor brightness(pic, pic);
  EXPECT_EQ(brightness.Mode(), PixAugExecutor::kNone);
  // The config gives the factor first and the added term second, while the record holds them the
  // other way round, so 1.0 and 10.0 change places.
  brightness.SetBrightnessParam(ko_brightness_config{1.0, 10.0});
  EXPECT_EQ(brightness.Mode(), PixAugExecutor::kBrightness);
  const float enhance[] = {10.0F, 1.0F};  // additive term first
  // Skips the four bytes ahead of the two floats and compares raw memory. This pins the order of
  // the fields in the record, which a comparison by name would not notice.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&brightness.EnhanceRecord()) + 4, enhance, sizeof(enhance)),
            0);
  EXPECT_EQ(brightness.Clip().enable, 1u);
  EXPECT_EQ(brightness.Clip().upper[2], 1.0F);
  EXPECT_EQ(brightness.Clip().lower[0], -1.0F);

  PixAugExecutor contrast(pic, pic);
  // The doubles are narrowed to float. These four values are exact in both types, so plain
  // equality is valid.
  contrast.SetContrastParam(ko_contrast_config{{0.5, 1.0, 2.0, 3.0}});
  EXPECT_EQ(contrast.Mode(), PixAugExecutor::kContrast);
  EXPECT_EQ(std::vector<float>(contrast.ContrastRecord().values, contrast.ContrastRecord().values + 4),
            (std::vector<float>{0.5F, 1.0F, 2.0F, 3.0F}));
  EXPECT_EQ(contrast.Clip().enable, 1u);
}

// The scale is 1 / std_dev, and 0 for anything below 1e-6, which avoids dividing by zero. The
// limit itself still divides and gives 1000000. The comparison keeps the sign, so -1.0 counts as
// below the limit as well.
TEST_F(PixAugExecutorTest, AStandardDeviationBelowOneMillionthGivesScaleZero) {
  const ko_vpc_pic_info pic = Pic(12, 64, 48);
  const struct {
    double std;
    float scale;
  } cases[] = {{0.0, 0.0F}, {5e-7, 0.0F}, {-1.0, 0.0F}, {1e-6, 1000000.0F}, {255.0, static_cast<float>(1.0 / 255.0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.std);
    ko_normalize_config config{};
    for (uint32_t i = 0; i < 3; ++i) {
      config.mean[i] = 3.0 + i;
      // Only the middle channel gets the tested value. The others keep 2.0, so a scale of 0.5
      // beside it shows that the channels are treated separately.
      config.std_dev[i] = i == 1 ? c.std : 2.0;
    }
    PixAugExecutor executor(pic, pic);
    executor.SetNormalizeParam(config);
    const Ovra::Vpc::Normalize& n = executor.NormalizeRecord();
    EXPECT_EQ(executor.Mode(), PixAugExecutor::kNormalize);
    EXPECT_EQ(n.normSwitch, 1u);
    EXPECT_EQ(n.scale[1], c.scale);
    EXPECT_EQ(n.scale[0], 0.5F);
    // The offset is the negated mean alone, -3, -4 and -5, and is not multiplied by the scale.
    EXPECT_EQ(std::vector<float>(n.offset, n.offset + 3), (std::vector<float>{-3.0F, -4.0F, -5.0F}));
    // Normalisation leaves the clip record untouched, unlike the other two setters.
    EXPECT_TRUE(SameBytes(executor.Clip(), Ovra::Vpc::VpcClip{}));
  }
}

// The kernel decides about conversion: 64 and 80 turn it on, 67 and 82 do not, even for 12 to 1012
// where the source matches the rows that convert. On chip 7 the step adds none of these blocks.
TEST_F(PixAugExecutorTest, IntegerKernelsGetTheConversionAndAllButNormalisationTheClip) {
  enum Setter { kBrightness, kContrast, kNormalize, kNone };
  const struct {
    uint32_t chip, src, dst;
    Setter setter;
    uint32_t kernel;
    bool blocks, convert, clip;
  } cases[] = {
      {5, 12, 12, kBrightness, 64, true, true, true},       {5, 12, 12, kContrast, 64, true, true, true},
      {5, 12, 12, kNormalize, 64, true, true, false},       {5, 0, 0, kNone, 80, true, true, true},
      {5, 1012, 1012, kBrightness, 67, true, false, false}, {5, 12, 1012, kNormalize, 67, true, false, false},
      {5, 138, 138, kContrast, 82, true, false, false},     {7, 12, 12, kBrightness, 64, false, false, false},
      {7, 12, 12, kNormalize, 64, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chip) + ": " + std::to_string(c.src) + " to " + std::to_string(c.dst) + " setter " +
                 std::to_string(c.setter));
    Chip(c.chip);
    const ko_vpc_pic_info src = Pic(c.src, 64, 48);
    const ko_vpc_pic_info dst = Pic(c.dst, 64, 48);
    PixAugExecutor executor(src, dst);
    ko_normalize_config norm{};
    // A nonzero deviation is needed, since the zero left by the braces would give a scale of 0.
    // With 2.0 the expected scale is 0.5.
    norm.std_dev[0] = norm.std_dev[1] = norm.std_dev[2] = 2.0;
    switch (c.setter) {
      case kBrightness:
        executor.SetBrightnessParam(ko_brightness_config{1.5, 0.25});
        break;
      case kContrast:
        executor.SetContrastParam(ko_contrast_config{{0.5, 1.0, 2.0, 3.0}});
        break;
      case kNormalize:
        executor.SetNormalizeParam(norm);
        break;
      case kNone:
        break;
    }
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    const VpcCfgPayloads& cfg = *steps[0].cfg;
    // The configuration to expect before the step adds anything. On chip 7 the two blocks must
    // equal it byte for byte, which also rules out a block that is filled in but not enabled.
    const VpcCfgPayloads plain = Opening(src, dst, c.kernel, c.chip);
    EXPECT_EQ(cfg.pipeTop.kernelFmt, c.kernel);
    ExpectPassThroughChroma(cfg, false);
    if (!c.blocks) {
      EXPECT_TRUE(SameBytes(cfg.dataAug, plain.dataAug));
      EXPECT_TRUE(SameBytes(cfg.convert, plain.convert));
      continue;
    }
    EXPECT_EQ(cfg.convert.enable[0], c.convert ? 1u : 0u);
    EXPECT_EQ(cfg.dataAug.clip.enable, c.clip ? 1u : 0u);
    // Without a setter the clip is switched on from a record whose bounds were never set, so the
    // upper bound is compared only after a setter has run.
    if (c.clip && c.setter != kNone) EXPECT_EQ(cfg.dataAug.clip.upper[0], 1.0F);
    EXPECT_EQ(cfg.dataAug.enhance.enable, c.setter == kBrightness ? 1u : 0u);
    EXPECT_EQ(cfg.dataAug.contrast.enable, c.setter == kContrast ? 1u : 0u);
    // The step treats an executor without a setter like the normalising one, so that block is
    // enabled in both cases.
    EXPECT_EQ(cfg.dataAug.normalize.enable, c.setter == kNormalize || c.setter == kNone ? 1u : 0u);
    if (c.setter == kBrightness) {
      EXPECT_EQ(cfg.dataAug.enhance.additive, 0.25F);
      EXPECT_EQ(cfg.dataAug.enhance.multiplier, 1.5F);
    }
    if (c.setter == kNormalize) EXPECT_EQ(cfg.dataAug.normalize.scale[2], 0.5F);
  }
}

// The graph variant accepts 1004 and 1010, which the API variant refuses, and it calls the source
// "Input pic format" instead of "srcFmt". A mismatch is reported in the same words by both.
TEST_F(PixAugExecutorTest, FormatsMustBeEqualAndFromTheAdjustmentSet) {
  const struct {
    uint32_t src, dst;
    Refusal api, graph;
  } cases[] = {
      {12, 13,
       InvalidValue("13", "Output pic format", "Input pic format [12] and output pic format [13] should be the same."),
       InvalidValue("13", "Output pic format", "Input pic format [12] and output pic format [13] should be the same.")},
      {1, 1, InvalidValue("1", "srcFmt", "Input pic format [1] not supported."),
       InvalidValue("1", "Input pic format", "Input pic format [1] not supported.")},
      {1004, 1004, InvalidValue("1004", "srcFmt", "Input pic format [1004] not supported."), {}},
      {1010, 1010, InvalidValue("1010", "srcFmt", "Input pic format [1010] not supported."), {}},
      {70, 70, {}, {}},
      {138, 138, {}, {}},
  };
  const ko_vpc_pic_info pic = Pic(12, 64, 48);
  PixAugExecutor executor(pic, pic);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " to " + std::to_string(c.dst));
    // Shared by both calls, which works because an accepted check leaves it empty: in the 1004 row
    // the first call fills it and the second must find nothing.
    Refusal seen;
    EXPECT_EQ(RunCheck([&] { return executor.CheckSupportedPicFmt(Fmt(c.src), Fmt(c.dst)); }, &seen),
              c.api.message.empty());
    EXPECT_EQ(seen, c.api);
    EXPECT_EQ(RunCheck([&] { return executor.CheckSupportedPicFmtForGraph(Fmt(c.src), Fmt(c.dst)); }, &seen),
              c.graph.message.empty());
    EXPECT_EQ(seen, c.graph);
  }
}

// The first executor has two faults, a source without an address and a narrower destination. The
// width is the one reported, so sizes are compared first. With equal widths the same source is
// then refused for its address, which proves that the second check does run. Both entry points
// keep this order.
TEST_F(PixAugExecutorTest, TheCommonCheckComesBeforeThePictureChecks) {
  ko_vpc_pic_info src = Pic(12, 64, 48);
  src.picture_address = 0;
  const ko_vpc_pic_info narrow = Pic(12, 32, 48);
  for (const bool forGraph : {false, true}) {
    SCOPED_TRACE(forGraph);
    PixAugExecutor mismatched(src, narrow);
    taven_sim::ResetCaptures();
    EXPECT_FALSE(forGraph ? mismatched.CheckCommonParaForGraph() : mismatched.CheckCommonPara());
    EXPECT_EQ(RefusedParam(), "output pic width");
    const ko_vpc_pic_info dst = Pic(12, 64, 48);
    PixAugExecutor missing(src, dst);
    taven_sim::ResetCaptures();
    EXPECT_FALSE(forGraph ? missing.CheckCommonParaForGraph() : missing.CheckCommonPara());
    EXPECT_EQ(RefusedParam(), "pic.picture_address");
  }
}

}  // namespace
