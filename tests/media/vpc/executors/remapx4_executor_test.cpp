// The round-view stitching executor on its own: the table sizes of a set-up,
// the fixed weights, the entry rules, the checks of the run's setter and the
// four steps it configures on each edition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "stitching_test_support.h"
#include "vpc/executors/Remapx4Executor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::ChnStitchWorkspace;
using Ovra::Vpc::Remapx4Executor;
using stitching_test::Entry;
using stitching_test::Ipm;

// Tables 0 and 2 cover the full width and half the height, tables 1 and 3 half the width and the
// full height. Only the four picture sizes are written; address and byte size stay with the
// caller.
TEST(Remapx4TableSizes, CalcStitchMemSizesTheFourTablesAndLeavesTheRest) {
  struct Case {
    uint32_t width;
    uint32_t height;
    uint32_t evenW, evenH, oddW, oddH;
  };
  // The odd size shows that halves round down: 11 x 7 gives 11 x 3 and 5 x 7.
  const Case cases[] = {{1920, 1080, 1920, 540, 960, 1080}, {11, 7, 11, 3, 5, 7}};
  const Remapx4Executor executor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ChnStitchWorkspace ws{};
    for (ko_remap_lut& lut : ws.luts) {
      // Marker values that the set-up must not overwrite.
      lut.lut = 0xABC0;
      lut.lut_size = 77;
    }
    EXPECT_EQ(executor.CalcStitchMem(ws, Ipm(1280, 720, c.width, c.height)), 0u);
    for (uint32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(ws.luts[k].src_pic_width, 1280u);
      EXPECT_EQ(ws.luts[k].src_pic_height, 720u);
      EXPECT_EQ(ws.luts[k].dest_pic_width, k % 2 == 0 ? c.evenW : c.oddW);
      EXPECT_EQ(ws.luts[k].dest_pic_height, k % 2 == 0 ? c.evenH : c.oddH);
      EXPECT_EQ(ws.luts[k].lut, 0xABC0u) << "the other fields stay";
      EXPECT_EQ(ws.luts[k].lut_size, 77u);
    }
  }
}

TEST(Remapx4TableSizes, FixedWeightsShareTwoHundredFiftySix) {
  struct Case {
    float w1, w2;
    uint16_t a1, a2;
  };
  // The first weight is scaled by 256 and capped at 255, so 0.25 gives 64 and 1.0 gives 255. A
  // second weight that is not zero gets what the first leaves of 256, not its own product: 0.0
  // with 0.7 gives 255, not 179, and 1.0 with 0.3 gives 0. Two zeros stay zeros.
  const Case cases[] = {{0.5f, 0.5f, 128, 128}, {0.25f, 0.75f, 64, 192}, {1.0f, 0.0f, 255, 0},
                        {1.0f, 0.3f, 255, 0},   {0.001f, 0.999f, 0, 255}, {0.0f, 0.0f, 0, 0},
                        {0.0f, 0.7f, 0, 255}};
  const Remapx4Executor executor;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w1 << ", " << c.w2);
    // 999 is above any expected weight, so an output that was not written fails the comparison.
    uint16_t a1 = 999;
    uint16_t a2 = 999;
    executor.CalculateFixedWeight(c.w1, c.w2, &a1, &a2);
    EXPECT_EQ(a1, c.a1);
    EXPECT_EQ(a2, c.a2);
  }
}

class Remapx4Test : public ExecutorTest {};

TEST_F(Remapx4Test, EntryRulesAreTestedInOrderAndNotNumbersBreakThem) {
  const Remapx4Executor executor;
  // Comparisons with NaN are false, so a rule written as "below 0 or above 1" would let it pass.
  // The cases make sure that it is refused for weights and coordinates alike.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The check answers 0 for a good entry, which is turned into the bool that the cases expect. The
  // entry is captured by value because the closure outlives the parameter.
  auto check = [&](ko_stiching_ipm_table e) { return [&executor, e] { return executor.CheckRoundviewIpmTable(e) == 0; }; };
  // Several entries break two rules at once, and only the first may be reported: indexes 4 and 9
  // name pic1_index, weights 1.5 and 2.0 name weight1. The negative x2 is refused although its
  // picture has weight 0.
  RunCases({
      {"good", check(Entry(0, 1, 0.5f, 0.5f)), {}},
      {"both indexes bad", check(Entry(4, 9, 0.5f, 0.5f)),
       InvalidValue("4", "Ipm table pic1_index", "pic 1 index 4 should be in [0, 3]\n")},
      {"second index", check(Entry(3, 4, 0.5f, 0.5f)),
       InvalidValue("4", "Ipm table pic2_index", "pic 2 index 4 should be in [0, 3]\n")},
      {"weight1 above 1", check(Entry(0, 1, 1.5f, 2.0f)),
       InvalidValue("1.500000", "Ipm table weight1", "weight1 1.500000 should be in [0, 1]\n")},
      {"weight2 NaN", check(Entry(0, 1, 0.5f, nan)),
       InvalidValue("nan", "Ipm table weight2", "weight2 nan should be in [0, 1]\n")},
      {"x1 negative", check(Entry(0, 1, 0.5f, 0.5f, -1.0f, -1.0f)),
       InvalidValue("-1.000000", "pic1 coordinates x", "pic1 coordinates x [-1.000000] cannot be less than [0]\n")},
      {"y1 NaN", check(Entry(0, 1, 0.5f, 0.5f, 1.0f, nan)),
       InvalidValue("nan", "pic1 coordinates y", "pic1 coordinates y [nan] cannot be less than [0]\n")},
      {"x2 negative with zero weight", check(Entry(0, 1, 1.0f, 0.0f, 1, 1, -0.5f)),
       InvalidValue("-0.500000", "pic2 coordinates x", "pic2 coordinates x [-0.500000] cannot be less than [0]\n")},
      {"y2 negative", check(Entry(0, 1, 0.5f, 0.5f, 1, 1, 1, -2.0f)),
       InvalidValue("-2.000000", "pic2 coordinates y", "pic2 coordinates y [-2.000000] cannot be less than [0]\n")},
  });
}

TEST_F(Remapx4Test, DestinationFormats) {
  const Remapx4Executor executor;
  std::vector<CheckCase> cases;
  for (uint32_t format : {1u, 2u, 12u, 13u}) {
    // The format is captured by value because the cases run only after the loop has ended.
    cases.push_back({"accepted", [&executor, format] { return executor.CheckDestFormat(Fmt(format)); }, {}});
  }
  // 3 lies in the gap between the two accepted ranges.
  cases.push_back({"format 3", [&] { return executor.CheckDestFormat(Fmt(3)); },
                   InvalidValue("3", "format", "dest pic format num 3 should be [1,2] or [12, 13]\n")});
  RunCases(cases);
}

// A run's request as the vision manager makes it from a set-up of 1280 x 720
// cameras into a 1920 x 1080 picture.
class Remapx4RunTest : public ExecutorTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ExecutorTest::SetUp());
    // The chip is set before the set-up and before any call to the setter; a test that needs
    // another edition sets it again.
    ASSERT_NO_FATAL_FAILURE(Chip(8));
    const Remapx4Executor setup;
    (void)setup.CalcStitchMem(ws, Ipm(1280, 720, 1920, 1080));
    for (uint32_t k = 0; k < 4; ++k) {
      // Plain numbers, not allocations. They lie above 4 GiB, so both 32-bit halves are nonzero:
      // table 0 gets 0x110000000, with 1 in the high half and 0x10000000 in the low one. A lost or
      // swapped half would show.
      ws.luts[k].lut = 0x10000000ull * (k + 1) + 0x100000000ull;
      // Both shapes need the same space: 1920 * 540 * 8 and 960 * 1080 * 8 are each 8294400 bytes.
      ws.luts[k].lut_size = ws.luts[k].dest_pic_width * ws.luts[k].dest_pic_height * 8;
      // Three bytes per output pixel: 5760 for the wide regions and 2880 for the narrow ones.
      ws.lineBytes[k] = 3 * ws.luts[k].dest_pic_width;
      // Camera 2 gets another format than the rest, so a mix-up of cameras shows in more than the
      // address.
      cams[k] = Pic(k == 2 ? 2 : 1, 1280, 720);
    }
    for (ko_vpc_pic_info& mid : ws.middlePics) {
      mid = Pic(11, 1920, 1080);
      mid.picture_width_stride = 5760;
    }
  }

  // Leaves the pictures and tables to the caller and supplies the fixture's own line bytes. A test
  // of bad line bytes has to call the executor directly.
  bool Set(const ko_vpc_pic_info* src, uint32_t srcNum, const ko_vpc_pic_info* dst, uint32_t dstNum,
           const ko_remap_lut* luts, uint32_t interpolation = 0) {
    ko_transform_config config{};
    config.interpolation = interpolation;
    config.scalar_value[0] = 128;
    config.scalar_value[1] = 128;
    return executor.SetRemapPara(src, srcNum, dst, dstNum, luts, config, ws.lineBytes);
  }
  // The request that must be accepted; the refusal cases each change one thing in it.
  bool Set() { return Set(cams, 4, ws.middlePics, 2, ws.luts); }

  ChnStitchWorkspace ws{};
  ko_vpc_pic_info cams[4]{};
  Remapx4Executor executor;
};

TEST_F(Remapx4RunTest, SlotsRegionsAndAffineRecords) {
  ASSERT_TRUE(Set());
  EXPECT_EQ(executor.SrcPicNum(), 4u);
  // Two middle pictures go in, but each of the four slots counts as an output, because each writes
  // its own region.
  EXPECT_EQ(executor.DstPicNum(), 4u);
  // Slots 1 and 2 swap cameras, which puts cameras 0 and 2 into the first middle picture and 1 and
  // 3 into the second. The swap is its own inverse, so the map reads the same in both directions.
  EXPECT_EQ(executor.PipelineSrcMap(), (std::map<uint32_t, uint32_t>{{0, 0}, {1, 2}, {2, 1}, {3, 3}}));
  const uint64_t mid0 = ws.middlePics[0].picture_address;
  const uint64_t mid1 = ws.middlePics[1].picture_address;
  struct Slot {
    uint32_t camera;
    uint64_t out;
    uint32_t regionW, regionH, step, lutStride;
  };
  // The second slot of a picture starts where the first one's region ends: 540 lines * 5760 bytes
  // = 3110400 is the lower half, 960 pixels * 3 bytes = 2880 the right half. The table stride is 8
  // bytes per region pixel, 15360 or 7680.
  const Slot slots[] = {{0, mid0, 1920, 540, 5760, 15360},
                        {2, mid0 + 3110400, 1920, 540, 5760, 15360},
                        {1, mid1, 960, 1080, 2880, 7680},
                        {3, mid1 + 2880, 960, 1080, 2880, 7680}};
  for (uint32_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const Slot& e = slots[s];
    EXPECT_TRUE(SameBytes(executor.StitchSrcPic(s), cams[e.camera]));
    // Slots 0 and 1 write to the first middle picture, 2 and 3 to the second.
    EXPECT_TRUE(SameBytes(executor.StitchDstPic(s), ws.middlePics[s / 2]));
    EXPECT_EQ(executor.Region(s).width, e.regionW);
    EXPECT_EQ(executor.Region(s).height, e.regionH);
    EXPECT_EQ(executor.Region(s).offsetStep, e.step);
    const Ovra::Vpc::Affine& a = executor.AffinePara(s);
    // The stored record is still switched off. The configuration of a step, checked in the next
    // test, has it switched on.
    EXPECT_EQ(a.enable, 0u);
    EXPECT_EQ(a.useMatrix, 0u);
    EXPECT_EQ(a.affineMode, 3u);
    EXPECT_EQ(a.is2d, 1u);
    EXPECT_EQ(a.bilinear, 1u);
    EXPECT_EQ(a.srcHeightM1, 719u);
    EXPECT_EQ(a.srcWidthM1, 1279u);
    EXPECT_EQ(a.dstHeightM1, e.regionH - 1);
    EXPECT_EQ(a.dstWidthM1, e.regionW - 1);
    // The table follows the camera and not the slot: slot 1 uses table 2.
    EXPECT_EQ(a.lutAddrLow, static_cast<uint32_t>(ws.luts[e.camera].lut));
    EXPECT_EQ(a.lutAddrHigh, static_cast<uint32_t>(ws.luts[e.camera].lut >> 32));
    EXPECT_EQ(a.lutStride, e.lutStride);
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    EXPECT_EQ(static_cast<uint64_t>(a.dstAddrHigh) << 32 | a.dstAddrLow, e.out);
    // The output stride is that of the whole middle picture, also for the narrow regions, whose
    // own line is only 2880 bytes.
    EXPECT_EQ(a.dstStride, 5760u);
    EXPECT_EQ(std::vector<uint32_t>(a.coef, a.coef + 12), std::vector<uint32_t>(12, 0));
    EXPECT_EQ(a.borderType, 0u);
    // The two scalars of 128 are packed into one word, 0x80 in each of its two low bytes.
    EXPECT_EQ(std::vector<uint32_t>(a.padValue, a.padValue + 3), (std::vector<uint32_t>{0x8080, 0, 0}));
  }
  // A second call on the same executor replaces the stored run, here with interpolation 1 in place
  // of 0.
  ASSERT_TRUE(Set(cams, 4, ws.middlePics, 2, ws.luts, 1));
  EXPECT_EQ(executor.AffinePara(0).bilinear, 0u) << "nearest sampling";
}

TEST_F(Remapx4RunTest, FourStepsInTwoBatchesOnEveryEdition) {
  struct Case {
    uint32_t chip;
    uint8_t reads;
  };
  for (const Case& c : {Case{5, 63}, Case{7, 31}, Case{8, 31}}) {
    SCOPED_TRACE(c.chip);
    ASSERT_NO_FATAL_FAILURE(Chip(c.chip));
    // Each edition gets a new executor, so nothing configured for the previous chip carries over.
    Remapx4Executor run;
    ko_transform_config config{};
    config.scalar_value[0] = config.scalar_value[1] = 128;
    ASSERT_TRUE(run.SetRemapPara(cams, 4, ws.middlePics, 2, ws.luts, config, ws.lineBytes));
    run.SetTaskGroupNum(2);
    const std::vector<Step> steps = Drive(run);
    ASSERT_EQ(steps.size(), 4u);
    // Batch 0: cameras 0 and 1; batch 1: cameras 2 and 3.
    const uint32_t slotOfStep[] = {0, 2, 1, 3};
    for (uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const uint32_t s = slotOfStep[i];
      EXPECT_EQ(steps[i].src, s);
      EXPECT_EQ(steps[i].dst, i);
      const Ovra::Vpc::VpcCfgPayloads& cfg = *steps[i].cfg;
      EXPECT_EQ(cfg.pipeTop.kernelFmt, 49u);
      EXPECT_EQ(cfg.pipeTop.channelOut, 6u);
      EXPECT_EQ(cfg.cvdr.rd[0].addr, run.StitchSrcPic(s).picture_address);
      // The write address must be the region's start and not the picture's; the two differ for
      // slots 1 and 3.
      EXPECT_EQ(cfg.cvdr.wr[0].addr, static_cast<uint64_t>(run.AffinePara(s).dstAddrHigh) << 32 |
                                         run.AffinePara(s).dstAddrLow);
      EXPECT_EQ(cfg.cvdr.rdNr[1][2], c.reads);
      EXPECT_EQ(cfg.cvdr.rdNr[3][2], c.reads);
      EXPECT_EQ(cfg.chnCtrl.cacheValue, 1u);
      EXPECT_EQ(cfg.affine.enable, 1u);
      EXPECT_EQ(cfg.affine.is3d, 0u);
      EXPECT_EQ(cfg.affine.lutStride, run.AffinePara(s).lutStride);
      EXPECT_EQ(cfg.affine.padValue[0], 0x8080u);
    }
  }
}

TEST_F(Remapx4RunTest, RefusalsOfTheSetterInTheirOrder) {
  ChnStitchWorkspace none{};
  ko_remap_lut luts[4];
  // Copies the good tables afresh, changes one and returns the shared array. The pointer holds
  // this content only until the next withLut call, which is enough because the cases pass it
  // straight to Set.
  auto withLut = [&](uint32_t k, auto change) {
    for (uint32_t i = 0; i < 4; ++i) luts[i] = ws.luts[i];
    change(luts[k]);
    return luts;
  };
  ko_vpc_pic_info badCams[4];
  // Works like withLut, for one camera picture.
  auto withCam = [&](uint32_t i, auto change) {
    for (uint32_t j = 0; j < 4; ++j) badCams[j] = cams[j];
    change(badCams[i]);
    return badCams;
  };
  ko_vpc_pic_info mids[2];
  // Works like withLut, for one of the two middle pictures.
  auto withMid = [&](uint32_t j, auto change) {
    mids[0] = ws.middlePics[0];
    mids[1] = ws.middlePics[1];
    change(mids[j]);
    return mids;
  };
  struct Case {
    const char* what;
    // Kept as a closure so that the changed arrays are built when the case runs. Built while the
    // list was filled, later cases would overwrite the arrays of earlier ones.
    std::function<bool()> set;
    std::vector<std::string> errors;
    std::vector<std::string> codes;
  };
  // Expected errors are listed in the order they are logged, with one report code per line. Where
  // a size is out of range, the range check logs first with EN0001 and the setter then names the
  // table or picture with EN9999. The zeroed tables of "no set-up" already fail there, before
  // their null addresses are looked at.
  const std::vector<Case> cases = {
      {"interpolation", [&] { return Set(cams, 4, ws.middlePics, 2, ws.luts, 2); },
       {"value [2] for [interpolation] is invalid. set interpolation = 2 failed, its value should be 0 or 1"},
       {"EN0001"}},
      {"no set-up", [&] { return Set(cams, 4, ws.middlePics, 2, none.luts); },
       {"value [0] for [pic width] is invalid. set width = 0 failed, its range should be [10, 4096]",
        "Check luts[0].src_pic_width = 0, luts[0].src_pic_height = 0 failed."},
       {"EN0001", "EN9999"}},
      {"table 3 output", [&] { return Set(cams, 4, ws.middlePics, 2, withLut(3, [](ko_remap_lut& l) { l.dest_pic_height = 5000; })); },
       {"value [5000] for [pic height] is invalid. set height = 5000 failed, its range should be [6, 4096]",
        "Check luts[3].dst_pic_width = 960, luts[3].dst_pic_height = 5000 failed."},
       {"EN0001", "EN9999"}},
      {"table size", [&] { return Set(cams, 4, ws.middlePics, 2, withLut(1, [](ko_remap_lut& l) { l.lut_size = 8; })); },
       {"value [8] for [luts lut_size value] is invalid. set luts[1].lut_size = 8 failed, its value should be 8294400"},
       {"EN0001"}},
      {"null table", [&] { return Set(cams, 4, ws.middlePics, 2, withLut(2, [](ko_remap_lut& l) { l.lut = 0; })); },
       {"param[luts[2].lut] is nullptr"},
       {"EN0003"}},
      {"reserved", [&] { return Set(cams, 4, ws.middlePics, 2, withLut(0, [](ko_remap_lut& l) { l.reserved = 9; })); },
       {"value [9] for [luts reserved value] is invalid. set luts[0].reserved = 9 failed, its value should be 0"},
       {"EN0001"}},
      {"three cameras", [&] { return Set(cams, 3, ws.middlePics, 2, ws.luts); },
       {"value [3] for [input pic num] is invalid. input pic num 3 should be 4\n"},
       {"EN0001"}},
      {"camera format 12", [&] { return Set(withCam(1, [](ko_vpc_pic_info& p) { p.picture_format = Fmt(12); }), 4, ws.middlePics, 2, ws.luts); },
       {"value [12] for [input pic format] is invalid. input pic 1 format num 12 should be [1, 2]\n"},
       {"EN0001"}},
      {"camera too small", [&] { return Set(withCam(0, [](ko_vpc_pic_info& p) { p.picture_height = 4; }), 4, ws.middlePics, 2, ws.luts); },
       {"value [4] for [pic height] is invalid. set height = 4 failed, its range should be [6, 4096]",
        "input pic 0 resolution 1280 * 4, check resolution limit failed.\n"},
       {"EN0001", "EN9999"}},
      {"one middle picture", [&] { return Set(cams, 4, ws.middlePics, 1, ws.luts); },
       {"value [1] for [dstCount] is invalid. immediate pic num 1 should be 2\n"},
       {"EN0001"}},
      {"middle too wide", [&] { return Set(cams, 4, withMid(1, [](ko_vpc_pic_info& p) { p.picture_width = 5000; }), 2, ws.luts); },
       {"value [5000] for [pic width] is invalid. set width = 5000 failed, its range should be [10, 4096]",
        "immediate pic 1 resolution 5000 * 1080, check resolution limit failed.\n"},
       {"EN0001", "EN9999"}},
      {"middle heights", [&] { return Set(cams, 4, withMid(1, [](ko_vpc_pic_info& p) { p.picture_height = 1000; }), 2, ws.luts); },
       {"value [1080] for [dstPics picture_height value] is invalid. dstPics[0] size (1080, 1920) does not match "
        "dstPics[1] size (1000, 1920)"},
       {"EN0001"}},
      {"middle widths", [&] { return Set(cams, 4, withMid(0, [](ko_vpc_pic_info& p) { p.picture_width = 1900; }), 2, ws.luts); },
       {"value [1900] for [dstPics picture_width value] is invalid. dstPics[0] size (1080, 1900) does not match "
        "dstPics[1] size(1080, 1920)"},
       {"EN0001"}},
      {"camera 2 height", [&] { return Set(cams, 4, ws.middlePics, 2, withLut(2, [](ko_remap_lut& l) { l.src_pic_height = 704; })); },
       {"value [720] for [srcPics picture_height value] is invalid. srcPic[2] size(720, 1280) does not match "
        "luts[2] size(1280, 704)"},
       {"EN0001"}},
      {"camera 3 width", [&] { return Set(cams, 4, ws.middlePics, 2, withLut(3, [](ko_remap_lut& l) { l.src_pic_width = 1200; })); },
       {"value [1280] for [srcPics picture_width value] is invalid. srcPic [3] size (720, 1280) does not match "
        "luts [3] size (1200, 720)"},
       {"EN0001"}},
      {"null line bytes", [&] {
         // Calls the executor directly because Set passes valid line bytes. The zeroed config is
         // accepted, so the null pointer is the only fault.
         ko_transform_config config{};
         return executor.SetRemapPara(cams, 4, ws.middlePics, 2, ws.luts, config, nullptr);
       },
       {"param[lineBytes] is nullptr"},
       {"EN0003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Captured lines and reports add up otherwise, and the comparisons below are against the whole
    // list.
    taven_sim::ResetCaptures();
    EXPECT_FALSE(c.set());
    // Comparing the whole list also proves that the setter stops at its first refusal and logs
    // nothing further.
    EXPECT_EQ(ovra_test::LogMessages(DLOG_ERROR), c.errors);
    std::vector<std::string> codes;
    for (const taven_sim::Report& r : taven_sim::Reports()) codes.push_back(r.code);
    EXPECT_EQ(codes, c.codes);
    // An accepted run would answer 4, as the slot test shows. The same executor serves all the
    // cases, so a value stored by one of them would show here.
    EXPECT_EQ(executor.SrcPicNum(), 1u) << "nothing stored";
  }
}

TEST_F(Remapx4RunTest, MiddlePicturesSmallerThanATableAreRefused) {
  ko_vpc_pic_info mids[2] = {ws.middlePics[0], ws.middlePics[1]};
  ko_remap_lut luts[4] = {ws.luts[0], ws.luts[1], ws.luts[2], ws.luts[3]};
  // Both pictures shrink alike, so the comparison between them passes and the one against the
  // tables is reached. The height of 1000 still holds table 0 with its 540 lines, so table 1 with
  // 1080 is the first to be named.
  for (ko_vpc_pic_info& m : mids) m.picture_height = 1000;
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return Set(cams, 4, mids, 2, luts); }, &seen));
  EXPECT_EQ(seen, InvalidValue("1000", "dstPics picture_height value",
                               "dstPics size (1000, 1920) does not match inLuts [1] output size (1080, 960)"));
  // The height is restored so that only the width is wrong: 1900 is too narrow for the 1920 of
  // table 0, which is therefore named first.
  for (ko_vpc_pic_info& m : mids) {
    m.picture_height = 1080;
    m.picture_width = 1900;
  }
  EXPECT_FALSE(RunCheck([&] { return Set(cams, 4, mids, 2, luts); }, &seen));
  EXPECT_EQ(seen, InvalidValue("1900", "dstPics picture_width value",
                               "dstPics size (1080, 1900) does not match inLuts [0] output size (540, 1920)"));
}

}  // namespace
