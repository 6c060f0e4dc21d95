// The parameter checks of the crop, resize, paste and border executor: each
// rule's param, reason and reported value, and where a rule depends on the
// operation or the path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "log_site.h"

namespace {

using namespace executor_test;
using Mode = CropResizePaddingPasteExecutor::OpMode;

// The executor in a given operation, as its setter leaves it.
class InMode : public CropResizePaddingPasteExecutor {
 public:
  // Sets opMode_ directly instead of going through a setter. A setter runs its own sequence of
  // checks and could refuse earlier; this way a single check can be called in the mode it depends
  // on.
  InMode(Mode mode, const ko_vpc_pic_info& src) : CropResizePaddingPasteExecutor(src) { opMode_ = mode; }
};

using CropResizeChecksTest = ExecutorTest;

const ko_vpc_pic_info kSrc = ovra_test::Pic(1, 640, 480, 640, 480, 0x1000, 460800);

// Both ends of each range are allowed. Where a height is refused, the width sits on its own limit,
// 10 or 4096, so the refusal must come from the height. Source and destination share the height
// limit of 8192, but a destination may be at most 4096 wide where a source may be 8192.
TEST_F(CropResizeChecksTest, PictureSizes) {
  const InMode e(Mode::OP_MODE_CROP_RESIZE, kSrc);
  RunCases({
      {"smallest source", [&] { return e.CheckSrcResolutionLimit(10, 6); }, {}},
      {"largest source", [&] { return e.CheckSrcResolutionLimit(8192, 8192); }, {}},
      {"narrow source", [&] { return e.CheckSrcResolutionLimit(9, 6); },
       InvalidValue("9", "input pic width", "input pic width[9] should be in [10, 8192]")},
      {"low source", [&] { return e.CheckSrcResolutionLimit(10, 5); },
       InvalidValue("5", "input pic height", "input pic height [5] should be in [6, 8192]")},
      {"wide destination", [&] { return e.CheckDstResolutionLimit(4097, 6); },
       InvalidValue("4097", "output pic width", "output pic width[4097] should be in [10, 4096]")},
      {"tall destination", [&] { return e.CheckDstResolutionLimit(4096, 8193); },
       InvalidValue("8193", "output pic height", "output pic height[8193] should be in [6, 8192]")},
  });
}

// CheckCropRuleLimits tests the placement, and CheckCropPara applies those rules before the
// minimum of 10 by 6. A crop at column 635 with width 9 breaks both and is refused for 635 + 9 =
// 644, while the same width at column 0 is refused for being below 10.
TEST_F(CropResizeChecksTest, CropPlacementThenCropSize) {
  const InMode crop(Mode::OP_MODE_CROP, kSrc);
  // The same 100 by 50 crop goes through both modes. A plain crop does not scale, so its height
  // must equal the output's 60; a crop with resize has no such rule.
  const InMode cropResize(Mode::OP_MODE_CROP_RESIZE, kSrc);
  const ko_vpc_pic_info dst = ovra_test::Pic(1, 100, 60, 100, 60, 0x2000, 9000);
  // A crop may end on the source edge but not start there: 540 + 100 = 640 passes and 541 + 100 =
  // 641 fails. A start at 640 with width 0 sums to 640 and would satisfy the end rule, so the
  // start needs a check of its own. A width of 641 at column 0 breaks the width rule and the end
  // rule, and is reported as the width.
  RunCases({
      {"left offset at the source width, no width",
       [&] { return cropResize.CheckCropRuleLimits(kSrc, Crop(640, 0, 0, 10), dst); },
       InvalidValue("640", "cropX", "crop width start [640] is greater than input width [640]\n")},
      {"crop ending at the source's last column",
       [&] { return cropResize.CheckCropRuleLimits(kSrc, Crop(540, 0, 100, 10), dst); }, {}},
      {"crop one column beyond",
       [&] { return cropResize.CheckCropRuleLimits(kSrc, Crop(541, 0, 100, 10), dst); },
       InvalidValue("641", "cropX + cropWidth",
                    "crop width start + real width [641] is greater than input width [640]\n")},
      {"wider than the source", [&] { return cropResize.CheckCropRuleLimits(kSrc, Crop(0, 0, 641, 10), dst); },
       InvalidValue("641", "cropWidth", "crop width [641] shouldn't be greater than input width [640]\n")},
      {"rows beyond", [&] { return cropResize.CheckCropRuleLimits(kSrc, Crop(0, 400, 10, 81), dst); },
       InvalidValue("481", "cropY + cropHeight",
                    "crop height start + real height[481] is greater than input height[480]\n")},
      {"a plain crop of another height than its output",
       [&] { return crop.CheckCropRuleLimits(kSrc, Crop(0, 0, 100, 50), dst); },
       InvalidValue("50", "crop height", "crop real height [50] is not equal to output pic height [60]\n")},
      {"the same crop resized", [&] { return cropResize.CheckCropRuleLimits(kSrc, Crop(0, 0, 100, 50), dst); }, {}},
      {"too narrow, well placed", [&] { return cropResize.CheckCropPara(kSrc, Crop(0, 0, 9, 6), dst); },
       InvalidValue("9", "cropWidth", "crop real width [9] shouldn't be smaller than 10\n")},
      {"too narrow and beyond: the placement refuses",
       [&] { return cropResize.CheckCropPara(kSrc, Crop(635, 0, 9, 6), dst); },
       InvalidValue("644", "cropX + cropWidth",
                    "crop width start + real width [644] is greater than input width [640]\n")},
      {"too low", [&] { return cropResize.CheckCropPara(kSrc, Crop(0, 0, 10, 5), dst); },
       InvalidValue("5", "cropHeight", "crop real height [5] shouldn't be smaller than 6\n")},
  });
}

TEST_F(CropResizeChecksTest, BorderTypeFillsSizesAndCopyMakeBorderSize) {
  const ko_vpc_pic_info src = ovra_test::Pic(12, 64, 32, 192, 32, 0x1000, 6144);
  // The rule that the output equals source plus border applies in the copy-make-border mode and
  // not in the region mode, so the same border and destination go through both.
  const InMode region(Mode::OP_MODE_CROP_RESIZE_BORDER, src);
  const InMode whole(Mode::OP_MODE_MAKE_BORDER, src);
  // Border takes top, bottom, left and right. With 2 on each side the width should be 64 + 2 + 2 =
  // 68, while 32 + 2 + 2 = 36 fits. With 2, 1, 1, 2 the width 64 + 1 + 2 = 67 fits and the height
  // should be 35, not 36. Each of the two rows thus breaks one dimension.
  const ko_vpc_pic_info dst = ovra_test::Pic(12, 67, 36, 208, 36, 0x2000, 7488);  // one column short of 68
  // Varies the first and third fill; the second and fourth stay at 0 and 255, the ends of the
  // allowed range, so a refusal must report index 0 or 2.
  auto filled = [](double first, double third) {
    ko_vpc_make_border_info border = Border(2, 2, 2, 2);
    border.scalar_value = {{first, 0, third, 255.0}};
    return border;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The last argument of CheckPaddingPara selects the graph path, which lowers the limit for the
  // top side from 4095 to 2048.
  RunCases({
      {"fills at both ends", [&] { return region.CheckPaddingPara(filled(0, 255), dst, false); }, {}},
      {"a fill above 255", [&] { return region.CheckPaddingPara(filled(255.5, 0), dst, false); },
       InvalidValue("255.500000", "border scalar value", "scalar value [0] is 255.500000, it should between 0 and 255.")},
      {"a negative fill", [&] { return region.CheckPaddingPara(filled(0, -1), dst, false); },
       InvalidValue("-1.000000", "border scalar value", "scalar value [2] is -1.000000, it should between 0 and 255.")},
      {"top at the limit", [&] { return region.CheckPaddingPara(Border(4095, 0, 0, 0), dst, false); }, {}},
      {"top beyond the limit", [&] { return region.CheckPaddingPara(Border(4096, 0, 0, 0), dst, false); },
       InvalidValue("4096", "borderPara top", "top padding size [4096] cannot be greater than 4095.\n")},
      {"top beyond the graph limit", [&] { return region.CheckPaddingPara(Border(2049, 0, 0, 0), dst, true); },
       InvalidValue("2049", "borderPara top", "top padding size [2049] cannot be greater than 2048.\n")},
      {"right beyond the limit", [&] { return region.CheckPaddingPara(Border(0, 0, 0, 4096), dst, false); },
       InvalidValue("4096", "borderPara right", "right padding size [4096] cannot be greater than 4095.\n")},
      {"a region border has no size rule", [&] { return region.CheckPaddingPara(Border(2, 2, 2, 2), dst, false); },
       {}},
      {"copy-make-border one column short", [&] { return whole.CheckPaddingPara(Border(2, 2, 2, 2), dst, false); },
       InvalidValue("67", "dstPicInfo picture_width",
                    "dst pic width [67] not equal to src pic width [64] + para.left [2] + para.right [2].\n")},
      {"copy-make-border one row short", [&] { return whole.CheckPaddingPara(Border(2, 1, 1, 2), dst, false); },
       InvalidValue("36", "dstPicInfo picture_height",
                    "dst pic height [36] not equal src pic height [32] + para.top [2] + para.bottom [1].\n")},
  });
  // Not a number lies outside [0, 255] as well.
  Refusal seen;
  // Not a number compares false with both bounds, so a rule written as below 0 or above 255 would
  // let it pass. Its printed form can differ between libraries, so the param is compared rather
  // than the whole report.
  EXPECT_FALSE(RunCheck([&] { return region.CheckPaddingPara(filled(nan, 0), dst, false); }, &seen));
  ASSERT_EQ(seen.report.size(), 4u);
  EXPECT_EQ(seen.report[2], "param=border scalar value");
  // The edition's border types come first.
  Chip(7);
  // Built after the switch to chip type 7, where the accepted types are 0 and 1. The four sizes
  // are 0, so they give no reason for a refusal and type 3 does.
  const InMode pell(Mode::OP_MODE_CROP_RESIZE_BORDER, src);
  EXPECT_FALSE(RunCheck([&] { return pell.CheckPaddingPara(Border(0, 0, 0, 0, 3), dst, false); }, &seen));
  EXPECT_EQ(seen, InvalidValue("3", "borderType", "padding border type [3] is not supported, only support [0, 1]\n"));
}

TEST_F(CropResizeChecksTest, ResizeSizesOfBothPaths) {
  const InMode resize(Mode::OP_MODE_CROP_RESIZE, kSrc);
  const InMode paste(Mode::OP_MODE_CROP_RESIZE_PASTE, kSrc);
  // The height of 65 makes a 64 by 64 resize fit the width and miss the height by one row. A
  // crop-resize refuses that, while a paste may leave part of its output uncovered, as its 64 by 6
  // row shows.
  const ko_vpc_pic_info dst = ovra_test::Pic(12, 64, 65, 192, 65, 0x2000, 12480);
  // A width of 20000 lies inside the graph range of 4 to 32768 but outside the ordinary 10 to
  // 8192, so one size separates the two paths. On the graph path too a crop-resize must match its
  // output: 19999 against 20000 is refused.
  const ko_vpc_pic_info huge = ovra_test::Pic(12, 20000, 2, 60000, 2, 0x2000, 120000);
  auto r = [](uint32_t w, uint32_t h, uint32_t interpolation = 0) { return ko_vpc_resize_info{w, h, interpolation}; };
  RunCases({
      {"height 6", [&] { return paste.CheckResizePara(r(64, 6), dst); }, {}},
      {"height 5", [&] { return paste.CheckResizePara(r(64, 5), dst); },
       InvalidValue("5", "resize height", "resize height [5] should be bigger than [6]")},
      {"width 9", [&] { return paste.CheckResizePara(r(9, 6), dst); },
       InvalidValue("9", "resize width", "resize width[9] should be in [10, 8192]")},
      {"wider than the output", [&] { return paste.CheckResizePara(r(65, 6), dst); },
       InvalidValue("65", "resize width", "resize width [65] is greater than output width [64]")},
      {"a crop-resize must fill its output", [&] { return resize.CheckResizePara(r(64, 64), dst); },
       InvalidValue("65", "dst height", "resize height [64] should be equal to output height [65].")},
      {"an interpolation of neither edition", [&] { return paste.CheckResizePara(r(64, 64, 4), dst); },
       InvalidValue("4", "interpolation", "resize mode[4] error, only support [0, 1, 2, 3, 5, 100, 101]\n")},
      {"graph sizes", [&] { return paste.CheckResizeParaForGraph(r(20000, 2), huge); }, {}},
      {"the same sizes off the graph path", [&] { return paste.CheckResizePara(r(20000, 2), huge); },
       InvalidValue("20000", "resize width", "resize width[20000] should be in [10, 8192]")},
      {"graph width 3", [&] { return paste.CheckResizeParaForGraph(r(3, 2), huge); },
       InvalidValue("3", "resizeWidth", "resize width [3] should be in [4, 32768]")},
      {"graph: a crop-resize must fill its output", [&] { return resize.CheckResizeParaForGraph(r(19999, 2), huge); },
       InvalidValue("20000", "dstWidth", "resize width [19999] should be equal to output width [20000].")},
  });
}

// A size or place that breaks the destination format's alignment is told as
// an internal error after the format rule's own refusal.
TEST_F(CropResizeChecksTest, AlignmentFailuresAreInternalErrors) {
  const InMode paste(Mode::OP_MODE_CROP_RESIZE_PASTE, kSrc);
  const ko_vpc_pic_info nv12 = ovra_test::Pic(1, 64, 64, 64, 64, 0x2000, 6144);
  // The last two arguments are the top and left offsets. The 32 by 32 image at column 3 ends at
  // 35, inside the 64 columns, so the odd column is what gets refused.
  ko_vpc_crop_resize_paste_region region = Paste(nv12, Crop(0, 0, 64, 64), 32, 32, 0, 3);
  const struct {
    const char* what;
    std::function<bool()> check;
    std::string internal;
    const char* func;  // the check the line and its report name
  } cases[] = {
      {"odd resize width", [&] { return paste.CheckResizePara({63, 32, 0}, nv12); },
       "resize width [63] or height [32] does not meet format constraints", "CheckResizePara"},
      {"odd paste column", [&] { return paste.CheckPastePara(region); },
       "paste left offset [3] or top offset [0] not meet format constraints", "CheckPastePara"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    EXPECT_FALSE(c.check());
    const std::vector<taven_sim::Report> reports = taven_sim::Reports();
    // The format rule reports its own refusal first and the calling check adds the internal error,
    // hence two reports in this order. The count is asserted because both entries are indexed
    // next.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].code, "EN0001");
    EXPECT_EQ(reports[1].code, "EN9999");
    EXPECT_EQ(reports[1].text.rfind(c.internal + "[FUNC:", 0), 0u) << reports[1].text;
    EXPECT_EQ(ovra_test::LogMessages(DLOG_ERROR).back(), c.internal);
    const std::vector<ovra_test::Site> site{{c.func, "CropResizePaddingPasteExecutor.cpp"}};
    EXPECT_EQ(ovra_test::LineSitesOf(DLOG_ERROR, c.internal), site);
    EXPECT_EQ(ovra_test::ReportsOf(c.internal), site);
    EXPECT_TRUE(ovra_test::LineAndReportAgree(DLOG_ERROR, c.internal));
  }
}

// An offset may equal the output size but not exceed it, and that is checked before offset plus
// size. At column 100 of 100 a width of 0 passes and a width of 10 is refused for the sum 110,
// while column 101 is refused for the offset itself. Downwards, 45 + 6 = 51 exceeds 50.
TEST_F(CropResizeChecksTest, PastePlacement) {
  const InMode e(Mode::OP_MODE_CROP_RESIZE_PASTE, kSrc);
  const ko_vpc_pic_info dst = ovra_test::Pic(12, 100, 50, 300, 50, 0x2000, 15000);
  RunCases({
      {"at the right edge, no width", [&] { return e.CheckPastePara(Paste(dst, Crop(0, 0, 10, 6), 0, 6, 0, 100)); },
       {}},
      {"at the right edge", [&] { return e.CheckPastePara(Paste(dst, Crop(0, 0, 10, 6), 10, 6, 0, 100)); },
       InvalidValue("110", "destLeftOffset + resizeWidth",
                    "destLeftOffset [100] + resizeWidth [10] can't be greater than out width [100]")},
      {"beyond the right edge", [&] { return e.CheckPastePara(Paste(dst, Crop(0, 0, 10, 6), 10, 6, 0, 101)); },
       InvalidValue("101", "destLeftOffset", "destLeftOffset[101] can't be greater than out width[100]")},
      {"below the bottom", [&] { return e.CheckPastePara(Paste(dst, Crop(0, 0, 10, 6), 10, 6, 51, 0)); },
       InvalidValue("51", "destTopOffset", "destTopOffset[51] can't be greater than out height[50]")},
      {"running past the bottom", [&] { return e.CheckPastePara(Paste(dst, Crop(0, 0, 10, 6), 10, 6, 45, 0)); },
       InvalidValue("51", "destTopOffset + resizeHeight",
                    "destTopOffset[45] + resizeHeight[6] can't be greater than out height[50]")},
  });
}

TEST_F(CropResizeChecksTest, AYuvScalerRegionAlsoNeedsTheScalerRatioAndFormats) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const InMode e(Mode::OP_MODE_CROP_RESIZE_PASTE, src);
  const ko_vpc_pic_info dst = Pic(1, 640, 480);
  // The ratio is output over input in each direction and must lie between 1/32 and 16. Scaling 320
  // by 240 to 640 by 480 gives 2 both ways. Going from 640 to 16 columns gives 0.025, below
  // 0.03125, and is refused although the vertical ratio is 1.
  RunCases({
      {"a scalable region", [&] { return e.CheckYuvScalerPara(src, Paste(dst, Crop(0, 0, 320, 240), 640, 480, 0, 0, 5)); },
       {}},
      {"beyond a 32nd", [&] { return e.CheckYuvScalerPara(src, Paste(dst, Crop(0, 0, 640, 480), 16, 480, 0, 0, 5)); },
       InvalidValue("0.025000", "ratioH/ratioV",
                    "when using yuv scale, ratioH(out_w[16]/in_w[640]) 0.02500000 / rationV(out_h[480]/in_h[480]) "
                    "1.00000000 = 0.02500000should be in [0.03125, 16]\n")},
  });
}

}  // namespace
