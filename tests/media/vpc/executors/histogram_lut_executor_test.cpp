// The histogram and lookup-table executors: the derived destination and
// kernel of each source format, the histogram block and its companions, the
// checks and their order, and the table pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "vpc/executors/HistogramExecutor.h"
#include "vpc/executors/LutExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::HistogramExecutor;
using Ovra::Vpc::LutExecutor;

// An address outside device memory: refused once the source passed.
constexpr uint64_t kStatAddr = 0x7F0000;

// The request record is not read: any bytes serve.
const ko_vpc_histogram_config& AnyHistogramConfig() {
  // The bytes are static so that the returned reference stays valid after the call, and aligned to
  // 8 because they are viewed as a different record type.
  alignas(8) static const uint8_t raw[64] = {};
  return *reinterpret_cast<const ko_vpc_histogram_config*>(raw);
}

// Each channel runs downwards and is shifted by its index, so the three tables differ and a
// swapped channel would show. The cast wraps: channel 1 at index 0 is 256 and becomes 0, and
// channel 2 at index 0 is 257 and becomes 1.
ko_vpc_lut_remap Table() {
  ko_vpc_lut_remap lut{};
  for (uint32_t c = 0; c < 3; ++c) {
    for (uint32_t i = 0; i < 256; ++i) lut.lut_map[c][i] = static_cast<uint8_t>(255 - i + c);
  }
  return lut;
}

using HistogramExecutorTest = ExecutorTest;

TEST_F(HistogramExecutorTest, AHistogramPassSendsTheStatisticsBlockAndWritesNoPicture) {
  for (uint32_t chip : {5u, 7u}) {
    SCOPED_TRACE(chip);
    Chip(chip);
    const ko_vpc_pic_info src = Pic(1, 1920, 1080);
    const uint64_t stats = DeviceBlock(3072);
    HistogramExecutor executor(src);
    // The destination stays all zero until SetHistogramPara succeeds. For format 1 it then becomes
    // an exact copy of the source record.
    EXPECT_TRUE(SameBytes(executor.DstPic(), ko_vpc_pic_info{}));
    ASSERT_TRUE(executor.SetHistogramPara(AnyHistogramConfig(), stats));
    EXPECT_TRUE(SameBytes(executor.DstPic(), src));
    EXPECT_EQ(executor.StatSize(), 3072u);
    EXPECT_FALSE(executor.StatFlag());
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    const VpcCfgPayloads& cfg = *steps[0].cfg;
    EXPECT_EQ(cfg.pipeTop.kernelFmt, 48u);
    EXPECT_EQ(cfg.histogram.enable, 1u);
    EXPECT_EQ(cfg.histogram.flag, 0u);
    EXPECT_EQ(cfg.histogram.size, 3072u);
    EXPECT_EQ(cfg.histogram.addr, stats);
    EXPECT_FALSE(cfg.out[0].swap.swapEn);
    // All three write ports must carry the idle pixel format, which is how the configuration shows
    // that no picture is written.
    for (uint32_t port = 0; port < 3; ++port) EXPECT_EQ(cfg.cvdr.wr[port].pixelFmt, Ovra::Vpc::VPC_PIXEL_FMT_IDEL);
    // Only the upper sixteen bits of the mask are required to be set; the lower half is masked out
    // and may hold anything.
    EXPECT_EQ(cfg.top.errMask & 0xFFFF0000u, 0xFFFF0000u);
    EXPECT_EQ(cfg.top.intMerge, 32u);
    ExpectPassThroughChroma(cfg);
  }
}

TEST_F(HistogramExecutorTest, TheDestinationAndKernelFollowTheSourceFormat) {
  const struct {
    uint32_t src, width;
    // A widthStride of 0 in a row means that the source's own stride is expected, and
    // heightStrideIsHeight chooses between the picture height and the source's height stride.
    // Format 5 at width 640 becomes format 11 with a stride of 3 * 640 = 1920, while format 7
    // becomes format 3 with strides equal to its width and height.
    uint32_t dst, widthStride;
    bool heightStrideIsHeight;
    uint32_t kernel;
  } cases[] = {
      {5, 640, 11, 1920, false, 49}, {6, 640, 11, 1920, false, 49}, {7, 640, 3, 640, true, 48},
      {10, 640, 3, 640, true, 48},   {1000, 640, 3, 640, true, 48}, {0, 640, 0, 0, false, 80},
      {3, 640, 3, 0, false, 48},     {11, 640, 11, 0, false, 49},   {12, 640, 12, 0, false, 64},
  };
  const uint64_t stats = DeviceBlock(3072);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    const ko_vpc_pic_info src = Pic(c.src, c.width, 480);
    HistogramExecutor executor(src);
    ASSERT_TRUE(executor.SetHistogramPara(AnyHistogramConfig(), stats));
    const ko_vpc_pic_info& dst = executor.DstPic();
    EXPECT_EQ(static_cast<uint32_t>(dst.picture_format), c.dst);
    // The address never changes: the derived destination is another description of the same source
    // memory, not a second buffer.
    EXPECT_EQ(dst.picture_address, src.picture_address);
    EXPECT_EQ(dst.picture_width_stride, c.widthStride != 0 ? c.widthStride : src.picture_width_stride);
    EXPECT_EQ(dst.picture_height_stride, c.heightStrideIsHeight ? src.picture_height : src.picture_height_stride);
    EXPECT_EQ(executor.GetHistogramKernelFmt(src.picture_format), c.kernel);
  }
}

TEST_F(HistogramExecutorTest, TheSourceChecksRefuseInOrderAndStoreNothing) {
  const ko_vpc_pic_info good = Pic(1, 640, 480);
  // The helper changes only format, width and height. Address, strides and buffer size stay those
  // of the good picture, so a refusal comes from the changed values.
  auto with = [&](uint32_t format, uint32_t width, uint32_t height) {
    ko_vpc_pic_info pic = good;
    pic.picture_format = Fmt(format);
    pic.picture_width = width;
    pic.picture_height = height;
    return pic;
  };
  // The rows break several rules at once to fix the order. The first is wrong in width, height and
  // format and reports the width; the third is wrong in height and format and reports the height;
  // only the last gets as far as the format.
  const struct {
    const char* what;
    ko_vpc_pic_info src;
    Refusal refusal;
  } cases[] = {
      {"width", with(14, 4097, 8193),
       InvalidValue("4097", "srcPic_ picture_width", "src pic width should be in [10, 4096], width is 4097")},
      {"narrow", with(1, 8, 480),
       InvalidValue("8", "srcPic_ picture_width", "src pic width should be in [10, 4096], width is 8")},
      {"height", with(14, 640, 8193),
       InvalidValue("8193", "srcPic_ picture_height", "src pic height should be in [6, 8192], height is 8193")},
      {"format", with(14, 640, 480),
       InvalidValue("14", "srcPic_ picture_format", "input picture format = 14 is not supported.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HistogramExecutor executor(c.src);
    Refusal seen;
    // The statistics address is unusable too, so getting the source's refusal shows that the
    // source is examined first.
    EXPECT_FALSE(RunCheck([&] { return executor.SetHistogramPara(AnyHistogramConfig(), kStatAddr); }, &seen));
    EXPECT_EQ(seen, c.refusal);
    // A refused call must leave size, address and derived destination as they were after
    // construction.
    EXPECT_EQ(executor.StatSize(), 0u);
    EXPECT_EQ(executor.StatAddr(), 0u);
    EXPECT_TRUE(SameBytes(executor.DstPic(), ko_vpc_pic_info{}));
  }
  // A source without an address passes the size and format rules and fails the picture check,
  // which reports an internal error instead of an invalid value.
  ko_vpc_pic_info missing = good;
  missing.picture_address = 0;
  HistogramExecutor executor(missing);
  taven_sim::ResetCaptures();
  EXPECT_FALSE(executor.SetHistogramPara(AnyHistogramConfig(), kStatAddr));
  ExpectInternalError("check src picture para fail.");

  // The statistics go where the device can write all 3072 bytes of them.
  for (uint64_t stats : {kStatAddr, DeviceBlock(3071)}) {
    // The source is good here, so only the statistics address can fail: once for lying outside
    // device memory and once for a block of 3071 bytes, one short of the 3072 needed.
    HistogramExecutor accepted(good);
    EXPECT_FALSE(accepted.SetHistogramPara(AnyHistogramConfig(), stats));
    // This refusal is read from the checker's return code. Fetching it also resets it, so the
    // second round cannot pass on the code left by the first.
    EXPECT_EQ(Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet(), static_cast<int32_t>(0xA0078011u));
    EXPECT_EQ(accepted.StatAddr(), 0u);
    EXPECT_TRUE(SameBytes(accepted.DstPic(), ko_vpc_pic_info{}));
  }
}

using LutExecutorTest = ExecutorTest;

TEST_F(LutExecutorTest, TheChecksRefuseInOrderAndTheTableIsKept) {
  const ko_vpc_pic_info nv12 = Pic(1, 64, 48);
  ko_vpc_pic_info noMemory = nv12;
  noMemory.picture_address = 0;
  const ko_vpc_pic_info nv21 = Pic(2, 64, 48);
  // Format 6 is no destination format of the editions: 7 reaches the
  // executor's own rule.
  const ko_vpc_pic_info yuv422 = Pic(7, 64, 48);
  const ko_vpc_pic_info narrow = Pic(1, 32, 48);
  const struct {
    const char* what;
    ko_vpc_pic_info src, dst;
    // An empty internal message means that the row expects an invalid-value refusal; otherwise the
    // row expects this internal error and its refusal stays unused.
    std::string internal;
    Refusal refusal;
  } cases[] = {
      {"source", noMemory, nv12, "check src picture para fail.", {}},
      {"destination", nv12, noMemory, "check dst picture para fail.", {}},
      {"formats", nv12, nv21, "",
       InvalidValue("1", "srcPic_ picture_format", "input format 1 should be equal to output format 2 \n")},
      {"equalised format", yuv422, yuv422, "",
       InvalidValue("7", "srcPic_ picture_format", "for equalize hist, input format 7 should be[0, 4], [11, 13]")},
  };
  const ko_vpc_lut_remap table = Table();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LutExecutor executor(c.src, c.dst);
    taven_sim::ResetCaptures();
    if (c.internal.empty()) {
      Refusal seen;
      EXPECT_FALSE(RunCheck([&] { return executor.SetUserPara(table); }, &seen));
      EXPECT_EQ(seen, c.refusal);
    } else {
      EXPECT_FALSE(executor.SetUserPara(table));
      ExpectInternalError(c.internal);
    }
    // The table is kept even though each of these calls was refused, unlike the histogram
    // executor, which stores nothing on refusal.
    EXPECT_TRUE(SameBytes(executor.Lut(), table));
  }
  // The formats agree here and only the width differs, 32 against 64, so the call gets to the size
  // comparison and reports the output width.
  LutExecutor sized(nv12, narrow);
  taven_sim::ResetCaptures();
  EXPECT_FALSE(sized.SetUserPara(table));
  EXPECT_EQ(RefusedParam(), "output pic width");
}

TEST_F(LutExecutorTest, TheKernelFollowsTheSourceAndTheTableTakesTheSourceSize) {
  const struct {
    // The source format alone decides the kernel: 80 for format 0, 48 for 1 to 4, 49 for 11, and
    // 64 for 12 and 13. Both chips must agree on it.
    uint32_t format, kernel;
  } cases[] = {{0, 80}, {11, 49}, {1, 48}, {2, 48}, {3, 48}, {4, 48}, {12, 64}, {13, 64}};
  const ko_vpc_lut_remap table = Table();
  for (uint32_t chip : {5u, 7u}) {
    Chip(chip);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(chip) + ": " + std::to_string(c.format));
      const ko_vpc_pic_info src = Pic(c.format, 64, 48);
      const ko_vpc_pic_info dst = Pic(c.format, 64, 48);
      LutExecutor executor(src, dst);
      ASSERT_TRUE(executor.SetUserPara(table));
      const std::vector<Step> steps = Drive(executor);
      ASSERT_EQ(steps.size(), 1u);
      const VpcCfgPayloads& cfg = *steps[0].cfg;
      EXPECT_EQ(cfg.pipeTop.kernelFmt, c.kernel);
      EXPECT_EQ(cfg.lut.enable, 1u);
      EXPECT_EQ(std::memcmp(cfg.lut.table, &table, sizeof(table)), 0);
      // The flag is true only for formats 1 to 4, so the chroma expectation differs between them
      // and formats 0 and 11 to 13.
      ExpectPassThroughChroma(cfg, c.format >= 1 && c.format <= 4);
    }
  }
  // The block takes the source's size even when the destination differs.
  LutExecutor unchecked(Pic(1, 64, 48), Pic(1, 128, 96));
  auto builder = Ovra::Vpc::VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
  // GenCfg is called directly because SetUserPara would refuse the 128 by 96 destination before
  // any block was written.
  unchecked.GenCfg(builder, 0, 0);
  // The size is stored as it is, 64 and 48, and not reduced by one as in the flip and rotation
  // blocks.
  EXPECT_EQ(builder->Payloads().lut.first, 64u);
  EXPECT_EQ(builder->Payloads().lut.second, 48u);
}

}  // namespace
