// The reverse kernel: the flip direction by layout, dimension count and
// axis, its refusals and the flip entry it builds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/kernels/ReverseV2Kernel.h"
#include "graph_ops.h"

namespace {

using ovra_test::ErrorMessages;
using ovra_test::OpBuild;
using ovra_test::ReadKernelArgs;
using ovra_test::ReportLines;
using ovra_test::ReverseOp;
using Strings = std::vector<std::string>;

// Checks how the reverse kernel turns an axis tensor into a flip mode and what it refuses. The
// operator has two inputs, the picture and the axis, and one output. ReadKernelArgs exposes the
// mode the kernel chose, and OpBuild then takes the same kind of operator through the flip checks
// to the entry. Refusals are told apart by their error lines and first report, so captures are
// cleared between cases.
class ReverseKernelTest : public ovra_test::KernelTest {};

// A negative axis counts from the end: -2 in four dimensions is 2, the width in NHWC, and -2 in
// {3, 480, 640} is 1, the height in NCHW. Format ND names no layout, yet axis 1 of {1, 480, 640,
// 3} gives height and axis 3 of {1, 3, 480, 640} gives width. With two axes the first one decides,
// so {2, 1} gives 0 and {1, 2} gives 1.
TEST_F(ReverseKernelTest, FlipDirectionByAxis) {
  struct Case {
    gx::Format format;
    std::vector<int64_t> shape;
    std::vector<int32_t> axes;
    // 0 stands for a flip along the width and 1 for one along the height.
    int mode;  // -1: refused as no height or width axis
  } cases[] = {
      {gx::FORMAT_NHWC, {1, 480, 640, 3}, {2}, 0},    {gx::FORMAT_NHWC, {1, 480, 640, 3}, {-2}, 0},
      {gx::FORMAT_NHWC, {1, 480, 640, 3}, {1}, 1},    {gx::FORMAT_NHWC, {1, 480, 640, 3}, {-3}, 1},
      {gx::FORMAT_NHWC, {1, 480, 640, 3}, {3}, -1},   {gx::FORMAT_NHWC, {1, 480, 640, 3}, {-1}, -1},
      {gx::FORMAT_NHWC, {480, 640, 3}, {0}, 1},       {gx::FORMAT_NHWC, {480, 640, 3}, {1}, 0},
      {gx::FORMAT_NHWC, {480, 640, 3}, {2}, -1},      {gx::FORMAT_NCHW, {1, 3, 480, 640}, {2}, 1},
      {gx::FORMAT_NCHW, {1, 3, 480, 640}, {-1}, 0},   {gx::FORMAT_NCHW, {1, 3, 480, 640}, {1}, -1},
      {gx::FORMAT_NCHW, {3, 480, 640}, {-1}, 0},      {gx::FORMAT_NCHW, {3, 480, 640}, {-2}, 1},
      {gx::FORMAT_NCHW, {3, 480, 640}, {0}, -1},      {gx::FORMAT_ND, {1, 480, 640, 3}, {1}, 1},
      {gx::FORMAT_ND, {1, 3, 480, 640}, {3}, 0},      {gx::FORMAT_NHWC, {1, 480, 640, 3}, {2, 1}, 0},
      {gx::FORMAT_NHWC, {1, 480, 640, 3}, {1, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape) + " in " + std::to_string(c.format) + ", axes " +
                 ::testing::PrintToString(c.axes));
    taven_sim::ResetCaptures();
    ovra_test::OpPtr op = ReverseOp(c.format, c.shape, c.axes);
    Ovra::ReverseV2Kernel kernel;
    // The count 3 matches two inputs and one output; the kernels with a single input use 2.
    const int ret = ReadKernelArgs(*op, kernel, 3);
    if (c.mode < 0) {
      EXPECT_EQ(ret, -1);
      EXPECT_EQ(ErrorMessages(), (Strings{"only support h, w reverse.", "Get Reverse info fail."}));
      // Both lines, the cause and the summary that follows it, are reported.
      EXPECT_EQ(ReportLines().size(), 2u);
      continue;
    }
    ASSERT_EQ(ret, 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(static_cast<int>(kernel.GetParams().flipMode), c.mode);
    // Every accepted shape has a width of 640, so this also shows that the layout was read
    // properly, whichever side the channels are on.
    EXPECT_EQ(kernel.GetParams().dstPic.picture_width, 640u);

    OpBuild build;
    ASSERT_EQ(build.Run(*op, 3), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(build.Word(2), 8192u) << "the flag false";
    EXPECT_EQ(build.info().sqeNum, 7u);
  }
}

// The first table covers faults met while the arguments are read, and the operator after it gets
// past that stage and fails in the flip checks.
TEST_F(ReverseKernelTest, Refusals) {
  struct Case {
    const char* name;
    ovra_test::OpPtr op;
    Strings errors;
    std::string report;  // the first report
  };
  ovra_test::OpPtr noAxisTensor = ReverseOp(gx::FORMAT_NHWC, {1, 480, 640, 3}, {2});
  // Leaves a value slot for input 0 alone, so the axis tensor itself comes back null.
  noAxisTensor->LimitValueSlots(1);
  ovra_test::OpPtr noAxisData = ReverseOp(gx::FORMAT_NHWC, {1, 480, 640, 3}, {2});
  // Here the tensor exists but its data address is null, which is reported under dimIdx instead of
  // input1Tensor.
  noAxisData->Input(1).Address(taven_sim::TensorAddress::kCallbackNull);
  ovra_test::OpPtr shortAxis = ReverseOp(gx::FORMAT_NHWC, {1, 480, 640, 3}, {2});
  // The kernel reads the axis as four bytes. A single int16_t supplies two, and the size check has
  // to stop the read before it runs past them.
  shortAxis->Input(1).Values(std::vector<int16_t>{2});
  // Of the two numbers given to Yuv, the message names the first, 45, as the unsupported format.
  Case cases[] = {
      {"YUV input",
       ReverseOp(ovra_test::Yuv(45, 1), {1, 480, 640, 1}, {1}),
       {"value [45] for [picPriFmt] is invalid. Reverse not support Fmt: 45.", "Get Reverse info fail."},
       "EN0001 value=45 param=picPriFmt reason=Reverse not support Fmt: 45."},
      {"no axis tensor",
       std::move(noAxisTensor),
       {"Argument [input1Tensor] must not be null.", "param[input1Tensor] is nullptr", "Get Reverse info fail."},
       "EN0003 param=input1Tensor"},
      {"no axis data",
       std::move(noAxisData),
       {"Argument [dimIdx] must not be null.", "param[dimIdx] is nullptr", "Get Reverse info fail."},
       "EN0003 param=dimIdx"},
      {"two-byte axis",
       std::move(shortAxis),
       {"value [2] for [dimIdx] is invalid. input 1 holds 2 bytes, less than the 4 bytes read.",
        "Get Reverse info fail."},
       "EN0001 value=2 param=dimIdx reason=input 1 holds 2 bytes, less than the 4 bytes read."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    Ovra::ReverseV2Kernel kernel;
    EXPECT_EQ(ReadKernelArgs(*c.op, kernel, 3), -1);
    EXPECT_EQ(ErrorMessages(), c.errors);
    // Stops before the index below when no report was captured.
    ASSERT_FALSE(ReportLines().empty());
    EXPECT_EQ(ReportLines()[0], c.report);
  }

  // Pictures of different sizes: the flip checks refuse them.
  taven_sim::ResetCaptures();
  // Assembled by hand because ReverseOp takes a single shape. The source is 640 x 480 and the
  // destination 320 x 240, while the axis, 2, is valid.
  ovra_test::OpPtr op = std::make_unique<taven_sim::GraphOp>("ReverseV2");
  op->AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
  op->AddInput(gx::FORMAT_ND, gx::DT_INT32, {1}).Values(std::vector<int32_t>{2});
  op->AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 240, 320, 3});
  OpBuild build;
  EXPECT_EQ(build.Run(*op, 3), -1);
  const Strings errors = ErrorMessages();
  // Keeps size() - 3 from wrapping around. The flip check's line is third from the end, ahead of
  // two lines added as the failure is passed up.
  ASSERT_GE(errors.size(), 3u);
  EXPECT_EQ(errors[errors.size() - 3], "Check flip user para fail, please check.");
  EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
}

}  // namespace
