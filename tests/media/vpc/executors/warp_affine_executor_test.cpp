// The warp executor: the pass structure and the workspace rule for each kind
// of format pair and edition, the workspace pictures, the Affine payload of
// each pass, the fill-colour words, the read counts, the planar split, and
// the rules of its checks with their params and reasons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "executor_test_support.h"
#include "vpc/executors/WarpAffineExecutor.h"
#include "vpc/processor/ChnMemory.h"
#include "vpc/processor/VpcProcessor.h"

namespace {

using namespace executor_test;
using Ovra::ChnWorkspace;
using Ovra::Vpc::Affine;
using Ovra::Vpc::WarpAffineExecutor;
using ovra_test::NullAddress;

// Both addresses lie above the 32-bit range, so a payload that dropped the high address word would
// show. Their low words are both 0 and only the high words differ, 1 against 2; a check of
// dstAddrLow alone does not tell the two workspaces apart, while the 64-bit read address in cvdr
// does.
constexpr uint64_t kWorkspace0 = 0x100000000ULL;
constexpr uint64_t kWorkspace1 = 0x200000000ULL;

// The defaults give interpolation 0, border type 0 and four zero scalars. The tests below tie
// interpolation 0 to bilinear sampling and 1 to nearest.
ko_transform_config Config(uint32_t interpolation = 0, uint32_t border = 0, double s0 = 0, double s1 = 0,
                           double s2 = 0, double s3 = 0) {
  ko_transform_config c{};
  c.interpolation = interpolation;
  c.border_type = border;
  c.scalar_value[0] = s0;
  c.scalar_value[1] = s1;
  c.scalar_value[2] = s2;
  c.scalar_value[3] = s3;
  return c;
}

// Takes the 2x3 matrix row by row, so m02 and m12 are the translations: Matrix(1, 0, 0, 0, 1, 0)
// is the identity.
ko_transform_matrix Matrix(float m00, float m01, float m02, float m10, float m11, float m12) {
  ko_transform_matrix m{};
  m.matrix[0][0] = m00;
  m.matrix[0][1] = m01;
  m.matrix[0][2] = m02;
  m.matrix[1][0] = m10;
  m.matrix[1][1] = m11;
  m.matrix[1][2] = m12;
  return m;
}

// A workspace with the maxima of one use (func) set to the given sizes.
ChnWorkspace Workspace(uint32_t func, uint32_t w, uint32_t h, uint64_t address) {
  ChnWorkspace ws{};
  // Each use owns four consecutive slots: func 0 fills picSize[0..3] and func 1 fills
  // picSize[4..7], in the order source width, source height, destination width, destination
  // height. The other slots stay 0, which is how a workspace set for one use looks unset to the
  // other.
  const uint32_t base = func * 4;
  ws.picSize[base] = w;
  ws.picSize[base + 1] = h;
  ws.picSize[base + 2] = w;
  ws.picSize[base + 3] = h;
  ws.devAddr = address;
  return ws;
}

// Expected floats are compared as bit patterns, so the comparison is exact and tells -0.0f from
// 0.0f.
uint32_t Bits(float f) { return Ovra::FloatToUint32(f); }

// Tests that depend on chip type 7 or 8 select it with Chip(). The others run on the type the
// fixture starts with, which their case names and expectations treat as chip type 5.
class WarpAffineTest : public ExecutorTest {};

// SetChnWorkspacePara is deliberately not called: for these pairs the setter must succeed without
// it, and the only pass must write straight into the destination picture.
TEST_F(WarpAffineTest, SameFormatPairsTakeOnePassWithoutWorkspace) {
  for (uint32_t fmt : {0u, 11u, 12u, 13u, 58u, 138u, 1012u, 1013u}) {
    SCOPED_TRACE(fmt);
    WarpAffineExecutor executor(Pic(fmt, 64, 32), Pic(fmt, 64, 32));
    ASSERT_TRUE(executor.SetWarpAffinePara(Matrix(1, 0, 0, 0, 1, 0), Config()));
    EXPECT_EQ(executor.SrcPicNum(), 1u);
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].cfg->affine.enable, 1);
    EXPECT_EQ(steps[0].cfg->affine.dstAddrLow, static_cast<uint32_t>(executor.DstPic().picture_address));
  }
}

// A format 1 to format 1 warp needs a workspace for func 1. The three executors break that rule in
// different ways: no workspace at all, one for func 0 only, and one that is a row too low.
TEST_F(WarpAffineTest, WorkspaceRuleRefusals) {
  const ko_vpc_pic_info src = Pic(1, 64, 32);
  const ko_vpc_pic_info dst = Pic(1, 64, 32);
  WarpAffineExecutor none(src, dst);
  WarpAffineExecutor remapOnly(src, dst);
  // This fills only picSize[0..3]. The slots of func 1 remain 0, so the refusal reports a srcWidth
  // of 0 rather than a missing workspace.
  remapOnly.SetChnWorkspacePara({Workspace(0, 64, 32, kWorkspace0)});
  WarpAffineExecutor small(src, dst);
  // The width matches, so the height is the only maximum that fails: 31 rows against a source of
  // 32.
  small.SetChnWorkspacePara({Workspace(1, 64, 31, kWorkspace0)});
  RunCases({
      {"no workspace", [&] { return none.SetWarpAffinePara(Matrix(1, 0, 0, 0, 1, 0), Config()); },
       InvalidValue("0", "Size of chn workspace",
                    "when input format = 1 and output format = 1, the ko_mpi_vpc_set_chn_workspace "
                    "interfaceneeds to be set.")},
      {"the other use", [&] { return remapOnly.SetWarpAffinePara(Matrix(1, 0, 0, 0, 1, 0), Config()); },
       InvalidValue("0", "resolution srcWidth",
                    "when input format = 1 and output format = 1, func = 1 in "
                    "ko_mpi_vpc_set_chn_workspaceinterface needs to be set.")},
      {"source higher than the maxima (chip type 5, 4:2:0 source)",
       [&] { return small.SetWarpAffinePara(Matrix(1, 0, 0, 0, 1, 0), Config()); },
       InvalidValue("31", "max source pic height in workspace_param",
                    "when format = 1, the value of max_source_pic_height (31) in ko_vpc_workspace_param should "
                    "not be less than source pic height (32)")},
  });
  // A refused setter must leave the pass plan untouched, so each executor still counts its single
  // initial source picture.
  EXPECT_EQ(none.SrcPicNum(), 1u);
  EXPECT_EQ(remapOnly.SrcPicNum(), 1u);
  EXPECT_EQ(small.SrcPicNum(), 1u);
}

// On chip type 7 a format 1 source is converted before it is warped, so the workspace has to hold
// a picture of the source's size. The source here is 128 wide and the maxima allow 64; that the
// 64-wide destination would fit does not help.
TEST_F(WarpAffineTest, ConversionFirstKeepsALargerSourceOutOfTheWorkspace) {
  ASSERT_NO_FATAL_FAILURE(Chip(7));
  WarpAffineExecutor executor(Pic(1, 128, 32), Pic(12, 64, 32));
  executor.SetChnWorkspacePara({Workspace(1, 64, 32, kWorkspace0)});
  Refusal seen;
  EXPECT_FALSE(ovra_test::RunCheck([&] { return executor.SetWarpAffinePara(Matrix(1, 0, 0, 0, 1, 0), Config()); },
                                   &seen));
  EXPECT_EQ(seen, InvalidValue("64", "max source pic width in workspace_param",
                               "when format = 1, the value of max_source_pic_width (64) in ko_vpc_workspace_param "
                               "should not be less than source pic width (128)"));
  EXPECT_EQ(executor.SrcPicNum(), 1u);
}

// For formats 1 and 2 the warp cannot write the destination directly. The first pass warps into
// the workspace as format 10001 or 10002, and the second, with affine disabled, reads it back and
// produces the destination format.
TEST_F(WarpAffineTest, SameYuvFormatTakesAnAffinePassIntoTheWorkspace) {
  ASSERT_NO_FATAL_FAILURE(Chip(7));
  for (uint32_t fmt : {1u, 2u}) {
    SCOPED_TRACE(fmt);
    WarpAffineExecutor executor(Pic(fmt, 64, 32), Pic(fmt, 64, 32));
    executor.SetChnWorkspacePara({Workspace(1, 64, 32, kWorkspace0)});
    ASSERT_TRUE(executor.SetWarpAffinePara(Matrix(1, 0, 0, 0, 1, 0), Config()));
    ASSERT_EQ(executor.SrcPicNum(), 2u);
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 2u);
    const ko_vpc_pic_info& ws = executor.AffineOutPic();
    EXPECT_EQ(static_cast<uint32_t>(ws.picture_format), fmt == 1 ? 10001u : 10002u);
    EXPECT_EQ(ws.picture_address, kWorkspace0);
    // The intermediate picture takes three bytes per pixel, so a width of 64 gives a stride of
    // 192.
    EXPECT_EQ(ws.picture_width_stride, 64u * 3);
    EXPECT_EQ(steps[0].cfg->affine.enable, 1);
    EXPECT_EQ(steps[0].cfg->affine.dstAddrLow, static_cast<uint32_t>(kWorkspace0));
    EXPECT_EQ(steps[0].cfg->affine.dstAddrHigh, static_cast<uint32_t>(kWorkspace0 >> 32));
    EXPECT_EQ(steps[0].cfg->affine.dstStride, 64u * 3);
    EXPECT_EQ(steps[1].cfg->affine.enable, 0) << "the format pass";
    // The chaining of the passes rests on this: the second pass must read from the address the
    // first one wrote.
    EXPECT_EQ(steps[1].cfg->cvdr.rd[0].addr, kWorkspace0);
  }
}

// The same format pair is planned differently per chip type. Type 7 converts into one workspace
// and warps from it into the destination; type 5 also warps into a second workspace and needs a
// third pass to reach the destination.
TEST_F(WarpAffineTest, Nv12ToRgbConvertsFirstOnChip7AndTakesThreePassesOnChip5) {
  {
    ASSERT_NO_FATAL_FAILURE(Chip(7));
    WarpAffineExecutor executor(Pic(1, 64, 32), Pic(12, 48, 30));
    executor.SetChnWorkspacePara({Workspace(1, 64, 32, kWorkspace0)});
    ASSERT_TRUE(executor.SetWarpAffinePara(Matrix(1, 0, 0, 0, 1, 0), Config()));
    ASSERT_EQ(executor.SrcPicNum(), 2u);
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 2u);
    // The converted picture keeps the source's 64x32 size, not the destination's 48x30, because
    // the warp has yet to sample it. Its stride is 64 * 3 = 192 and its size 192 * 32 = 6144
    // bytes.
    const ko_vpc_pic_info& ws = executor.AffineInPic();
    EXPECT_EQ(static_cast<uint32_t>(ws.picture_format), 12u);
    EXPECT_EQ(ws.picture_width, 64u);
    EXPECT_EQ(ws.picture_height, 32u);
    EXPECT_EQ(ws.picture_width_stride, 192u);
    EXPECT_EQ(ws.picture_buffer_size, 192u * 32);
    EXPECT_EQ(steps[0].cfg->affine.enable, 0);
    EXPECT_EQ(steps[1].cfg->affine.enable, 1);
    EXPECT_EQ(steps[1].cfg->cvdr.rd[0].addr, kWorkspace0);
    EXPECT_EQ(steps[1].cfg->affine.dstAddrLow, static_cast<uint32_t>(executor.DstPic().picture_address));
  }
  {
    ASSERT_NO_FATAL_FAILURE(Chip(5));
    WarpAffineExecutor executor(Pic(1, 64, 32), Pic(12, 48, 30));
    EXPECT_EQ(executor.GetChnWorkspaceCount(), 2u);
    // The order of the vector matters: the first workspace becomes the input of the warp and the
    // second its output.
    executor.SetChnWorkspacePara({Workspace(1, 64, 32, kWorkspace0), Workspace(1, 64, 32, kWorkspace1)});
    ASSERT_TRUE(executor.SetWarpAffinePara(Matrix(1, 0, 0, 0, 1, 0), Config()));
    ASSERT_EQ(executor.SrcPicNum(), 3u);
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(executor.AffineInPic().picture_address, kWorkspace0);
    EXPECT_EQ(executor.AffineOutPic().picture_address, kWorkspace1);
    // The first workspace picture is as large as the source, but the warp's output already has the
    // destination width of 48. The last pass therefore only changes the format.
    EXPECT_EQ(executor.AffineOutPic().picture_width, 48u);
    EXPECT_EQ(steps[0].cfg->affine.enable, 0);
    EXPECT_EQ(steps[1].cfg->affine.enable, 1);
    EXPECT_EQ(steps[1].cfg->cvdr.rd[0].addr, kWorkspace0);
    EXPECT_EQ(steps[1].cfg->affine.dstAddrLow, static_cast<uint32_t>(kWorkspace1));
    EXPECT_EQ(steps[2].cfg->affine.enable, 0);
    EXPECT_EQ(steps[2].cfg->cvdr.rd[0].addr, kWorkspace1);
  }
}

// An RGB source needs no conversion before the warp, so two passes are enough even though two
// workspaces are supplied. The intermediate picture keeps the source format 12 and has the
// destination's size: 48x30 with a stride of 48 * 3 = 144.
TEST_F(WarpAffineTest, RgbToNv12OnChip5WarpsFirstIntoAnRgbWorkspace) {
  WarpAffineExecutor executor(Pic(12, 64, 32), Pic(1, 48, 30));
  executor.SetChnWorkspacePara({Workspace(1, 64, 32, kWorkspace0), Workspace(1, 64, 32, kWorkspace1)});
  ASSERT_TRUE(executor.SetWarpAffinePara(Matrix(1, 0, 0, 0, 1, 0), Config()));
  ASSERT_EQ(executor.SrcPicNum(), 2u);
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 2u);
  const ko_vpc_pic_info& ws = executor.AffineOutPic();
  EXPECT_EQ(static_cast<uint32_t>(ws.picture_format), 12u);
  EXPECT_EQ(ws.picture_width, 48u);
  EXPECT_EQ(ws.picture_height, 30u);
  EXPECT_EQ(ws.picture_width_stride, 144u);
  EXPECT_EQ(steps[0].cfg->affine.enable, 1);
  EXPECT_EQ(steps[1].cfg->affine.enable, 0);
}

TEST_F(WarpAffineTest, AffinePayloadOfAMatrixAndOfATable) {
  const ko_vpc_pic_info src = Pic(12, 200, 100);
  const ko_vpc_pic_info dst = Pic(12, 120, 60);
  WarpAffineExecutor executor(src, dst);
  // The matrix scales by 2 and 4 and shifts by 4 and 8; the payload carries its inverse. The
  // determinant is 2 * 4 = 8, so the scales become 4 / 8 = 0.5 and 2 / 8 = 0.25, and the shifts
  // -(0.5 * 4) = -2 and -(0.25 * 8) = -2.
  ASSERT_TRUE(executor.SetWarpAffinePara(Matrix(2, 0, 4, 0, 4, 8), Config(0, 1, 10, 20, 30)));
  const Affine& a = executor.AffinePara();
  EXPECT_EQ(a.useMatrix, 1u);
  EXPECT_EQ(a.affineMode, 3u);
  EXPECT_EQ(a.is2d, 1u);
  EXPECT_EQ(a.bilinear, 1u);
  // Sizes are sent as the last valid index, so 200x100 becomes 199 and 99.
  EXPECT_EQ(a.srcWidthM1, 199u);
  EXPECT_EQ(a.srcHeightM1, 99u);
  EXPECT_EQ(a.dstWidthM1, 119u);
  EXPECT_EQ(a.dstHeightM1, 59u);
  EXPECT_EQ(a.dstStride, dst.picture_width_stride);
  EXPECT_EQ(a.borderType, 1u);
  EXPECT_EQ(a.lutAddrLow | a.lutAddrHigh | a.lutStride, 0u);
  // Inverse of [[2, 0, 4], [0, 4, 8]]: [[0.5, 0, -2], [0, 0.25, -2]].
  const uint32_t coef[] = {Bits(0.5f), Bits(-0.0f), Bits(-2.0f), Bits(-0.0f), Bits(0.25f), Bits(-2.0f)};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.coef[i], coef[i]) << i;
  // The scalars 10, 20 and 30 are 0x0A, 0x14 and 0x1E; for this pair scalar 0 lands in the lowest
  // byte.
  EXPECT_EQ(a.padValue[0], 0x1E140Au);

  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 1u);
  const Affine& sent = steps[0].cfg->affine;
  EXPECT_EQ(sent.enable, 1);
  // Compares the bytes from useMatrix up to, but not including, cacheWord, so enable and the cache
  // word are left out. This depends on the field order of Affine: a field inserted between the two
  // becomes part of the comparison.
  EXPECT_EQ(std::memcmp(&sent.useMatrix, &a.useMatrix, offsetof(Affine, cacheWord) - offsetof(Affine, useMatrix)), 0);
  EXPECT_EQ(steps[0].cfg->chnCtrl.cacheValue, 1u);

  // A singular matrix gives zero coefficients; the table mode.
  WarpAffineExecutor singular(src, dst);
  // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0 and no inverse
  // exists. The mask below clears the sign bit, which accepts both +0.0f and -0.0f.
  singular.SetWarpAffineParams(Matrix(1, 2, 3, 2, 4, 6), Config(1));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(singular.AffinePara().coef[i] & 0x7FFFFFFFu, 0u) << i;
  EXPECT_EQ(singular.AffinePara().bilinear, 0u);
  ko_remap_lut lut{};
  // An address wider than 32 bits shows the split: 0x123456789 gives the low word 0x23456789 and
  // the high word 1. With 8 bytes per table entry, a width of 120 gives a stride of 960.
  lut.lut = 0x123456789ULL;
  lut.dest_pic_width = 120;
  WarpAffineExecutor table(src, dst);
  table.SetRemapPara(lut, Config());
  EXPECT_EQ(table.AffinePara().useMatrix, 0u);
  EXPECT_EQ(table.AffinePara().lutAddrLow, 0x23456789u);
  EXPECT_EQ(table.AffinePara().lutAddrHigh, 1u);
  EXPECT_EQ(table.AffinePara().lutStride, 960u);
}

TEST_F(WarpAffineTest, FillColourWords) {
  struct Case {
    uint32_t src;
    uint32_t dst;
    uint32_t word;
  };
  // The scalars 10.7, 20 and 30 truncate to 0x0A, 0x14 and 0x1E, so each word shows the byte order
  // directly. From the high byte down, 13 to 1 packs scalars 0, 1, 2; 1 to 1 packs 0, 2, 1; 58 to
  // 1 packs 1, 2, 0. The destination counts too: 12 to 12 and 12 to 13 are mirror images.
  const Case cases[] = {{13, 1, 0x0A141E}, {1, 1, 0x0A1E14}, {12, 12, 0x1E140A}, {0, 0, 0x1E140A},
                        {58, 1, 0x141E0A}, {2, 1, 0x0A141E}, {12, 13, 0x0A141E}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " to " << c.dst);
    // No workspace is set, even for the 1 to 1 pair: SetWarpAffineParams fills the payload without
    // applying the workspace rule that SetWarpAffinePara enforces.
    WarpAffineExecutor executor(Pic(c.src, 64, 32), Pic(c.dst, 64, 32));
    executor.SetWarpAffineParams(Matrix(1, 0, 0, 0, 1, 0), Config(0, 0, 10.7, 20, 30));
    EXPECT_EQ(executor.AffinePara().padValue[0], c.word);
    EXPECT_EQ(executor.AffinePara().padValue[1] | executor.AffinePara().padValue[2], 0u);
  }
  // Kernel 67: three floats.
  WarpAffineExecutor fp(Pic(1012, 64, 32), Pic(1012, 64, 32));
  // Here each scalar takes a whole word as a float, so 10.5 keeps its fraction instead of being
  // truncated to a byte.
  fp.SetWarpAffineParams(Matrix(1, 0, 0, 0, 1, 0), Config(0, 0, 10.5, 20, 30));
  EXPECT_EQ(fp.AffinePara().padValue[0], Bits(10.5f));
  EXPECT_EQ(fp.AffinePara().padValue[2], Bits(30.0f));
  // NaN and huge values truncate defined (the graph path checks nothing).
  WarpAffineExecutor wild(Pic(12, 64, 32), Pic(12, 64, 32));
  // Converting such values straight to an integer is undefined in C++, so they have to be handled
  // first. NaN becomes 0, 1e300 saturates to 0xFF and -1e300 to 0, which leaves only the middle
  // byte set: 0x00FF00.
  wild.SetWarpAffineParams(Matrix(1, 0, 0, 0, 1, 0), Config(0, 0, std::nan(""), 1e300, -1e300));
  EXPECT_EQ(wild.AffinePara().padValue[0], 0x00FF00u);
  // Chip type 8: fixed words.
  ASSERT_NO_FATAL_FAILURE(Chip(8));
  // The scalars 10, 20 and 30 have no effect on this chip type; the word follows from the formats
  // alone, 0x8080 for 1 to 1 and 0 for 1 to 12.
  WarpAffineExecutor yuv(Pic(1, 64, 32), Pic(1, 64, 32));
  yuv.SetWarpAffineParams(Matrix(1, 0, 0, 0, 1, 0), Config(0, 0, 10, 20, 30));
  EXPECT_EQ(yuv.AffinePara().padValue[0], 0x8080u);
  WarpAffineExecutor rgb(Pic(1, 64, 32), Pic(12, 64, 32));
  rgb.SetWarpAffineParams(Matrix(1, 0, 0, 0, 1, 0), Config(0, 0, 10, 20, 30));
  EXPECT_EQ(rgb.AffinePara().padValue[0], 0u);
}

TEST_F(WarpAffineTest, ReadCountsAndCacheModes) {
  struct Case {
    uint32_t chip;
    bool table;
    // Each pair is an index into rdNr and the read count expected there.
    std::vector<std::pair<int, int>> counts;
  };
  // A table adds a second reader, and the two get equal smaller shares: 127 becomes 63 and 63 on
  // chip type 5, and 63 becomes 31 and 31 on type 7. A matrix warp uses entry 1 on type 5 but
  // entry 3 on type 7.
  const Case cases[] = {{5, false, {{1, 127}}},
                        {5, true, {{1, 63}, {3, 63}}},
                        {7, false, {{3, 63}}},
                        {7, true, {{1, 31}, {3, 31}}},
                        {8, true, {{1, 31}, {3, 31}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip << (c.table ? " table" : " matrix"));
    ASSERT_NO_FATAL_FAILURE(Chip(c.chip));
    WarpAffineExecutor executor(Pic(12, 64, 32), Pic(12, 64, 32));
    ko_remap_lut lut{};
    lut.lut = 0x1000;
    lut.dest_pic_width = 64;
    if (c.table) {
      executor.SetRemapPara(lut, Config(1));
    } else {
      executor.SetWarpAffineParams(Matrix(1, 0, 0, 0, 1, 0), Config(1));
    }
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    for (int entry = 0; entry < 5; ++entry) {
      // -1 marks an entry that the case does not list; such entries are not compared.
      int expected = -1;
      for (const auto& count : c.counts) {
        if (count.first == entry) expected = count.second;
      }
      if (expected >= 0) {
        EXPECT_EQ(steps[0].cfg->cvdr.rdNr[entry][2], static_cast<uint8_t>(expected)) << entry;
      }
    }
    // Nearest sampling: cache mode 2 on chip type 5, 1 on PellV2.
    EXPECT_EQ(steps[0].cfg->chnCtrl.cacheValue, c.chip == 5 ? 2u : 1u);
  }
}

TEST_F(WarpAffineTest, PlanarSplitMakesThreePlanePasses) {
  const ko_vpc_pic_info src = Pic(1006, 100, 20);
  const ko_vpc_pic_info dst = Pic(1006, 100, 20);
  WarpAffineExecutor executor(src, dst);
  // The warp parameters are set for the whole picture first and then reused by the three plane
  // passes, so this call precedes the split.
  executor.SetWarpAffineParams(Matrix(1, 0, 0, 0, 1, 0), Config());
  executor.SplitRGBPlannerTo3Y8();
  ASSERT_EQ(executor.SrcPicNum(), 3u);
  ASSERT_EQ(executor.SrcPlanes().size(), 3u);
  // The stride is 100 samples of 4 bytes each. The plane size uses the height stride rather than
  // the height of 20, since the planes follow one another with any padding rows included.
  const uint32_t planeSize = 400 * src.picture_height_stride;
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ko_vpc_pic_info& s = executor.SrcPlanes()[i];
    const ko_vpc_pic_info& d = executor.DstPlanes()[i];
    EXPECT_EQ(s.picture_width_stride, 400u);
    EXPECT_EQ(static_cast<uint32_t>(s.picture_format), 138u);
    EXPECT_EQ(s.picture_buffer_size, planeSize);
    // The planes lie back to back in one buffer, so plane i starts i * planeSize bytes after the
    // picture address, on the source and the destination side alike.
    EXPECT_EQ(s.picture_address, src.picture_address + i * planeSize);
    EXPECT_EQ(d.picture_address, dst.picture_address + i * planeSize);
    EXPECT_EQ(steps[i].cfg->pipeTop.kernelFmt, 82u);
    EXPECT_EQ(steps[i].cfg->affine.dstAddrLow, static_cast<uint32_t>(d.picture_address));
    EXPECT_EQ(steps[i].cfg->affine.dstStride, 400u);
    EXPECT_EQ(steps[i].cfg->cvdr.rd[0].addr, s.picture_address);
  }
  // The payload still counts pixels after the split: 100 - 1 = 99, not a width derived from the
  // 400-byte stride.
  EXPECT_EQ(executor.AffinePara().srcWidthM1, 99u);
}

TEST_F(WarpAffineTest, CheckRules) {
  // The checks called on this executor judge only their arguments, so it needs no pictures.
  WarpAffineExecutor bare;
  WarpAffineExecutor wide(Pic(12, 200, 50), Pic(12, 100, 50));
  ko_remap_lut lut{};
  lut.src_pic_width = 100;
  lut.src_pic_height = 50;
  lut.dest_pic_width = 100;
  lut.dest_pic_height = 50;
  // 100 * 50 entries of 8 bytes each make 40000, so the size rule passes and the other table cases
  // fail for their own reason only.
  lut.lut_size = 40000;
  lut.lut = DeviceBlock(40000);
  // Copying the valid table and clearing just the address makes the null address the only possible
  // cause of the refusal.
  ko_remap_lut nullLut = lut;
  nullLut.lut = 0;
  // An empty expected refusal means the check must pass. The limits are tried on both sides: 4096
  // and 8192 pass together, while each refused size has a valid partner so that only one dimension
  // is at fault. NaN needs its own case because it compares false with both bounds, so a test for
  // "below 0 or above 255" would let it through. The last two cases show that SetAndCheckRemapPara
  // passes on the refusal of the resolution check.
  RunCases({
      {"width 4096", [&] { return bare.CheckResolutionLimit(4096, 8192); }, {}},
      {"width 4097", [&] { return bare.CheckResolutionLimit(4097, 6); },
       InvalidValue("4097", "pic width", "set width = 4097 failed, its range should be [10, 4096]")},
      {"height 5", [&] { return bare.CheckResolutionLimit(10, 5); },
       InvalidValue("5", "pic height", "set height = 5 failed, its range should be [6, 8192]")},
      {"height 8193", [&] { return bare.CheckResolutionLimit(10, 8193); },
       InvalidValue("8193", "pic height", "set height = 8193 failed, its range should be [6, 8192]")},
      {"scalar 255", [&] { return bare.CheckWarpAffinePara(Config(0, 0, 255.0, 0, 0, 255.0)); }, {}},
      {"scalar 255.5", [&] { return bare.CheckWarpAffinePara(Config(0, 0, 0, 255.5)); },
       InvalidValue("255.500000", "para scalar_value",
                    "value [255.500000] of transform_config.scalar_value [1] should be between [0, 255.000000]\n")},
      {"scalar NaN", [&] { return bare.CheckWarpAffinePara(Config(0, 0, 0, 0, 0, std::nan(""))); },
       InvalidValue("nan", "para scalar_value",
                    "value [nan] of transform_config.scalar_value [3] should be between [0, 255.000000]\n")},
      {"interpolation", [&] { return bare.CheckWarpAffinePara(Config(2)); },
       InvalidValue("2", "para interpolation", "set interpolation = 2 failed, its value should be 0 or 1")},
      {"border", [&] { return bare.CheckWarpAffinePara(Config(0, 2)); },
       InvalidValue("2", "para border_type", "set border type = 2 failed, its value should be 0 or 1")},
      {"table size", [&] { return bare.CheckLutPara(lut, 0); }, {}},
      {"null table", [&] { return bare.CheckLutPara(nullLut, 0); }, NullAddress("lut.lut")},
      {"table narrower than the source", [&] { return wide.CheckLutResolution(lut); },
       InvalidValue("100", "lut src_pic_width",
                    "remap_lut.src_pic_width (100) should be equal to src picture_width (200)")},
      {"remap of a table of the wrong source",
       [&] { return wide.SetAndCheckRemapPara(lut, Config()); },
       InvalidValue("100", "lut src_pic_width",
                    "remap_lut.src_pic_width (100) should be equal to src picture_width (200)")},
  });
}

TEST_F(WarpAffineTest, ChipType8PaddingRules) {
  ASSERT_NO_FATAL_FAILURE(Chip(8));
  WarpAffineExecutor rgb(Pic(12, 64, 32), Pic(12, 64, 32));
  WarpAffineExecutor nv12(Pic(1, 64, 32), Pic(1, 64, 32));
  // A 1 to 1 warp is refused without a workspace for func 1, which would hide the padding rules
  // under test.
  nv12.SetChnWorkspacePara({Workspace(1, 64, 32, kWorkspace0)});
  const ko_transform_matrix id = Matrix(1, 0, 0, 0, 1, 0);
  // Interpolation 5 is itself out of range, yet the first case expects the format refusal, which
  // fixes the order of the checks. The scalars are truncated before they are compared with 0, so
  // 0.9 passes and 1.0 is the smallest positive value refused.
  RunCases({
      {"source format 12 first", [&] { return rgb.SetWarpAffinePara(id, Config(5)); },
       InvalidValue("12", "srcPic picture_format", "input pic format 12 should be [1, 2].")},
      {"0.9 truncates to 0", [&] { return nv12.SetWarpAffinePara(id, Config(0, 0, 0.9, 0.9, 0.9, 0.9)); }, {}},
      {"1.0", [&] { return nv12.SetWarpAffinePara(id, Config(0, 0, 0, 0, 1.0)); },
       InvalidValue("1", "para scalar_value value",
                    "value [1.000000] of transform_config.scalar_value [2] should be 0\n")},
  });
}

TEST_F(WarpAffineTest, WorkspacesComeFromTheProcessor) {
  // The vision processor copies the channel's two workspaces in before the
  // setter; the three passes of a 4:2:0 source use both.
  std::shared_ptr<Ovra::Vpc::VpcProcessor> processor = Ovra::Vpc::VpcProcessor::CreateVpcProcessor();
  ASSERT_TRUE(processor);
  ASSERT_EQ(processor->Init(0), 0u);
  int32_t chn = -1;
  ASSERT_EQ(processor->SysCreateChn(chn, true), 0u);
  ko_vpc_workspace_param request{};
  request.func = WarpAffineExecutor::kWarpUse;
  request.max_source_pic_width = 64;
  request.max_source_pic_height = 32;
  request.max_dest_pic_width = 64;
  request.max_dest_pic_height = 32;
  // The executor is built before the channel's workspaces are set, because its
  // GetChnWorkspaceCount tells the processor how many to provide: one request yields two
  // workspaces here.
  WarpAffineExecutor executor(Pic(1, 64, 32), Pic(12, 64, 32));
  ASSERT_EQ(processor->SetChnWorkspace(chn, {request}, executor.GetChnWorkspaceCount()), 0u);
  // Declared at test scope so that it outlives the passes and the address checks that use the
  // workspaces.
  Ovra::ChnMemoryHold workspaces;
  // This overload hands the channel's workspaces to the executor. It has to come before
  // SetWarpAffinePara, which refuses this format pair when it finds none.
  ASSERT_EQ(processor->SetChnWorkspace(chn, executor, workspaces), 0u);
  ASSERT_EQ(executor.ChnWorkspaces().size(), 2u);
  ASSERT_TRUE(executor.SetWarpAffinePara(Matrix(1, 0, 0, 0, 1, 0), Config()));
  EXPECT_EQ(executor.SrcPicNum(), 3u);
  (void)Drive(executor);
  // The processor chooses these addresses, so they are compared with the executor's own list
  // instead of fixed constants: the first workspace feeds the warp and the second receives its
  // result.
  EXPECT_EQ(executor.AffineInPic().picture_address, executor.ChnWorkspaces()[0].devAddr);
  EXPECT_EQ(executor.AffineOutPic().picture_address, executor.ChnWorkspaces()[1].devAddr);
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
}

}  // namespace
