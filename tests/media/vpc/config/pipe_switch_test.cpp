// The exported switches of the pipeline blocks.
#include "vpc/config/VpcPipeSwitch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Ovra::Vpc;

// A crop has no enable flag of its own in these checks. The window from 0 to 0xFFFF in both
// directions stands for off, so crop_disable writes it and crop_en compares against it.
TEST(PipeSwitchTest, CropIsOffOnlyForTheDisabledWindow) {
  Crop crop = {3, 9, 4, 11};
  EXPECT_TRUE(crop_en(&crop));
  crop_disable(&crop);
  EXPECT_EQ(std::vector<uint32_t>({crop.firstCol, crop.lastCol, crop.firstRow, crop.lastRow}),
            std::vector<uint32_t>({0, 0xFFFF, 0, 0xFFFF}));
  EXPECT_FALSE(crop_en(&crop));
  // Each window differs from the disabled one in a single bound, so a test that looked at only one
  // direction would wrongly call one of them off.
  for (const Crop& on : {Crop{0, 0xFFFF, 0, 0xFFFE}, Crop{1, 0xFFFF, 0, 0xFFFF}, Crop{0, 0xFFFF, 1, 0xFFFF}}) {
    EXPECT_TRUE(crop_en(&on));
  }
}

// With the enable byte still 1, padding_en turns false once the four borders are zero, so the byte
// alone does not make a padding active.
TEST(PipeSwitchTest, PaddingDisableKeepsTheEnableByte) {
  Padding padding{};
  padding.enable = 1;
  padding.right = 4;
  padding.heightM1 = 99;
  EXPECT_TRUE(padding_en(&padding));
  padding_disable(&padding);
  // The byte matters to the node builder: LaterStepsOfAListKeepPaddingAndChannelCache shows a
  // padding with enable 1 and zero borders still being sent as element 17.
  EXPECT_EQ(padding.enable, 1);
  EXPECT_EQ(std::vector<uint32_t>({padding.bottom, padding.top, padding.right, padding.left, padding.heightM1}),
            std::vector<uint32_t>({0, 0, 0, 0, 99}));
  EXPECT_FALSE(padding_en(&padding));
}

TEST(PipeSwitchTest, FlipAndResize) {
  Flip flip{};
  flip.vEn = 1;
  flip.vMode = 1;
  EXPECT_TRUE(flip_en(&flip));
  flip_disable(&flip);
  EXPECT_FALSE(flip_en(&flip));
  // Disabling clears the enable and leaves the mode as it was.
  EXPECT_EQ(flip.vMode, 1);

  Resize resize{};
  resize.enable = 1;
  resize.splitEn = 1;
  // Equal input and output sizes make the resize count as off although its enable byte is 1. One
  // row of difference, 480 against 481, is enough to turn it on.
  resize.inWidth = resize.outWidth = 640;
  resize.inHeight = resize.outHeight = 480;
  EXPECT_FALSE(resize_en(&resize));
  resize.outHeight = 481;
  EXPECT_TRUE(resize_en(&resize));
  resize_disable(&resize);
  EXPECT_EQ(resize.enable, 0);
  EXPECT_EQ(resize.splitEn, 0);
}

TEST(PipeSwitchTest, YuvScalerOffAndBypass) {
  YuvScale scale{};
  // Any value other than 1048576 would do here; it shows that the disable overwrites both steps.
  scale.hStep = scale.vStep = 98304;
  yuvscaler_disable(&scale);
  EXPECT_EQ(scale.mode, 3u);
  EXPECT_EQ(scale.hStep, 1048576u);
  EXPECT_EQ(scale.vStep, 1048576u);
  EXPECT_FALSE(yuvscaler_en(&scale));

  // The mode tells which directions still scale: 3 none, 1 only the height, 2 only the width, 0
  // both. A direction with equal sizes gets the step 1048576, the other keeps the step it had.
  const struct {
    uint32_t inW, inH, outW, outH, mode;
    uint64_t hStep, vStep;
  } cases[] = {
      {640, 480, 640, 480, 3, 1048576, 1048576},
      {640, 480, 640, 240, 1, 1048576, 7},
      {640, 480, 320, 480, 2, 7, 1048576},
      {640, 480, 320, 240, 0, 7, 7},
  };
  for (const auto& c : cases) {
    YuvScale s{};
    s.mode = 3;
    // The 7 is a marker that survives in the steps the bypass must not touch. Starting from mode 3
    // likewise proves that the mode is written for the scaling cases.
    s.hStep = s.vStep = 7;
    s.inWidth = c.inW;
    s.inHeight = c.inH;
    s.outWidth = c.outW;
    s.outHeight = c.outH;
    yuvscaler_bypass(&s);
    EXPECT_EQ(s.mode, c.mode) << c.outW << "x" << c.outH;
    EXPECT_EQ(s.hStep, c.hStep) << c.outW << "x" << c.outH;
    EXPECT_EQ(s.vStep, c.vStep) << c.outW << "x" << c.outH;
    EXPECT_EQ(yuvscaler_en(&s), c.mode != 3) << c.outW << "x" << c.outH;
  }
}

// hsv_en compares with 1 and does not accept other nonzero bytes. The node builder differs: its
// "hue enable 2" case still sends element 35.
TEST(PipeSwitchTest, HsvTestWantsTheValue1) {
  const struct {
    uint8_t hue, sat;
    bool on;
  } cases[] = {{1, 0, true}, {0, 1, true}, {2, 0, false}, {0, 255, false}, {0, 0, false}};
  for (const auto& c : cases) {
    Hsv hsv{};
    hsv.hueEn = c.hue;
    hsv.satEn = c.sat;
    EXPECT_EQ(hsv_en(&hsv), c.on) << int{c.hue} << " " << int{c.sat};
  }
  // The disable clears the hue, saturation and both stage enables, while the reserved byte and the
  // hue value stay.
  Hsv hsv = {7, 1, 1, {1, 1}, {}, 0.5f, 0.25f};
  hsv_disable(&hsv);
  EXPECT_EQ(std::vector<uint32_t>({hsv.reserved, hsv.hueEn, hsv.satEn, hsv.stageEn[0], hsv.stageEn[1]}),
            std::vector<uint32_t>({7, 0, 0, 0, 0}));
  EXPECT_EQ(hsv.hue, 0.25f);
}

TEST(PipeSwitchTest, EnablesOfTheMultiPartBlocks) {
  Affine affine{};
  // Only the two switches are cleared; useMatrix is a setting and stays.
  affine.enable = affine.is3d = 1;
  affine.useMatrix = 1;
  affine_disable(&affine);
  EXPECT_EQ(std::vector<uint32_t>({affine.enable, affine.is3d, affine.useMatrix}), std::vector<uint32_t>({0, 0, 1}));

  DataAug aug{};
  aug.enhance.enable = aug.contrast.enable = aug.normalize.enable = aug.clip.enable = 1;
  aug.part32[0] = aug.part32[1] = 1;
  aug.clip.mode = 1;
  // The first byte of part32 is cleared together with the four enables, but its second byte and
  // the clip mode are kept.
  pixaug_disable(&aug);
  EXPECT_EQ(std::vector<uint32_t>({aug.enhance.enable, aug.contrast.enable, aug.part32[0], aug.normalize.enable,
                                   aug.clip.enable, aug.part32[1], aug.clip.mode}),
            std::vector<uint32_t>({0, 0, 0, 0, 0, 1, 1}));
}

TEST(PipeSwitchTest, RegionBlocksTestEveryEntry) {
  Mosaic mosaic{};
  Cover cover{};
  Osd osd{};
  EXPECT_FALSE(mosaic_en(&mosaic));
  EXPECT_FALSE(cover_en(&cover));
  EXPECT_FALSE(osd_en(&osd));
  // Setting a high entry while entry 0 stays off catches a check that reads only the first region.
  mosaic.rgn[3].enable = 1;
  cover.rgn[7].enable = 1;
  osd.rgn[7].enable = 1;
  EXPECT_TRUE(mosaic_en(&mosaic));
  EXPECT_TRUE(cover_en(&cover));
  EXPECT_TRUE(osd_en(&osd));
  mosaic_disable(&mosaic);
  cover_disable(&cover);
  // The colour conversion switch is set in all regions, also in those whose own enable is off,
  // because osd_disable has to clear it there too. The coefficients must survive.
  for (OsdRegion& rgn : osd.rgn) {
    rgn.cscEn = 1;
    rgn.cscCoef[0] = 9;
  }
  osd_disable(&osd);
  EXPECT_FALSE(mosaic_en(&mosaic));
  EXPECT_FALSE(cover_en(&cover));
  EXPECT_FALSE(osd_en(&osd));
  for (const OsdRegion& rgn : osd.rgn) {
    EXPECT_EQ(rgn.cscEn, 0);
    EXPECT_EQ(rgn.cscCoef[0], 9u);
  }
}

TEST(PipeSwitchTest, CscDisableClearsItsFlagsAndAlpha) {
  Csc csc{};
  // Unlike the mode and the coefficients, word16 and the alpha value go back to 0 along with the
  // flags.
  csc.enable = csc.alphaInsert = csc.byte2 = 1;
  csc.mode[0] = 5;
  csc.word16 = 0xFFFF;
  csc.coeff[0] = 3;
  csc.alpha = 200;
  csc_disable(&csc);
  EXPECT_EQ(std::vector<uint32_t>({csc.enable, csc.alphaInsert, csc.byte2, csc.word16, csc.alpha}),
            std::vector<uint32_t>({0, 0, 0, 0, 0}));
  EXPECT_EQ(csc.mode[0], 5);
  EXPECT_EQ(csc.coeff[0], 3u);
}

TEST(PipeSwitchTest, VpDisableIdlesEveryPort) {
  Cvdr cvdr{};
  // The numbers are mostly distinct, so a field that should stay, such as address 1 or du 5, can
  // be told from one that is reset. An idle port has reverse 0 and pixelFmt 100.
  for (CvdrRdPort& port : cvdr.rd) port = {1, 2, 3, 4, 1, {}, 5, 6};
  for (CvdrWrPort& port : cvdr.wr) port = {1, 2, 3, 1, {}, 6};
  vp_disable(&cvdr);
  for (const CvdrRdPort& port : cvdr.rd) {
    EXPECT_EQ(std::vector<uint64_t>({port.addr, port.reverse, port.du, port.pixelFmt}),
              std::vector<uint64_t>({1, 0, 5, 100}));
  }
  for (const CvdrWrPort& port : cvdr.wr) {
    EXPECT_EQ(std::vector<uint64_t>({port.addr, port.reverse, port.pixelFmt}), std::vector<uint64_t>({1, 0, 100}));
  }
}

// A null block has nothing to switch off and counts as not enabled. The joined condition does not
// tell which of the functions answered true if it fails.
TEST(PipeSwitchTest, NullPayloadsAreIgnored) {
  vp_disable(nullptr);
  crop_disable(nullptr);
  padding_disable(nullptr);
  flip_disable(nullptr);
  resize_disable(nullptr);
  yuvscaler_disable(nullptr);
  yuvscaler_bypass(nullptr);
  hsv_disable(nullptr);
  affine_disable(nullptr);
  pixaug_disable(nullptr);
  mosaic_disable(nullptr);
  cover_disable(nullptr);
  osd_disable(nullptr);
  csc_disable(nullptr);
  EXPECT_FALSE(crop_en(nullptr) || padding_en(nullptr) || flip_en(nullptr) || resize_en(nullptr) ||
               yuvscaler_en(nullptr) || hsv_en(nullptr) || mosaic_en(nullptr) || cover_en(nullptr) ||
               osd_en(nullptr));
}

}  // namespace
