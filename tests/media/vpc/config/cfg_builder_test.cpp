// The shared configuration frame and processing blocks of VpcCfgBuilder.
#include "vpc/config/VpcCfgBuilder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "builder_fixture.h"
#include "vpc/config/ColorConvertor.h"

namespace {

using namespace Ovra::Vpc;
using builder_test::kDstAddr;
using builder_test::kSrcAddr;
using builder_test::Nv12Src;
using builder_test::PellV2;
using builder_test::Pic;
using builder_test::PlainStep;
using builder_test::RgbDst;
using builder_test::TarnV2;
using ovra_test::LogMessages;

using CfgBuilderTest = builder_test::BuilderTest<TarnV2>;

TEST_F(CfgBuilderTest, CreateGivesTheEditionOfTheChipTypeAndNothingElse) {
  // Chip 5 must give a TarnV2 builder, 7 and 8 a PellV2 one. In the rows with two false flags both
  // casts must fail, which an empty pointer also satisfies, since dynamic_cast of null yields
  // null.
  const struct {
    uint32_t chip;
    bool tarn;
    bool pell;
  } cases[] = {{5, true, false}, {7, false, true}, {8, false, true}, {2, false, false},
               {4, false, false}, {9, false, false}, {3, false, false}, {6, false, false}};
  for (const auto& c : cases) {
    std::shared_ptr<VpcCfgBuilder> made = VpcCfgBuilder::CreateVpcCfgBuilder(static_cast<ovra::ChipType>(c.chip));
    EXPECT_EQ(dynamic_cast<VpcCfgBuilderTarnV2*>(made.get()) != nullptr, c.tarn) << "chip " << c.chip;
    EXPECT_EQ(dynamic_cast<VpcCfgBuilderPellV2*>(made.get()) != nullptr, c.pell) << "chip " << c.chip;
  }
  EXPECT_TRUE(taven_sim::Logs().empty());
}

TEST_F(CfgBuilderTest, CreateReportsAFailedAllocation) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  // Armed directly before the call, so that no allocation of the test itself takes the fault.
  // Disarming comes before the later checks because they build strings and vectors of their own.
  ovra_test::FailNthAllocation(0);
  std::shared_ptr<VpcCfgBuilder> made = VpcCfgBuilder::CreateVpcCfgBuilder(ovra::kChipPellV2A);
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"Make shared failed"});
  // LogMessages gives the bare message, as the exact comparison above shows; the tag in front of
  // it is found only through LogTexts.
  EXPECT_NE(ovra_test::LogTexts(DLOG_ERROR)[0].find("][OVRA] ["), std::string::npos);
}

TEST_F(CfgBuilderTest, DefaultsOfAStep) {
  // Three fields get wrong values first, so the test shows that SetDefaultVal overwrites them.
  // Were the error mask merged instead of assigned, 0xE0FC with 0x1 would come out as 0xE0FD.
  builder.cfg_.top.errMask = 0x1;
  builder.cfg_.top.routeA = 7;
  builder.cfg_.pipeTop.kernelFmt = 48;
  builder.SetDefaultVal();
  const Top& top = cfg.top;
  EXPECT_EQ(std::vector<uint32_t>({top.bitWidth, top.readType, top.routeA, top.routeB, top.errMask, top.intMerge}),
            std::vector<uint32_t>({0, 1, 1, 2, 0xE0FC, 0}));
  EXPECT_EQ(cfg.pipeTop.kernelFmt, 64u);
  EXPECT_EQ(cfg.pipeTop.channelOut, 0u);
  const uint8_t rdNr[5][4] = {{1, 5, 0, 1}, {1, 5, 0, 1}, {1, 5, 0, 1}, {1, 5, 0, 1}, {1, 5, 1, 5}};
  EXPECT_EQ(std::memcmp(cfg.cvdr.rdNr, rdNr, sizeof(rdNr)), 0);

  // SetErrMask adds bits to the mask already there: 0xE0FC with 0x3 gives 0xE0FF.
  builder.SetErrMask(0x3);
  // The setter changes the third value of a row. The table has five rows, so index 4 is the last
  // that may be written and index 5 must be ignored.
  builder.SetPipeCvdrRdNr(4, 9);
  builder.SetPipeCvdrRdNr(5, 9);  // no such entry
  EXPECT_EQ(top.errMask, 0xE0FFu);
  EXPECT_EQ(cfg.cvdr.rdNr[4][2], 9);
  EXPECT_EQ(cfg.cvdr.reserved[0], 0);
}

TEST_F(CfgBuilderTest, ReadWindowFromACropRegion) {
  // A crop region is listed as top, left, width, height, while the window holds inclusive bounds:
  // left 5 and width 10 give columns 5 to 14. The accelerated rows agree with two extra pixels on
  // each side, a start rounded down to even, an end rounded up to odd and a clamp to the picture.
  // Columns 5 to 14 thus become 3 to 16, then 2 to 17, which is 16 wide.
  const struct {
    const char* what;
    uint32_t format, width, height;
    ko_vpc_crop_region crop;
    bool accelerate;
    VpcRoi roi;
  } cases[] = {
      {"exact window", 12, 100, 50, {7, 5, 10, 9}, false, {5, 14, 7, 15, 10, 9}},
      {"start 2 widens to 0", 12, 100, 50, {2, 2, 10, 4}, true, {0, 13, 0, 7, 14, 8}},
      {"start 5 widens to 2", 12, 100, 50, {5, 5, 10, 5}, true, {2, 17, 2, 11, 16, 10}},
      {"end at the last column", 12, 100, 50, {40, 90, 10, 10}, true, {88, 99, 38, 49, 12, 12}},
      {"aligned to a step of 2", 1, 100, 50, {3, 5, 7, 5}, true, {2, 13, 0, 9, 12, 10}},
      {"step 2, end at the last column", 1, 100, 50, {0, 91, 9, 4}, true, {88, 99, 0, 5, 12, 6}},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so the count below covers one call only, and the check after the loop
    // sees just the message of the last row.
    taven_sim::ClearLogs();
    builder.SetPicInfo(Pic(c.format, c.width, c.height), RgbDst(), nullptr, 0);
    builder.SetPipePreCropAccelerate(c.crop, c.accelerate);
    const VpcRoi& roi = builder.Roi();
    EXPECT_EQ(std::vector<uint32_t>({roi.hmin, roi.hmax, roi.vmin, roi.vmax, roi.width, roi.height}),
              std::vector<uint32_t>({c.roi.hmin, c.roi.hmax, c.roi.vmin, c.roi.vmax, c.roi.width, c.roi.height}))
        << c.what;
    EXPECT_EQ(LogMessages(DLOG_DEBUG).size(), 1u) << c.what;
  }
  EXPECT_EQ(LogMessages(DLOG_DEBUG), std::vector<std::string>{"roi hmin 88, hmax 99, vmin 0, vmax 5, width 12, height 6"});
}

TEST_F(CfgBuilderTest, PreCropIsRelativeToTheWindowAndHalvedForKernel48) {
  // Crop and window share the picture's coordinates, so the window's start is subtracted: left 12
  // in a window from 10 gives column 2, and width 6 ends at column 7. For kernel 48 only columns
  // are halved, and only whole pairs stay: columns 3 to 8 contain the pairs 4-5 and 6-7, hence 2
  // to 3. Rows 4 to 11 are unchanged.
  const struct {
    uint32_t kernel;
    ko_vpc_crop_region window, crop;
    Crop expected;
  } cases[] = {
      {48, {0, 0, 64, 32}, {4, 3, 6, 8}, {2, 3, 4, 11}},
      {64, {0, 0, 64, 32}, {4, 3, 6, 8}, {3, 8, 4, 11}},
      {64, {2, 10, 40, 20}, {5, 12, 6, 8}, {2, 7, 3, 10}},
  };
  for (const auto& c : cases) {
    // The kernel format has to be known before SetPipePreCrop, since it decides the halving, and
    // the window has to be set before it too, since the result is relative to that window.
    builder.SetKernelFmt(static_cast<VpcPictureFormat>(c.kernel));
    builder.SetPicInfo(Pic(7, 64, 32), RgbDst(), nullptr, 0);
    builder.SetPipePreCropAccelerate(c.window, false);
    builder.SetPipePreCrop(c.crop);
    EXPECT_EQ(std::vector<uint32_t>({cfg.preCrop.firstCol, cfg.preCrop.lastCol, cfg.preCrop.firstRow,
                                     cfg.preCrop.lastRow}),
              std::vector<uint32_t>({c.expected.firstCol, c.expected.lastCol, c.expected.firstRow,
                                     c.expected.lastRow}))
        << "kernel " << c.kernel;
  }
}

TEST_F(CfgBuilderTest, ReadPortsAddressEachPlaneOfTheWindow) {
  builder.SetDefaultVal();
  builder.SetPicInfo(Nv12Src(), RgbDst(), nullptr, 0);
  // The window starts at row 100, column 200. It is set between SetPicInfo and SetPipeProcess, so
  // the read ports and the input size describe the window and not the whole picture.
  builder.SetPipePreCropAccelerate({100, 200, 640, 480}, false);
  builder.SetPipeProcess();
  const CvdrRdPort& y = cfg.cvdr.rd[0];
  const CvdrRdPort& uv = cfg.cvdr.rd[1];
  EXPECT_EQ(y.addr, kSrcAddr + 200 + 100 * 1920);
  EXPECT_EQ(std::vector<uint32_t>({y.pixelFmt, y.du, y.lineSizeM1, y.frameHeightM1, y.strideM1, y.reverse}),
            std::vector<uint32_t>({0, 11, 639, 479, 1919, 0}));
  // The chroma plane follows 1080 luma rows and has half as many rows, so window row 100 is chroma
  // row 50. The byte offset stays 200, because 100 sample pairs of two bytes precede the window. A
  // line holds 320 pairs, yet the stride is still 1920 bytes.
  EXPECT_EQ(uv.addr, kSrcAddr + 200 + 1080 * 1920 + 50 * 1920);
  EXPECT_EQ(std::vector<uint32_t>({uv.pixelFmt, uv.du, uv.lineSizeM1, uv.frameHeightM1, uv.strideM1}),
            std::vector<uint32_t>({1, 11, 319, 239, 1919}));
  // Pixel format 100 marks a port that is switched off. NV12 needs two read ports, so the rest
  // must carry it.
  for (uint32_t port = 2; port < kCvdrRdPortNum; ++port) EXPECT_EQ(cfg.cvdr.rd[port].pixelFmt, 100u) << port;
  // The RGB destination: one plane, three bytes a pixel.
  EXPECT_EQ(cfg.cvdr.wr[0].addr, kDstAddr);
  EXPECT_EQ(std::vector<uint32_t>({cfg.cvdr.wr[0].pixelFmt, cfg.cvdr.wr[0].lineSizeM1, cfg.cvdr.wr[0].strideM1}),
            std::vector<uint32_t>({2, 1919, 5759}));
  for (uint32_t port = 1; port < kCvdrWrPortNum; ++port) EXPECT_EQ(cfg.cvdr.wr[port].pixelFmt, 100u) << port;
  // Fields ending in M1 hold a size less one. The input size is that of the 640 x 480 window,
  // while the output keeps the full 1920 columns of the destination.
  EXPECT_EQ(cfg.top.in0WidthM1, 639u);
  EXPECT_EQ(cfg.top.in0HeightM1, 479u);
  EXPECT_EQ(cfg.top.in0Fmt, 0u);
  EXPECT_EQ(cfg.top.in1Fmt, 0u);
  EXPECT_EQ(cfg.top.outFmt[0], 64u);
  EXPECT_EQ(cfg.top.out[0].widthM1, 1919u);
}

TEST_F(CfgBuilderTest, PasteAddressesEachPlaneOfTheDestination) {
  builder.SetPicInfo(RgbDst(), Pic(1, 1920, 1080, kDstAddr), nullptr, 0);
  // The arguments are top, left, width and output. For chroma, row 10 becomes row 5 and 100 pixels
  // become 50 pairs, while the left offset stays 20 bytes, being ten pairs of two.
  builder.SetPipePaste(10, 20, 100, 0);
  EXPECT_EQ(cfg.cvdr.wr[0].addr, kDstAddr + 20 + 10 * 1920);
  EXPECT_EQ(cfg.cvdr.wr[0].lineSizeM1, 99u);
  EXPECT_EQ(cfg.cvdr.wr[1].addr, kDstAddr + 20 + 1080 * 1920 + 5 * 1920);
  EXPECT_EQ(cfg.cvdr.wr[1].lineSizeM1, 49u);
  EXPECT_EQ(cfg.cvdr.wr[1].pixelFmt, 1u);
  EXPECT_EQ(cfg.cvdr.wr[2].pixelFmt, 100u);
  // Each output owns three write ports, so an output 3 would begin at port 9. The 0 found there
  // shows the port was not touched; even switching it off would have left 100.
  builder.SetPipePaste(0, 0, 100, 3);  // no such output
  EXPECT_EQ(cfg.cvdr.wr[9].pixelFmt, 0u);
}

// Pictures beyond 4 GiB pass the picture checks (their sizes are taken in 64
// bits): a plane or row that starts beyond the first 4 GiB is addressed
// there, not at its offset's low 32 bits.
TEST_F(CfgBuilderTest, PlanesAndRowsBeyond4GiBAreAddressedWhereTheyLie) {
  constexpr uint64_t kGiB4 = uint64_t{1} << 32;
  // Format 1006: three planes of 16384 x 32768 four-byte samples, 2 GiB each.
  const ko_vpc_pic_info planar = Pic(1006, 16384, 32768);
  PlainStep(builder, planar, Pic(1006, 16384, 32768, kDstAddr), VPC_FMT_RGB_FP32_PACKED);
  EXPECT_EQ(cfg.cvdr.rd[1].addr, kSrcAddr + kGiB4 / 2);
  // Two planes of 2 GiB put the third exactly 4 GiB in. The low 32 bits of that offset are zero,
  // so a truncated offset would point back at plane 0.
  EXPECT_EQ(cfg.cvdr.rd[2].addr, kSrcAddr + kGiB4);
  EXPECT_EQ(cfg.cvdr.wr[2].addr, kDstAddr + kGiB4);

  // Format 1012: one plane of 32768 twelve-byte samples a row; row 20000.
  const ko_vpc_pic_info packed = Pic(1012, 32768, 32768);
  // The row starts at 20000 x 393216 = 7,864,320,000 bytes, beyond 4 GiB. The 64-bit factor keeps
  // the product whole here; the window, the paste and the channel copy must each arrive at the
  // same offset.
  const uint64_t row20000 = 20000 * uint64_t{32768 * 12};
  builder.SetPicInfo(packed, Pic(1012, 32768, 32768, kDstAddr), nullptr, 0);
  builder.SetPipePreCropAccelerate({20000, 0, 64, 64}, false);
  builder.SetPipeProcess();
  EXPECT_EQ(cfg.cvdr.rd[0].addr, kSrcAddr + row20000);
  builder.SetPipePaste(20000, 0, 64, 0);
  EXPECT_EQ(cfg.cvdr.wr[0].addr, kDstAddr + row20000);
  builder.SetPipeCopyChannelValue();
  EXPECT_EQ(cfg.cvdr.rd[0].addr, kSrcAddr + row20000);

  // The rotation block's plane addresses (PellV2).
  PellV2 pell;
  pell.SetDefaultVal();
  pell.SetPicInfo(planar, planar, nullptr, 0);
  pell.SetPipeProcess();
  pell.SetPipeRotate(16384, 32768, 0);
  // The rotation block splits an address into two 32-bit words. For 0x110000000 the high word is 1
  // and the low word 0x10000000, so a lost carry would show in the high word.
  EXPECT_EQ(pell.cfg_.rotate.srcAddrHigh[2], static_cast<uint32_t>((kSrcAddr + kGiB4) >> 32));
  EXPECT_EQ(pell.cfg_.rotate.srcAddrLow[2], static_cast<uint32_t>(kSrcAddr + kGiB4));
}

TEST_F(CfgBuilderTest, Rank16FormatsExchangePorts0And2) {
  // Format 70: three 64 x 32 planes of one byte, stored last plane first.
  PlainStep(builder, Pic(70, 64, 32), Pic(70, 64, 32, kDstAddr));
  // Port 0 gets the plane at offset 4096, port 1 the one at 2048 and port 2 the one at 0. The
  // middle port is the same with or without the exchange.
  EXPECT_EQ(cfg.cvdr.rd[0].addr, kSrcAddr + 2 * 64 * 32);
  EXPECT_EQ(cfg.cvdr.rd[1].addr, kSrcAddr + 64 * 32);
  EXPECT_EQ(cfg.cvdr.rd[2].addr, kSrcAddr);
  EXPECT_EQ(cfg.cvdr.wr[0].addr, kDstAddr + 2 * 64 * 32);
  EXPECT_EQ(cfg.cvdr.wr[2].addr, kDstAddr);
}

TEST_F(CfgBuilderTest, VerticalFlipReversesReadsForMode1AndWritesForMode0) {
  // A reversed port starts at its last row and runs upwards: row 1079 for luma, row 539 of 540 for
  // chroma. Mode 1 moves both read ports and leaves the write port alone; mode 0 moves only the
  // write port, by 1079 rows of 5760 bytes.
  const struct {
    uint8_t mode;
    uint64_t y, uv, out;
    uint8_t readReverse, writeReverse;
  } cases[] = {
      {1, kSrcAddr + 1079 * 1920, kSrcAddr + 1080 * 1920 + 539 * 1920, kDstAddr, 1, 0},
      {0, kSrcAddr, kSrcAddr + 1080 * 1920, kDstAddr + 1079 * 5760, 0, 1},
  };
  for (const auto& c : cases) {
    // The flip changes addresses and reverse flags in the record, so each mode starts from a newly
    // prepared step.
    PlainStep(builder, Nv12Src(), RgbDst());
    builder.SetPipeYflip(c.mode);
    EXPECT_EQ(cfg.cvdr.rd[0].addr, c.y) << "mode " << int{c.mode};
    EXPECT_EQ(cfg.cvdr.rd[1].addr, c.uv) << "mode " << int{c.mode};
    EXPECT_EQ(cfg.cvdr.wr[0].addr, c.out) << "mode " << int{c.mode};
    EXPECT_EQ(cfg.cvdr.rd[0].reverse, c.readReverse) << "mode " << int{c.mode};
    EXPECT_EQ(cfg.cvdr.rd[1].reverse, c.readReverse) << "mode " << int{c.mode};
    EXPECT_EQ(cfg.cvdr.wr[0].reverse, c.writeReverse) << "mode " << int{c.mode};
  }
  // Width comes before height in the call, and both are stored less one.
  builder.SetPipeXflip(2, 640, 480);
  EXPECT_EQ(std::vector<uint32_t>({cfg.flip.hEn, cfg.flip.hMode, cfg.flip.heightM1, cfg.flip.widthM1}),
            std::vector<uint32_t>({1, 2, 479, 639}));
}

TEST_F(CfgBuilderTest, ConversionStageOfInput0) {
  const struct {
    uint32_t source, kernel;
    uint8_t enable, alphaInsert, floatCal;
  } cases[] = {
      {1, 65, 1, 1, 0},     // YUV to XRGB: a converter, and an alpha channel is made
      {14, 65, 0, 0, 0},    // XRGB to XRGB: plain data, the alpha is there already
      {1012, 64, 0, 0, 1},  // float RGB to 8-bit RGB: plain data computed in float
      {12, 0, 1, 0, 0},     // RGB to YUV
  };
  for (const auto& c : cases) {
    PlainStep(builder, Pic(c.source, 64, 32), RgbDst(), c.kernel);
    const Csc& csc = cfg.in0Csc;
    EXPECT_EQ(csc.enable, c.enable) << "source " << c.source;
    EXPECT_EQ(csc.alphaInsert, c.alphaInsert) << "source " << c.source;
    EXPECT_EQ(csc.mode[4], c.floatCal) << "source " << c.source;
  }
  // With a converter the coefficient words follow the channel's setting.
  Ovra::CscInfo user{};
  user.mode = 100;
  // Each entry gets a value of its own, so a coefficient that lands in the wrong word is noticed.
  for (uint32_t i = 0; i < 24; ++i) user.hwCoeff.coeff[i] = 0x100000u + i;
  builder.SetUserCsc(user);
  builder.SetDefaultVal();  // keeps the setting
  PlainStep(builder, Nv12Src(), RgbDst());
  uint32_t words[24] = {};
  ColorConvertor::GetColorConvertor(VPC_FMT_YUV420_SEMI_PLANAR, VPC_FMT_RGB888_PACKED)->GetCoeff(words, user);
  EXPECT_EQ(std::memcmp(cfg.in0Csc.coeff, words, sizeof(words)), 0);
  // The comparison above takes its expected words from the converter itself. This literal pins one
  // of them independently: word 2 carries the user's entry 1, so the words are not a plain copy of
  // the entries.
  EXPECT_EQ(cfg.in0Csc.coeff[2], 0x100001u);
}

TEST_F(CfgBuilderTest, OutputAlphaOnlyForXrgbDestinations) {
  PlainStep(builder, Nv12Src(), Pic(14, 64, 32, kDstAddr));
  EXPECT_EQ(cfg.out[0].csc.alphaInsert, 1);
  // The alpha value is taken only when the output inserts an alpha channel, which PlainStep
  // decides from the destination format. The step therefore has to be prepared before this call.
  builder.SetPipeCscAlpha(200);
  EXPECT_EQ(cfg.out[0].csc.alpha, 200u);

  // The same builder is used again, so this also shows that the 200 of the step before does not
  // remain in a record whose destination has no alpha.
  PlainStep(builder, Nv12Src(), RgbDst());
  EXPECT_EQ(cfg.out[0].csc.alphaInsert, 0);
  builder.SetPipeCscAlpha(200);
  EXPECT_EQ(cfg.out[0].csc.alphaInsert, 0);
  EXPECT_EQ(cfg.out[0].csc.alpha, 0u);
}

TEST_F(CfgBuilderTest, UvStagesOfAStep) {
  PlainStep(builder, Nv12Src(), RgbDst());
  EXPECT_EQ(cfg.in0UvUp, 1);  // NV12 up-samples its chroma
  EXPECT_EQ(cfg.in0UvDown.enable, 1);
  const UvDown& out = cfg.out[0].uvDown;
  EXPECT_EQ(std::vector<uint32_t>(std::begin(out.coeff), std::end(out.coeff)),
            std::vector<uint32_t>({0, 0, 256, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint32_t>({out.enable, out.outFlag[0], out.outFlag[1]}), std::vector<uint32_t>({1, 1, 1}));
  // Passing false clears the first output flag only; the stage stays enabled and the second flag
  // stays set.
  builder.SetPipeOutUvDown(false, 0);
  EXPECT_EQ(std::vector<uint32_t>({out.enable, out.outFlag[0], out.outFlag[1]}), std::vector<uint32_t>({1, 0, 1}));

  // Given coefficients are copied; the enable stays as it was.
  builder.cfg_.in0UvDown.enable = 0;
  const uint32_t coeff[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  builder.SetPipeIn0UvDown(coeff, 8);
  EXPECT_EQ(cfg.in0UvDown.enable, 0);
  EXPECT_EQ(cfg.in0UvDown.coeff[5], 6u);
  EXPECT_EQ(cfg.in0UvDown.outFlag[0], 0);
}

TEST_F(CfgBuilderTest, OutputSizesOfTheThreeOutputs) {
  builder.SetPipeOutPicSize(640, 480, 1);
  // The height parameter has 16 bits: 65541 wraps to 5, which is stored as 4.
  builder.SetPipeOutPicSize(640, static_cast<uint16_t>(65541), 2);
  // Index 3 is past the last output and must be ignored; the format and bit width checked below
  // have to stay zero.
  builder.SetPipeOutPicSize(99, 99, 3);
  EXPECT_EQ(std::vector<uint32_t>({cfg.top.out[1].widthM1, cfg.top.out[1].heightM1, cfg.top.out[2].heightM1}),
            std::vector<uint32_t>({639, 479, 4}));
  EXPECT_EQ(cfg.top.outFmt[0], 0u);
  EXPECT_EQ(cfg.top.bitWidth, 0u);
}

TEST_F(CfgBuilderTest, BlendReadsTheAlphaLayerOnlyForType0) {
  const ko_vpc_pic_info layer = Pic(12, 640, 480, 0x30000000);
  const ko_vpc_pic_info alpha = Pic(0, 640, 480, 0x40000000);
  const ko_vpc_blending_add_weight_config weights = {0.25f, 0.75f, 0.0f};
  // Each round prepares the step again, which switches port 6 off, so the second type cannot
  // inherit the alpha port of the first. The order of the types matters as well: the checks after
  // the loop read the record of the weighted blend.
  for (ko_vpc_blending_type type : {KO_VPC_BLENDING_ALPHA_LAYER, KO_VPC_BLENDING_ADD_WEIGHT}) {
    PlainStep(builder, Pic(12, 1920, 1080), RgbDst());
    builder.SetPipeBlend(type, 16U << 16 | 8U, layer, weights);
    builder.SetPipeBlendCvdrInRd(layer, alpha);
    const bool alphaLayer = type == KO_VPC_BLENDING_ALPHA_LAYER;
    EXPECT_EQ(cfg.cvdr.rd[3].addr, 0x30000000u);
    // The layer has 640 pixels of three bytes, so its stride is 1920, stored less one.
    EXPECT_EQ(cfg.cvdr.rd[3].strideM1, 1919u);
    EXPECT_EQ(cfg.cvdr.rd[6].pixelFmt, alphaLayer ? 0u : 100u) << type;
    if (alphaLayer) EXPECT_EQ(cfg.cvdr.rd[6].addr, 0x40000000u);
  }
  const Blend& blend = cfg.blend;
  // Sizes and position are packed in pairs, the first value in the upper 16 bits. Sizes are stored
  // less one, width first; the position passes through as given.
  EXPECT_EQ(std::vector<uint32_t>({blend.enable, blend.type, blend.srcSize, blend.layerSize, blend.position}),
            std::vector<uint32_t>({1, 7, 1919U << 16 | 1079U, 639U << 16 | 479U, 16U << 16 | 8U}));
  // The weight is kept as the bit pattern of a float, so it is copied back into a float and not
  // converted as a number.
  float beta = 0;
  std::memcpy(&beta, &blend.weight[1], sizeof(beta));
  EXPECT_EQ(beta, 0.75f);
}

TEST_F(CfgBuilderTest, CopyChannelValueReadsPlane0ThroughEveryPort) {
  builder.SetPicInfo(Pic(69, 64, 32), RgbDst(), nullptr, 0);
  builder.SetPipePreCropAccelerate({4, 8, 16, 8}, false);
  builder.SetPipeCopyChannelValue();
  // The offset is 4 rows of 64 bytes plus 8 columns, 264 in all, for the three ports alike. With
  // ordinary plane addressing ports 1 and 2 would lie further on.
  for (uint32_t port = 0; port < 3; ++port) {
    EXPECT_EQ(cfg.cvdr.rd[port].addr, kSrcAddr + 8 + 4 * 64) << port;
    EXPECT_EQ(cfg.cvdr.rd[port].lineSizeM1, 15u) << port;
    EXPECT_EQ(cfg.cvdr.rd[port].strideM1, 63u) << port;
  }
  // Setting the window logs a debug message too, so only the last one belongs to the channel copy.
  EXPECT_EQ(LogMessages(DLOG_DEBUG).back(), "Set Pipeline for Executor CopyChannelValueExecutor.");
}

TEST_F(CfgBuilderTest, ResizeUnitsEnableOnlyWhenTheSizesDiffer) {
  // The expected register values come from this table of methods. The test thus checks which mode
  // was chosen for a row, not the numbers the table holds for it.
  const ResizeConfig methods;
  // Interpolation 3 survives only if neither axis grows. One enlarged axis is enough to fall back
  // to mode 0 with a warning, so 100 x 100 is tried against both 100 x 200 and 200 x 100.
  const struct {
    uint32_t inW, inH, outW, outH, interpolation;
    uint8_t enable;
    uint32_t mode;
    bool warns;
  } cases[] = {
      {640, 480, 640, 480, 0, 0, 0, false},   // equal sizes: written, not enabled
      {640, 480, 320, 240, 1, 1, 1, false},
      {100, 100, 100, 200, 3, 1, 0, true},    // area cannot enlarge: bilinear
      {100, 100, 200, 100, 3, 1, 0, true},
      {200, 200, 100, 100, 3, 1, 3, false},   // a pure reduction keeps area
  };
  for (const auto& c : cases) {
    taven_sim::ClearLogs();
    builder.SetPipeResize({c.outW, c.outH, c.interpolation}, c.inW, c.inH, 1);
    const Resize& r = cfg.resize[1];
    const auto mode = static_cast<ResizeMode>(c.mode);
    EXPECT_EQ(std::vector<uint32_t>({r.enable, r.inWidth, r.inHeight, r.outWidth, r.outHeight, r.funcType,
                                     r.alignMode, r.rndCtrl, r.word104}),
              std::vector<uint32_t>({c.enable, c.inW, c.inH, c.outW, c.outH, methods.FuncType(mode),
                                     methods.AlignMode(mode), methods.RndCtrl(mode), 0}))
        << c.inW << "x" << c.inH << " to " << c.outW << "x" << c.outH;
    EXPECT_EQ(LogMessages(DLOG_WARN).size(), c.warns ? 1u : 0u);
  }
  builder.SetPipeResize({100, 200, 3}, 100, 100, 0);
  EXPECT_EQ(LogMessages(DLOG_WARN),
            std::vector<std::string>{
                "area not support zoom in, Bilinear instead. inWidth 100, inHeight 100, outWidth 100,outHeight 200\n"});

  // A stripe enables its unit even at equal sizes.
  builder.SetPipeResize({640, 480, 0}, 640, 480, 0);
  // The stripe is the left half of the picture, columns 0 to 319 in and out. As in the first row
  // of the table, equal sizes alone do not enable the unit, so the enable must come from the
  // split.
  const SplitPara stripe = {0, 319, 0, 479, 0, 319, 0, 479};
  builder.SetPipeResizeSplit(stripe, 0);
  EXPECT_EQ(cfg.resize[0].enable, 1);
  EXPECT_EQ(cfg.resize[0].splitEn, 1);
  EXPECT_EQ(cfg.resize[0].split.outRight, 319u);
}

TEST_F(CfgBuilderTest, AffineCacheWordsFollowTheKernelFormat) {
  Affine affine{};
  affine.useMatrix = 1;
  affine.dstStride = 5760;
  affine.coef[5] = 0x3F800000;
  // Both cache words are 128 for kernel formats 49, 64, 65 and 80, and 32 for the others listed.
  // Format 67 is also passed as three-dimensional, which has to set the affine block's flag and
  // the channel control's mode together.
  const struct {
    uint32_t kernel, word;
  } cases[] = {{49, 128}, {64, 128}, {65, 128}, {80, 128}, {67, 32}, {48, 32}, {0, 32}, {82, 32}};
  for (const auto& c : cases) {
    builder.SetKernelFmt(static_cast<VpcPictureFormat>(c.kernel));
    builder.SetPipeAffine(affine, c.kernel == 67);
    EXPECT_EQ(cfg.affine.cacheWord[0], c.word) << "kernel " << c.kernel;
    EXPECT_EQ(cfg.affine.cacheWord[1], c.word) << "kernel " << c.kernel;
    EXPECT_EQ(cfg.affine.is3d, c.kernel == 67 ? 1 : 0);
    EXPECT_EQ(cfg.chnCtrl.affineMode, c.kernel == 67 ? 1 : 0);
  }
  // The enable is set by the builder in its own copy: the record passed in still has 0 there.
  EXPECT_EQ(cfg.affine.enable, 1);
  EXPECT_EQ(cfg.affine.dstStride, 5760u);
  EXPECT_EQ(cfg.affine.coef[5], 0x3F800000u);
  EXPECT_EQ(affine.enable, 0) << "the caller's record is not touched";
}

TEST_F(CfgBuilderTest, BlockSettersCopyTheirRecords) {
  // The record leaves its enable at 0, so the 1 expected below is the setter's doing.
  Filter filter{};
  filter.filterMode = 6;
  filter.delta = 0xFFFFFFFF;
  builder.SetPipeFilter(filter);
  EXPECT_EQ(cfg.filter.enable, 1);
  EXPECT_EQ(cfg.filter.delta, 0xFFFFFFFFu);

  ko_vpc_lut_remap lut{};
  // The map's three tables of 256 entries are laid end to end, so entry 255 of table 2 lands at 2
  // x 256 + 255 = 767, the last one.
  lut.lut_map[2][255] = 0xAB;
  builder.SetPipeLut(lut, 1920, 1080);
  EXPECT_EQ(std::vector<uint32_t>({cfg.lut.enable, cfg.lut.first, cfg.lut.second, cfg.lut.table[767]}),
            std::vector<uint32_t>({1, 1920, 1080, 0xAB}));

  // The address needs more than 32 bits, so a shortened copy would fail the comparison.
  builder.SetPipeHistogram(3072, 0x123456789A, true);
  EXPECT_EQ(std::vector<uint64_t>({cfg.histogram.enable, cfg.histogram.flag, cfg.histogram.size, cfg.histogram.addr}),
            std::vector<uint64_t>({1, 1, 3072, 0x123456789A}));

  builder.SetChannelCache(3);
  EXPECT_EQ(cfg.chnCtrl.cacheEn, 1);
  EXPECT_EQ(cfg.chnCtrl.cacheValue, 3u);
}

TEST_F(CfgBuilderTest, ScalerChoiceTests) {
  using Test = bool (VpcCfgBuilder::*)(uint32_t, uint32_t, uint32_t, uint32_t) const;
  // The rows lie on a limit or just past it. The lower limit halves with each halving stage: a
  // quarter, an eighth, a sixteenth, a thirty-second. A single axis out of range is enough to
  // refuse, as 1000 to 249 does beside an allowed 1000 to 250.
  const struct {
    const char* name;
    Test test;
    uint32_t inW, inH, outW, outH;
    bool holds;
  } cases[] = {
      {"one pass, a quarter", &VpcCfgBuilder::Use1YuvScale, 1000, 1000, 250, 250, true},
      {"one pass, below a quarter", &VpcCfgBuilder::Use1YuvScale, 1000, 1000, 249, 250, false},
      {"one pass, 16 times", &VpcCfgBuilder::Use1YuvScale, 100, 100, 1600, 1600, true},
      {"one pass, beyond 16 times", &VpcCfgBuilder::Use1YuvScale, 100, 100, 1601, 100, false},
      {"one halving, an eighth", &VpcCfgBuilder::Use1PreScale1YuvScale, 1000, 800, 125, 100, true},
      {"one halving, twice", &VpcCfgBuilder::Use1PreScale1YuvScale, 100, 100, 201, 200, false},
      {"two halvings, a sixteenth", &VpcCfgBuilder::Use2PreScale1YuvScale, 1600, 1600, 100, 100, true},
      {"two halvings, no enlargement", &VpcCfgBuilder::Use2PreScale1YuvScale, 1600, 1600, 1600, 1601, false},
      {"three halvings, half", &VpcCfgBuilder::Use3PreScale1YuvScale, 1000, 1000, 500, 500, true},
      {"three halvings, above half", &VpcCfgBuilder::Use3PreScale1YuvScale, 1000, 1000, 501, 500, false},
      {"three halvings, a thirty-second", &VpcCfgBuilder::Use3PreScale1YuvScale, 3200, 3200, 100, 100, true},
      {"three halvings, below it", &VpcCfgBuilder::Use3PreScale1YuvScale, 3200, 3200, 99, 100, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((builder.*c.test)(c.inW, c.inH, c.outW, c.outH), c.holds) << c.name;
  }
  // The first argument must reach 10923 but 32769 is too much, and the second may be 2048 but not
  // 2049. Each refused call breaks just one of these bounds.
  EXPECT_TRUE(builder.GetHalfLineMode(10923, 2048));
  EXPECT_FALSE(builder.GetHalfLineMode(10922, 2048));
  EXPECT_FALSE(builder.GetHalfLineMode(32769, 100));
  EXPECT_FALSE(builder.GetHalfLineMode(20000, 2049));
}

TEST_F(CfgBuilderTest, PipeLineInitSwitchesEveryBlockOff) {
  PellV2 pell;
  // Blocks are switched on before PipeLineInit runs; in a fresh record the zeros checked below
  // would prove nothing.
  PlainStep(pell, Nv12Src(), RgbDst());
  pell.SetPipeYflip(1);
  pell.SetPipeXflip(1, 10, 10);
  pell.SetPipeHistogram(3072, 1, false);
  pell.SetPipeLut(ko_vpc_lut_remap{}, 1, 1);
  pell.SetPipeFilter(Filter{});
  pell.SetPipeAffine(Affine{}, true);
  pell.SetPipeBlend(KO_VPC_BLENDING_ADD_WEIGHT, 0, RgbDst(), {});
  pell.SetPipeRotate(16, 16, 0);
  pell.SetPipeResize({10, 10, 0}, 20, 20, 0);
  pell.SetPipeYuvScale({100, 100, 5}, 200, 200, 0);
  pell.SetPipeMosaic({{8, {0, 0, 8, 8}}}, 64, 64);
  pell.SetPipeCover({CoverRegion{}}, 64, 64);
  pell.SetPipeOsd({OsdRegion{}}, nullptr, 64, 64);
  // These two enables are written directly, since no setter called above is relied on to raise
  // them.
  pell.cfg_.osd.rgn[0].cscEn = 1;
  pell.cfg_.convert.enable[0] = 1;
  pell.SetVpcStart();

  pell.PipeLineInit();
  const VpcCfgPayloads& p = pell.cfg_;
  const uint32_t enables[] = {p.top.start,          p.chnCtrl.affineMode, p.flip.hEn,         p.flip.vEn,
                              p.histogram.enable,   p.lut.enable,         p.filter.enable,    p.affine.enable,
                              p.affine.is3d,        p.blend.enable,       p.rotate.enable,    p.resize[0].enable,
                              p.mosaic.rgn[0].enable, p.cover.rgn[0].enable, p.osd.rgn[0].enable,
                              p.osd.rgn[0].cscEn,   p.convert.enable[0],  p.in0Csc.enable,    p.out[0].csc.enable};
  for (size_t i = 0; i < std::size(enables); ++i) EXPECT_EQ(enables[i], 0u) << "enable " << i;
  // Not every block is off at zero. The scaler's idle mode is 3, a port's idle format is 100, and
  // a crop is opened up to the largest 16-bit bound. The reverse flag must also be cleared,
  // because the vertical flip of mode 1 had set it on the read ports.
  EXPECT_EQ(p.yuvScale[0].mode, 3u);
  EXPECT_EQ(p.yuvScale[1].mode, 3u);
  EXPECT_EQ(p.cvdr.rd[0].pixelFmt, 100u);
  EXPECT_EQ(p.cvdr.rd[0].reverse, 0);
  EXPECT_EQ(p.preCrop.lastCol, 0xFFFFu);
  EXPECT_EQ(p.postCrop.lastRow, 0xFFFFu);
}

}  // namespace
