// What the TarnV2 and PellV2 builders add to the shared pipeline.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "builder_fixture.h"

namespace {

using namespace Ovra::Vpc;
using builder_test::BytesOf;
using builder_test::kDstAddr;
using builder_test::Nv12Src;
using builder_test::PellV2;
using builder_test::Pic;
using builder_test::PlainStep;
using builder_test::RgbDst;
using builder_test::TarnV2;

std::vector<uint32_t> Fills(const Padding& padding) { return {std::begin(padding.fill), std::end(padding.fill)}; }

uint32_t Bits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// The four edges get different widths, so a setter that swaps two of them cannot pass. Fill values
// not given stay 0.
ko_vpc_make_border_info Border(ko_vpc_bord_type type, double f0 = 0, double f1 = 0, double f2 = 0) {
  ko_vpc_make_border_info info{};
  info.top = 1;
  info.bottom = 2;
  info.left = 3;
  info.right = 4;
  info.border_type = type;
  info.scalar_value.val[0] = f0;
  info.scalar_value.val[1] = f1;
  info.scalar_value.val[2] = f2;
  return info;
}

// ---- TarnV2 ------------------------------------------------------------------

using TarnV2Test = builder_test::BuilderTest<TarnV2>;

// TYPE_2 and TYPE_3 are both sent as border type 2 and differ only in preMode, while TYPE_4 is
// sent as 3. The cases share one builder, so each call must overwrite what the last one stored;
// preMode goes from 1 to 0 and back to 1. Sizes are stored less one, 480 as 479.
TEST_F(TarnV2Test, PrePaddingRewritesTheMirrorTypes) {
  const struct {
    ko_vpc_bord_type type;
    uint32_t sent, preMode;
  } cases[] = {{KO_VPC_BORD_REPLICATE, 1, 1}, {KO_VPC_BORD_TYPE_2, 2, 1}, {KO_VPC_BORD_TYPE_3, 2, 0},
               {KO_VPC_BORD_TYPE_4, 3, 1}};
  for (const auto& c : cases) {
    builder.SetPipePrePadding(Border(c.type), 640, 480);
    const Padding& p = cfg.prePadding;
    EXPECT_EQ(std::vector<uint32_t>({p.enable, p.preMode, p.borderType, p.bottom, p.top, p.right, p.left, p.heightM1,
                                     p.widthM1}),
              std::vector<uint32_t>({1, c.preMode, c.sent, 2, 1, 4, 3, 479, 639}))
        << "type " << c.type;
  }
}

TEST_F(TarnV2Test, PostPaddingFillsFloatsForFloatSourcesAndPacksTheRest) {
  const ko_vpc_make_border_info fill = Border(KO_VPC_BORD_CONSTANT, 10.9, 20.2, 30.7);
  PlainStep(builder, Nv12Src(), RgbDst());
  builder.SetPipePostPadding(fill, 1920, 1080, 0);
  // The source is not float here, so each value is truncated to a byte and packed with the first
  // on top: 10.9, 20.2 and 30.7 become 0x0A, 0x14 and 0x1E. The colour sits in words 2 and 5, the
  // last of each group of three.
  EXPECT_EQ(Fills(cfg.postPadding[0]), std::vector<uint32_t>({0, 0, 0x0A141E, 0, 0, 0x0A141E}));
  EXPECT_EQ(cfg.postPadding[0].preMode, 0u);

  builder.cfg_.postPadding[0] = {};
  // Only the source changes and the destination stays the same, which shows that the source format
  // decides on float fills. Each of the three values then has a word of its own, and the group is
  // stored twice.
  PlainStep(builder, Pic(1004, 64, 32), RgbDst());
  builder.SetPipePostPadding(fill, 64, 32, 0);
  const uint32_t f0 = Bits(10.9f), f1 = Bits(20.2f), f2 = Bits(30.7f);
  EXPECT_EQ(Fills(cfg.postPadding[0]), std::vector<uint32_t>({f0, f1, f2, f0, f1, f2}));

  // A replicated edge carries no fill; the index is ignored.
  builder.cfg_.postPadding[0] = {};
  builder.SetPipePostPadding(Border(KO_VPC_BORD_REPLICATE, 1, 2, 3), 64, 32, 1);
  EXPECT_EQ(Fills(cfg.postPadding[0]), std::vector<uint32_t>(6, 0));
  EXPECT_EQ(cfg.postPadding[0].enable, 1);
  EXPECT_EQ(cfg.postPadding[1].enable, 0);
}

TEST_F(TarnV2Test, DataAugmentationSetters) {
  Normalize normalize{};
  normalize.scale[2] = 0.5f;
  VpcClip clip{};
  clip.lower[0] = -1.0f;
  Enhance enhance{};
  enhance.multiplier = 2.0f;
  Contrast contrast{};
  contrast.values[3] = 3.0f;
  // The 9 and the two zeros in stageEn are there to be replaced: the setter clears the reserved
  // word and turns both stages on, but keeps the caller's hueEn and satEn.
  const Hsv hsv = {9, 0, 1, {0, 0}, {}, 1.5f, 0.25f};
  builder.SetPipeNormalize(normalize);
  builder.SetPipeClip(clip);
  builder.SetPipeEnhance(enhance);
  builder.SetPipeContrast(contrast);
  builder.SetPipeHsv(hsv);
  builder.SetPipeConvert();
  const DataAug& aug = cfg.dataAug;
  EXPECT_EQ(std::vector<uint32_t>({aug.enhance.enable, aug.contrast.enable, aug.normalize.enable, aug.clip.enable}),
            std::vector<uint32_t>({1, 1, 1, 1}));
  EXPECT_EQ(aug.normalize.scale[2], 0.5f);
  EXPECT_EQ(aug.clip.lower[0], -1.0f);
  EXPECT_EQ(aug.enhance.multiplier, 2.0f);
  EXPECT_EQ(aug.contrast.values[3], 3.0f);
  EXPECT_EQ(std::vector<uint32_t>({cfg.hsv.reserved, cfg.hsv.hueEn, cfg.hsv.satEn, cfg.hsv.stageEn[0],
                                   cfg.hsv.stageEn[1]}),
            std::vector<uint32_t>({0, 0, 1, 1, 1}));
  EXPECT_EQ(cfg.hsv.saturation, 1.5f);
  EXPECT_EQ(cfg.hsv.hue, 0.25f);
  EXPECT_EQ(std::vector<uint32_t>({cfg.convert.enable[0], cfg.convert.enable[1], cfg.convert.word4, cfg.convert.scale}),
            std::vector<uint32_t>({1, 1, 0, 0x3B808081}));
}

TEST_F(TarnV2Test, ScalerStepsHave16FractionBits) {
  YuvScale scale{};
  builder.ConfigYuvScalePara(scale, 1920, 1080, 1280, 1080);
  // The step is input size over output size with 16 fraction bits: 1920 / 1280 is 1.5, and 1.5 *
  // 65536 = 98304. The height does not change, so its step is 65536, or 1.0, and the mode is 2
  // rather than the 0 seen when both directions scale.
  EXPECT_EQ(scale.mode, 2u);
  EXPECT_EQ(scale.hStep, 98304u);
  EXPECT_EQ(scale.vStep, 65536u);
  // The end is the source position of the last output pixel: its index, 1279 of 1280, times the
  // step.
  EXPECT_EQ(scale.hEnd, 1279u * 98304u);
  EXPECT_EQ(scale.vEnd, 1079u * 65536u);
  EXPECT_EQ(std::vector<uint32_t>({scale.inWidth, scale.inHeight, scale.outWidth, scale.outHeight}),
            std::vector<uint32_t>({1920, 1080, 1280, 1080}));
  // Words 0 to 31 and 128 to 175 hold the row; the rest stay 0.
  const ScalerCoeffRow* row = builder.SearchScalerPara(98304);
  // Both parts hold eight phases, 32 words for 4 taps and 48 for 6. Word 9 of the first part is
  // tap4[2][1], while word 128 + 9 is tap6[1][3]. Starting from zeros also checks that the gap
  // between the parts stays empty.
  std::vector<int> expected(kScalerParaWords, 0);
  for (uint32_t i = 0; i < 32; ++i) expected[i] = row->tap4[i / 4][i % 4];
  for (uint32_t i = 0; i < 48; ++i) expected[128 + i] = row->tap6[i / 6][i % 6];
  EXPECT_EQ(std::vector<int>(std::begin(scale.hCoeff.coeff), std::end(scale.hCoeff.coeff)), expected);
  EXPECT_EQ(scale.vCoeff.coeff[1], 254) << "1:1 takes row 0";

  YuvScale same{};
  builder.ConfigYuvScalePara(same, 640, 480, 640, 480);
  EXPECT_EQ(same.mode, 3u);
  EXPECT_EQ(same.inWidth, 0u) << "a bypassed scaler is not configured further";
}

TEST_F(TarnV2Test, YuvScaleTakesOnePreScaleWhenOnePassIsNotEnough) {
  PlainStep(builder, Nv12Src(), RgbDst());
  // Both directions shrink 8 to 1. The resize unit halves the picture to 960 by 540 first, which
  // leaves 4 to 1 for the scaler: 4 * 65536 = 262144.
  builder.SetPipeYuvScale({240, 135, 5}, 1920, 1080, 0);
  const Resize& pre = cfg.resize[0];
  // A default ResizeConfig supplies the expected rounding word, so this expectation follows a
  // change of its methods instead of holding a copy of the number.
  const ResizeConfig methods;
  EXPECT_EQ(std::vector<uint32_t>({pre.enable, pre.inWidth, pre.inHeight, pre.outWidth, pre.outHeight, pre.rndCtrl}),
            std::vector<uint32_t>({1, 1920, 1080, 960, 540, methods.RndCtrl(RESIZE_MODE_YUV_SCALER)}));
  const YuvScale& scale = cfg.yuvScale[0];
  EXPECT_EQ(std::vector<uint64_t>({scale.mode, scale.inWidth, scale.inHeight, scale.hStep, scale.vStep}),
            std::vector<uint64_t>({0, 960, 540, 262144, 262144}));

  PlainStep(builder, Nv12Src(), RgbDst());
  builder.SetPipeYuvScale({1280, 720, 5}, 1920, 1080, 0);
  EXPECT_EQ(cfg.resize[0].enable, 0);
  EXPECT_EQ(cfg.yuvScale[0].inWidth, 1920u);
  EXPECT_EQ(cfg.yuvScale[0].mode, 0u);

  // A ratio no test accepts leaves the scaler off.
  PlainStep(builder, Nv12Src(), RgbDst());
  builder.SetPipeYuvScale({30, 16, 5}, 1920, 1080, 0);
  EXPECT_EQ(cfg.yuvScale[0].mode, 3u);
  EXPECT_EQ(cfg.resize[0].enable, 0);
}

// ---- both editions -------------------------------------------------------------

TEST(EditionBuilderTest, PackedFillColourOfBothEditions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each value is limited to the signed 32-bit range, cut to a whole number and reduced to its low
  // byte. 300 is 0x12C and gives 2C; -1 gives FF; 1e10 becomes 0x7FFFFFFF and gives FF; -1e10
  // becomes 0x80000000 and gives 00.
  const struct {
    double f0, f1, f2;
    uint32_t packed;
  } cases[] = {
      {10.9, 20.2, 30.7, 0x0A141E},
      {300, -1, 0, 0x2CFF00},  // low 8 bits of each truncated value
      {-1, 256, 511, 0xFF00FF},
      // Beyond the 32-bit range: clamped to it first, NaN counts 0.
      {nan, 1e10, -1e10, 0x00FF00},
      {2147483648.0, -2147483649.0, inf, 0xFF00FF},
      {-inf, 2147483647.9, -2147483648.9, 0x00FF00},
  };
  for (const auto& c : cases) {
    TarnV2 tarn;
    PellV2 pell;
    PlainStep(tarn, Nv12Src(), RgbDst());
    PlainStep(pell, Nv12Src(), RgbDst());
    const ko_vpc_make_border_info info = Border(KO_VPC_BORD_CONSTANT, c.f0, c.f1, c.f2);
    tarn.SetPipePostPadding(info, 64, 32, 0);
    pell.SetPipePostPadding(info, 64, 32, 0);
    EXPECT_EQ(Fills(tarn.cfg_.postPadding[0]), std::vector<uint32_t>({0, 0, c.packed, 0, 0, c.packed}))
        << c.f0 << " " << c.f1 << " " << c.f2;
    EXPECT_EQ(Fills(pell.cfg_.postPadding[0]), std::vector<uint32_t>({0, 0, c.packed, 0, 0, c.packed}))
        << c.f0 << " " << c.f1 << " " << c.f2;
  }
}

TEST(EditionBuilderTest, SlotsAnEditionLacksChangeNothing) {
  TarnV2 tarn;
  PellV2 pell;
  PlainStep(tarn, Nv12Src(), RgbDst());
  PlainStep(pell, Nv12Src(), RgbDst());
  // The snapshots are taken after PlainStep and cover the whole configuration as bytes, so a stray
  // write to an unrelated block also fails the test.
  const std::vector<uint8_t> tarnBefore = BytesOf(tarn.cfg_);
  const std::vector<uint8_t> pellBefore = BytesOf(pell.cfg_);
  tarn.SetPipeRotate(16, 16, 0);
  tarn.SetPipeCover({CoverRegion{}}, 16, 16);
  // The colour table is null although a region is given: an edition without this slot must not
  // read the table.
  tarn.SetPipeOsd({OsdRegion{}}, nullptr, 16, 16);
  tarn.SetPipeMosaic({ko_mosaic{8, {0, 0, 8, 8}}}, 16, 16);
  pell.SetPipePrePadding(Border(KO_VPC_BORD_TYPE_3), 16, 16);
  pell.SetPipeNormalize(Normalize{});
  pell.SetPipeHsv(Hsv{0, 1, 1, {1, 1}, {}, 1, 1});
  pell.SetPipeClip(VpcClip{});
  pell.SetPipeEnhance(Enhance{});
  pell.SetPipeContrast(Contrast{});
  pell.SetPipeConvert();
  EXPECT_EQ(BytesOf(tarn.cfg_), tarnBefore);
  EXPECT_EQ(BytesOf(pell.cfg_), pellBefore);
}

// ---- PellV2 ----------------------------------------------------------------------

using PellV2Test = builder_test::BuilderTest<PellV2>;

TEST_F(PellV2Test, ScalerStepsHave20FractionBitsWithTheLow4Cleared) {
  // The step is the ratio in 20-bit fixed point with the low 4 bits cut: 1000 / 3 gives 349525333,
  // stored as 349525328. The end is (out - 1) * step, split into whole and fraction: 2 * 349525328
  // is 666 whole pixels and 699040 / 2^20. For 1920 to 1280 it is 1279 * 1.5 = 1918.5, hence 1918
  // and 524288.
  const struct {
    uint32_t in, out, step, end, endFrac;
  } cases[] = {
      {1920, 1280, 1572864, 1918, 524288},
      {1000, 3, 349525328, 666, 699040},  // ((1000 << 20) / 3) & ~15
      {640, 640, 1048576, 639, 0},
  };
  for (const auto& c : cases) {
    YuvScale scale{};
    builder.ConfigYuvScale(scale, c.in, 480, c.out, 240, false);
    EXPECT_EQ(scale.hStep, c.step) << c.in << " to " << c.out;
    EXPECT_EQ(scale.hEnd, c.end) << c.in << " to " << c.out;
    EXPECT_EQ(scale.hEndFrac, c.endFrac) << c.in << " to " << c.out;
    EXPECT_EQ(scale.vStep, 2097152u);
    EXPECT_EQ(scale.mode, c.in == c.out ? 1u : 0u);
  }
}

TEST_F(PellV2Test, CoefficientsAreSpreadOverThreeRegionsAndDoubled) {
  const ScalerCoeffRow* row = builder.SearchScalerPara(98304);
  // Doubling 255 would give 510; the builder sends 511 for it instead, and this helper follows
  // that one exception.
  auto doubled = [](int v) { return v == 255 ? 511 : 2 * v; };
  std::vector<int> expected(kScalerParaWords, 0);
  // Eight phases, each written four times. The first region takes 16 words a phase from word 0,
  // the second 24 from word 128, the third 32 from word 320, up to 576. In the third, the six taps
  // sit at words 1 to 6 of an 8-word slot, and words 0 and 7 stay 0.
  for (uint32_t p = 0; p < 8; ++p) {
    for (uint32_t copy = 0; copy < 4; ++copy) {
      for (uint32_t t = 0; t < 4; ++t) expected[16 * p + 4 * copy + t] = doubled(row->tap4[p][t]);
      for (uint32_t t = 0; t < 6; ++t) {
        expected[128 + 24 * p + 6 * copy + t] = doubled(row->tap6[p][t]);
        expected[320 + 32 * p + 8 * copy + 1 + t] = doubled(row->tap6[p][t]);
      }
    }
  }
  YuvScalerPara para{};
  // The row is looked up with a step of 16 fraction bits, 98304 for 1.5, even though the steps
  // this edition stores have 20.
  builder.GetScalePara(98304, para);
  EXPECT_EQ(std::vector<int>(std::begin(para.coeff), std::end(para.coeff)), expected);

  // Row 0: its 254 is sent as 508.
  builder.GetScalePara(65536, para);
  EXPECT_EQ(std::vector<int>(para.coeff, para.coeff + 8), std::vector<int>({2, 508, 2, 0, 2, 508, 2, 0}));
  EXPECT_EQ(std::vector<int>(para.coeff + 320, para.coeff + 328), std::vector<int>({0, 0, 2, 508, 2, 0, 0, 0}));

  YuvScalerPara words{};
  const int16_t given[] = {254, 255, -20, 0, 32767, -32768};
  std::copy(std::begin(given), std::end(given), words.coeff);
  // Results wrap at 16 bits: 32767 doubled is 65534 and reads as -2, and -32768 doubled leaves 0.
  // Smaller negative values keep their sign, as -20 becomes -40.
  builder.NormalizeCoeff(words);
  EXPECT_EQ(std::vector<int>(words.coeff, words.coeff + 6), std::vector<int>({508, 511, -40, 0, -2, 0}));
}

TEST_F(PellV2Test, BilinearCoefficientsAreFixed) {
  YuvScalerPara para{};
  builder.GetYuvBilinearPara(para);
  // The two middle taps share the weight equally, 256 of 512 each. For each region the test looks
  // at the first and the last slot: 124 is 128 - 4, 314 is 320 - 6 and 568 is 576 - 8.
  const struct {
    uint32_t first;
    std::vector<int> words;
  } cases[] = {
      {0, {0, 256, 256, 0}},
      {124, {0, 256, 256, 0}},
      {128, {0, 0, 256, 256, 0, 0}},
      {314, {0, 0, 256, 256, 0, 0}},
      {320, {0, 0, 0, 256, 256, 0, 0, 0}},
      {568, {0, 0, 0, 256, 256, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::vector<int>(para.coeff + c.first, para.coeff + c.first + c.words.size()), c.words) << c.first;
  }
}

TEST_F(PellV2Test, YuvScaleChainsResizeUnitsAndScalersByRatio) {
  const uint32_t kOff = 3;
  // The plan follows the ratio. 1000 to 200 is 5 to 1, so unit 0 halves to 500 first. 1600 to 100
  // is 16 to 1 and uses both units, 1600 to 800 to 400, leaving 4 to 1. 3200 to 150 is over 21 to
  // 1, so scaler 1 halves once more between the units. 4096 to 64 is 64 to 1, and no unit or
  // scaler is turned on.
  const struct {
    const char* what;
    uint32_t in, out;
    uint32_t routeA, routeB;
    uint32_t resize1In, resize0In;  // 0: unit off
    uint32_t scale1Mode, scale0In;
  } cases[] = {
      {"one pass", 1000, 500, 1, 2, 0, 0, kOff, 1000},
      {"one pre-scale", 1000, 200, 1, 2, 0, 1000, kOff, 500},
      {"exactly a sixteenth", 1600, 100, 2, 1, 1600, 800, kOff, 400},
      {"between a 32nd and a 16th", 3200, 150, 2, 1, 3200, 800, 0, 400},
      {"no plan", 4096, 64, 1, 2, 0, 0, kOff, 0},
  };
  const ResizeConfig methods;
  for (const auto& c : cases) {
    PellV2 b;
    PlainStep(b, Pic(1, c.in, c.in), Pic(1, c.out, c.out, kDstAddr));
    b.SetPipeYuvScale({c.out, c.out, 5}, c.in, c.in, 0);
    const VpcCfgPayloads& p = b.cfg_;
    EXPECT_EQ(p.top.routeA, c.routeA) << c.what;
    EXPECT_EQ(p.top.routeB, c.routeB) << c.what;
    EXPECT_EQ(p.resize[1].enable, c.resize1In != 0 ? 1 : 0) << c.what;
    EXPECT_EQ(p.resize[0].enable, c.resize0In != 0 ? 1 : 0) << c.what;
    if (c.resize1In != 0) {
      EXPECT_EQ(p.resize[1].inWidth, c.resize1In) << c.what;
      EXPECT_EQ(p.resize[1].outHeight, c.resize1In / 2) << c.what;
    }
    if (c.resize0In != 0) {
      EXPECT_EQ(p.resize[0].inHeight, c.resize0In) << c.what;
      EXPECT_EQ(p.resize[0].outWidth, c.resize0In / 2) << c.what;
      EXPECT_EQ(p.resize[0].rndCtrl, methods.RndCtrl(RESIZE_MODE_YUV_SCALER)) << c.what;
    }
    EXPECT_EQ(p.yuvScale[1].mode, c.scale1Mode) << c.what;
    if (c.scale0In == 0) {
      EXPECT_EQ(p.yuvScale[0].mode, kOff) << c.what;
      continue;
    }
    EXPECT_EQ(p.yuvScale[0].mode, 0u) << c.what;
    EXPECT_EQ(p.yuvScale[0].inWidth, c.scale0In) << c.what;
    EXPECT_EQ(p.yuvScale[0].outHeight, c.out) << c.what;
    EXPECT_NE(p.yuvScale[0].hCoeff.coeff[1], 256) << c.what << ": scaler 0 is not bilinear";
  }

  // The longest chain: scaler 1 halves bilinearly between the two units.
  PellV2 b;
  PlainStep(b, Pic(1, 3200, 3200), Pic(1, 150, 150, kDstAddr));
  b.SetPipeYuvScale({150, 150, 5}, 3200, 3200, 0);
  // Unit 1 has already brought 3200 down to 1600. The step of 2 to 1 is 2 * 2^20 = 2097152.
  const YuvScale& s1 = b.cfg_.yuvScale[1];
  EXPECT_EQ(std::vector<uint64_t>({s1.inWidth, s1.outWidth, s1.hStep, s1.vStep}),
            std::vector<uint64_t>({1600, 800, 2097152, 2097152}));
  EXPECT_EQ(std::vector<int>(s1.hCoeff.coeff, s1.hCoeff.coeff + 4), std::vector<int>({0, 256, 256, 0}));
  EXPECT_EQ(std::vector<int>(s1.vCoeff.coeff + 320, s1.vCoeff.coeff + 328),
            std::vector<int>({0, 0, 0, 256, 256, 0, 0, 0}));

  // Exactly a sixteenth leaves scaler 1 off with unit steps.
  PellV2 sixteenth;
  PlainStep(sixteenth, Pic(1, 1600, 1600), Pic(1, 100, 100, kDstAddr));
  sixteenth.SetPipeYuvScale({100, 100, 5}, 1600, 1600, 0);
  EXPECT_EQ(sixteenth.cfg_.yuvScale[1].hStep, 1048576u);
  EXPECT_EQ(sixteenth.cfg_.yuvScale[1].vStep, 1048576u);
}

TEST_F(PellV2Test, MosaicClampsOnlyTheFirstColumnAndRow) {
  std::vector<ko_mosaic> regions = {{16, {-4, 10, 20, 5}}, {16, {30, -2, 8, 8}}};
  regions.resize(5, ko_mosaic{16, {1, 1, 1, 1}});  // one more than the block holds
  builder.SetPipeMosaic(regions, 1920, 1080);
  const Mosaic& m = cfg.mosaic;
  EXPECT_EQ(std::vector<uint32_t>({m.width, m.height, m.blkSizeM1}), std::vector<uint32_t>({1920, 1080, 15}));
  // The last column is taken from the original start, not the clamped one: -4 + 20 - 1 = 15, so
  // the visible part keeps its true right edge. The second region does the same for rows, -2 + 8 -
  // 1 = 5.
  const MosaicRgn& r0 = m.rgn[0];
  const MosaicRgn& r1 = m.rgn[1];
  EXPECT_EQ(std::vector<uint32_t>({r0.enable, r0.firstCol, r0.lastCol, r0.firstRow, r0.lastRow}),
            std::vector<uint32_t>({1, 0, 15, 10, 14}));
  EXPECT_EQ(std::vector<uint32_t>({r1.enable, r1.firstCol, r1.lastCol, r1.firstRow, r1.lastRow}),
            std::vector<uint32_t>({1, 30, 37, 0, 5}));
  EXPECT_EQ(m.rgn[3].enable, 1);
  EXPECT_EQ(BytesOf(cfg.rotate), BytesOf(Rotate{})) << "the fifth region is not stored";

  builder.SetPipeMosaic({}, 64, 32);  // nothing to take a block size from
  EXPECT_EQ(cfg.mosaic.width, 64u);
  EXPECT_EQ(cfg.mosaic.blkSizeM1, 15u);
}

TEST_F(PellV2Test, CoverEntriesCopyTheRegionAfterItsFirstWord) {
  std::vector<CoverRegion> regions(9);
  for (uint32_t k = 0; k < regions.size(); ++k) {
    regions[k].reserved[0] = 0x77;
    regions[k].colour = 0x123400 + k;
    regions[k].slope[5] = -static_cast<int32_t>(k);
    regions[k].point[3] = {static_cast<int32_t>(k), -7};
  }
  builder.SetPipeCover(regions, 640, 480);
  const Cover& cover = cfg.cover;
  EXPECT_EQ(cover.width, 640u);
  EXPECT_EQ(cover.height, 480u);
  for (uint32_t k = 0; k < kCoverRgnNum; ++k) {
    const CoverRegion& e = cover.rgn[k];
    EXPECT_EQ(std::vector<int64_t>({e.enable, e.reserved[0], e.colour, e.slope[5], e.point[3].x, e.point[3].y}),
              std::vector<int64_t>({1, 0, 0x123400 + k, -static_cast<int64_t>(k), k, -7}))
        << "entry " << k;
  }
  EXPECT_EQ(BytesOf(cfg.osd), BytesOf(Osd{})) << "the ninth region is not stored";
}

TEST_F(PellV2Test, OsdEntriesCopyTheColourConversionOnlyWhenFlagged) {
  std::vector<OsdRegion> regions(9);
  for (uint32_t k = 0; k < regions.size(); ++k) {
    OsdRegion& r = regions[k];
    r.addrLow = 0x1000 * (k + 1);
    r.addrHigh = 1;
    r.innerFmt = 33;
    r.reserved0 = 5;
    // Dropped on the way, while the two reserved fields beside it are copied as they are: 0x55
    // comes out as 0, but 5 and 6 come out unchanged.
    r.unused = 0x55;
    r.reserved1 = 6;
    r.invertEn1 = 1;
    // Every region carries a coefficient, but only odd ones set the flag, so a copy that ignores
    // the flag shows up in the even entries, where 0 is expected.
    r.cscEn = k % 2;
    r.cscCoef[23] = 0xABC;
  }
  uint32_t colours[16];
  for (uint32_t i = 0; i < 16; ++i) colours[i] = 0xFF000000 | i;
  builder.SetPipeOsd(regions, colours, 1920, 1080);
  const Osd& osd = cfg.osd;
  EXPECT_EQ(osd.colour[15], 0xFF00000Fu);
  for (uint32_t k = 0; k < kOsdRgnNum; ++k) {
    const OsdRegion& e = osd.rgn[k];
    EXPECT_EQ(std::vector<uint32_t>({e.enable, e.addrLow, e.addrHigh, e.innerFmt, e.reserved0, e.unused, e.reserved1,
                                     e.invertEn1, e.cscEn, e.cscCoef[23]}),
              std::vector<uint32_t>({1, 0x1000 * (k + 1), 1, 33, 5, 0, 6, 1, k % 2, k % 2 == 1 ? 0xABCu : 0u}))
        << "entry " << k;
  }
  EXPECT_EQ(BytesOf(cfg.histogram), BytesOf(Histogram{})) << "the ninth region is not stored";
}

TEST_F(PellV2Test, SubChannelsOnlyWithRouteWord7) {
  PlainStep(builder, Nv12Src(), RgbDst());
  EXPECT_EQ(cfg.top.routeA, 1u);
  // Ports 3 to 8 belong to the two sub-channels, three for each; 100 is the format they hold when
  // unused.
  for (uint32_t port = 3; port < 9; ++port) EXPECT_EQ(cfg.cvdr.wr[port].pixelFmt, 100u) << port;
  EXPECT_EQ(cfg.top.out[1].widthM1, 0u);
  EXPECT_EQ(cfg.out[1].csc.enable, 0);

  const ko_vpc_pic_info subs[2] = {Pic(1, 640, 360, 0x30000000), Pic(12, 320, 180, 0x40000000)};
  builder.SetDefaultVal();
  builder.SetPicInfo(Nv12Src(), RgbDst(), subs, 2);
  builder.SetPipeProcess();
  EXPECT_EQ(cfg.top.routeA, 7u);
  EXPECT_EQ(std::vector<uint32_t>({cfg.top.out[1].widthM1, cfg.top.out[1].heightM1, cfg.top.outFmt[1],
                                   cfg.top.out[2].widthM1, cfg.top.out[2].heightM1, cfg.top.outFmt[2]}),
            std::vector<uint32_t>({639, 359, 0, 319, 179, 64}));
  EXPECT_EQ(cfg.cvdr.wr[3].addr, 0x30000000u);
  // The second plane follows the first directly, 640 * 360 = 230400 bytes on. The two planes fill
  // ports 3 and 4, so port 5 keeps 100.
  EXPECT_EQ(cfg.cvdr.wr[4].addr, 0x30000000u + 640 * 360);
  EXPECT_EQ(cfg.cvdr.wr[5].pixelFmt, 100u);
  EXPECT_EQ(cfg.cvdr.wr[6].addr, 0x40000000u);
  EXPECT_EQ(cfg.cvdr.wr[6].lineSizeM1, 319u);
  EXPECT_EQ(cfg.out[1].csc.enable, 1) << "RGB kernel to NV12";
  EXPECT_EQ(cfg.out[1].uvDown.outFlag[0], 1);
  EXPECT_TRUE(cfg.out[1].swap.swapEn);

  // A later SetPicInfo without sub-channels keeps them and the route word.
  builder.SetPicInfo(Nv12Src(), RgbDst(), nullptr, 0);
  EXPECT_EQ(cfg.top.routeA, 7u);
  EXPECT_EQ(builder.DstPic(2).picture_address, 0x40000000u);
}

TEST_F(PellV2Test, RotateTakesTheWholePictures) {
  const ko_vpc_pic_info src = Pic(1, 1920, 1080, 0x120000000);
  const ko_vpc_pic_info dst = Pic(1, 1080, 1920, kDstAddr);
  builder.SetDefaultVal();
  builder.SetPicInfo(src, dst, nullptr, 0);
  // A crop is set on purpose: the addresses and strides below still describe the full 1920 by 1080
  // source, because the rotation reads whole pictures.
  builder.SetPipePreCropAccelerate({100, 200, 64, 64}, false);
  builder.SetPipeProcess();
  builder.SetPipeRotate(1080, 1920, 1);
  const Rotate& r = cfg.rotate;
  EXPECT_EQ(std::vector<uint32_t>({r.enable, r.heightM1, r.widthM1, r.angle}), std::vector<uint32_t>({1, 1919, 1079, 1}));
  // The address 0x120000000 splits into 1 and 0x20000000. The second plane starts 1920 * 1080
  // bytes later with the same stride, and the third slot stays 0 because the format has two
  // planes.
  EXPECT_EQ(std::vector<uint32_t>(std::begin(r.srcAddrHigh), std::end(r.srcAddrHigh)), std::vector<uint32_t>({1, 1, 0}));
  EXPECT_EQ(std::vector<uint32_t>(std::begin(r.srcAddrLow), std::end(r.srcAddrLow)),
            std::vector<uint32_t>({0x20000000, 0x20000000 + 1920 * 1080, 0}));
  EXPECT_EQ(std::vector<uint32_t>(std::begin(r.srcStride), std::end(r.srcStride)),
            std::vector<uint32_t>({1920, 1920, 0}));
  EXPECT_EQ(std::vector<uint32_t>(std::begin(r.dstAddrLow), std::end(r.dstAddrLow)),
            std::vector<uint32_t>({0x20000000, 0x20000000 + 1080 * 1920, 0}));
  EXPECT_EQ(std::vector<uint32_t>(std::begin(r.dstStride), std::end(r.dstStride)),
            std::vector<uint32_t>({1080, 1080, 0}));
}

TEST_F(PellV2Test, PostPaddingGroupsAndThePackedColour) {
  PlainStep(builder, Pic(1004, 64, 32), RgbDst());
  // Here the index selects the group, unlike in TarnV2. A source of format 1004 is the one that
  // made TarnV2 send floats, so the packed 0x010203 shows that this edition does not.
  builder.SetPipePostPadding(Border(KO_VPC_BORD_CONSTANT, 1, 2, 3), 64, 32, 1);
  EXPECT_EQ(cfg.postPadding[1].enable, 1);
  EXPECT_EQ(Fills(cfg.postPadding[1]), std::vector<uint32_t>({0, 0, 0x010203, 0, 0, 0x010203}))
      << "no float fill on this edition";
  EXPECT_EQ(cfg.postPadding[0].enable, 0);
  builder.SetPipePostPadding(Border(KO_VPC_BORD_CONSTANT, 1, 2, 3), 64, 32, 2);  // no such group
  EXPECT_EQ(cfg.postPadding[0].enable, 0);
}

}  // namespace
