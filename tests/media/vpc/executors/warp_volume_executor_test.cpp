// The warp executor on volumes: the flip, rescale and general matrices, the
// sampling settings each request sends, the Affine record of one slice with
// the depths, the order of the checks with their params and reasons, and a
// refused setter that leaves the executor as constructed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "executor_test_support.h"
#include "vpc/executors/WarpAffineExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::Affine;
using Ovra::Vpc::FormatConfig;
using Ovra::Vpc::WarpAffineExecutor;

class WarpVolumeTest : public ExecutorTest {
 protected:
  // A volume with the buffer its sizes need, in device memory of its own
  // (the driver is asked about it).
  ko_vpc_3d_pic_info Vol(uint32_t width, uint32_t height, uint32_t depth, uint32_t format = 138) {
    // The stride comes from the format table, so the buffer also fits the formats that the tests
    // expect to be refused. A 48 x 24 x 17 volume in format 138 has a stride of 192 bytes and
    // needs 192 x 24 x 17 = 78336 bytes.
    const uint32_t stride = FormatConfig::GetInstance().CalcWidthStride(width, format);
    const uint32_t bytes = stride * height * depth;
    return ovra_test::Volume(format, width, height, depth, DeviceBlock(bytes), bytes);
  }
};

// The arguments run z, y, x, the order of the structure's fields, and not the x, y, z order of the
// matrix rows.
ko_orientation_3d_config Flips(uint8_t z, uint8_t y, uint8_t x) { return ko_orientation_3d_config{z, y, x}; }

ko_spacing_3d_config Spacing(float z, float y, float x, uint32_t interpolation = 0, uint32_t border = 0) {
  ko_spacing_3d_config config{};
  // Index 0 is the depth axis and index 2 the width axis, so the last spacing argument ends up in
  // the first matrix row. The defaults of 0 mean bilinear sampling and border type 0.
  config.pix_dim[0] = z;
  config.pix_dim[1] = y;
  config.pix_dim[2] = x;
  config.interpolation = interpolation;
  config.border_type = border;
  return config;
}

// The fifteen values all 0 except the three scales 1.
ko_affine_3d_config Unit(uint32_t interpolation = 0, uint32_t border = 0) {
  ko_affine_3d_config config{};
  // Scales have to start at 1, because a scale of 0 would collapse its axis. Index 3 scales z, 4
  // scales y and 5 scales x.
  config.coef[3] = config.coef[4] = config.coef[5] = 1.0f;
  config.interpolation = interpolation;
  config.border_type = border;
  return config;
}

std::vector<uint32_t> CoefBits(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  // Comparing bits makes the tests stricter than comparing values: a zero must be positive zero,
  // and no rounding difference is tolerated.
  for (float v : values) bits.push_back(Bits(v));
  return bits;
}

// A volume uses twelve words, three rows of four, where a picture uses six.
std::vector<uint32_t> Coef(const Affine& affine) { return std::vector<uint32_t>(affine.coef, affine.coef + 12); }

// The layout is row by row, and the fourth value of each row is the shift.
const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Source voxel of destination voxel (x, y, z) under twelve floats.
std::vector<double> Apply(const float* m, double x, double y, double z) {
  std::vector<double> out;
  for (int r = 0; r < 3; ++r) out.push_back(m[r * 4] * x + m[r * 4 + 1] * y + m[r * 4 + 2] * z + m[r * 4 + 3]);
  return out;
}

TEST_F(WarpVolumeTest, OrientationFlipsEachFlaggedAxisWithNearestSamplingAndNoFill) {
  // A flipped axis reads source = size - 1 - destination, so for a width of 64 the factor is -1
  // and the shift 63, and destination voxel 0 reads voxel 63. For the depth of 20 the shift is 19.
  // Any non-zero byte sets a flag, hence the 2 and the 0xFF.
  const struct {
    const char* what;
    ko_orientation_3d_config flips;
    std::vector<float> coef;
  } cases[] = {
      {"no flag", Flips(0, 0, 0), kIdentity},
      {"width only", Flips(0, 0, 1), {-1, 0, 0, 63, 0, 1, 0, 0, 0, 0, 1, 0}},
      {"height (any non-zero byte)", Flips(0, 0xFF, 0), {1, 0, 0, 0, 0, -1, 0, 31, 0, 0, 1, 0}},
      {"all three", Flips(2, 1, 1), {-1, 0, 0, 63, 0, -1, 0, 31, 0, 0, -1, 19}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WarpAffineExecutor executor(Vol(64, 32, 20), Vol(64, 32, 20, 138));
    ASSERT_TRUE(executor.SetOrientationPara(c.flips));
    const Affine& a = executor.AffinePara();
    EXPECT_EQ(Coef(a), CoefBits(c.coef));
    // Flips use nearest sampling with mode 3, while nearest sampling through the spacing setter
    // uses mode 4. The mode therefore cannot be derived from the bilinear field alone.
    EXPECT_EQ(a.bilinear, 0u);
    EXPECT_EQ(a.affineMode, 3u);
    EXPECT_EQ(a.borderType, 0u);
    // The OR is 0 only when all three words are 0.
    EXPECT_EQ(a.padValue[0] | a.padValue[1] | a.padValue[2], 0u);
  }
}

TEST_F(WarpVolumeTest, TheRecordAndThePassCarryOneSliceAndTheDepths) {
  const ko_vpc_3d_pic_info src = Vol(64, 32, 20);
  const ko_vpc_3d_pic_info dst = Vol(48, 24, 17, 138);
  WarpAffineExecutor executor(src, dst);
  ko_spacing_3d_config spacing = Spacing(0.5f, 0.75f, 1.25f, 0, 1);
  // Both padding values are exact in a float, so their bits can be compared. Index 1 is left at 0
  // to show that each channel has its own word.
  spacing.padding_value[0] = 1.5;
  spacing.padding_value[2] = -2.25;
  ASSERT_TRUE(executor.SetSpacingPara(spacing));
  EXPECT_TRUE(executor.Is3d());
  EXPECT_EQ(executor.SrcPicNum(), 1u);
  const Affine& a = executor.AffinePara();
  EXPECT_EQ(a.useMatrix, 1u);
  EXPECT_EQ(a.is2d, 0u);
  // The size fields hold the size minus one, so 64 x 32 x 20 is stored as 63, 31 and 19.
  EXPECT_EQ(a.srcWidthM1, 63u);
  EXPECT_EQ(a.srcHeightM1, 31u) << "one slice, not the flattened volume";
  EXPECT_EQ(a.srcDepthM1, 19u);
  EXPECT_EQ(a.dstWidthM1, 47u);
  EXPECT_EQ(a.dstHeightM1, 23u);
  EXPECT_EQ(a.dstDepthM1, 16u);
  EXPECT_EQ(a.dstAddrLow, static_cast<uint32_t>(dst.pic_address));
  EXPECT_EQ(a.dstAddrHigh, static_cast<uint32_t>(dst.pic_address >> 32));
  // The stride counts bytes: 48 voxels of 4 bytes each.
  EXPECT_EQ(a.dstStride, 48u * 4);
  EXPECT_EQ(a.borderType, 1u);
  EXPECT_EQ(a.padValue[0], Bits(1.5f));
  EXPECT_EQ(a.padValue[1], 0u);
  EXPECT_EQ(a.padValue[2], Bits(-2.25f));
  // The pictures are one slice of each volume over its whole buffer.
  EXPECT_EQ(executor.SrcPic().picture_height, 32u);
  // The height is that of one slice, but the buffer size must remain that of the whole volume,
  // since the single pass covers every slice.
  EXPECT_EQ(executor.SrcPic().picture_buffer_size, src.pic_buffer_size);
  EXPECT_EQ(executor.DstPic().picture_height, 24u);
  EXPECT_EQ(executor.DstPic().picture_address, dst.pic_address);
  EXPECT_EQ(executor.Src3dPic().pic_height, 32u) << "the volume itself is kept";

  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 1u);
  // The record inside the submitted step is checked separately from the executor's own, because
  // enable and is3d are read from what is actually sent.
  const Affine& sent = steps[0].cfg->affine;
  EXPECT_EQ(sent.enable, 1);
  EXPECT_EQ(sent.is3d, 1);
  EXPECT_EQ(sent.srcDepthM1, 19u);
  EXPECT_EQ(Coef(sent), Coef(a));
  EXPECT_EQ(steps[0].cfg->pipeTop.kernelFmt, 82u);
  EXPECT_EQ(steps[0].cfg->cvdr.rd[0].addr, src.pic_address);
  // Bilinear sampling of a volume: cache mode 3 on chip type 5.
  EXPECT_EQ(steps[0].cfg->chnCtrl.cacheValue, 3u);
}

TEST_F(WarpVolumeTest, SpacingScalesAboutTheFirstVoxelAndChoosesTheSampling) {
  WarpAffineExecutor bilinear(Vol(64, 32, 20), Vol(64, 32, 20));
  ASSERT_TRUE(bilinear.SetSpacingPara(Spacing(2, 3, 4)));
  // The z, y, x spacing 2, 3, 4 becomes the diagonal 4, 3, 2. With no shift, voxel (0, 0, 0) stays
  // in place and destination (1, 1, 1) reads source (4, 3, 2).
  EXPECT_EQ(Coef(bilinear.AffinePara()), CoefBits({4, 0, 0, 0, 0, 3, 0, 0, 0, 0, 2, 0}));
  EXPECT_EQ(bilinear.AffinePara().bilinear, 1u);
  EXPECT_EQ(bilinear.AffinePara().affineMode, 3u);

  WarpAffineExecutor nearest(Vol(64, 32, 20), Vol(64, 32, 20));
  // Interpolation 1 switches to nearest: the bilinear field drops to 0, and both the affine mode
  // and the cache value become 4.
  ASSERT_TRUE(nearest.SetSpacingPara(Spacing(2, 3, 4, 1)));
  EXPECT_EQ(nearest.AffinePara().bilinear, 0u);
  EXPECT_EQ(nearest.AffinePara().affineMode, 4u);
  const std::vector<Step> steps = Drive(nearest);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].cfg->affine.affineMode, 4u);
  EXPECT_EQ(steps[0].cfg->chnCtrl.cacheValue, 4u);

  WarpAffineExecutor affine(Vol(64, 32, 20), Vol(64, 32, 20));
  // The general affine setter chooses its sampling the same way as the spacing setter, so
  // interpolation 1 gives mode 4 here too.
  ASSERT_TRUE(affine.SetAffinePara(Unit(1)));
  EXPECT_EQ(affine.AffinePara().bilinear, 0u);
  EXPECT_EQ(affine.AffinePara().affineMode, 4u);
}

TEST_F(WarpVolumeTest, CheckOrderAndRefusals) {
  const ko_vpc_3d_pic_info good = Vol(64, 32, 20);
  const ko_vpc_3d_pic_info yuv = Vol(64, 32, 20, 0);
  WarpAffineExecutor ok(good, good);
  // Both volumes have an unsupported format, so the error shows whether the source is checked
  // first. badDest has a good source and can fail only at the destination.
  WarpAffineExecutor badSource(yuv, yuv);
  WarpAffineExecutor badDest(good, yuv);
  const float nan = std::nanf("");
  // The expected text shows the value with six decimals. A spacing of 1e-30 is accepted all the
  // same, since the check looks at the number and not at its printed form.
  const auto pixDim = [](const char* value, uint32_t index) {
    return InvalidValue(value, "para pix_dim",
                        "set pix_dim[" + std::to_string(index) + "] = " + value +
                            " failed, its value should be larger than 0");
  };
  // This goes to the executor whose pictures are bad as well, so a refusal naming the
  // interpolation proves that the settings are checked before the pictures.
  ko_affine_3d_config affineInterp = Unit(2);
  ko_affine_3d_config affineBorder = Unit(0, 2);
  // NaN compares false with everything, so the check has to demand a value greater than 0;
  // rejecting only values of 0 or less would let it through. When several spacings are wrong, the
  // lowest index is reported.
  RunCases({
      {"pix_dim[1] 0", [&] { return ok.CheckSpacingPara(Spacing(1, 0, 1)); }, pixDim("0.000000", 1)},
      {"pix_dim[1] negative", [&] { return ok.CheckSpacingPara(Spacing(1, -0.5f, 1)); }, pixDim("-0.500000", 1)},
      {"pix_dim[1] NaN", [&] { return ok.CheckSpacingPara(Spacing(1, nan, 1)); }, pixDim("nan", 1)},
      {"the first offending index", [&] { return ok.CheckSpacingPara(Spacing(-2, 0, 1)); }, pixDim("-2.000000", 0)},
      {"pix_dim[2] tiny but positive", [&] { return ok.CheckSpacingPara(Spacing(1, 1, 1e-30f)); }, {}},
      {"spacing interpolation 2 before the pictures",
       [&] { return badSource.CheckSpacingPara(Spacing(1, 1, 1, 2)); },
       InvalidValue("2", "para interpolation", "set spacing interpolation = 2 failed, its value should be 0 or 1")},
      {"spacing border type 2", [&] { return ok.CheckSpacingPara(Spacing(1, 1, 1, 0, 2)); },
       InvalidValue("2", "para border_type", "set spacing border_type = 2 failed, its value should be 0 or 1")},
      {"affine interpolation 2", [&] { return badSource.CheckAffinePara(affineInterp); },
       InvalidValue("2", "para interpolation", "set affine interpolation = 2 failed, its value should be 0 or 1")},
      {"affine border type 2", [&] { return ok.CheckAffinePara(affineBorder); },
       InvalidValue("2", "para border_type", "set affine border_type = 2 failed, its value should be 0 or 1")},
      {"source format first", [&] { return badSource.SetOrientationPara(Flips(0, 0, 0)); },
       InvalidValue("0", "Input 3D pic format", "set input format = 0 failed, its value should be 138")},
      {"destination format", [&] { return badDest.SetOrientationPara(Flips(0, 0, 0)); },
       InvalidValue("0", "Output 3D pic format", "set output format = 0 failed, its value should be 138")},
      {"spacing reaches the pictures", [&] { return badDest.SetSpacingPara(Spacing(1, 1, 1)); },
       InvalidValue("0", "Output 3D pic format", "set output format = 0 failed, its value should be 138")},
      {"affine reaches the pictures", [&] { return badSource.SetAffinePara(Unit()); },
       InvalidValue("0", "Input 3D pic format", "set input format = 0 failed, its value should be 138")},
  });
  // A refused setter leaves the pictures and the record as constructed.
  const Affine zero{};
  // The setters called on these two executors were all refused, so no picture has been filled in
  // and neither executor counts as three-dimensional yet.
  for (WarpAffineExecutor* e : {&badSource, &badDest}) {
    EXPECT_TRUE(SameBytes(e->AffinePara(), zero));
    EXPECT_EQ(e->SrcPic().picture_address, 0u);
    EXPECT_EQ(e->DstPic().picture_width, 0u);
    EXPECT_FALSE(e->Is3d());
  }
}

TEST_F(WarpVolumeTest, AVolumeTheEditionRefusesIsAnInternalError) {
  // Each case breaks one size on one side and leaves the other volume valid, so the message shows
  // which of the two pictures was rejected.
  const struct {
    const char* what;
    ko_vpc_3d_pic_info src;
    ko_vpc_3d_pic_info dst;
    const char* message;
  } cases[] = {
      {"source 15 wide", Vol(15, 32, 20), Vol(64, 32, 20), "check input picture failed"},
      {"destination 513 deep", Vol(64, 32, 20), Vol(64, 32, 513), "check output picture failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WarpAffineExecutor executor(c.src, c.dst);
    taven_sim::ResetCaptures();
    // The settings themselves are valid, so the call gets past them and fails on the volume size.
    EXPECT_FALSE(executor.SetAffinePara(Unit()));
    ExpectInternalError(c.message);
    EXPECT_EQ(RefusedParam(), "userSize") << "the edition's own refusal comes first";
  }
}

TEST_F(WarpVolumeTest, GeneralMatrixActsAboutTheCentre) {
  WarpAffineExecutor executor;
  // Odd sizes give a centre in whole voxels: (65 - 1) / 2 = 32, then 16 and 8. The expected shifts
  // can then be worked out by hand.
  const ko_vpc_3d_pic_info vol = Vol(65, 33, 17);
  // All values 0 but the scales: the centring translations cancel exactly.
  float m[12] = {};
  // The executor is built without volumes: the matrix depends only on the volume and settings
  // passed in.
  executor.GetAffineMatrix3d(vol, Unit(), m);
  EXPECT_EQ(std::vector<uint32_t>(reinterpret_cast<uint32_t*>(m), reinterpret_cast<uint32_t*>(m) + 12),
            CoefBits(kIdentity));

  // Closed forms about the centre (32, 16, 8).
  const double pi = std::acos(-1.0);
  auto with = [](std::initializer_list<std::pair<int, float>> values) {
    // Each case starts from unit scales and changes only the listed entries, so the effect of one
    // parameter can be seen alone.
    ko_affine_3d_config config = Unit();
    for (const auto& v : values) config.coef[v.first] = v.second;
    return config;
  };
  // Each shift is the centre minus the linear part applied to the centre. Scaling x by 3 gives 32
  // - 3 x 32 = -64. In the last case the translation of 1 is added after the scale by 2, so the
  // shift is 32 - 64 + 1 = -31; moving first would give -30.
  const struct {
    const char* what;
    ko_affine_3d_config config;
    std::vector<double> rows;
  } cases[] = {
      {"rotation about z", with({{0, static_cast<float>(pi / 2)}}), {0, 1, 0, 16, -1, 0, 0, 48, 0, 0, 1, 0}},
      {"rotation about y", with({{1, static_cast<float>(pi / 2)}}), {0, 0, -1, 40, 0, 1, 0, 0, 1, 0, 0, -24}},
      {"rotation about x", with({{2, static_cast<float>(pi / 2)}}), {1, 0, 0, 0, 0, 0, 1, 8, 0, -1, 0, 24}},
      {"scales", with({{3, 0.5f}, {4, 2}, {5, 3}}), {3, 0, 0, -64, 0, 2, 0, -16, 0, 0, 0.5, 4}},
      {"translations", with({{6, 1}, {7, 2}, {8, 3}}), {1, 0, 0, 3, 0, 1, 0, 2, 0, 0, 1, 1}},
      {"shear of y into x", with({{14, 0.5f}}), {1, 0.5, 0, -8, 0, 1, 0, 0, 0, 0, 1, 0}},
      {"shear of x into z", with({{10, 0.25f}}), {1, 0, 0, 0, 0, 1, 0, 0, 0.25, 0, 1, -8}},
      {"translation between shear and scale", with({{5, 2}, {8, 1}}), {2, 0, 0, -31, 0, 1, 0, 0, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    float out[12] = {};
    executor.GetAffineMatrix3d(vol, c.config, out);
    // The tolerance is needed because pi / 2 is rounded to a float, which leaves small remainders
    // where the closed form has 0.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(out[i], c.rows[i], 1e-5) << i;
  }

  // A quarter turn about z keeps the centre voxel.
  float turn[12] = {};
  // By hand, source x = y + 16 = 32 and source y = 48 - x = 16, so the centre maps to itself.
  executor.GetAffineMatrix3d(vol, with({{0, static_cast<float>(pi / 2)}}), turn);
  const std::vector<double> centre = Apply(turn, 32, 16, 8);
  EXPECT_NEAR(centre[0], 32, 1e-5);
  EXPECT_NEAR(centre[1], 16, 1e-5);
  EXPECT_NEAR(centre[2], 8, 1e-5);

  // The setter sends the same twelve words.
  WarpAffineExecutor setter(vol, Vol(65, 33, 17, 138));
  // Two rotations, a shear and a translation are combined so that a change in the order of the
  // steps would alter the result. The comparison is by bits, since the setter is expected to store
  // exactly what GetAffineMatrix3d returns for the source volume.
  const ko_affine_3d_config config = with({{0, 0.3f}, {1, -0.2f}, {9, 0.1f}, {7, 4}});
  ASSERT_TRUE(setter.SetAffinePara(config));
  float expected[12] = {};
  executor.GetAffineMatrix3d(vol, config, expected);
  EXPECT_EQ(Coef(setter.AffinePara()), CoefBits(std::vector<float>(expected, expected + 12)));
}

}  // namespace
