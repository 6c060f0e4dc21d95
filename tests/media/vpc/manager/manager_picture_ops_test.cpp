// The vision manager's drawing, filter and colour-adjustment operations: the
// order of their null checks (one table over all fifteen), the element
// counts the drawing setters decide, the steps of the filters and the
// adjustments before their launch, and the setter each of those reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "engine/Runtime.h"
#include "manager_test_support.h"
#include "vpc/executors/BlurExecutor.h"
#include "vpc/executors/CoverExecutor.h"
#include "vpc/executors/HsvExecutor.h"
#include "vpc/executors/PixAugExecutor.h"

namespace {

using namespace manager_test;

// What a call of the table changes in an otherwise complete block.
enum class Variant { kComplete, kNullBlockAndTaskId, kNullTaskId, kZeroSrc, kZeroDst, kNullElements };

using Call = std::function<int32_t(ovra::VpcManager&, int32_t chn, const ko_vpc_pic_info& src,
                                   const ko_vpc_pic_info& dst, Variant variant, uint32_t* taskId)>;

// The call of `op` with a block of (src, dst) completed by `fill`.
template <typename Block, typename Op>
Call MakeCall(Op op, void (*fill)(Block&, Variant) = nullptr) {
  return [op, fill](ovra::VpcManager& manager, int32_t chn, const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst,
                    Variant variant, uint32_t* taskId) {
    Block block{};
    block.src = src;
    block.dst = dst;
    if (fill != nullptr) fill(block, variant);
    if (variant == Variant::kZeroSrc) block.src.picture_address = 0;
    if (variant == Variant::kZeroDst) block.dst.picture_address = 0;
    Block* passed = variant == Variant::kNullBlockAndTaskId ? nullptr : &block;
    uint32_t* id = variant == Variant::kNullBlockAndTaskId || variant == Variant::kNullTaskId ? nullptr : taskId;
    return (manager.*op)(chn, passed, id, -1);
  };
}

ko_mosaic g_mosaic{KO_BLK_SIZE_16, {0, 0, 16, 16}};
ko_cover g_cover{};
ko_line g_line{{0, 0}, {16, 16}, 2, 0x00FF00};
ko_osd g_osd{};

struct OpRow {
  const char* block;
  const char* elements;  // null: no element array
  bool taskIdFirst;
  Call call;
};

std::vector<OpRow> AllOps() {
  using M = ovra::VpcManager;
  return {
      {"mosaic_param", "mosaic_param->mosaic", true,
       MakeCall<ko_mosaic_param>(&M::ko_mpi_vpc_draw_mosaic, [](ko_mosaic_param& b, Variant v) {
         b.mosaic = v == Variant::kNullElements ? nullptr : &g_mosaic;
         b.mosaic_num = v == Variant::kNullElements ? 0 : 1;  // no elements at all
       })},
      {"cover_param", "cover_param->cover", false,
       MakeCall<ko_cover_param>(&M::ko_mpi_vpc_draw_cover, [](ko_cover_param& b, Variant v) {
         b.cover = v == Variant::kNullElements ? nullptr : &g_cover;
         b.cover_num = v == Variant::kNullElements ? 0 : 1;  // no elements at all
       })},
      {"line_param", "line_param->line", false,
       MakeCall<ko_line_param>(&M::ko_mpi_vpc_draw_line, [](ko_line_param& b, Variant v) {
         b.line = v == Variant::kNullElements ? nullptr : &g_line;
         b.line_num = v == Variant::kNullElements ? 0 : 1;  // no elements at all
       })},
      {"osd_param", "osd_param->osd", false,
       MakeCall<ko_osd_param>(&M::ko_mpi_vpc_draw_osd, [](ko_osd_param& b, Variant v) {
         b.osd = v == Variant::kNullElements ? nullptr : &g_osd;
         b.osd_num = v == Variant::kNullElements ? 0 : 1;  // no elements at all
       })},
      {"median_blur_param", nullptr, false, MakeCall<ko_median_blur_param>(&M::ko_mpi_vpc_median_blur)},
      {"erode_param", nullptr, false, MakeCall<ko_blur_param>(&M::ko_mpi_vpc_erode)},
      {"dilate_param", nullptr, false, MakeCall<ko_blur_param>(&M::ko_mpi_vpc_dilate)},
      {"blur_param", nullptr, false, MakeCall<ko_blur_param>(&M::ko_mpi_vpc_blur)},
      {"gaussian_blur_param", nullptr, false, MakeCall<ko_gaussian_blur_param>(&M::ko_mpi_vpc_gaussian_blur)},
      {"filter_2d_param", nullptr, false, MakeCall<ko_filter_2d_param>(&M::ko_mpi_vpc_filter2d)},
      {"hue_param", nullptr, false, MakeCall<ko_hue_param>(&M::ko_mpi_vpc_adjust_hue)},
      {"saturation_param", nullptr, false, MakeCall<ko_saturation_param>(&M::ko_mpi_vpc_adjust_saturation)},
      {"brightness_param", nullptr, false, MakeCall<ko_brightness_param>(&M::ko_mpi_vpc_adjust_brightness)},
      {"contrast_param", nullptr, false, MakeCall<ko_contrast_param>(&M::ko_mpi_vpc_adjust_contrast)},
      {"normalize_param", nullptr, false, MakeCall<ko_normalize_param>(&M::ko_mpi_vpc_normalize)},
  };
}

class PictureOpsTest : public ChannelsTest {
 protected:
  static void Reset() {
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
  }
  // The name of the single "EN0003" report of the last call.
  static std::string NullName() {
    const std::vector<std::string> values = ReportValues("EN0003");
    return values.size() == 1 ? values[0] : "(" + std::to_string(values.size()) + " values)";
  }
  // The erode (or dilate, box blur) of a 3 x 3 rectangle.
  ko_blur_param Blur(uint32_t iterations) {
    ko_blur_param blur{};
    blur.src = Pic(1, 128, 64);
    blur.dst = Pic(1, 128, 64);
    blur.kernel_width = 3;
    blur.kernel_height = 3;
    blur.anchor_x = -1;
    blur.anchor_y = -1;
    blur.iterations = iterations;
    blur.border_type = KO_VPC_BORD_REPLICATE;
    return blur;
  }
  // The launch succeeded and its task completed.
  void ExpectLaunched(int32_t ret) {
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  }
};

TEST_F(PictureOpsTest, NullArgumentsAreNamedInEachOperationsOrder) {
  const ko_vpc_pic_info src = Pic(1, 128, 64);
  const ko_vpc_pic_info dst = Pic(1, 128, 64);
  for (const OpRow& op : AllOps()) {
    SCOPED_TRACE(op.block);
    const std::string block = op.block;
    struct Case {
      Variant variant;
      std::string name;
    };
    std::vector<Case> cases = {
        {Variant::kNullBlockAndTaskId, op.taskIdFirst ? "task_id" : block},
        {Variant::kNullTaskId, "task_id"},
        {Variant::kZeroSrc, block + "->src.picture_address"},
        {Variant::kZeroDst, block + "->dst.picture_address"},
    };
    if (op.elements != nullptr) cases.push_back({Variant::kNullElements, op.elements});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Reset();
      EXPECT_EQ(op.call(*manager, chn, src, dst, c.variant, &taskId), kNullPtr);
      EXPECT_EQ(NullName(), "param=" + c.name);
      EXPECT_EQ(CmdlistCount(), 0u);
    }
    // The channel check comes before every argument.
    Reset();
    EXPECT_EQ(op.call(*manager, MaxChn() + 1, src, dst, Variant::kNullBlockAndTaskId, &taskId), kInvalidChn);
    EXPECT_TRUE(ReportValues("EN0003").empty());
  }
}

TEST_F(PictureOpsTest, TheDrawingSettersDecideTheElementCount) {
  if (Chip() == ovra::kChipTarnV2) GTEST_SKIP() << "the drawing stages exist on chip types 7 and 8";
  const ko_vpc_pic_info src = Pic(1, 256, 128);
  const ko_vpc_pic_info dst = Pic(1, 256, 128);
  std::vector<ko_mosaic> mosaics(101, ko_mosaic{KO_BLK_SIZE_8, {0, 0, 8, 8}});
  std::vector<ko_cover> covers(101);
  for (ko_cover& cover : covers) cover.rect = {0, 0, 4, 4};
  std::vector<ko_line> lines(101, ko_line{{0, 0}, {16, 16}, 2, 0x00FF00});
  std::vector<ko_osd> overlays(101);
  for (ko_osd& o : overlays) {
    o.width = 16;
    o.height = 8;
    o.picture_format = static_cast<ko_pixel_format>(14);
    o.picture_address = src.picture_address;
    o.stride = 64;
  }
  struct Row {
    const char* failText;
    std::function<int32_t(uint32_t count)> call;
  };
  const Row rows[] = {
      {"set mosaic para fail, please check.",
       [&](uint32_t count) {
         const ko_mosaic_param p{src, dst, count, mosaics.data()};
         return manager->ko_mpi_vpc_draw_mosaic(chn, &p, &taskId, -1);
       }},
      {"set cover para fail, please check.",
       [&](uint32_t count) {
         const ko_cover_param p{src, dst, count, covers.data()};
         return manager->ko_mpi_vpc_draw_cover(chn, &p, &taskId, -1);
       }},
      {"set line para fail, please check.",
       [&](uint32_t count) {
         const ko_line_param p{src, dst, count, lines.data()};
         return manager->ko_mpi_vpc_draw_line(chn, &p, &taskId, -1);
       }},
      {"set osd para fail, please check.",
       [&](uint32_t count) {
         ko_osd_param p{src, dst, count, overlays.data(), {7}};
         return manager->ko_mpi_vpc_draw_osd(chn, &p, &taskId, -1);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failText);
    for (uint32_t count : {0u, 101u}) {
      SCOPED_TRACE(count);
      Reset();
      EXPECT_EQ(row.call(count), kIllegal);
      EXPECT_TRUE(Logged(row.failText));
      EXPECT_EQ(ReportCodes().back(), "EN9999");
      EXPECT_EQ(CmdlistCount(), 0u);
    }
    Reset();
    ASSERT_NO_FATAL_FAILURE(ExpectLaunched(row.call(100)));
    EXPECT_EQ(CmdlistCount(), 1u);
    EXPECT_TRUE(Errors().empty());
  }
}

// The overlay engine reads stride x height bytes of every overlay picture:
// in host run mode each is measured by the driver, and an overlay in host
// memory, or in a device block one row short, is refused with 0xA0078011
// before anything is launched.
TEST_F(PictureOpsTest, EveryOverlayIsDeviceMemoryOfItsWholeRows) {
  if (Chip() == ovra::kChipTarnV2) GTEST_SKIP() << "the drawing stages exist on chip types 7 and 8";
  const ko_vpc_pic_info src = Pic(1, 256, 128);
  const ko_vpc_pic_info dst = Pic(1, 256, 128);
  // 16 x 8 ARGB overlays: stride 64, 512 bytes each.
  std::vector<uint8_t> host(512);
  void* short_block = nullptr;
  ASSERT_EQ(Ovra::Runtime::MallocDevMem(&short_block, 512 - 64), 0);
  std::vector<ko_osd> overlays(2);
  for (ko_osd& o : overlays) {
    o.width = 16;
    o.height = 8;
    o.picture_format = static_cast<ko_pixel_format>(14);
    o.picture_address = Pic(14, 16, 8).picture_address;
    o.stride = 64;
  }
  ko_osd_param param{src, dst, 2, overlays.data(), {7}};
  for (const uint64_t place : {reinterpret_cast<uintptr_t>(host.data()), reinterpret_cast<uintptr_t>(short_block)}) {
    SCOPED_TRACE(place == reinterpret_cast<uintptr_t>(short_block) ? "one row short" : "host memory");
    ko_osd second = overlays[1];
    overlays[1].picture_address = place;
    Reset();
    EXPECT_EQ(manager->ko_mpi_vpc_draw_osd(chn, &param, &taskId, -1), kBadAddr);
    EXPECT_TRUE(Logged("set osd para fail, please check."));
    EXPECT_EQ(CmdlistCount(), 0u);
    overlays[1] = second;
  }
  Reset();
  ASSERT_NO_FATAL_FAILURE(ExpectLaunched(manager->ko_mpi_vpc_draw_osd(chn, &param, &taskId, -1)));
  EXPECT_EQ(Ovra::Runtime::FreeDevMem(short_block), 0);
}

TEST_F(PictureOpsTest, ErodeIterationsAndGaussianKernelsAreTheExecutorsToRefuse) {
  ko_blur_param none = Blur(0);
  Reset();
  // The blur executor records no check code of its own.
  EXPECT_EQ(manager->ko_mpi_vpc_erode(chn, &none, &taskId, -1), kIllegal);
  EXPECT_TRUE(Logged("set erode param fail, please check."));
  EXPECT_EQ(CmdlistCount(), 0u);

  ko_blur_param hundred = Blur(100);
  Reset();
  ASSERT_NO_FATAL_FAILURE(ExpectLaunched(manager->ko_mpi_vpc_erode(chn, &hundred, &taskId, -1)));
  EXPECT_EQ(CmdlistCount(), 1u) << "one task";
  EXPECT_EQ(LastRequest().nodes, 100u) << "of one pass per iteration";

  ko_gaussian_blur_param gaussian{};
  gaussian.src = Pic(1, 128, 64);
  gaussian.dst = Pic(1, 128, 64);
  gaussian.kernel_width = 3;
  gaussian.kernel_height = 3;
  gaussian.border_type = KO_VPC_BORD_REPLICATE;
  for (double sigma : {0.0, -2.5, 1.5}) {
    SCOPED_TRACE(sigma);
    gaussian.sigma_x = sigma;
    gaussian.sigma_y = sigma;
    Reset();
    ASSERT_NO_FATAL_FAILURE(ExpectLaunched(manager->ko_mpi_vpc_gaussian_blur(chn, &gaussian, &taskId, -1)));
  }
  gaussian.kernel_width = 4;
  Reset();
  EXPECT_EQ(manager->ko_mpi_vpc_gaussian_blur(chn, &gaussian, &taskId, -1), kIllegal);
  EXPECT_TRUE(Logged("Check gaussian blur param fail, please check."));
  EXPECT_EQ(ReportCodes(), (std::vector<std::string>{"EN0001", "EN9999"}));
  EXPECT_EQ(CmdlistCount(), 0u);
}

TEST_F(PictureOpsTest, OnlyBrightnessAndContrastCheckTheFormatsThemselves) {
  const ko_vpc_pic_info src = Pic(12, 64, 48);
  const ko_vpc_pic_info other = Pic(13, 64, 48);
  const ko_brightness_param brightness{src, other, {1.5, 2.0}};
  Reset();
  EXPECT_EQ(manager->ko_mpi_vpc_adjust_brightness(chn, &brightness, &taskId, -1), kIllegal);
  EXPECT_TRUE(Logged("Check brightness pic format fail, please check."));
  EXPECT_FALSE(Logged("Check brightness common param fail, please check."));
  const ko_contrast_param contrast{src, other, {{1.0, 0.5, 0.5, 0.5}}};
  Reset();
  EXPECT_EQ(manager->ko_mpi_vpc_adjust_contrast(chn, &contrast, &taskId, -1), kIllegal);
  EXPECT_TRUE(Logged("Check contrast_param pic format fail, please check."));
  EXPECT_EQ(CmdlistCount(), 0u);

  // Normalisation of the same pictures reaches its setter.
  const ko_normalize_param normalize{src, other, {{0.5, 0.5, 0.5, 0}, {0.25, 0.25, 0.25, 0}}};
  Reset();
  ASSERT_NO_FATAL_FAILURE(ExpectLaunched(manager->ko_mpi_vpc_normalize(chn, &normalize, &taskId, -1)));
  EXPECT_EQ(CmdlistCount(), 1u);

  // A hue shift beyond a turn, any saturation: the setters take every value.
  const ko_hue_param hue{src, Pic(12, 64, 48), {1.25}};
  ASSERT_NO_FATAL_FAILURE(ExpectLaunched(manager->ko_mpi_vpc_adjust_hue(chn, &hue, &taskId, -1)));
  const ko_saturation_param saturation{src, Pic(12, 64, 48), {-3.0}};
  ASSERT_NO_FATAL_FAILURE(ExpectLaunched(manager->ko_mpi_vpc_adjust_saturation(chn, &saturation, &taskId, -1)));
  // The hue and saturation picture checks include the format rule.
  const ko_hue_param hueOther{src, other, {0.5}};
  Reset();
  EXPECT_EQ(manager->ko_mpi_vpc_adjust_hue(chn, &hueOther, &taskId, -1), kIllegal);
  EXPECT_TRUE(Logged("Check hue_param pic info fail, please check."));
}

// Each filter and colour adjustment reaches its own setter: the list the
// manager's launch hands the command-list driver is the list of an executor
// set by hand through the setter its row names, on the same channel. The
// operations that share an executor give lists of their own (the colour
// adjustments on chip type 5, whose builder has their blocks), so that a row
// wired to its neighbour's setter would differ.
TEST_F(PictureOpsTest, EachOperationReachesTheSetterItsRowNames) {
  using Ovra::Vpc::BlurExecutor;
  using Ovra::Vpc::HsvExecutor;
  using Ovra::Vpc::PixAugExecutor;
  const ko_blur_param blur = Blur(1);
  ko_median_blur_param median{blur.src, blur.dst, 3};
  ko_gaussian_blur_param gaussian{};
  gaussian.src = blur.src;
  gaussian.dst = blur.dst;
  gaussian.kernel_width = 3;
  gaussian.kernel_height = 3;
  gaussian.sigma_x = 1.5;
  gaussian.sigma_y = 0.5;
  gaussian.border_type = KO_VPC_BORD_REPLICATE;
  ko_filter_2d_param filter{};
  filter.src = blur.src;
  filter.dst = blur.dst;
  for (size_t i = 0; i < 25; ++i) filter.kernel[i] = 0.125 * static_cast<double>(i % 5);
  filter.kernel_width = 3;
  filter.kernel_height = 3;
  filter.anchor_x = -1;
  filter.anchor_y = -1;
  filter.delta = 2.0;
  filter.border_type = KO_VPC_BORD_REPLICATE;
  const ko_vpc_pic_info rgb = Pic(12, 64, 48);
  const ko_vpc_pic_info rgbOut = Pic(12, 64, 48);
  const ko_hue_param hue{rgb, rgbOut, {0.25}};
  const ko_saturation_param saturation{rgb, rgbOut, {0.25}};
  const ko_brightness_param brightness{rgb, rgbOut, {1.5, 2.0}};
  const ko_contrast_param contrast{rgb, rgbOut, {{1.5, 0.5, 0.5, 0.5}}};
  const ko_normalize_param normalize{rgb, rgbOut, {{0.5, 0.5, 0.5, 0}, {0.25, 0.25, 0.25, 0}}};

  // The launch of a hand-set executor, 0 when its setter refused.
  const auto launch = [&](Ovra::Vpc::OperatorExecutor& executor, bool set) {
    return set ? processor->LaunchTask(chn, executor, taskId, -1) : 0xA0078003u;
  };
  struct Row {
    const char* setter;
    const char* group;  // rows of one executor must differ where its blocks exist
    std::function<int32_t()> managed;
    std::function<uint32_t()> byHand;
  };
  const Row rows[] = {
      {"SetMedianParam", "median", [&] { return manager->ko_mpi_vpc_median_blur(chn, &median, &taskId, -1); },
       [&] {
         BlurExecutor e(median.src, median.dst);
         return launch(e, e.SetMedianParam(median));
       }},
      {"SetErodeParam", "blur", [&] { return manager->ko_mpi_vpc_erode(chn, &blur, &taskId, -1); },
       [&] {
         BlurExecutor e(blur.src, blur.dst);
         return launch(e, e.SetErodeParam(blur));
       }},
      {"SetDilateParam", "blur", [&] { return manager->ko_mpi_vpc_dilate(chn, &blur, &taskId, -1); },
       [&] {
         BlurExecutor e(blur.src, blur.dst);
         return launch(e, e.SetDilateParam(blur));
       }},
      {"SetBlurParam", "blur", [&] { return manager->ko_mpi_vpc_blur(chn, &blur, &taskId, -1); },
       [&] {
         BlurExecutor e(blur.src, blur.dst);
         return launch(e, e.SetBlurParam(blur));
       }},
      {"SetGaussianParam", "gaussian", [&] { return manager->ko_mpi_vpc_gaussian_blur(chn, &gaussian, &taskId, -1); },
       [&] {
         BlurExecutor e(gaussian.src, gaussian.dst);
         e.SetGaussianParam(gaussian);
         return launch(e, true);
       }},
      {"SetFilter2DParam", "filter", [&] { return manager->ko_mpi_vpc_filter2d(chn, &filter, &taskId, -1); },
       [&] {
         BlurExecutor e(filter.src, filter.dst);
         return launch(e, e.SetFilter2DParam(filter));
       }},
      {"SetHuePara", "hsv", [&] { return manager->ko_mpi_vpc_adjust_hue(chn, &hue, &taskId, -1); },
       [&] {
         HsvExecutor e(hue.src, hue.dst);
         e.SetHuePara(hue.hue_config);
         return launch(e, true);
       }},
      {"SetSatPara", "hsv", [&] { return manager->ko_mpi_vpc_adjust_saturation(chn, &saturation, &taskId, -1); },
       [&] {
         HsvExecutor e(saturation.src, saturation.dst);
         e.SetSatPara(saturation.saturation_config);
         return launch(e, true);
       }},
      {"SetBrightnessParam", "pix aug",
       [&] { return manager->ko_mpi_vpc_adjust_brightness(chn, &brightness, &taskId, -1); },
       [&] {
         PixAugExecutor e(brightness.src, brightness.dst);
         e.SetBrightnessParam(brightness.brightness_config);
         return launch(e, true);
       }},
      {"SetContrastParam", "pix aug", [&] { return manager->ko_mpi_vpc_adjust_contrast(chn, &contrast, &taskId, -1); },
       [&] {
         PixAugExecutor e(contrast.src, contrast.dst);
         e.SetContrastParam(contrast.contrast_config);
         return launch(e, true);
       }},
      {"SetNormalizeParam", "pix aug", [&] { return manager->ko_mpi_vpc_normalize(chn, &normalize, &taskId, -1); },
       [&] {
         PixAugExecutor e(normalize.src, normalize.dst);
         e.SetNormalizeParam(normalize.normalize_config);
         return launch(e, true);
       }},
  };
  // The list the last launch handed the driver, its task fetched.
  const auto lastList = [&](uint32_t ret) {
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
    return LastRequest().tlv;
  };
  std::vector<std::vector<uint8_t>> handMade;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setter);
    Reset();
    const std::vector<uint8_t> managed = lastList(static_cast<uint32_t>(row.managed()));
    handMade.push_back(lastList(row.byHand()));
    EXPECT_FALSE(managed.empty());
    EXPECT_EQ(managed, handMade.back());
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    for (size_t j = i + 1; j < std::size(rows); ++j) {
      if (std::string(rows[i].group) != rows[j].group) continue;
      const bool tarnBlocks = std::string(rows[i].group) == "hsv" || std::string(rows[i].group) == "pix aug";
      if (tarnBlocks && Chip() != ovra::kChipTarnV2) continue;
      EXPECT_NE(handMade[i], handMade[j]) << rows[i].setter << " and " << rows[j].setter << " on chip " << Chip();
    }
  }
}

TEST_F(PictureOpsTest, ASucceedingOperationAllocatesNothingBeyondItsExecutorsWork) {
  // The manager builds names only for the lines and reports of a refusal:
  // a drawing that succeeds allocates what its executor and launch do when
  // made by hand. Only the libraries' own allocations count, not the
  // simulated machine's. The engine's bookkeeping still varies with timing
  // (a report back before its launch is filed makes no node, a stream not
  // used yet makes one), so each path's least count over the rounds is
  // compared: the two names of the addresses would add two to every call.
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  ko_cover_param param{};
  param.src = Pic(1, 128, 64);
  param.dst = Pic(1, 128, 64);
  ko_cover cover{};
  param.cover = &cover;
  param.cover_num = 1;
  const auto byHand = [&] {
    Ovra::Vpc::CoverExecutor executor(param.src, param.dst);
    EXPECT_TRUE(executor.SetCoverPara(param.cover, param.cover_num));
    return processor->LaunchTask(chn, executor, taskId, -1);
  };
  constexpr int kRounds = 8;
  size_t handMade = SIZE_MAX;
  size_t managed = SIZE_MAX;
  for (int round = 0; round <= kRounds; ++round) {  // round 0 makes what stays
    ovra_test::StartCountingAllocations();
    ASSERT_EQ(byHand(), 0u);
    if (round > 0) handMade = std::min(handMade, ovra_test::CountedAllocationsOutsideMachine());
    ExpectLaunched(0);
    ovra_test::StartCountingAllocations();
    ASSERT_EQ(manager->ko_mpi_vpc_draw_cover(chn, &param, &taskId, -1), 0);
    if (round > 0) managed = std::min(managed, ovra_test::CountedAllocationsOutsideMachine());
    ExpectLaunched(0);
  }
  EXPECT_GT(handMade, 0u) << "nothing counted";
  EXPECT_LE(managed, handMade + 1) << "least of " << kRounds << " calls each";
  taven_sim::EnableAllLogLevels();
}

}  // namespace
