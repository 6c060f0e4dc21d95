// The colour-conversion and grey-scale executors: the sized destination, the
// order of the picture checks, the alpha value, the kernels and chroma
// stages of each mode, and the one or two passes of the grey conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "log_site.h"
#include "vpc/executors/ConvertColorExecutor.h"
#include "vpc/executors/RgbToGrayscaleExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::ConvertColorExecutor;
using Ovra::Vpc::FormatConfig;
using Ovra::Vpc::RgbToGrayscaleExecutor;

using ColourExecutorTest = ExecutorTest;

// Zeroes one dimension per round, since either zero alone must lead to the source size.
// SetUserPara fills in the caller's record itself, and the picture held by the executor must match
// it byte for byte, so that the checks and the configuration work on the same size the caller
// sees.
TEST_F(ColourExecutorTest, AnUnsizedDestinationTakesTheSourceSizeAndTheStridesOfItsOwnFormat) {
  for (const bool zeroWidth : {true, false}) {
    SCOPED_TRACE(zeroWidth ? "width 0" : "height 0");
    const ko_vpc_pic_info src = Pic(1, 640, 480);
    ko_vpc_pic_info dst = Pic(12, 640, 480);
    (zeroWidth ? dst.picture_width : dst.picture_height) = 0;
    // Taken after the zeroing, so it can vouch for the fields the setter must leave alone
    // (address, buffer size and format) but not for the dimensions.
    const ko_vpc_pic_info before = dst;
    ConvertColorExecutor executor(src, dst);
    executor.SetUserPara(false, dst, nullptr);
    EXPECT_EQ(dst.picture_width, 640u);
    EXPECT_EQ(dst.picture_height, 480u);
    // Format 12 takes three bytes a pixel, so 640 columns give 640 * 3 = 1920. The stride follows
    // the destination's own format, not format 1 of the source.
    EXPECT_EQ(dst.picture_width_stride, 1920u);
    EXPECT_EQ(dst.picture_height_stride, FormatConfig::GetInstance().CalcHeightStride(480, 12));
    EXPECT_EQ(dst.picture_address, before.picture_address);
    EXPECT_EQ(dst.picture_buffer_size, before.picture_buffer_size);
    EXPECT_EQ(dst.picture_format, before.picture_format);
    EXPECT_TRUE(SameBytes(executor.DstPic(), dst));
    EXPECT_TRUE(executor.CheckUserPara());
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].cfg->top.out[0].widthM1, 639u);
    EXPECT_EQ(steps[0].cfg->top.out[0].heightM1, 479u);
  }
}

TEST_F(ColourExecutorTest, ARefusedPictureIsAnInternalErrorOnBothChecks) {
  const ko_vpc_pic_info good = Pic(1, 640, 480);
  ko_vpc_pic_info missing = Pic(12, 640, 480);
  missing.picture_address = 0;
  const struct {
    const char* what;
    ko_vpc_pic_info src, dst;
    std::string message;
  } cases[] = {
      {"source", missing, good, "Check src picture para fail."},
      {"destination", good, missing, "Check dst picture para fail."},
  };
  for (const auto& c : cases) {
    for (const bool forGraph : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (forGraph ? " graph" : ""));
      ConvertColorExecutor executor(c.src, c.dst);
      ko_vpc_pic_info dst = c.dst;
      executor.SetUserPara(false, dst, nullptr);
      // Clears whatever construction and the setter recorded. The comparisons below expect exactly
      // one site in the log and one in the reports, so leftovers of an earlier round would fail
      // them.
      taven_sim::ResetCaptures();
      EXPECT_FALSE(forGraph ? executor.CheckUserParaForGraph() : executor.CheckUserPara());
      ExpectInternalError(c.message);
      // The line and its report name the check that was asked.
      const std::vector<ovra_test::Site> check{
          {forGraph ? "CheckUserParaForGraph" : "CheckUserPara", "ConvertColorExecutor.cpp"}};
      EXPECT_EQ(ovra_test::LineSitesOf(DLOG_ERROR, c.message), check);
      EXPECT_EQ(ovra_test::ReportsOf(c.message), check);
    }
  }
}

// The range 0 to 255 is enforced by CheckUserPara but not by CheckUserParaForGraph: 256 is refused
// by the first and accepted by the second. The steps are driven whatever the checks said, which
// shows that the configuration takes the alpha as it was given, 256 included.
TEST_F(ColourExecutorTest, TheAlphaOfAnOptionIsCheckedOnTheApiPathAndReachesAFourChannelOutput) {
  const ko_vpc_pic_info src = Pic(12, 64, 48);
  const ko_vpc_pic_info xrgb = Pic(14, 64, 48);
  const struct {
    bool withOption;
    uint32_t alpha;
    bool accepted;
    Refusal refusal;
  } cases[] = {
      {true, 255, true, {}},
      {true, 256, false, InvalidValue("256", "alpha", "the value of alhpa should be between [0, 255], but get 256.")},
      {false, 0, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    ko_csc_conf conf{};
    conf.csc_alpha = c.alpha;
    ko_vpc_pic_info dst = xrgb;
    ConvertColorExecutor executor(src, dst);
    // In the third case the null pointer means no option at all; the 0 in conf then serves as a
    // trace label and does not reach the executor.
    executor.SetUserPara(false, dst, c.withOption ? &conf : nullptr);
    EXPECT_EQ(executor.HasCscAlpha(), c.withOption);
    Refusal seen;
    EXPECT_EQ(RunCheck([&] { return executor.CheckUserPara(); }, &seen), c.accepted);
    EXPECT_EQ(seen, c.refusal);
    EXPECT_TRUE(RunCheck([&] { return executor.CheckUserParaForGraph(); }, &seen));
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    const Ovra::Vpc::Csc& csc = steps[0].cfg->out[0].csc;
    if (c.withOption) {
      EXPECT_EQ(csc.alphaInsert, 1u);
      EXPECT_EQ(csc.alpha, c.alpha);
    } else {
      // Without an option the conversion block must stay as Opening sets it up for the same
      // pictures and kernel 64, with no alpha put in.
      EXPECT_TRUE(SameBytes(csc, Opening(src, xrgb, 64).out[0].csc));
    }
  }
}

// With the flag set, the three pairs share kernel 48 and a chroma bypass. Without it the kernel
// follows the pair: 1 to 2 takes 49 and 12 to 1 takes 64. The last of these is the one case that
// keeps the chroma stages of the opening configuration.
TEST_F(ColourExecutorTest, TheYuv420ModeUsesKernel48AndBypassesTheChromaFiltersForEveryPair) {
  const struct {
    bool toYuv420;
    uint32_t src, dst, kernel;
    bool bypass;
  } cases[] = {
      {true, 12, 1, 48, true}, {true, 1, 2, 48, true},    {true, 13, 2, 48, true},
      {false, 1, 2, 49, true}, {false, 12, 1, 64, false},
  };
  for (uint32_t chip : {5u, 7u}) {
    Chip(chip);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(chip) + ": " + std::to_string(c.src) + " to " + std::to_string(c.dst) +
                   (c.toYuv420 ? " 420" : ""));
      const ko_vpc_pic_info src = Pic(c.src, 64, 48);
      ko_vpc_pic_info dst = Pic(c.dst, 64, 48);
      ConvertColorExecutor executor(src, dst);
      executor.SetUserPara(c.toYuv420, dst, nullptr);
      const std::vector<Step> steps = Drive(executor);
      ASSERT_EQ(steps.size(), 1u);
      const VpcCfgPayloads& cfg = *steps[0].cfg;
      EXPECT_EQ(cfg.pipeTop.kernelFmt, c.kernel);
      if (c.bypass) {
        ExpectPassThroughChroma(cfg, c.src < 12);
      } else {
        EXPECT_EQ(UvStages(cfg), UvStages(Opening(src, dst, c.kernel, chip)));
      }
    }
  }
}

// Two passes need three channels and a buffer together. The first pass reduces the source to one
// channel in the buffer, the second reads that back and writes the destination. The buffer's
// format differs by pass: for destination 1012 it is written as 138 and read as 1006.
TEST_F(ColourExecutorTest, GreyWithThreeChannelsAndABufferRunsTwoPassesThroughTheIntermediatePicture) {
  const struct {
    uint32_t chip, dstFmt;
    uint32_t grayFmt, readFmt, strideFactor, kernel0, kernel1;
  } cases[] = {
      {5, 12, 0, 69, 1, 64, 64},
      {7, 69, 0, 69, 1, 64, 64},
      {5, 1012, 138, 1006, 4, 67, 67},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dstFmt);
    Chip(c.chip);
    const ko_vpc_pic_info src = Pic(12, 64, 48);
    const ko_vpc_pic_info dst = Pic(c.dstFmt, 64, 48);
    // One buffer size serves all rows. It is 256 wide because the picture of the last row takes
    // four bytes a pixel, 64 * 4 = 256 bytes a line, while the others need 64.
    const ko_vpc_pic_info buffer = Pic(0, 256, 48);
    RgbToGrayscaleExecutor executor(src, dst);
    executor.SetRgbToGrayscaleParams(3, reinterpret_cast<void*>(static_cast<uintptr_t>(buffer.picture_address)));
    EXPECT_EQ(executor.GetPipelineNum(), 2u);
    const ko_vpc_pic_info gray = executor.GrayPic();
    EXPECT_EQ(gray.picture_address, buffer.picture_address);
    EXPECT_EQ(gray.picture_width, 64u);
    EXPECT_EQ(gray.picture_height, 48u);
    EXPECT_EQ(gray.picture_height_stride, dst.picture_height_stride);
    EXPECT_EQ(gray.picture_width_stride, 64u * c.strideFactor);
    EXPECT_EQ(static_cast<uint32_t>(gray.picture_format), c.grayFmt);
    EXPECT_EQ(gray.picture_buffer_size, gray.picture_width_stride * gray.picture_height_stride);

    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 2u);
    const FormatConfig& formats = FormatConfig::GetInstance();
    // Pass 0 writes the single-channel picture into the buffer.
    EXPECT_EQ(steps[0].cfg->pipeTop.kernelFmt, c.kernel0);
    EXPECT_EQ(steps[0].cfg->top.outFmt[0], static_cast<uint32_t>(formats.TransToVpcFmt(c.grayFmt)));
    EXPECT_EQ(steps[0].cfg->cvdr.wr[0].addr, buffer.picture_address);
    // Pass 1 reads it as plane 0 of a planar picture, on all three ports.
    EXPECT_EQ(steps[1].cfg->pipeTop.kernelFmt, c.kernel1);
    EXPECT_EQ(steps[1].cfg->top.in0Fmt, static_cast<uint32_t>(formats.TransToVpcFmt(c.readFmt)));
    for (uint32_t port = 0; port < 3; ++port) EXPECT_EQ(steps[1].cfg->cvdr.rd[port].addr, buffer.picture_address);
    EXPECT_EQ(steps[1].cfg->cvdr.wr[0].addr, dst.picture_address);
    // The run changes the executor: format 0 has become 69, or 138 has become 1006. This is why
    // the first set of expectations works on a copy taken before Drive.
    EXPECT_EQ(static_cast<uint32_t>(executor.GrayPic().picture_format), c.readFmt);
  }
}

// Each row lacks at least one of the two conditions for a second pass, three channels and a
// buffer. The source is then converted straight into the destination, and the intermediate picture
// stays all zero even where a buffer was given.
TEST_F(ColourExecutorTest, GreyWithOnePassConvertsIntoTheDestination) {
  const ko_vpc_pic_info src = Pic(12, 64, 48);
  const ko_vpc_pic_info buffer = Pic(0, 64, 48);
  void* address = reinterpret_cast<void*>(static_cast<uintptr_t>(buffer.picture_address));
  const struct {
    const char* what;
    int channels;
    void* buffer;
    uint32_t dstFmt;
  } cases[] = {
      {"one channel", 1, nullptr, 0},
      {"one channel and a buffer", 1, address, 0},
      {"three channels without a buffer", 3, nullptr, 12},
      {"two channels and a buffer", 2, address, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ko_vpc_pic_info dst = Pic(c.dstFmt, 64, 48);
    RgbToGrayscaleExecutor executor(src, dst);
    executor.SetRgbToGrayscaleParams(c.channels, c.buffer);
    EXPECT_EQ(executor.GetPipelineNum(), 1u);
    EXPECT_TRUE(SameBytes(executor.GrayPic(), ko_vpc_pic_info{}));
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].cfg->cvdr.rd[0].addr, src.picture_address);
    EXPECT_EQ(steps[0].cfg->cvdr.wr[0].addr, dst.picture_address);
    EXPECT_EQ(steps[0].cfg->pipeTop.kernelFmt, 64u);
  }
}

TEST_F(ColourExecutorTest, AGreyPassBeyondTheSecondIsRefusedAndLeavesTheBuilder) {
  const ko_vpc_pic_info src = Pic(12, 64, 48);
  const ko_vpc_pic_info dst = Pic(12, 64, 48);
  const ko_vpc_pic_info buffer = Pic(0, 64, 48);
  RgbToGrayscaleExecutor executor(src, dst);
  executor.SetRgbToGrayscaleParams(3, reinterpret_cast<void*>(static_cast<uintptr_t>(buffer.picture_address)));
  auto builder = Ovra::Vpc::VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
  // Pass 0 fills the builder first. Against a blank builder the comparison below could not tell a
  // refused pass that changes nothing from one that clears the payloads.
  executor.GenCfg(builder, 0, 0);
  const VpcCfgPayloads before = builder->Payloads();
  EXPECT_EQ(Leaves([&] { executor.GenDrvCfg(builder, 2, 0); }),
            InvalidValue("2", "srcIndex", "Invalid srcIndex 2, should be [0, 1], please check."));
  EXPECT_TRUE(SameBytes(builder->Payloads(), before));
}

}  // namespace
