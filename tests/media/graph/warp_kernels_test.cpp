// "Rotate", "WarpAffineV2" and "WarpPerspective": what their attributes and
// matrices turn into (the matrix handed to the warp executor, the remap
// table in workspace 0), their refusals, and the table's host buffer, which
// no build waits for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "graph/DynamicGraphOpsDesc.h"
#include "graph/kernels/RotateKernel.h"
#include "graph/kernels/WarpAffineV2Kernel.h"
#include "graph/kernels/WarpPerspectiveKernel.h"
#include "graph_ops.h"
#include "vpc/executors/HostTableStaging.h"

namespace {

using ovra_test::ArgsRefusal;
using ovra_test::ErrorMessages;
using ovra_test::OpBuild;
using ovra_test::OpPtr;
using ovra_test::ReportLines;
using ovra_test::RotateOp;
using ovra_test::AffineOp;
using ovra_test::FloatBytes;
using ovra_test::PerspectiveOp;
using Strings = std::vector<std::string>;

constexpr const char* kRotateFail = "Get rotate config failed.";
constexpr const char* kAffineFail = "Get WarpAffineV2 info fail.";

using Point = std::array<float, 2>;

Point Apply(const ko_transform_matrix& m, float x, float y) {
  return {m.matrix[0][0] * x + m.matrix[0][1] * y + m.matrix[0][2],
          m.matrix[1][0] * x + m.matrix[1][1] * y + m.matrix[1][2]};
}

class WarpKernelsTest : public ovra_test::KernelTest {};

TEST_F(WarpKernelsTest, RotateRefusals) {
  auto fourAttrs = ovra_test::PictureOp("Rotate", 64, 48, 64, 48);
  fourAttrs->FloatAttr(0, 30.0f).ListIntAttr(1, {}).BoolAttr(2, false).StringAttr(3, "bilinear");
  const std::string nullValue = "Argument [paddingValue] must not be null.";
  std::vector<ArgsRefusal> cases;
  cases.push_back({"four attributes", std::move(fourAttrs), 2,
                   {"value [4] for [attrsNum] is invalid. Ovra context attrs num [4] less than 5.", kRotateFail},
                   "EN0001 value=4 param=attrsNum reason=Ovra context attrs num [4] less than 5."});
  cases.push_back({"constant without a value", RotateOp(30, {}, false, "bilinear", "constant"), 2,
                   {nullValue, "param[paddingValue] is nullptr", kRotateFail}, "EN0003 param=paddingValue"});
  for (const std::vector<int64_t>& center : {std::vector<int64_t>{5}, std::vector<int64_t>{1, 2, 3}}) {
    const std::string n = std::to_string(center.size());
    cases.push_back({"centre of " + n, RotateOp(30, center, false), 2,
                     {"value [" + n + "] for [centerAttr->GetSize()] is invalid. center attr size [" + n +
                          "] not equal 2.",
                      kRotateFail},
                     "EN0001 value=" + n + " param=centerAttr->GetSize() reason=center attr size [" + n +
                         "] not equal 2."});
  }
  cases.push_back({"Bilinear", RotateOp(30, {}, false, "Bilinear"), 2,
                   {"value [Bilinear] for [interpolation] is invalid. interpolation is Bilinear, only support "
                    "bilinear and nearest.",
                    kRotateFail},
                   "EN0001 value=Bilinear param=interpolation reason=interpolation is Bilinear, only support bilinear "
                   "and nearest."});
  cases.push_back({"Edge", RotateOp(30, {}, false, "nearest", "Edge"), 2,
                   {"value [Edge] for [paddingMode] is invalid. Only support padding mode constant and edge, mode is "
                    "Edge.",
                    kRotateFail},
                   "EN0001 value=Edge param=paddingMode reason=Only support padding mode constant and edge, mode is "
                   "Edge."});
  ovra_test::ExpectArgsRefusals(cases);

  // The matrix is written before the interpolation is looked at.
  OpPtr op = RotateOp(30, {}, false, "Bilinear");
  Ovra::RotateKernel kernel;
  EXPECT_EQ(ovra_test::ReadKernelArgs(*op, kernel, 2), -1);
  EXPECT_NE(kernel.GetParams().matrix.matrix[0][0], 0.0f);
}

TEST_F(WarpKernelsTest, RotatePaddingFromFiveOrSixAttributes) {
  const struct {
    const char* mode;
    std::optional<float> value;
    uint32_t border;
    double fill;
  } cases[] = {{"edge", std::nullopt, 1, 0.0}, {"constant", 9.5f, 0, 9.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    OpPtr op = RotateOp(30, {}, false, "nearest", c.mode, c.value);
    Ovra::RotateKernel kernel;
    ASSERT_EQ(ovra_test::ReadKernelArgs(*op, kernel, 2), 0) << ::testing::PrintToString(ErrorMessages());
    const ko_transform_config& config = kernel.GetParams().config;
    EXPECT_EQ(config.interpolation, 1u);
    EXPECT_EQ(config.border_type, c.border);
    EXPECT_EQ(std::vector<double>(config.scalar_value, config.scalar_value + 4),
              (std::vector<double>{c.fill, c.fill, c.fill, 0}));
  }
}

// The rotation matrix in the float arithmetic that fixes it: cos and sin of
// the angle in double, each rounded to float; every product and difference
// of the translations rounded to float on its own; the expand shift added
// in double.
std::vector<float> RotationRows(float angle, float cx, float cy, int32_t dw, int32_t dh, bool shift) {
  const float a = static_cast<float>(std::fmod(static_cast<double>(angle), 360.0));
  const double theta = static_cast<double>(a / 180.0f) * M_PI;
  const float c = static_cast<float>(std::cos(theta));
  const float s = static_cast<float>(std::sin(theta));
  const float oneMinusC = 1 - c;
  const float x1 = oneMinusC * cx;
  const float x2 = s * cy;
  float tx = x1 - x2;
  const float y1 = s * cx;
  const float y2 = oneMinusC * cy;
  float ty = y1 + y2;
  if (shift) {
    tx = static_cast<float>(static_cast<double>(tx) + dw * 0.5);
    ty = static_cast<float>(static_cast<double>(ty) + dh * 0.5);
  }
  return {c, s, tx, -s, c, ty};
}

TEST_F(WarpKernelsTest, RotateMatrices) {
  constexpr float W = 64;
  constexpr float H = 48;
  using Map = std::function<Point(float, float)>;
  const float c30 = std::cos(30 * static_cast<float>(M_PI) / 180);
  const float s30 = std::sin(30 * static_cast<float>(M_PI) / 180);
  const struct {
    const char* name;
    float angle;
    std::vector<int64_t> center;
    bool expand;
    int64_t dstW;
    int64_t dstH;
    Map map;
    float cx, cy;  // the centre the matrix turns about
    bool shift;    // the expand shift applies
  } cases[] = {
      {"90 expand", 90, {}, true, 48, 64, [&](float x, float y) { return Point{y, W - 1 - x}; }, 31.5f, 31.5f, false},
      {"270 expand", 270, {}, true, 48, 64, [&](float x, float y) { return Point{H - 1 - y, x}; }, 23.5f, 23.5f,
       false},
      {"180", 180, {}, false, 64, 48, [&](float x, float y) { return Point{W - 1 - x, H - 1 - y}; }, 31.5f, 23.5f,
       false},
      {"180 about (10, 20)", 180, {10, 20}, false, 64, 48, [](float x, float y) { return Point{20 - x, 40 - y}; },
       10, 20, false},
      // Not snapped: a quarter turn about the middle, then the expand shift.
      {"-90 expand", -90, {}, true, 48, 64,
       [&](float x, float y) { return Point{-y + W / 2 + H / 2 - 8, x - W / 2 + H / 2 + 8}; }, 32, 24, true},
      {"450 expand", 450, {}, true, 48, 64, [&](float x, float y) { return Point{y, W - 1 - x}; }, 31.5f, 31.5f,
       false},
      {"0 expand", 0, {}, true, 80, 60, [](float x, float y) { return Point{x, y}; }, 0, 0, false},
      {"30 expand", 30, {}, true, 84, 58,
       [&](float x, float y) {
         const float cx = W / 2;
         const float cy = H / 2;
         return Point{c30 * x + s30 * y + (1 - c30) * cx - s30 * cy + 10,
                      -s30 * x + c30 * y + s30 * cx + (1 - c30) * cy + 5};
       },
       32, 24, true},
      {"-200 about (7, 9)", -200, {7, 9}, false, 64, 48,
       [&](float x, float y) {
         const float c = std::cos(-200 * static_cast<float>(M_PI) / 180);
         const float s = std::sin(-200 * static_cast<float>(M_PI) / 180);
         return Point{c * x + s * y + (1 - c) * 7 - s * 9, -s * x + c * y + s * 7 + (1 - c) * 9};
       },
       7, 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpPtr op = RotateOp(c.angle, c.center, c.expand, "bilinear", "edge", std::nullopt, 64, 48, c.dstW, c.dstH);
    Ovra::RotateKernel kernel;
    ASSERT_EQ(ovra_test::ReadKernelArgs(*op, kernel, 2), 0) << ::testing::PrintToString(ErrorMessages());
    const ko_transform_matrix& m = kernel.GetParams().matrix;
    EXPECT_EQ(m.reserved, 0u);
    EXPECT_EQ(std::vector<float>(&m.matrix[2][0], &m.matrix[2][0] + 4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(m.matrix[0][3], 0.0f);
    EXPECT_EQ(m.matrix[1][3], 0.0f);
    // Bit for bit what the float arithmetic gives.
    const std::vector<float> rows = {m.matrix[0][0], m.matrix[0][1], m.matrix[0][2],
                                     m.matrix[1][0], m.matrix[1][1], m.matrix[1][2]};
    EXPECT_EQ(rows, RotationRows(c.angle, c.cx, c.cy, static_cast<int32_t>(c.dstW) - 64,
                                 static_cast<int32_t>(c.dstH) - 48, c.shift));
    // And the turn it describes.
    for (const Point& p : {Point{0, 0}, Point{63, 0}, Point{0, 47}, Point{17, 29}}) {
      const Point got = Apply(m, p[0], p[1]);
      const Point want = c.map(p[0], p[1]);
      EXPECT_NEAR(got[0], want[0], 1e-3) << p[0] << ", " << p[1];
      EXPECT_NEAR(got[1], want[1], 1e-3) << p[0] << ", " << p[1];
    }
  }
}

TEST_F(WarpKernelsTest, AffineRefusals) {
  const std::vector<uint8_t> matrix = FloatBytes({1, 0, 0, 0, 1, 0});
  std::vector<ArgsRefusal> cases;
  cases.push_back({"edge", AffineOp(matrix, "bilinear", "edge"), 3,
                   {"value [edge] for [paddingMode] is invalid. Only support padding constant mode, current mode is "
                    "edge.",
                    kAffineFail},
                   "EN0001 value=edge param=paddingMode reason=Only support padding constant mode, current mode is "
                   "edge."});
  cases.push_back({"20 bytes", AffineOp(FloatBytes({1, 0, 0, 0, 1})), 3,
                   {"value [20] for [Tensor data size] is invalid. Tensor data size should be >= 24.", kAffineFail},
                   "EN0001 value=20 param=Tensor data size reason=Tensor data size should be >= 24."});
  for (const char* name : {"interpolation", "paddingMode"}) {
    const bool first = std::string(name) == "interpolation";
    OpPtr op = first ? AffineOp(matrix, std::nullopt, std::nullopt) : AffineOp(matrix, "nearest", std::nullopt);
    cases.push_back({name, std::move(op), 3, ovra_test::Concat(ovra_test::NullLines(name), {kAffineFail}),
                     std::string("EN0003 param=") + name});
  }
  ovra_test::ExpectArgsRefusals(cases);
}

TEST_F(WarpKernelsTest, AffineMatrixFillsTwoRows) {
  OpPtr op = AffineOp(FloatBytes({1.5f, 2, 3, 4, 5, 6.25f, 99, 98}), "nearest");
  Ovra::WarpAffineV2Kernel kernel;
  ASSERT_EQ(ovra_test::ReadKernelArgs(*op, kernel, 3), 0) << ::testing::PrintToString(ErrorMessages());
  const Ovra::WarpAffineV2Kernel::Params& p = kernel.GetParams();
  std::vector<float> all(&p.transformMatrix.matrix[0][0], &p.transformMatrix.matrix[0][0] + 12);
  EXPECT_EQ(all, (std::vector<float>{1.5f, 2, 3, 0, 4, 5, 6.25f, 0, 0, 0, 0, 0}));
  EXPECT_EQ(p.transformMatrix.reserved, 0u);
  EXPECT_EQ(p.config.interpolation, 1u);
  EXPECT_EQ(p.config.scalar_value[2], 7.0);
}

// The node count of an entry (word 3, bits 6 to 14).
uint32_t NodeCount(const OpBuild& build) { return (build.Word(3) >> 6) & 0x1FF; }

TEST_F(WarpKernelsTest, AffineEntries) {
  const std::vector<uint8_t> matrix = FloatBytes({1, 0, 2, 0, 1, 3});
  OpPtr packed = AffineOp(matrix);
  OpBuild packedBuild;
  ASSERT_EQ(packedBuild.Run(*packed, 3), 0) << ::testing::PrintToString(ErrorMessages());
  OpPtr planar = AffineOp(matrix, "bilinear", "constant", gx::FORMAT_NCHW);
  OpBuild planarBuild;
  ASSERT_EQ(planarBuild.Run(*planar, 3), 0) << ::testing::PrintToString(ErrorMessages());
  EXPECT_EQ(NodeCount(planarBuild), 3 * NodeCount(packedBuild)) << "three plane passes";
  EXPECT_EQ(std::vector<uint8_t>(planarBuild.entries().begin() + 64, planarBuild.entries().end()),
            std::vector<uint8_t>(576, 0xEE))
      << "one entry";

  taven_sim::ResetCaptures();
  OpPtr wide = AffineOp(matrix, "bilinear", "constant", gx::FORMAT_NHWC, 40000);
  OpBuild wideBuild;
  EXPECT_EQ(wideBuild.Run(*wide, 3), -1);
  ASSERT_FALSE(ReportLines().empty());
  EXPECT_EQ(ReportLines()[0].rfind("EN0001 value=40000 ", 0), 0u) << ReportLines()[0];
  EXPECT_EQ(wideBuild.entries(), ovra_test::EntryArea(0xEE));
}

// ---- WarpPerspective ---------------------------------------------------------------

const std::vector<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

size_t LiveHostBlocks() {
  size_t n = 0;
  for (const taven_sim::MemoryBlock& b : taven_sim::LiveMemory()) n += b.kind == taven_sim::MemoryKind::kHost;
  return n;
}

class WarpPerspectiveTest : public ovra_test::KernelTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ovra_test::KernelTest::SetUp());
    ASSERT_EQ(Ovra::Runtime::CreateStream(&stream_), 0);
    ASSERT_EQ(rtMalloc(&table_, kTableBytes, 0, 6), RT_ERROR_NONE);
    ASSERT_EQ(rtMalloc(&pictures_, 1 << 20, 0, 6), RT_ERROR_NONE);
  }
  void TearDown() override {
    EXPECT_EQ(Ovra::Runtime::SynchronizeStream(stream_), 0);
    (void)Ovra::Vpc::HostTableStaging::ReleaseFinished();
    EXPECT_EQ(Ovra::Runtime::DestroyStream(stream_), 0);
    (void)rtFree(table_);
    (void)rtFree(pictures_);
    ovra_test::KernelTest::TearDown();
  }
  // Inputs 0 and 1 and output 0 in the picture block, workspace 0 the table.
  std::shared_ptr<Ovra::OvraOpsDesc> Desc(taven_sim::GraphOp& op, bool withStream = true) {
    if (withStream) op.Stream(stream_);
    return std::make_shared<Ovra::DynamicGraphOpsDesc>(op.Context(),
                                                       std::vector<void*>{pictures_, pictures_, pictures_, table_});
  }
  int Read(taven_sim::GraphOp& op, Ovra::WarpPerspectiveKernel& kernel, bool withStream = true) {
    return kernel.BuildOvraArgs(Desc(op, withStream));
  }
  // Entry (x, y) of a table width entries wide, after the copy ran.
  std::array<int32_t, 2> Entry(uint32_t width, uint32_t x, uint32_t y) {
    std::array<int32_t, 2> words{};
    std::memcpy(words.data(), static_cast<uint8_t*>(table_) + (static_cast<size_t>(y) * width + x) * 8, 8);
    return words;
  }

  static constexpr size_t kTableBytes = 5000 * 8 * 8;
  void* stream_ = nullptr;
  void* table_ = nullptr;
  void* pictures_ = nullptr;
};

TEST_F(WarpPerspectiveTest, Refusals) {
  const std::string argsFail = "Get RemapLut fail.";
  const std::string configFail = "Get transform_config info fail.";
  std::vector<uint8_t> short64(64, 0);
  OpPtr shortOp = PerspectiveOp({}, "nearest", "BORDER_CONSTANT");
  shortOp->Input(1).Host(short64);
  const struct {
    const char* name;
    OpPtr op;
    Strings errors;
    std::string report;
  } cases[] = {
      {"64 bytes", std::move(shortOp),
       {"value [64] for [Input1 tensor size] is invalid. Perspective kernel, Input1 tensor size 64 shouldn't be less "
        "than 72.",
        argsFail},
       "EN0001 value=64 param=Input1 tensor size reason=Perspective kernel, Input1 tensor size 64 shouldn't be less "
       "than 72."},
      {"border_constant", PerspectiveOp(kIdentity, "bilinear", "border_constant"),
       {"value [border_constant] for [borderType] is invalid. Only support CONSTANT and REPLICATE, current "
        "border_type is border_constant.",
        configFail},
       "EN0001 value=border_constant param=borderType reason=Only support CONSTANT and REPLICATE, current "
       "border_type is border_constant."},
      {"Nearest", PerspectiveOp(kIdentity, "Nearest", "BORDER_REPLICATE"),
       {"value [Nearest] for [interpolationMode] is invalid. Only support bilinear and nearest, current "
        "interpolation is Nearest.",
        configFail},
       "EN0001 value=Nearest param=interpolationMode reason=Only support bilinear and nearest, current "
       "interpolation is Nearest."},
      // 32768 x 16385 x 8 bytes do not fit the table record.
      {"lut size", PerspectiveOp(kIdentity, "nearest", "BORDER_REPLICATE", 32768, 16385),
       {"value [4295229440] for [lut size] is invalid. lut of 32768 x 16385 pixels does not fit 32 bits.", argsFail},
       "EN0001 value=4295229440 param=lut size reason=lut of 32768 x 16385 pixels does not fit 32 bits."},
      // The size query reads output 0 as CHW: 3 x 16 pixels.
      {"workspace", PerspectiveOp(kIdentity, "nearest", "BORDER_REPLICATE", 16, 8, 3.0f, "CHW"),
       {"workspace 0 needs 1024 bytes, more than the 384 bytes of its size query.", argsFail},
       "EN9999 workspace 0 needs 1024 bytes, more than the 384 bytes of its size query."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    Ovra::WarpPerspectiveKernel kernel;
    EXPECT_EQ(Read(*c.op, kernel), -1);
    EXPECT_EQ(ErrorMessages(), c.errors);
    ASSERT_FALSE(ReportLines().empty());
    EXPECT_EQ(ReportLines()[0].rfind(c.report, 0), 0u) << ReportLines()[0];
    EXPECT_EQ(taven_sim::CallCount("rtMallocHost"), 0u) << "no table built";
  }

  // No stream: nothing queued.
  taven_sim::ResetCaptures();
  OpPtr op = PerspectiveOp(kIdentity, "nearest", "BORDER_REPLICATE");
  Ovra::WarpPerspectiveKernel kernel;
  EXPECT_EQ(Read(*op, kernel, false), -1);
  EXPECT_EQ(ErrorMessages(), (Strings{"stream is nullptr.", argsFail}));
  EXPECT_EQ(taven_sim::CallCount("rtMemcpyAsync"), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtMallocHost"), 0u);
}

// A descriptor whose attribute getters keep the interface default.
class DefaultGetterDesc : public Ovra::DynamicGraphOpsDesc {
 public:
  using Ovra::DynamicGraphOpsDesc::DynamicGraphOpsDesc;
  int GetStringAttr(std::string& value, uint32_t idx) override { return Ovra::OvraOpsDesc::GetStringAttr(value, idx); }
};

TEST_F(WarpPerspectiveTest, AttributeGetters) {
  OpPtr op = PerspectiveOp(kIdentity, "nearest", "BORDER_REPLICATE");
  op->Stream(stream_);
  auto desc = std::make_shared<DefaultGetterDesc>(op->Context(),
                                                  std::vector<void*>{pictures_, pictures_, pictures_, table_});
  Ovra::WarpPerspectiveKernel kernel;
  EXPECT_EQ(kernel.GetTransformConfig(desc), -1);
  ASSERT_FALSE(ReportLines().empty());
  EXPECT_EQ(ReportLines()[0],
            "EN0001 value= param=interpolationMode reason=Only support bilinear and nearest, current interpolation "
            "is .");

  // "BORDER_REPLICATE" reads no attribute 4 (which this operator lacks).
  taven_sim::ResetCaptures();
  OpPtr replicate = PerspectiveOp(kIdentity, "bilinear", "BORDER_REPLICATE", 16, 8, std::nullopt);
  Ovra::WarpPerspectiveKernel second;
  ASSERT_EQ(Read(*replicate, second), 0) << ::testing::PrintToString(ErrorMessages());
  EXPECT_EQ(second.GetParams().config.border_type, 1u);
  EXPECT_EQ(second.GetParams().config.scalar_value[0], 0.0);
  EXPECT_EQ(second.GetParams().config.interpolation, 0u);
}

TEST_F(WarpPerspectiveTest, TableWords) {
  using Words = std::array<int32_t, 2>;
  const struct {
    const char* name;
    std::vector<double> m;
    const char* interpolation;
    uint32_t x, y;
    Words words;
  } cases[] = {
      {"identity nearest", kIdentity, "nearest", 5, 3, {5 * 256, 3 * 256}},
      {"identity bilinear", kIdentity, "bilinear", 5, 3, {5 * 256, 3 * 256}},
      {"half x bilinear", {0.5, 0, 0, 0, 1, 0, 0, 0, 1}, "bilinear", 3, 2, {256 + 16 * 8, 2 * 256}},
      {"w is 0", {1, 2, 3, 4, 5, 6, 0, 0, 0}, "nearest", 7, 4, {0, 0}},
      {"saturated", {1, 0, 100000, 0, 1, -100000, 0, 0, 1}, "nearest", 1, 1, {32767 * 256, -32768 * 256}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(table_, 0x5A, kTableBytes);
    OpPtr op = PerspectiveOp(c.m, c.interpolation, "BORDER_CONSTANT");
    Ovra::WarpPerspectiveKernel kernel;
    ASSERT_EQ(Read(*op, kernel), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(kernel.GetParams().config.scalar_value[1], 3.0);
    ASSERT_EQ(Ovra::Runtime::SynchronizeStream(stream_), 0);  // the test plays the caller
    EXPECT_EQ(Entry(16, c.x, c.y), c.words);
    EXPECT_EQ(Entry(16, 0, 0), (c.m[2] == 100000 ? Words{32767 * 256, -32768 * 256} : Words{0, 0}));
  }
}

TEST_F(WarpPerspectiveTest, SizeQueryAndTableRecord) {
  OpPtr op = PerspectiveOp(kIdentity, "nearest", "BORDER_CONSTANT", 10, 6);
  uint64_t size = 1;
  ASSERT_EQ(Ovra::CalcOpWorkspaceMemSize(op->Context(), size), 0);
  EXPECT_EQ(size, 480u);
  Ovra::WarpPerspectiveKernel kernel;
  ASSERT_EQ(Read(*op, kernel), 0) << ::testing::PrintToString(ErrorMessages());
  const ko_remap_lut& lut = kernel.GetParams().lut;
  EXPECT_EQ(lut.lut_size, 480u);
  EXPECT_EQ(lut.src_pic_width, 64u);
  EXPECT_EQ(lut.src_pic_height, 48u);
  EXPECT_EQ(lut.dest_pic_width, 10u);
  EXPECT_EQ(lut.dest_pic_height, 6u);
  EXPECT_EQ(lut.lut, reinterpret_cast<uintptr_t>(table_));
}

// The size query answers the table the build makes, or refuses as the build
// does: never a product wrapped to 32 bits (an origin of 65536 x 65536 over
// a small storage as 0).
TEST_F(WarpPerspectiveTest, SizeQueryBeyond32BitsRefused) {
  const struct {
    const char* name;
    int64_t width, height;  // output 0's origin, over a 16 x 8 storage
    uint64_t size;          // answered when no refusal
    std::string value;      // refused size, empty: answered
  } cases[] = {
      {"largest", 32768, 16383, 4294705152u, ""},
      {"one row more", 32768, 16385, 0, "4295229440"},
      {"pixels wrap to 0", 65536, 65536, 0, "34359738368"},
      {"pixels wrap to 131073", 65537, 65537, 0, "34360786952"},
      // 2^62 pixels of 8 bytes: the table's bytes wrap 64 bits, to 0.
      {"bytes wrap 64 bits", 2147483648, 2147483648, 0, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    OpPtr op = PerspectiveOp(kIdentity, "nearest", "BORDER_REPLICATE");
    op->Output(0).Origin(ovra_test::PicShape(gx::FORMAT_NHWC, c.width, c.height));
    Ovra::WarpPerspectiveKernel kernel;
    uint64_t size = 7;
    const int ret = kernel.CalcWorkSpaceMemSize(std::make_shared<Ovra::DynamicGraphOpsDesc>(op->Context()), size);
    if (c.value.empty()) {
      ASSERT_EQ(ret, 0) << ::testing::PrintToString(ErrorMessages());
      EXPECT_EQ(size, c.size);
      continue;
    }
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(size, 7u);
    const std::string reason =
        "lut of " + std::to_string(c.width) + " x " + std::to_string(c.height) + " pixels does not fit 32 bits.";
    EXPECT_EQ(ErrorMessages(), Strings{"value [" + c.value + "] for [lut size] is invalid. " + reason});
    EXPECT_EQ(ReportLines(), Strings{"EN0001 value=" + c.value + " param=lut size reason=" + reason});
  }
}

// The build refuses a table whose bytes wrap 64 bits, as the size query
// does, before anything writes it.
TEST_F(WarpPerspectiveTest, ABuildRefusesATableWhoseBytesWrap64Bits) {
  OpPtr op = PerspectiveOp(kIdentity, "nearest", "BORDER_REPLICATE");
  op->Output(0).Origin(ovra_test::PicShape(gx::FORMAT_NHWC, 2147483648, 2147483648));
  Ovra::WarpPerspectiveKernel kernel;
  EXPECT_EQ(Read(*op, kernel), -1);
  const std::string reason = "lut of 2147483648 x 2147483648 pixels does not fit 32 bits.";
  EXPECT_EQ(ReportLines().front(), "EN0001 value=18446744073709551615 param=lut size reason=" + reason);
  EXPECT_EQ(taven_sim::CallCount("rtMemcpyAsync"), 0u);
  EXPECT_EQ(LiveHostBlocks(), 0u);
}

TEST_F(WarpPerspectiveTest, WideDestinationQueuesThenIsRefused) {
  OpPtr op = PerspectiveOp(kIdentity, "nearest", "BORDER_REPLICATE", 5000, 8);
  Ovra::WarpPerspectiveKernel kernel;
  ASSERT_EQ(Read(*op, kernel), 0) << ::testing::PrintToString(ErrorMessages());
  EXPECT_EQ(taven_sim::CallCount("rtMemcpyAsync"), 1u);
  std::vector<uint8_t> entries = ovra_test::EntryArea(0xEE);
  std::vector<uint8_t> args(204800);
  Ovra::OvraSqeInfoInter info = ovra_test::InfoOver(entries, args);
  EXPECT_EQ(kernel.BuildCmdlistBySqeInfo(info), -1);
  ASSERT_FALSE(ReportLines().empty());
  EXPECT_EQ(ReportLines().back().rfind("EN0001 value=5000 ", 0), 0u) << ReportLines().back();
  EXPECT_EQ(entries, ovra_test::EntryArea(0xEE));
}

TEST_F(WarpPerspectiveTest, FailedEventFreesTheBuffer) {
  OpPtr op = PerspectiveOp(kIdentity, "nearest", "BORDER_REPLICATE");
  taven_sim::FailCalls("rtEventCreateWithFlag", 1, 1);
  Ovra::WarpPerspectiveKernel kernel;
  EXPECT_EQ(Read(*op, kernel), -1);
  const Strings errors = ErrorMessages();
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(Strings(errors.end() - 2, errors.end()),
            (Strings{"get perspective lut fail, please check.", "Get RemapLut fail."}));
  EXPECT_EQ(LiveHostBlocks(), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtMemcpyAsync"), 0u);
}

TEST_F(WarpPerspectiveTest, HostBufferOutlivesTheBuildUntilTheCopyRan) {
  (void)Ovra::Vpc::HostTableStaging::ReleaseFinished();
  OpPtr op = PerspectiveOp(kIdentity, "nearest", "BORDER_REPLICATE");
  OpBuild first;
  op->Stream(stream_);
  ASSERT_EQ(first.Run(*op, 4), 0) << ::testing::PrintToString(ErrorMessages());
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u) << "no build waits";
  EXPECT_EQ(LiveHostBlocks(), 1u);
  EXPECT_EQ(Ovra::Vpc::HostTableStaging::Pending(), 1u);

  // The caller synchronises: the copy reads the buffer, which is still there.
  ASSERT_EQ(Ovra::Runtime::SynchronizeStream(stream_), 0);
  OpBuild second;
  ASSERT_EQ(second.Run(*op, 4), 0) << ::testing::PrintToString(ErrorMessages());
  EXPECT_EQ(LiveHostBlocks(), 1u) << "the first buffer went at the second build";
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 1u);
  ASSERT_EQ(Ovra::Runtime::SynchronizeStream(stream_), 0) << "before the builds' workspaces go";
}

}  // namespace
