// The flip executor (flips and the 180-degree rotation) and the rotate
// executor (90 and 270 degrees): their modes, format sets by edition,
// refusals and the one step each configures over a real edition builder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "vpc/executors/FlipExecutor.h"
#include "vpc/executors/RotateExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::FlipExecutor;
using Ovra::Vpc::PipelinePos;
using Ovra::Vpc::RotateExecutor;
using Ovra::Vpc::VpcCfgBuilder;

using FlipRotateTest = ExecutorTest;

// The tests pass this array with a count of 6, so its length and that argument must change
// together.
constexpr uint32_t kPassUvDown[] = {0, 0, 256, 0, 0, 0};

// These casts let the case tables hold plain integers, and also let a test pass values the
// executor has to refuse, such as flip mode 3, or to reduce, such as position 7.
ko_flip_mode Mode(uint32_t value) { return static_cast<ko_flip_mode>(value); }
PipelinePos Pos(uint32_t value) { return static_cast<PipelinePos>(value); }
ko_rotation Angle(uint32_t value) { return static_cast<ko_rotation>(value); }
// A picture record without memory, for the checks that stop before the
// picture checks.
ko_vpc_pic_info Record(uint32_t format, uint32_t width, uint32_t height) {
  return ovra_test::Pic(format, width, height, width, height);
}

// The opening of a flip or rotation step built by hand: defaults, kernel,
// pictures, main pipeline and pass-through chroma filters.
std::shared_ptr<VpcCfgBuilder> OpeningByHand(uint32_t chip, const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst,
                                             uint32_t kernel, bool rotate) {
  // The expected payload comes from the same real builder the executor fills. A comparison with it
  // therefore checks which builder calls were made and with which values, not how the builder
  // packs them.
  auto builder = VpcCfgBuilder::CreateVpcCfgBuilder(static_cast<ovra::ChipType>(chip));
  builder->SetDefaultVal();
  builder->SetKernelFmt(static_cast<Ovra::Vpc::VpcPictureFormat>(kernel));
  // Read type 3 belongs to the quarter turns alone. The flip tests pass false here and keep the
  // builder's default.
  if (rotate) builder->SetReadType(static_cast<Ovra::Vpc::ReadType>(3));
  builder->SetPicInfo(src, dst, nullptr, 0);
  builder->SetPipeProcess();
  // The YUV sources outside 4:4:4 of these tests.
  if (src.picture_format == 1 || src.picture_format == 2) builder->SetPipeIn0UvDown(kPassUvDown, 6);
  // Unlike the input down filter, which only formats 1 and 2 get here, this call and the next are
  // made for every format, RGB included.
  builder->SetPipeIn0UvUp(Ovra::Vpc::UVUP_OFF);
  builder->SetPipeOutUvDown(false, 0);
  return builder;
}

// The whole record is compared byte by byte, so a block that neither side meant to touch still has
// to match, as does any padding.
bool SamePayloads(const VpcCfgPayloads& a, const VpcCfgPayloads& b) {
  return std::memcmp(&a, &b, sizeof(VpcCfgPayloads)) == 0;
}

// Mode 0 flips along x only, mode 1 along y only and mode 2 along both. The positions are stored
// as flags of 0 or 1.
TEST_F(FlipRotateTest, FlipModesAndPositions) {
  const ko_vpc_pic_info pic = Record(1, 64, 64);
  const struct {
    uint32_t mode, xPos, yPos;
    bool x, y;
    uint8_t xFlipPos, yFlipPos;
  } cases[] = {
      {0, 0, 0, true, false, 0, 0},
      {1, 0, 1, false, true, 0, 1},
      {2, 1, 0, true, true, 1, 0},
      // A position other than 1 is 0.
      {2, 7, 1, true, true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    FlipExecutor executor(pic, pic);
    ASSERT_TRUE(executor.SetUserPara(Mode(c.mode), Pos(c.xPos), Pos(c.yPos)));
    EXPECT_EQ(executor.XFlip(), c.x);
    EXPECT_EQ(executor.YFlip(), c.y);
    EXPECT_EQ(executor.XFlipPos(), c.xFlipPos);
    EXPECT_EQ(executor.YFlipPos(), c.yFlipPos);
  }
  // A fresh executor is refused with both positions at 1. Had they been 0, the last expectation
  // could not tell a stored position from the initial one.
  FlipExecutor refused(pic, pic);
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return refused.SetUserPara(Mode(3), Pos(1), Pos(1)); }, &seen));
  EXPECT_EQ(seen, InvalidValue("3", "flip mode", "flip mode [3] is not supported, supported modes are [0, 1, 2]."));
  EXPECT_FALSE(refused.XFlip() || refused.YFlip() || refused.XFlipPos() != 0 || refused.YFlipPos() != 0);
}

TEST_F(FlipRotateTest, AFlipStepBypassesTheChromaFiltersAndFlipsTheSourceSize) {
  const struct {
    const char* what;
    uint32_t format, mode, kernel;
  } cases[] = {
      {"both directions of yuv", 1, 2, 49},
      {"horizontal of rgb", 12, 0, 64},
      {"vertical of yuv", 2, 1, 49},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // These pictures need memory behind them, unlike those from Record, because CheckUserPara and
    // the driven step go past the format checks.
    const ko_vpc_pic_info src = Pic(c.format, 640, 480);
    const ko_vpc_pic_info dst = Pic(c.format, 640, 480);
    FlipExecutor executor(src, dst);
    ASSERT_TRUE(executor.CheckFlipSupportedPicFmt() && executor.CheckUserPara());
    ASSERT_TRUE(executor.SetUserPara(Mode(c.mode), Pos(1), Pos(0)));
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    auto want = OpeningByHand(5, src, dst, c.kernel, false);
    // The horizontal flip is left out for mode 1 and the vertical one for mode 0, so mode 2 makes
    // both calls. Only the horizontal call takes the source size; its position 1 and the vertical
    // position 0 are those given to SetUserPara.
    if (c.mode != 1) want->SetPipeXflip(1, 640, 480);
    if (c.mode != 0) want->SetPipeYflip(0);
    EXPECT_TRUE(SamePayloads(*steps[0].cfg, want->Payloads()));
    // Fields are also read directly, because the byte comparison alone would still pass if a
    // builder call had no effect on either side.
    EXPECT_EQ(steps[0].cfg->flip.hEn, c.mode != 1 ? 1u : 0u);
    EXPECT_EQ(steps[0].cfg->flip.vEn, c.mode != 0 ? 1u : 0u);
    // The block holds the width minus one, so 640 is stored as 639. It is checked only where a
    // horizontal flip was configured.
    if (c.mode != 1) EXPECT_EQ(steps[0].cfg->flip.widthM1, 639u);
  }
}

TEST_F(FlipRotateTest, FlipAndHalfTurnFormatsByEdition) {
  const struct {
    const char* what;
    uint32_t chip, srcFormat, dstFormat;
    bool halfTurn;  // else the flip's check
    Refusal expected;  // empty: accepted
  } cases[] = {
      {"flip of nv12", 5, 1, 1, false, {}},
      {"flip of a format it lacks", 5, 5, 5, false,
       InvalidValue("5", "srcPic_ picture_format", "src pic format [5] not supported.")},
      {"flip between formats", 5, 1, 2, false,
       InvalidValue("2", "dstPic_ picture_format", "src pic format [1] and dst format [2] should be the same.")},
      {"half turn of nv12 on chip 7", 7, 1, 1, true, {}},
      {"half turn of nv12 on chip 8", 8, 1, 1, true, {}},
      {"half turn of nv12 on chip 5", 5, 1, 1, true,
       InvalidValue("1", "srcPic_ picture_format", "src pic format [1] not supported.")},
      {"half turn of format 1012 on chip 5", 5, 1012, 1012, true, {}},
      {"half turn of format 1012 on chip 7", 7, 1012, 1012, true,
       InvalidValue("1012", "srcPic_ picture_format", "src pic format [1012] not supported.")},
      // The half turn reports the source format of differing formats.
      {"half turn between formats", 7, 1, 2, true,
       InvalidValue("1", "srcPic_ picture_format", "src pic format [1] and dst format [2] should be the same.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The chip is set for each row before its check runs, since the answer depends on it: the half
    // turn takes format 1012 on chip 5 and refuses it on chip 7, and for format 1 it is the other
    // way round.
    Chip(c.chip);
    const FlipExecutor executor(Record(c.srcFormat, 64, 64), Record(c.dstFormat, 64, 64));
    Refusal seen;
    const bool accepted = RunCheck(
        [&] { return c.halfTurn ? executor.CheckRotateSupportedPicFmt() : executor.CheckFlipSupportedPicFmt(); },
        &seen);
    // An empty expected message marks an accepted row. The next line then also demands that an
    // accepted check leaves the refusal empty.
    EXPECT_EQ(accepted, c.expected.message.empty());
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(FlipRotateTest, AHalfTurnFlipsBothWaysOnceItsChecksPass) {
  Chip(7);
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  FlipExecutor executor(src, Pic(1, 640, 480));
  // No angle is passed: this executor does the half turn as a flip in both directions, with both
  // positions at 0.
  ASSERT_TRUE(executor.SetRotatePara());
  EXPECT_TRUE(executor.XFlip() && executor.YFlip());
  EXPECT_EQ(executor.XFlipPos() + executor.YFlipPos(), 0);
  // Sizes must be equal.
  FlipExecutor other(src, Pic(1, 480, 640));
  // Earlier captures are dropped so that RefusedParam below can only name the refusal of this
  // second executor.
  taven_sim::ResetCaptures();
  // A 480 by 640 destination would suit a quarter turn of the 640 by 480 source, but a half turn
  // keeps the sides. Both sides differ here and the width is the one reported, with neither flip
  // flag set.
  EXPECT_FALSE(other.SetRotatePara());
  EXPECT_FALSE(other.XFlip() || other.YFlip());
  EXPECT_EQ(RefusedParam(), "output pic width");
}

// At 8 by 8 the picture is too small for the ordinary check, which names the input width, while
// the graph check accepts the same executor without any report.
TEST_F(FlipRotateTest, TheGraphFlipTakesTheGraphLimits) {
  const ko_vpc_pic_info src = Pic(12, 8, 8);
  const FlipExecutor executor(src, Pic(12, 8, 8));
  taven_sim::ResetCaptures();
  EXPECT_FALSE(executor.CheckUserPara());
  EXPECT_EQ(RefusedParam(), "input pic width");
  taven_sim::ResetCaptures();
  EXPECT_TRUE(executor.CheckUserParaForGraph());
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// ---- quarter turns -------------------------------------------------------------

TEST_F(FlipRotateTest, AQuarterTurnConfiguresTheRotationBlock) {
  Chip(7);
  const struct {
    // Angles 0 and 2 are the two quarter turns and map to rotate modes 0 and 1. Angle 1 is the
    // half turn, which this executor refuses.
    uint32_t angle, mode;
  } cases[] = {{0, 0}, {2, 1}};
  const ko_vpc_pic_info src = Pic(1, 1920, 1080);
  // The destination has the source's sides swapped, 1080 by 1920 for 1920 by 1080; SetRotatePara
  // refuses other sizes.
  const ko_vpc_pic_info dst = Pic(1, 1080, 1920);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    RotateExecutor executor(src, dst);
    ASSERT_TRUE(executor.SetRotatePara(Angle(c.angle)));
    EXPECT_EQ(executor.RotateMode(), c.mode);
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    const VpcCfgPayloads& cfg = *steps[0].cfg;
    auto want = OpeningByHand(7, src, dst, 49, true);
    want->SetVlcWrIDEL();
    // The rotation takes the source size and not the turned one, which is why the stored width
    // below is 1919 and not 1079.
    want->SetPipeRotate(1920, 1080, c.mode);
    want->SetPipeIntMerge(0x8000000);
    EXPECT_TRUE(SamePayloads(cfg, want->Payloads()));
    EXPECT_EQ(cfg.rotate.enable, 1u);
    EXPECT_EQ(cfg.rotate.angle, c.mode);
    EXPECT_EQ(cfg.rotate.widthM1, 1919u);
    EXPECT_EQ(cfg.top.readType, 3u);
    EXPECT_EQ(cfg.top.intMerge, 0x8000000u);
  }
}

TEST_F(FlipRotateTest, QuarterTurnRefusals) {
  Chip(7);
  const ko_vpc_pic_info src = Pic(1, 1920, 1080);
  // Each row is meant to meet one rule. The last two use records without memory because the format
  // and limit checks stop them earlier. In the last, 4096 by 8192 turns correctly into 8192 by
  // 4096, so the size rule holds and only the output width limit of 4096 is broken.
  const struct {
    const char* what;
    ko_vpc_pic_info src, dst;
    uint32_t angle;
    Refusal expected;
  } cases[] = {
      {"the half turn", src, Pic(1, 1080, 1920), 1,
       InvalidValue("1", "angle", "not support rotate angle 1, should be 0, 1, or 2.")},
      {"an unturned destination", src, Pic(1, 1920, 1080), 0,
       InvalidValue("1920", "dstPic picture_width", "dst pic output (1920, 1080) should be (1080, 1920).\n")},
      {"a destination too low", src, Pic(1, 1080, 1900), 2,
       InvalidValue("1900", "dstPic picture_height", "dst pic output(1080, 1900) should be (1080, 1920).\n")},
      {"between formats", src, Pic(2, 1080, 1920), 0,
       InvalidValue("2", "dstPic picture_format", "src pic format[1] should be the same with dst format[2].")},
      {"a format it lacks", Record(3, 64, 32), Record(3, 32, 64), 0,
       InvalidValue("3", "srcPic picture_format", "src pic format[3] not supported.")},
      {"beyond the operator limits", Record(1, 4096, 8192), Record(1, 8192, 4096), 0,
       InvalidValue("8192", "output pic width", "output pic width should be in [10, 4096]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new executor for each row keeps one refusal from influencing the next.
    RotateExecutor executor(c.src, c.dst);
    Refusal seen;
    EXPECT_FALSE(RunCheck([&] { return executor.SetRotatePara(Angle(c.angle)); }, &seen));
    EXPECT_EQ(seen, c.expected);
  }
}

}  // namespace
