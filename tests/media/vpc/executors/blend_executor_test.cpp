// The blend executor: the layer formats it refuses, what the pass sends for
// each blending type, the picture and offset checks outside round-view
// stitching, the checks of the caller's destination in it, and the kernel,
// colour mode and output swap of stitching.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "log_site.h"
#include "vpc/executors/BlendExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::BlendExecutor;
using Ovra::Vpc::FormatConfig;

class BlendExecutorTest : public ExecutorTest {
 protected:
  // The base fixture is set up first because the pictures are made with its helpers. The layer is
  // smaller than the 64 x 48 source, and the alpha picture has the layer's size, so the size
  // fields of the two can be told apart in the payload.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ExecutorTest::SetUp());
    src = Pic(12, 64, 48);
    dst = Pic(12, 64, 48);
    layer = Pic(12, 32, 16);
    alpha = Pic(0, 32, 16);
  }

  // The configuration starts zeroed, so the weights stay 0 here, just as the alpha picture and the
  // offsets stay 0 in Weighted. The tests rely on this when they expect the unused inputs to be
  // zero.
  static ko_vpc_blending_config AlphaLayer(const ko_vpc_pic_info& alphaPic, uint32_t left = 0, uint32_t top = 0) {
    ko_vpc_blending_config config{};
    config.blending_type = KO_VPC_BLENDING_ALPHA_LAYER;
    config.left_offset = left;
    config.top_offset = top;
    config.alpha_pic = alphaPic;
    return config;
  }
  static ko_vpc_blending_config Weighted(float a, float b, float g) {
    ko_vpc_blending_config config{};
    config.blending_type = KO_VPC_BLENDING_ADD_WEIGHT;
    config.add_weight = {a, b, g};
    return config;
  }

  ko_vpc_pic_info src{}, dst{}, layer{}, alpha{};
};

TEST_F(BlendExecutorTest, PlanarRgbIsRefusedAsLayerAndAsAlphaLayerInBothModes) {
  // Only the format is changed. Memory and size stay valid, so the refusal cannot come from
  // another check.
  ko_vpc_pic_info planar = layer;
  planar.picture_format = Fmt(69);
  const struct {
    const char* what;
    ko_vpc_pic_info layer;
    ko_vpc_blending_config config;
    Refusal refusal;
  } cases[] = {
      {"layer", planar, AlphaLayer(alpha),
       InvalidValue("69", "picture format of layer1 pic", "layer1 pic format 69 is not supported, please check.")},
      {"alpha layer", layer, AlphaLayer(planar),
       InvalidValue("69", "picture format of layerAlpha pic",
                    "layerAlpha_ pic format 69 is not supported, please check.")},
  };
  for (const auto& c : cases) {
    // The formats are checked in both modes, unlike the memory of the layers and the offsets,
    // which stitching accepts as given.
    for (const bool stitching : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (stitching ? " stitching" : ""));
      BlendExecutor executor(src, dst);
      Refusal seen;
      EXPECT_FALSE(RunCheck([&] { return executor.SetUserPara(c.layer, c.config, stitching); }, &seen));
      EXPECT_EQ(seen, c.refusal);
    }
  }
}

TEST_F(BlendExecutorTest, EachBlendingTypeSendsItsOwnInputs) {
  for (uint32_t chip : {5u, 7u}) {
    SCOPED_TRACE(chip);
    Chip(chip);
    BlendExecutor alphaBlend(src, dst);
    ASSERT_TRUE(alphaBlend.SetUserPara(layer, AlphaLayer(alpha, 3, 5), false));
    // The left offset goes into the high 16 bits and the top offset into the low 16: 3 << 16 | 5
    // is 0x30005.
    EXPECT_EQ(alphaBlend.BlendOffset(), 0x30005u);
    BlendExecutor weighted(src, dst);
    ASSERT_TRUE(weighted.SetUserPara(layer, Weighted(0.5F, 0.25F, 2.0F), false));
    EXPECT_TRUE(SameBytes(weighted.LayerAlpha(), ko_vpc_pic_info{}));

    const std::vector<Step> alphaSteps = Drive(alphaBlend);
    const std::vector<Step> weightedSteps = Drive(weighted);
    // A blend takes a single pass, whatever its type.
    ASSERT_EQ(alphaSteps.size(), 1u);
    ASSERT_EQ(weightedSteps.size(), 1u);
    const VpcCfgPayloads& a = *alphaSteps[0].cfg;
    EXPECT_EQ(a.blend.enable, 1u);
    EXPECT_EQ(a.blend.type, 0u);
    EXPECT_EQ(a.blend.position, 0x30005u);
    // Sizes are sent as width - 1 in the high half and height - 1 in the low half, so 64 x 48
    // becomes 63 and 47, and the 32 x 16 layer becomes 31 and 15.
    EXPECT_EQ(a.blend.srcSize, 63u << 16 | 47u);
    EXPECT_EQ(a.blend.layerSize, 31u << 16 | 15u);
    EXPECT_EQ(std::vector<uint32_t>(a.blend.weight, a.blend.weight + 3), (std::vector<uint32_t>{0, 0, 0}));
    // The layer is read through channel 3 and the alpha picture through channel 6. A weighted
    // blend keeps the first and leaves the address of the second at 0.
    EXPECT_EQ(a.cvdr.rd[3].addr, layer.picture_address);
    EXPECT_EQ(a.cvdr.rd[6].addr, alpha.picture_address);
    const VpcCfgPayloads& w = *weightedSteps[0].cfg;
    EXPECT_EQ(w.blend.type, 7u);
    EXPECT_EQ(w.blend.position, 0u);
    // The weights travel as the bit patterns of the floats, without conversion to integers.
    EXPECT_EQ(std::vector<uint32_t>(w.blend.weight, w.blend.weight + 3),
              (std::vector<uint32_t>{Bits(0.5F), Bits(0.25F), Bits(2.0F)}));
    EXPECT_EQ(w.cvdr.rd[3].addr, layer.picture_address);
    EXPECT_EQ(w.cvdr.rd[6].addr, 0u);
    // These settings do not depend on the blending type. Source and destination have the same
    // format here, so no channel swap is needed on either side.
    for (const VpcCfgPayloads* cfg : {&a, &w}) {
      EXPECT_EQ(cfg->pipeTop.kernelFmt, 64u);
      EXPECT_EQ(cfg->pipeTop.channelOut, 4u);
      EXPECT_EQ(cfg->top.in1Fmt, 64u);
      EXPECT_EQ(cfg->top.in1WidthM1, 31u);
      EXPECT_FALSE(cfg->in0Swap.swapEn);
      EXPECT_FALSE(cfg->out[0].swap.swapEn);
    }
    // Any type but 0 weighs, those at and above 2^31 too; the block gets the
    // caller's type unchanged.
    for (uint32_t type : {0x80000000u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(type);
      ko_vpc_blending_config config = Weighted(0.5F, 0.25F, 2.0F);
      config.blending_type = type;
      BlendExecutor high(src, dst);
      ASSERT_TRUE(high.SetUserPara(layer, config, false));
      const std::vector<Step> steps = Drive(high);
      ASSERT_EQ(steps.size(), 1u);
      EXPECT_EQ(steps[0].cfg->blend.type, type);
      EXPECT_EQ(steps[0].cfg->cvdr.rd[6].addr, 0u) << "no alpha layer is read";
    }
  }
}

TEST_F(BlendExecutorTest, OutsideStitchingThePicturesAndOffsetsAreChecked) {
  // Only the width differs from the source, so the width is the parameter that gets reported.
  const ko_vpc_pic_info smaller = Pic(12, 32, 48);
  ko_vpc_pic_info noLayer = layer;
  noLayer.picture_address = 0;
  ko_vpc_pic_info noAlpha = alpha;
  noAlpha.picture_address = 0;
  const struct {
    const char* what;
    ko_vpc_pic_info dst, layer;
    ko_vpc_blending_config config;
    std::string param;
    bool stitchingToo;  // refused in stitching mode as well
  } cases[] = {
      {"destination of another size", smaller, layer, Weighted(1, 0, 0), "output pic width", true},
      {"layer without memory", dst, noLayer, Weighted(1, 0, 0), "pic.picture_address", false},
      {"alpha layer without memory", dst, layer, AlphaLayer(noAlpha), "pic.picture_address", false},
      {"left offset", dst, layer, AlphaLayer(alpha, 65536, 0), "blending_config left_offset", false},
      {"top offset", dst, layer, AlphaLayer(alpha, 0, 65536), "blending_config top_offset", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BlendExecutor executor(src, c.dst);
    // RefusedParam looks at what was captured, so the captures are cleared before each attempt;
    // otherwise the refusal outside stitching would count for the stitching run too.
    taven_sim::ResetCaptures();
    EXPECT_FALSE(executor.SetUserPara(c.layer, c.config, false));
    EXPECT_EQ(RefusedParam(), c.param);
    // In stitching mode the layers and offsets are the vision manager's own;
    // the destination is the caller's.
    BlendExecutor stitching(src, c.dst);
    taven_sim::ResetCaptures();
    // Stitching must refuse just the rows marked for it. For the others it succeeds and the
    // reported parameter is empty.
    EXPECT_EQ(stitching.SetUserPara(c.layer, c.config, true), !c.stitchingToo);
    EXPECT_EQ(RefusedParam(), c.stitchingToo ? c.param : "");
  }
  BlendExecutor executor(src, dst);
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return executor.SetUserPara(layer, AlphaLayer(alpha, 0, 65536), false); }, &seen));
  EXPECT_EQ(seen, InvalidValue("65536", "blending_config top_offset", "offset 65536 should be in [0, 65535]"));
  // 65535 is the largest offset that fits its 16 bits, so both at the limit pack to 0xFFFFFFFF.
  // The check covers only this range, not whether the layer lies inside the 64 x 48 picture.
  EXPECT_TRUE(executor.SetUserPara(layer, AlphaLayer(alpha, 65535, 65535), false));
  EXPECT_EQ(executor.BlendOffset(), 0xFFFFFFFFu);
}

TEST_F(BlendExecutorTest, TheStitchingDestinationIsTheCallersAndCheckedAsAnyDestination) {
  Chip(8);
  // Three bytes per pixel give a stride of 64 * 3 = 192 and a size of 192 * 48 = 9216. Both
  // intermediate pictures borrow the device memory of pictures from the fixture.
  const ko_vpc_pic_info middle = ovra_test::Pic(10001, 64, 48, 192, 48, src.picture_address, 9216);
  const ko_vpc_pic_info other = ovra_test::Pic(10001, 64, 48, 192, 48, layer.picture_address, 9216);
  const ko_vpc_pic_info dest = Pic(1, 64, 48);
  std::vector<uint8_t> host(64 * 48 * 3 / 2);
  // Each case starts from a copy of the valid destination and spoils one field. The parameter is a
  // plain function pointer, so the lambdas passed in must not capture anything.
  const auto with = [&](void (*change)(ko_vpc_pic_info&)) {
    ko_vpc_pic_info pic = dest;
    change(pic);
    return pic;
  };
  ko_vpc_pic_info onHost = dest;
  // A real address, but of host memory. The ordinary parameter checks accept it, so no parameter
  // is reported and the refusal is known only by the recorded code.
  onHost.picture_address = reinterpret_cast<uintptr_t>(host.data());
  const struct {
    const char* what;
    ko_vpc_pic_info dst;
    std::string param;
    int32_t recorded;  // the check code left for the manager
  } cases[] = {
      {"at address 0", with([](ko_vpc_pic_info& p) { p.picture_address = 0; }), "pic.picture_address", 0},
      {"too small a buffer", with([](ko_vpc_pic_info& p) { p.picture_buffer_size = 4096; }), "Pic buffer size", 0},
      {"a stride below the width", with([](ko_vpc_pic_info& p) { p.picture_width_stride = 16; }),
       "picture width stride", 0},
      {"another size", Pic(1, 32, 48), "output pic width", 0},
      {"not device memory", onHost, "", static_cast<int32_t>(0xA0078011u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BlendExecutor stitching(middle, c.dst);
    taven_sim::ResetCaptures();
    EXPECT_FALSE(stitching.SetUserPara(other, AlphaLayer(alpha), true));
    EXPECT_EQ(RefusedParam(), c.param);
    // Reading the code also clears it, so each case starts again from 0.
    EXPECT_EQ(Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet(), c.recorded);
  }
  // The unspoiled destination passes, which ties the refusals above to the single field each case
  // changed.
  BlendExecutor accepted(middle, dest);
  EXPECT_TRUE(accepted.SetUserPara(other, AlphaLayer(alpha), true));
}

TEST_F(BlendExecutorTest, StitchingTakesKernel49AndTheColourModeAndSwapOfItsFormats) {
  // kOff expects no output swap, kTable the entry of FormatConfig for the destination format, and
  // kDirect a swap that does not come from the table.
  enum SwapKind { kOff, kTable, kDirect };
  const ko_vpc_pic_info l = ovra_test::Pic(10001, 64, 48, 192, 48, layer.picture_address, 9216);
  const struct {
    uint32_t src, dst;
    uint32_t mode;
    SwapKind swap;
  } cases[] = {
      {10001, 12, 7, kTable}, {10001, 13, 7, kTable}, {10002, 1, 6, kTable},
      {10001, 1, 7, kOff},    {10001, 2, 7, kDirect}, {10002, 2, 6, kTable},
  };
  for (uint32_t chip : {5u, 7u}) {
    Chip(chip);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(chip) + ": " + std::to_string(c.src) + " to " + std::to_string(c.dst));
      const ko_vpc_pic_info s = ovra_test::Pic(c.src, 64, 48, 192, 48, src.picture_address, 9216);
      const ko_vpc_pic_info d = Pic(c.dst, 64, 48);
      BlendExecutor executor(s, d);
      Ovra::CscInfo channel{};
      // The channel asks for mode 3, so finding 6 or 7 in the builder proves that stitching
      // replaced the channel's setting.
      channel.mode = 3;
      executor.SetChnCscInfo(channel);
      ASSERT_TRUE(executor.SetUserPara(l, AlphaLayer(alpha), true));
      // A new builder for each case keeps the mode and swap of the previous one from satisfying
      // the checks.
      auto builder = Ovra::Vpc::VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(chip));
      taven_sim::ResetCaptures();
      executor.GenCfg(builder, 0, 0);
      EXPECT_TRUE(taven_sim::Reports().empty());
      EXPECT_EQ(builder->UserCsc().mode, c.mode);
      const VpcCfgPayloads& cfg = builder->Payloads();
      EXPECT_EQ(cfg.pipeTop.kernelFmt, 49u);
      EXPECT_EQ(cfg.pipeTop.channelOut, 4u);
      const Ovra::Vpc::Swap table = FormatConfig::GetInstance().GetSwapCfg(c.dst);
      switch (c.swap) {
        case kOff:
          EXPECT_FALSE(cfg.out[0].swap.swapEn);
          break;
        case kTable:
          EXPECT_EQ(cfg.out[0].swap.swapEn, table.swapEn);
          // The swap value is compared only when the table enables it, since it has no effect
          // otherwise.
          if (table.swapEn) EXPECT_EQ(cfg.out[0].swap.outSwap, table.outSwap);
          break;
        case kDirect:
          EXPECT_TRUE(cfg.out[0].swap.swapEn);
          EXPECT_EQ(cfg.out[0].swap.outSwap, 225u);
          break;
      }
    }
  }
}

TEST_F(BlendExecutorTest, AStitchingSourceOfAnotherFormatIsReportedAndStillConfigured) {
  BlendExecutor executor(src, dst);
  Ovra::CscInfo channel{};
  channel.mode = 3;
  executor.SetChnCscInfo(channel);
  // SetUserPara accepts this source in stitching mode; its format is looked at only when the
  // configuration is generated.
  ASSERT_TRUE(executor.SetUserPara(layer, AlphaLayer(alpha), true));
  auto builder = Ovra::Vpc::VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
  // Format 12 has no stitching colour mode. GenCfg reports that and carries on, so the channel's
  // mode 3 stays and the blend is still enabled with the stitching kernel 49.
  EXPECT_EQ(Leaves([&] { executor.GenCfg(builder, 0, 0); }),
            InvalidValue("12", "Input pic format", "Input pic format is invalid, please check"));
  // The log line must come from this function and source file, so moving the check elsewhere in
  // the executor fails here.
  EXPECT_EQ(ovra_test::LineSitesOf(
                DLOG_ERROR, "value [12] for [Input pic format] is invalid. Input pic format is invalid, please check"),
            (std::vector<ovra_test::Site>{{"GenDrvCfg", "BlendExecutor.cpp"}}));
  EXPECT_EQ(builder->UserCsc().mode, 3u);
  EXPECT_EQ(builder->Payloads().blend.enable, 1u);
  EXPECT_EQ(builder->Payloads().pipeTop.kernelFmt, 49u);

  // Outside stitching the channel's setting stays as the base applied it.
  BlendExecutor plain(src, dst);
  plain.SetChnCscInfo(channel);
  ASSERT_TRUE(plain.SetUserPara(layer, AlphaLayer(alpha), false));
  plain.GenCfg(builder, 0, 0);
  EXPECT_EQ(builder->UserCsc().mode, 3u);
}

}  // namespace
