// The hue/saturation executor and the three-pass saturation executor: the
// hue reduction, the blocks each kernel and edition gets, the format checks,
// the three passes and their picture checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "vpc/executors/AdjustSaturationExecutor.h"
#include "vpc/executors/HsvExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::AdjustSaturationExecutor;
using Ovra::Vpc::HsvExecutor;
using Ovra::Vpc::VpcClip;

using HsvExecutorTest = ExecutorTest;

// Both adjustments share this clip, from -1 to 1 on all three channels, so the helper serves the
// executor's own record as well as the one in the final payload.
void ExpectAdjustClip(const VpcClip& clip) {
  EXPECT_EQ(clip.enable, 1u);
  EXPECT_EQ(clip.mode, 0u);
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(clip.upper[c], 1.0F);
    EXPECT_EQ(clip.lower[c], -1.0F);
    EXPECT_EQ(clip.values[c], 0.0F);
  }
  EXPECT_EQ(clip.valueSwitch, 0u);
}

TEST_F(HsvExecutorTest, AHueBeyondOneTurnKeepsOnlyItsFraction) {
  const struct {
    // Only a magnitude above 1 is reduced, and the sign is kept: -1.25 becomes -0.25, while
    // exactly 1 and -1 stay whole. The largest rows are whole numbers at a size where a float has
    // no fraction bits left, so they must give 0.
    double hue;
    float stored;
  } cases[] = {
      {1.25, 0.25F}, {-1.25, -0.25F}, {1.0, 1.0F},       {-1.0, -1.0F},      {0.5, 0.5F},
      {2.0, 0.0F},   {3.0, 0.0F},     {8388608.0, 0.0F}, {-8388608.0, 0.0F},
  };
  const ko_vpc_pic_info pic = Pic(12, 64, 48);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hue);
    HsvExecutor executor(pic, pic);
    executor.SetHuePara(ko_hue_config{c.hue});
    // Comparing bits and not values tells 0 from negative 0, so the row for -8388608 must store a
    // plain positive zero.
    EXPECT_EQ(Bits(executor.HsvRecord().hue), Bits(c.stored));
    EXPECT_EQ(executor.HsvRecord().hueEn, 1u);
    EXPECT_EQ(executor.HsvRecord().satEn, 0u);
    ExpectAdjustClip(executor.Clip());
  }
  // A new executor is needed here: the last line expects hueEn to be 0, which one that had already
  // taken a hue would not show.
  HsvExecutor executor(pic, pic);
  executor.SetSatPara(ko_saturation_config{0.75});
  EXPECT_EQ(executor.HsvRecord().saturation, 0.75F);
  EXPECT_EQ(executor.HsvRecord().satEn, 1u);
  EXPECT_EQ(executor.HsvRecord().hueEn, 0u);
  ExpectAdjustClip(executor.Clip());
}

TEST_F(HsvExecutorTest, IntegerKernelsAlsoGetTheConversionAndClipAndPellV2OnlyThePlainPipeline) {
  // The blocks column says whether the edition writes the HSV block at all, and integer whether
  // conversion and clip come with it. On chip 5 formats 12 and 0 get everything, 1012 and 138 only
  // the HSV block; on chip 7 nothing is added.
  const struct {
    uint32_t chip, format, kernel;
    bool blocks, integer;
  } cases[] = {
      {5, 12, 64, true, true},   {5, 0, 80, true, true},    {5, 1012, 67, true, false},
      {5, 138, 82, true, false}, {7, 12, 64, false, false}, {7, 0, 80, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chip) + ": " + std::to_string(c.format));
    Chip(c.chip);
    const ko_vpc_pic_info src = Pic(c.format, 64, 48);
    const ko_vpc_pic_info dst = Pic(c.format, 64, 48);
    HsvExecutor executor(src, dst);
    ASSERT_TRUE(executor.CheckUserPic());
    executor.SetSatPara(ko_saturation_config{1.5});
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    const VpcCfgPayloads& cfg = *steps[0].cfg;
    EXPECT_EQ(cfg.pipeTop.kernelFmt, c.kernel);
    ExpectPassThroughChroma(cfg, false);
    // This opening without any adjustment is the baseline that shows which blocks the executor
    // left alone.
    const VpcCfgPayloads plain = Opening(src, dst, c.kernel, c.chip);
    if (!c.blocks) {
      EXPECT_TRUE(SameBytes(cfg.hsv, plain.hsv));
      EXPECT_TRUE(SameBytes(cfg.convert, plain.convert));
      EXPECT_TRUE(SameBytes(cfg.dataAug, plain.dataAug));
      // Nothing more applies to these rows, since the expectations below are for written blocks.
      continue;
    }
    EXPECT_EQ(cfg.hsv.satEn, 1u);
    EXPECT_EQ(cfg.hsv.saturation, 1.5F);
    EXPECT_EQ(cfg.convert.enable[0], c.integer ? 1u : 0u);
    if (c.integer) {
      EXPECT_EQ(cfg.convert.scale, 0x3B808081u);
      ExpectAdjustClip(cfg.dataAug.clip);
    } else {
      // Without the conversion the clip must stay at the baseline, even though the HSV block
      // itself is written.
      EXPECT_TRUE(SameBytes(cfg.dataAug.clip, plain.dataAug.clip));
    }
  }
}

TEST_F(HsvExecutorTest, FormatsMustBeEqualAndFromTheAdjustmentSet) {
  const struct {
    uint32_t src, dst;
    // The two checks differ in the formats they take: 1004 and 1010 are refused by the API check
    // and accepted by the graph check.
    bool api, graph;
    Refusal refusal;  // of the API check
  } cases[] = {
      {14, 15, false, false, InvalidValue("15", "dstFmt", "src pic format[14] and dst format[15] should be the same.")},
      {1, 1, false, false, InvalidValue("1", "srcFmt", "HSV src pic format[1] not supported.")},
      {1004, 1004, false, true, InvalidValue("1004", "srcFmt", "HSV src pic format[1004] not supported.")},
      {1010, 1010, false, true, InvalidValue("1010", "srcFmt", "HSV src pic format[1010] not supported.")},
      {13, 13, true, true, {}},
      {1013, 1013, true, true, {}},
  };
  const ko_vpc_pic_info pic = Pic(12, 64, 48);
  // One executor serves all rows, as both checks judge the formats passed in and not those of its
  // own pictures, which stay at 12.
  HsvExecutor executor(pic, pic);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " to " + std::to_string(c.dst));
    Refusal seen;
    EXPECT_EQ(RunCheck([&] { return executor.CheckPicFmt(Fmt(c.src), Fmt(c.dst)); }, &seen), c.api);
    // The API refusal has to be compared before the next call, which hands the same variable to
    // the graph check.
    EXPECT_EQ(seen, c.refusal);
    EXPECT_EQ(RunCheck([&] { return executor.CheckPicFmtForGraph(Fmt(c.src), Fmt(c.dst)); }, &seen), c.graph);
  }
}

class SaturationTest : public ExecutorTest {
 protected:
  void SetUp() override {
    // A fatal failure inside the base SetUp only returns from that function. The macro makes this
    // one stop too, so no picture is made on a half-prepared device.
    ASSERT_NO_FATAL_FAILURE(ExecutorTest::SetUp());
    src = Pic(12, 64, 48);
    dst = Pic(12, 64, 48);
    gray = Pic(0, 64, 48);
    gray3 = Pic(12, 64, 48);
    config.blending_type = KO_VPC_BLENDING_ADD_WEIGHT;
    // The two weights differ, so a blend that swapped its layers would be noticed.
    config.add_weight = {0.25F, 0.75F, 0.0F};
  }

  // The pictures form a chain: the first pass writes gray from src, the second reads gray and
  // writes gray3, and the third blends src with gray3 into dst. The two in the middle are supplied
  // by the caller and must outlive all three passes.
  ko_vpc_pic_info src{}, dst{}, gray{}, gray3{};
  ko_vpc_blending_config config{};
};

TEST_F(SaturationTest, ThreePassesConvertCopyTheChannelAndBlend) {
  for (uint32_t chip : {5u, 7u}) {
    SCOPED_TRACE(chip);
    Chip(chip);
    AdjustSaturationExecutor executor(src, dst);
    executor.SetUserPara(gray, gray3, config);
    ASSERT_TRUE(executor.CheckUserPicForGraph());
    // The second pass reads the grey picture through a copied record with a changed format, so the
    // gray record itself stays at format 0.
    EXPECT_EQ(static_cast<uint32_t>(executor.CopyChnInPic().picture_format), 69u);
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(steps[i].src, i);

    const VpcCfgPayloads& csc = *steps[0].cfg;
    EXPECT_EQ(csc.cvdr.rd[0].addr, src.picture_address);
    EXPECT_EQ(csc.cvdr.wr[0].addr, gray.picture_address);
    EXPECT_EQ(csc.blend.enable, 0u);

    const VpcCfgPayloads& copy = *steps[1].cfg;
    EXPECT_EQ(copy.top.in0Fmt, 32u);  // the grey plane read as planar RGB
    // All three read ports point at the one grey plane, so each colour channel of the copy is fed
    // the same data.
    for (uint32_t port = 0; port < 3; ++port) EXPECT_EQ(copy.cvdr.rd[port].addr, gray.picture_address);
    EXPECT_EQ(copy.cvdr.wr[0].addr, gray3.picture_address);

    const VpcCfgPayloads& blend = *steps[2].cfg;
    EXPECT_EQ(blend.blend.enable, 1u);
    EXPECT_EQ(blend.blend.type, 7u);
    EXPECT_EQ(blend.blend.position, 0u);
    // The layer size packs width minus one above height minus one: 64 by 48 gives 63 in the upper
    // half and 47 in the lower, or 0x3F002F.
    EXPECT_EQ(blend.blend.layerSize, 63u << 16 | 47u);
    EXPECT_EQ(blend.blend.weight[0], Bits(0.25F));
    EXPECT_EQ(blend.blend.weight[1], Bits(0.75F));
    // The source comes in at read port 0 and the grey layer at port 3. Port 6 must keep address 0,
    // as no third picture takes part in the blend.
    EXPECT_EQ(blend.cvdr.rd[0].addr, src.picture_address);
    EXPECT_EQ(blend.cvdr.rd[3].addr, gray3.picture_address);
    EXPECT_EQ(blend.cvdr.rd[6].addr, 0u);
    EXPECT_EQ(blend.cvdr.wr[0].addr, dst.picture_address);
    EXPECT_EQ(blend.top.in1Fmt, 64u);
    EXPECT_EQ(blend.pipeTop.channelOut, 4u);
    EXPECT_FALSE(blend.in0Swap.swapEn);
    EXPECT_FALSE(blend.out[0].swap.swapEn);
  }
}

TEST_F(SaturationTest, AYuvSourceConvertsWithThePassThroughChroma) {
  const ko_vpc_pic_info nv12 = Pic(1, 64, 48);
  const ko_vpc_pic_info nv12Dst = Pic(1, 64, 48);
  AdjustSaturationExecutor executor(nv12, nv12Dst);
  // The picture check is not called here, so this test covers only how the passes are configured.
  executor.SetUserPara(gray, gray3, config);
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].cfg->pipeTop.kernelFmt, 49u);
  ExpectPassThroughChroma(*steps[0].cfg);
}

TEST_F(SaturationTest, EachPictureCheckRefusesWithItsOwnInternalError) {
  ko_vpc_pic_info grayShort = gray;
  // These 3072 bytes hold the grey plane, so the first pass accepts it as destination. Read as
  // three planes it would need 9216, so the second pass refuses it as source.
  grayShort.picture_buffer_size = 64 * 48;  // one plane: too small read as planar RGB
  // This picture is valid in itself but 32 wide against a source of 64, so it fails the comparison
  // between the two and not the check of either one.
  const ko_vpc_pic_info narrowGray = Pic(0, 32, 48);
  // The record is taken by value, so clearing the address leaves the fixture's picture intact for
  // the other rows.
  auto without = [](ko_vpc_pic_info pic) {
    pic.picture_address = 0;
    return pic;
  };
  // The rows follow the passes, each spoiling one picture, and the message shows at which pass the
  // check stopped.
  const struct {
    const char* message;
    ko_vpc_pic_info src, gray, gray3, dst;
  } cases[] = {
      {"Check src picture para fail.", without(src), gray, gray3, dst},
      {"Check cscOutPic_ for dst picture fail.", src, without(gray), gray3, dst},
      {"Check common para for first csc fail.", src, narrowGray, gray3, dst},
      {"Check copyChnInPic_ for src picture para fail.", src, grayShort, gray3, dst},
      {"Check copyChnOutPic_ for dst picture fail.", src, gray, without(gray3), dst},
      {"Check blend for dst picture fail.", src, gray, gray3, without(dst)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    AdjustSaturationExecutor executor(c.src, c.dst);
    executor.SetUserPara(c.gray, c.gray3, config);
    taven_sim::ResetCaptures();
    EXPECT_FALSE(executor.CheckUserPicForGraph());
    ExpectInternalError(c.message);
  }
  // Format 13 has memory and the right size, so the picture checks pass and the blend's own rule
  // refuses it, this time as an invalid value and not an internal error.
  ko_vpc_pic_info bgr = gray3;
  bgr.picture_format = Fmt(13);
  AdjustSaturationExecutor executor(src, dst);
  executor.SetUserPara(gray, bgr, config);
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return executor.CheckUserPicForGraph(); }, &seen));
  EXPECT_EQ(seen,
            InvalidValue("13", "picture format of layer1 pic", "layer1 pic format 13 should be 12, please check."));
}

TEST_F(SaturationTest, AFourthPassIsRefusedAndLeavesTheBuilder) {
  AdjustSaturationExecutor executor(src, dst);
  executor.SetUserPara(gray, gray3, config);
  auto builder = Ovra::Vpc::VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
  // The last valid pass is configured first, so the builder holds real contents that a wrongly
  // accepted fourth pass would disturb.
  executor.GenCfg(builder, 2, 0);
  // This has to be a copy. A reference would follow the builder, and the comparison at the end
  // would check the payload against itself.
  const VpcCfgPayloads before = builder->Payloads();
  EXPECT_EQ(Leaves([&] { executor.GenDrvCfg(builder, 3, 0); }),
            InvalidValue("3", "Input pic index", "Input pic index should be [0, 2]"));
  EXPECT_TRUE(SameBytes(builder->Payloads(), before));
}

}  // namespace
