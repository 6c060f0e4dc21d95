// The crop kernels ("Crop", "CropAndResize", "ImgCrop"): the crop windows
// they read, their refusals, their TLV areas and how many boxes fit.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "graph/kernels/CropKernel.h"
#include "graph/kernels/CropResizeKernel.h"
#include "graph/kernels/ImgCropKernel.h"
#include "graph_ops.h"
#include "log_site.h"

namespace {

using ovra_test::Addrs;
using ovra_test::ArgsRefusal;
using ovra_test::Box;
using ovra_test::ErrorMessages;
using ovra_test::OpBuild;
using ovra_test::ReadKernelArgs;
using ovra_test::ReportLines;
using Strings = std::vector<std::string>;

class CropKernelTest : public ovra_test::KernelTest {};

struct Window {
  uint32_t top, left, width, height;
  bool operator==(const Window& o) const {
    return top == o.top && left == o.left && width == o.width && height == o.height;
  }
};

std::ostream& operator<<(std::ostream& os, const Window& w) {
  return os << "{top " << w.top << ", left " << w.left << ", " << w.width << " x " << w.height << "}";
}

Window WindowOf(const ko_vpc_crop_region& c) { return {c.top_offset, c.left_offset, c.crop_width, c.crop_height}; }

TEST_F(CropKernelTest, CropSizeFromInputOneInTheLayoutOfInputZero) {
  for (gx::Format format : {gx::FORMAT_NHWC, gx::FORMAT_NCHW}) {
    SCOPED_TRACE(format);
    taven_sim::ResetCaptures();
    ovra_test::OpPtr op = ovra_test::CropOp(format, 640, 480, 200, 100, {30, 40, 99});
    Ovra::CropKernel kernel;
    ASSERT_EQ(ReadKernelArgs(*op, kernel, 3), 0);
    const Ovra::CropKernel::Params& p = kernel.GetParams();
    EXPECT_EQ(WindowOf(p.region.crop_region), (Window{30, 40, 200, 100}));
    EXPECT_EQ(p.region.resize_info.resize_width, 200u);
    EXPECT_EQ(p.region.resize_info.resize_height, 100u);
    EXPECT_EQ(p.region.resize_info.interpolation, 0u);
    EXPECT_EQ(p.region.dest_pic_info.picture_width, 200u);
    EXPECT_EQ(p.regionNum, 1u);

    OpBuild build;
    EXPECT_EQ(build.Run(*op, 3), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(build.Word(2), 8192u);
  }
}

TEST_F(CropKernelTest, CropRefusals) {
  struct Case {
    const char* name;
    ovra_test::OpPtr op;
    Strings errors;  // the first error lines
  };
  ovra_test::OpPtr oneOffset = ovra_test::CropOp(gx::FORMAT_NHWC, 640, 480, 200, 100, {30});
  ovra_test::OpPtr shortSize = ovra_test::CropOp(gx::FORMAT_NHWC, 640, 480, 200, 100, {30, 40});
  shortSize->Input(1) = taven_sim::GraphTensor(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 100});
  ovra_test::OpPtr noInput1 = ovra_test::CropOp(gx::FORMAT_NHWC, 640, 480, 200, 100, {30, 40});
  noInput1->Input(1).DropValue();
  Case cases[] = {
      {"one offset",
       std::move(oneOffset),
       {"value [1] for [Crop Offset Size] is invalid. Crop offset size [1] should be >= 2",
        "Get Crop Resize info fail."}},
      {"input 1 without a width dimension", std::move(shortSize), {}},
      {"no input 1",
       std::move(noInput1),
       {"Argument [input1Tensor] must not be null.", "param[input1Tensor] is nullptr", "Get Crop Resize info fail."}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    OpBuild build;
    EXPECT_EQ(build.Run(*c.op, 3), -1);
    const Strings errors = ErrorMessages();
    if (c.errors.empty()) {
      ASSERT_GE(errors.size(), 3u);
      EXPECT_EQ(errors[errors.size() - 3], "Set crop resize user para fail, please check.");
    } else {
      EXPECT_EQ(Strings(errors.begin(), errors.begin() + std::min(errors.size(), c.errors.size())), c.errors);
    }
    EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
  }
  // Input 0 described nowhere: refused before the layout is read.
  taven_sim::ResetCaptures();
  ovra_test::OpPtr op = ovra_test::CropOp(gx::FORMAT_NHWC, 640, 480, 200, 100, {30, 40});
  op->Input(0).DropDesc();
  std::shared_ptr<Ovra::OvraOpsDesc> desc = std::make_shared<Ovra::DynamicGraphOpsDesc>(op->Context(), Addrs(3));
  Ovra::CropKernel kernel;
  EXPECT_EQ(kernel.GetCropConfig(desc), -1);
  EXPECT_EQ(ReportLines(), Strings{"EN0003 param=input0Desc"});
}

// Offsets and size dimensions outside [0, 2^32) are refused: their low 32
// bits (30, 40, 200, 100) would crop the window of the fitting case.
TEST_F(CropKernelTest, WindowValuesBeyond32BitsRefused) {
  const std::string failure = "Get Crop Resize info fail.";
  const auto withSize = [](gx::Format format, std::vector<int64_t> size, std::vector<int64_t> offsets) {
    ovra_test::OpPtr op = ovra_test::CropOp(format, 640, 480, 200, 100, std::move(offsets));
    op->Input(1) = taven_sim::GraphTensor(format, gx::DT_UINT8, std::move(size));
    return op;
  };
  const auto refusal = [&](std::string name, ovra_test::OpPtr op, const std::string& param, const std::string& reason,
                           const std::string& value) {
    return ArgsRefusal{std::move(name), std::move(op), 3,
                       {"value [" + value + "] for [" + param + "] is invalid. " + reason, failure},
                       "EN0001 value=" + value + " param=" + param + " reason=" + reason};
  };
  std::vector<ArgsRefusal> cases;
  cases.push_back(refusal("top offset", ovra_test::CropOp(gx::FORMAT_NHWC, 640, 480, 200, 100, {4294967326, 40}),
                          "Crop Offset", "crop offset 0 is 4294967326, not a 32-bit offset.", "4294967326"));
  cases.push_back(refusal("negative left offset",
                          ovra_test::CropOp(gx::FORMAT_NCHW, 640, 480, 200, 100, {30, -4294967256}), "Crop Offset",
                          "crop offset 1 is -4294967256, not a 32-bit offset.", "-4294967256"));
  cases.push_back(refusal("NHWC width", withSize(gx::FORMAT_NHWC, {1, 100, 4294967496, 3}, {30, 40}), "storageDim",
                          "storage dimension 2 is 4294967496, not a 32-bit size.", "4294967496"));
  cases.push_back(refusal("NCHW height", withSize(gx::FORMAT_NCHW, {1, 3, 4294967396, 200}, {30, 40}), "storageDim",
                          "storage dimension 2 is 4294967396, not a 32-bit size.", "4294967396"));
  ovra_test::ExpectArgsRefusals(cases);

  // The same window whose values fit.
  ovra_test::OpPtr op = withSize(gx::FORMAT_NCHW, {1, 3, 100, 200}, {30, 40});
  Ovra::CropKernel kernel;
  ASSERT_EQ(ReadKernelArgs(*op, kernel, 3), 0) << ::testing::PrintToString(ErrorMessages());
  EXPECT_EQ(WindowOf(kernel.GetParams().region.crop_region), (Window{30, 40, 200, 100}));

  // A negative offset that 32 bits hold is a huge offset in its field, for
  // the executor to refuse, as a too large one is.
  taven_sim::ResetCaptures();
  ovra_test::OpPtr negative = ovra_test::CropOp(gx::FORMAT_NHWC, 640, 480, 200, 100, {-2, 40});
  Ovra::CropKernel later;
  ASSERT_EQ(ReadKernelArgs(*negative, later, 3), 0) << ::testing::PrintToString(ErrorMessages());
  EXPECT_EQ(later.GetParams().region.crop_region.top_offset, 0xFFFFFFFEu);
  OpBuild refused;
  EXPECT_EQ(refused.Run(*negative, 3), -1);
  const Strings errors = ErrorMessages();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "value [4294967294] for [cropY] is invalid. crop height start [4294967294] is greater than "
                       "input height [480]\n");
}

TEST_F(CropKernelTest, OneOffsetReport) {
  ovra_test::OpPtr op = ovra_test::CropOp(gx::FORMAT_NHWC, 640, 480, 200, 100, {30});
  Ovra::CropKernel kernel;
  EXPECT_EQ(ReadKernelArgs(*op, kernel, 3), -1);
  ASSERT_FALSE(ReportLines().empty());
  EXPECT_EQ(ReportLines()[0], "EN0001 value=1 param=Crop Offset Size reason=Crop offset size [1] should be >= 2");
}

TEST_F(CropKernelTest, BoxesToPixelWindows) {
  ovra_test::OpPtr op = ovra_test::CropAndResizeOp(1920, 1080, {{0, 0, 1, 1}, {0.25f, 0.5f, 0.75f, 1.0f}}, {0, 0},
                                                   {{480, 640}, {270, 480}}, "nearest");
  Ovra::CropResizeKernel kernel;
  ASSERT_EQ(ReadKernelArgs(*op, kernel, 6), 0);
  const Ovra::CropResizeKernel::Params& p = kernel.GetParams();
  ASSERT_EQ(p.regionNum, 2u);
  EXPECT_EQ(WindowOf(p.regions[0].crop_region), (Window{0, 0, 1920, 1080}));
  EXPECT_EQ(WindowOf(p.regions[1].crop_region), (Window{270, 960, 960, 540}));
  EXPECT_EQ(p.regions[0].resize_info.resize_width, 640u);
  EXPECT_EQ(p.regions[0].resize_info.resize_height, 480u);
  EXPECT_EQ(p.regions[1].resize_info.resize_width, 480u);
  EXPECT_EQ(p.regions[1].resize_info.resize_height, 270u);
  EXPECT_EQ(p.regions[1].resize_info.interpolation, 1u);
  EXPECT_EQ(p.regions[1].dest_pic_info.picture_width, 480u);

  // The extents start from the truncated offsets: x 0.3337 to 0.6663 of
  // 1000 columns is left 333 (333.7) and width 333 (666.3 - 333), where
  // the unrounded extent 332.6 would give 332.
  ovra_test::OpPtr third =
      ovra_test::CropAndResizeOp(1000, 1000, {{0.3337f, 0.3337f, 0.6663f, 0.6663f}}, {0}, {{64, 64}});
  Ovra::CropResizeKernel thirds;
  ASSERT_EQ(ReadKernelArgs(*third, thirds, 5), 0);
  EXPECT_EQ(WindowOf(thirds.GetParams().regions[0].crop_region), (Window{333, 333, 333, 333}));

  for (const char* type : {"CropAndResize", "CropAndResizeV2"}) {
    SCOPED_TRACE(type);
    ovra_test::OpPtr typed = ovra_test::CropAndResizeOp(1920, 1080, {{0, 0, 1, 1}, {0.25f, 0.5f, 0.75f, 1.0f}}, {0, 0},
                                                        {{480, 640}, {270, 480}}, "bilinear", type);
    OpBuild build;
    EXPECT_EQ(build.Run(*typed, 6), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(build.Word(3) >> 6 & 0x1FF, 2u) << "one TLV node a box";
  }
}

TEST_F(CropKernelTest, CropAndResizeRefusals) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    std::vector<int32_t> indices;
    std::string method;
    std::string report;  // the first report
  } cases[] = {
      {"method Bilinear",
       {{0, 0, 1, 1}},
       {0},
       "Bilinear",
       "EN0001 value=Bilinear param=interpolationMode reason=Only support bilinear and nearest, current "
       "interpolation is Bilinear."},
      {"no method",
       {{0, 0, 1, 1}},
       {0},
       "",
       "EN0001 value= param=interpolationMode reason=Only support bilinear and nearest, current interpolation is ."},
      {"third box index 1",
       {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
       {0, 0, 1},
       "bilinear",
       "EN0001 value=1 param=Src pic idx reason=Ovra only support crop for source picture 0, current is 1"},
      {"infinite x2",
       {{0, 0, 1, inf}},
       {0},
       "bilinear",
       "EN0001 value=inf param=box value reason=box 0 value inf is not a usable coordinate."},
      {"NaN y1",
       {{0, 0, 1, 1}, {nan, 0, 1, 1}},
       {0, 0},
       "bilinear",
       "EN0001 value=nan param=box value reason=box 1 value nan is not a usable coordinate."},
      {"x1 beyond 64 bits",
       {{0, 1e16f, 1, 1}},
       {0},
       "bilinear",
       "EN0001 value=10000000272564224.000000 param=box value reason=box 0 value 10000000272564224.000000 is not a "
       "usable coordinate."},
      {"negative y2 beyond 64 bits",
       {{0, 0, -1e16f, 1}},
       {0},
       "bilinear",
       "EN0001 value=-10000000272564224.000000 param=box value reason=box 0 value -10000000272564224.000000 is not "
       "a usable coordinate."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    std::vector<std::pair<int32_t, int32_t>> sizes(c.boxes.size(), {32, 32});
    ovra_test::OpPtr op = ovra_test::CropAndResizeOp(1920, 1080, c.boxes, c.indices, sizes, c.method);
    Ovra::CropResizeKernel kernel;
    EXPECT_EQ(ReadKernelArgs(*op, kernel, 4 + c.boxes.size()), -1);
    const Strings reports = ReportLines();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], c.report);
    EXPECT_EQ(ErrorMessages().back(), "Get Crop Resize info fail.");
    // A box is converted for the configuration read, which the refusal names.
    if (c.report.find("param=box value") != std::string::npos) {
      EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, ErrorMessages().front()),
                (std::vector<ovra_test::Site>{{"GetCropResizeConfig", "CropResizeKernel.cpp"}}));
    }
  }

  // The regions before the refused index stay filled.
  ovra_test::OpPtr op = ovra_test::CropAndResizeOp(100, 100, {{0, 0, 0.5f, 0.5f}, {0, 0, 1, 1}, {0, 0, 1, 1}},
                                                   {0, 0, 1}, {{32, 32}, {32, 32}, {32, 32}});
  Ovra::CropResizeKernel kernel;
  EXPECT_EQ(ReadKernelArgs(*op, kernel, 7), -1);
  EXPECT_EQ(WindowOf(kernel.GetParams().regions[0].crop_region), (Window{0, 0, 50, 50}));
  EXPECT_EQ(WindowOf(kernel.GetParams().regions[1].crop_region), (Window{0, 0, 100, 100}));
  EXPECT_EQ(WindowOf(kernel.GetParams().regions[2].crop_region), (Window{0, 0, 0, 0}));
}

TEST_F(CropKernelTest, CropAndResizeInputsHoldEveryBox) {
  struct Case {
    size_t input;
    size_t bytes;
    std::string report;
  } cases[] = {
      {1, 31, "EN0001 value=31 param=input1Data reason=input 1 holds 31 bytes, less than the 32 bytes read."},
      {2, 7, "EN0001 value=7 param=input2Data reason=input 2 holds 7 bytes, less than the 8 bytes read."},
      {3, 8, "EN0001 value=8 param=input3Data reason=input 3 holds 8 bytes, less than the 16 bytes read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    taven_sim::ResetCaptures();
    ovra_test::OpPtr op =
        ovra_test::CropAndResizeOp(100, 100, {{0, 0, 1, 1}, {0, 0, 1, 1}}, {0, 0}, {{32, 32}, {32, 32}});
    op->Input(c.input).Size(c.bytes);
    Ovra::CropResizeKernel kernel;
    EXPECT_EQ(ReadKernelArgs(*op, kernel, 6), -1);
    ASSERT_FALSE(ReportLines().empty());
    EXPECT_EQ(ReportLines()[0], c.report);
  }

  // Tensors are tested before data: no input 3 is named before input 1's
  // missing data.
  taven_sim::ResetCaptures();
  ovra_test::OpPtr op = ovra_test::CropAndResizeOp(100, 100, {{0, 0, 1, 1}}, {0}, {{32, 32}});
  op->Input(1).Address(taven_sim::TensorAddress::kNull);
  op->Input(3).DropValue();
  Ovra::CropResizeKernel kernel;
  EXPECT_EQ(ReadKernelArgs(*op, kernel, 5), -1);
  ASSERT_FALSE(ReportLines().empty());
  EXPECT_EQ(ReportLines()[0], "EN0003 param=input3Tensor");

  // Then every data address before any size: input 3's missing data is
  // named before input 1's short data.
  taven_sim::ResetCaptures();
  op = ovra_test::CropAndResizeOp(100, 100, {{0, 0, 1, 1}}, {0}, {{32, 32}});
  op->Input(1).Size(15);
  op->Input(3).Address(taven_sim::TensorAddress::kNull);
  Ovra::CropResizeKernel late;
  EXPECT_EQ(ReadKernelArgs(*op, late, 5), -1);
  ASSERT_FALSE(ReportLines().empty());
  EXPECT_EQ(ReportLines()[0], "EN0003 param=input3Data");
}

TEST_F(CropKernelTest, BoxCountBounds) {
  auto boxes = [](size_t n) {
    ovra_test::OpPtr op =
        ovra_test::CropAndResizeOp(100, 100, std::vector<Box>(n, Box{0, 0, 1, 1}), std::vector<int32_t>(n, 0),
                                   std::vector<std::pair<int32_t, int32_t>>(n, {16, 16}));
    return op;
  };
  ovra_test::OpPtr most = boxes(256);
  Ovra::CropResizeKernel fits;
  EXPECT_EQ(ReadKernelArgs(*most, fits, 4 + 256), 0);
  EXPECT_EQ(fits.GetParams().regionNum, 256u);

  ovra_test::OpPtr tooMany = boxes(257);
  Ovra::CropResizeKernel refused;
  EXPECT_EQ(ReadKernelArgs(*tooMany, refused, 4 + 257), -1);
  EXPECT_EQ(ErrorMessages().back(), "Build dst pic info fail.");

  // No boxes: the executor and the processor make a header-only list.
  taven_sim::ResetCaptures();
  ovra_test::OpPtr none = boxes(0);
  OpBuild build;
  EXPECT_EQ(build.Run(*none, 4), 0) << ::testing::PrintToString(ErrorMessages());
  EXPECT_EQ(build.Word(0), 0xCu);
  EXPECT_EQ(build.Word(3) >> 6 & 0x1FF, 0u) << "no TLV node";
  EXPECT_EQ(build.info().sqeNum, 7u);
}

TEST_F(CropKernelTest, ImgCropBox) {
  ovra_test::OpPtr op = ovra_test::ImgCropOp(640, 480, {10, 20, 110, 220});
  Ovra::ImgCropKernel kernel;
  ASSERT_EQ(ReadKernelArgs(*op, kernel, 4), 0);
  EXPECT_EQ(WindowOf(kernel.GetParams().cropInfo.crop_region), (Window{20, 10, 100, 200}));
  EXPECT_EQ(kernel.GetParams().cropInfo.dest_pic_info.picture_width, 100u);
  EXPECT_EQ(kernel.GetParams().srcPic.picture_width, 640u);
  OpBuild build;
  EXPECT_EQ(build.Run(*op, 4), 0) << ::testing::PrintToString(ErrorMessages());

  struct Case {
    const char* name;
    ovra_test::OpPtr op;
    std::string report;
  };
  ovra_test::OpPtr indexOp = ovra_test::ImgCropOp(640, 480, {10, 20, 110, 220}, 1);
  ovra_test::OpPtr shortIndex = ovra_test::ImgCropOp(640, 480, {10, 20, 110, 220});
  shortIndex->Input(2).Values(std::vector<int16_t>{0});
  ovra_test::OpPtr noIndexData = ovra_test::ImgCropOp(640, 480, {10, 20, 110, 220});
  noIndexData->Input(2).Address(taven_sim::TensorAddress::kCallbackFails);
  Case cases[] = {
      {"two boxes", ovra_test::ImgCropOp(640, 480, {10, 20, 110, 220, 0, 0, 8, 8}),
       "EN9999 only support boxTensor size be 16, current is 32[FUNC:GetCropConfig][FILE:ImgCropKernel.cpp]"},
      {"index 1", std::move(indexOp),
       "EN9999 only support crop for source picture 0, current is 1[FUNC:GetCropConfig][FILE:ImgCropKernel.cpp]"},
      {"two-byte index", std::move(shortIndex),
       "EN9999 only support boxIndexTensor size be 4, current is 2[FUNC:GetCropConfig][FILE:ImgCropKernel.cpp]"},
      {"no index data", std::move(noIndexData), "EN0003 param=boxIndexData"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    Ovra::ImgCropKernel refused;
    EXPECT_EQ(ReadKernelArgs(*c.op, refused, 4), -1);
    const Strings reports = ReportLines();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], c.report);
    EXPECT_EQ(ErrorMessages().back(), "Get Crop info fail.");
  }

  // A reversed box is read as it stands: its width wraps around to a size the
  // executor's crop rules refuse, and nothing is written.
  taven_sim::ResetCaptures();
  ovra_test::OpPtr reversed = ovra_test::ImgCropOp(640, 480, {10, 20, 110, 220});  // output 100 x 200
  reversed->Input(1).Values(std::vector<uint32_t>{110, 20, 10, 220});
  Ovra::ImgCropKernel wrapped;
  ASSERT_EQ(ReadKernelArgs(*reversed, wrapped, 4), 0);
  EXPECT_EQ(wrapped.GetParams().cropInfo.crop_region.crop_width, 4294967196u);
  EXPECT_EQ(wrapped.GetParams().cropInfo.crop_region.left_offset, 110u);
  OpBuild refusedBuild;
  EXPECT_EQ(refusedBuild.Run(*reversed, 4), -1);
  const Strings errors = ErrorMessages();
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Set crop user para fail, please check."), errors.end());
  EXPECT_EQ(refusedBuild.entries(), ovra_test::EntryArea(0xEE));
}

TEST_F(CropKernelTest, TlvAreaBySliceAndSplit) {
  const uint32_t argsSizes[] = {204800, 100000, 40000};  // slices of 20480, 10000 and 4000 bytes
  struct Case {
    const char* name;
    std::function<ovra_test::OpPtr()> op;
    size_t addrs;
    uint32_t capacity[3];  // word 2 by argument size; 0: the stripes do not fit the slice
  } cases[] = {
      {"Crop",
       [] {
         return ovra_test::CropOp(gx::FORMAT_NHWC, 640, 480, 200, 100, {0, 0});
       },
       3,
       {8192, 8192, 4000}},
      {"CropAndResize",
       [] {
         return ovra_test::CropAndResizeOp(640, 480, {{0, 0, 1, 1}}, {0}, {{100, 200}});
       },
       5,
       {8192, 8192, 4000}},
      {"ImgCrop",
       [] {
         return ovra_test::ImgCropOp(640, 480, {0, 0, 200, 100});
       },
       4,
       {8192, 8192, 8192}},
      {"Crop, 5000 wide",
       [] {
         return ovra_test::CropOp(gx::FORMAT_NHWC, 6000, 100, 5000, 100, {0, 0});
       },
       3,
       {20480, 10000, 0}},
      {"CropAndResize, 5000 wide",
       [] {
         return ovra_test::CropAndResizeOp(6000, 100, {{0, 0, 1, 1}}, {0}, {{100, 5000}});
       },
       5,
       {20480, 10000, 0}},
      {"ImgCrop, 5000 wide",
       [] {
         return ovra_test::ImgCropOp(6000, 100, {0, 0, 5000, 100});
       },
       4,
       {20480, 10000, 0}},
  };
  for (const Case& c : cases) {
    for (size_t a = 0; a < std::size(argsSizes); ++a) {
      SCOPED_TRACE(std::string(c.name) + ", arguments " + std::to_string(argsSizes[a]));
      taven_sim::ResetCaptures();
      ovra_test::OpPtr op = c.op();
      OpBuild build(argsSizes[a]);
      const int ret = build.Run(*op, c.addrs);
      if (c.capacity[a] == 0) {
        EXPECT_EQ(ret, -1);
        EXPECT_EQ(ErrorMessages().at(1), "build tlv node fail.");
        continue;
      }
      ASSERT_EQ(ret, 0) << ::testing::PrintToString(ErrorMessages());
      EXPECT_EQ(build.Word(2), c.capacity[a]);
    }
  }
}

TEST_F(CropKernelTest, BoxesThatFitTheUnsplitArea) {
  auto boxes = [](size_t n) {
    return ovra_test::CropAndResizeOp(100, 100, std::vector<Box>(n, Box{0, 0, 1, 1}), std::vector<int32_t>(n, 0),
                                      std::vector<std::pair<int32_t, int32_t>>(n, {16, 16}));
  };
  size_t most = 0;
  for (size_t n = 1; n <= 6; ++n) {
    ovra_test::OpPtr op = boxes(n);
    OpBuild build;
    if (build.Run(*op, 4 + n) != 0) break;
    EXPECT_LE(build.Word(8), 8192u) << "TLV bytes of " << n << " boxes";
    most = n;
  }
  EXPECT_GE(most, 1u);
  RecordProperty("unsplit_boxes", static_cast<int>(most));
  EXPECT_LE(most, 5u) << "a vision node takes at least 1408 bytes";

  // One box more: the processor's list does not fit.
  taven_sim::ResetCaptures();
  ovra_test::OpPtr op = boxes(most + 1);
  ovra_test::DirectKernelRun run(*op, 4 + most + 1);
  Ovra::CropResizeKernel kernel;
  EXPECT_EQ(static_cast<uint32_t>(run.Run(kernel)), 0xA0078010u);
  EXPECT_EQ(run.entries, ovra_test::EntryArea(0xEE));
  EXPECT_EQ(NewReadOnlyBlocks(), 0u);
  OpBuild build;
  EXPECT_EQ(build.Run(*op, 4 + most + 1), -1);
  EXPECT_EQ(NewReadOnlyBlocks(), 0u);
}

}  // namespace
