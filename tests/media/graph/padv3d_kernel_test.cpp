// The padding kernel: the border pairs by source format and dimension count,
// the border modes, its refusals in reading order and its TLV area.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/kernels/PadV3DKernel.h"
#include "graph_ops.h"

namespace {

using ovra_test::Addrs;
using ovra_test::ErrorMessages;
using ovra_test::OpBuild;
using ovra_test::PadV3DOp;
using ovra_test::ReadKernelArgs;
using ovra_test::ReportLines;
using Pairs = std::vector<std::optional<std::vector<int64_t>>>;
using Strings = std::vector<std::string>;

// Runs the padding kernel over simulated graph operators and checks the border it derives, its
// refusals and the entry built from it. ReadKernelArgs stops once the operator is read, so a test
// can look into the kernel's parameters, while OpBuild goes on through the executor and shows the
// entry words. The refusal test calls BuildOvraArgs itself, because it has to put FailingDesc
// between the kernel and the operator. Logs and reports collect in state shared by the whole
// simulation, so the loops clear them before each case runs.
class PadV3DKernelTest : public ovra_test::KernelTest {};

// A descriptor whose operation `failing` answers -1 without a report.
class FailingDesc : public Ovra::DynamicGraphOpsDesc {
 public:
  // The two addresses serve one input and one output. A name that matches none of the three
  // comparisons below leaves the descriptor working as its base does.
  FailingDesc(gxrt::OvraContext* context, std::string failing)
      : DynamicGraphOpsDesc(context, Addrs(2)), failing_(std::move(failing)) {}
  // A failing read returns before the base is called, so the base can log nothing and value keeps
  // what the caller put there. The first message captured is then the kernel's own.
  int GetIntAttr(int64_t& value, uint32_t idx) override {
    return failing_ == "IntAttr" ? -1 : DynamicGraphOpsDesc::GetIntAttr(value, idx);
  }
  int GetStringAttr(std::string& value, uint32_t idx) override {
    return failing_ == "StringAttr" ? -1 : DynamicGraphOpsDesc::GetStringAttr(value, idx);
  }
  // The kernel needs this count to find the height and width pairs: within one format they stand
  // one place later when a batch dimension leads the shape.
  int GetInputShapeDimNum(uint32_t& dimNum, uint32_t idx) override {
    return failing_ == "InputShapeDimNum" ? -1 : DynamicGraphOpsDesc::GetInputShapeDimNum(dimNum, idx);
  }

 private:
  // Holds the operation's name without its Get prefix; the comparisons need the exact spelling.
  std::string failing_;
};

// One {before, after} pair per dimension in NHWC order. Height grows by 2 above and 3 below, 224 +
// 2 + 3 = 229, and width by 4 on the left and 5 on the right, 224 + 4 + 5 = 233.
const Pairs kNhwcPads = {std::vector<int64_t>{0, 0}, std::vector<int64_t>{2, 3}, std::vector<int64_t>{4, 5},
                         std::vector<int64_t>{0, 0}};

// All cases must yield the same border, top 2, bottom 3, left 4 and right 5, although the pairs
// stand at different indices.
TEST_F(PadV3DKernelTest, BorderFromThePairsOfHeightAndWidth) {
  // The 9s mark dimensions that are neither height nor width, so a wrongly chosen pair would show
  // up as a 9 in the border. Here the order is height, width, channels.
  const Pairs firstTwo = {std::vector<int64_t>{2, 3}, std::vector<int64_t>{4, 5}, std::vector<int64_t>{9, 9}};
  // Channels lead and there is no batch, so height is pair 1 and width pair 2.
  const Pairs middleTwo = {std::vector<int64_t>{9, 9}, std::vector<int64_t>{2, 3}, std::vector<int64_t>{4, 5}};
  // Batch and channels both lead, which moves height to pair 2 and width to pair 3.
  const Pairs lastTwo = {std::vector<int64_t>{9, 9}, std::vector<int64_t>{9, 9}, std::vector<int64_t>{2, 3},
                         std::vector<int64_t>{4, 5}};
  struct Case {
    const char* name;
    gx::Format format;
    gx::DataType dataType;
    std::vector<int64_t> src;
    std::vector<int64_t> dst;
    Pairs paddings;
    const char* mode;
    // Expected number for the mode: constant 0, edge 1, symmetric 2, reflect 3.
    uint32_t borderType;
  } cases[] = {
      {"format 12, 4 dims",
       gx::FORMAT_NHWC,
       gx::DT_UINT8,
       {1, 224, 224, 3},
       {1, 229, 233, 3},
       kNhwcPads,
       "constant",
       0},
      {"format 12, 3 dims", gx::FORMAT_NHWC, gx::DT_UINT8, {224, 224, 3}, {229, 233, 3}, firstTwo, "edge", 1},
      {"format 1012, 4 dims",
       gx::FORMAT_NHWC,
       gx::DT_FLOAT,
       {1, 224, 224, 3},
       {1, 229, 233, 3},
       kNhwcPads,
       "symmetric",
       2},
      {"format 69, 4 dims", gx::FORMAT_NCHW, gx::DT_UINT8, {1, 3, 224, 224}, {1, 3, 229, 233}, lastTwo, "reflect", 3},
      {"format 69, 3 dims", gx::FORMAT_NCHW, gx::DT_UINT8, {3, 224, 224}, {3, 229, 233}, middleTwo, "constant", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    auto op = std::make_unique<taven_sim::GraphOp>("PadV3D");
    op->AddInput(c.format, c.dataType, c.src);
    op->AddOutput(c.format, c.dataType, c.dst);
    // Attributes go by index: the pairs at 0, the fill value at 1, the mode at 2. A fill value of
    // 7 can be told apart from a scalar left at zero.
    op->ListListIntAttr(0, c.paddings).IntAttr(1, 7).StringAttr(2, c.mode);
    Ovra::PadV3DKernel kernel;
    ASSERT_EQ(ReadKernelArgs(*op, kernel, 2), 0) << ::testing::PrintToString(ErrorMessages());
    const ko_vpc_make_border_info& b = kernel.GetParams().border;
    EXPECT_EQ((std::vector<uint32_t>{b.top, b.bottom, b.left, b.right}), (std::vector<uint32_t>{2, 3, 4, 5}));
    EXPECT_EQ(static_cast<uint32_t>(b.border_type), c.borderType);
    // The one integer is copied as a double into the first three scalars, and the fourth stays 0.
    EXPECT_EQ((std::vector<double>(b.scalar_value.val, b.scalar_value.val + 4)),
              (std::vector<double>{7.0, 7.0, 7.0, 0.0}));
    EXPECT_EQ(kernel.GetParams().dstPic.picture_width, 233u);

    // A second pass takes the same operator through the whole build. Its destination is 233 wide,
    // well within 4096, so the entry carries the smaller capacity, 8192.
    OpBuild build;
    EXPECT_EQ(build.Run(*op, 2), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(build.Word(2), 8192u);
  }
}

// Whole lists of error lines are compared, so a change in wording, order or number of messages
// fails here even when the kernel still returns -1.
TEST_F(PadV3DKernelTest, RefusalsInReadingOrder) {
  // Builds a fresh, valid operator on each call, since every case owns its own; the descriptor
  // then supplies the one failure.
  auto base = [] { return PadV3DOp(gx::FORMAT_NHWC, {1, 224, 224, 3}, {1, 229, 233, 3}, kNhwcPads, 7, "constant"); };
  struct Case {
    const char* name;
    ovra_test::OpPtr op;
    std::string failing;  // the descriptor operation that fails
    // Expected error lines, innermost first. An empty list means that just the return value is
    // checked.
    Strings errors;
    std::string report;  // the first report
  };
  // Attributes 1 and 2 are set, so the missing pairs are the only thing wrong.
  ovra_test::OpPtr noPaddings = std::make_unique<taven_sim::GraphOp>("PadV3D");
  noPaddings->AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 224, 224, 3});
  noPaddings->AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 229, 233, 3});
  noPaddings->IntAttr(1, 7).StringAttr(2, "constant");
  // With four NHWC dimensions the width pair is at index 2, so at least three pairs are needed:
  // two pairs fail the count check, while a third that is present without a value already fails in
  // the read. Of the two numbers given to Yuv, the padding kernel reports the second, 1.
  Case cases[] = {
      {"no attribute 0",
       std::move(noPaddings),
       "",
       {"Argument [attrPointer] must not be null.", "param[attrPointer] is nullptr", "Get PadV3D ListListIntAttr fail.",
        "Get PadV3D info fail."},
       "EN0003 param=attrPointer"},
      {"value unreadable",
       base(),
       "IntAttr",
       {"Get PadV3D IntAttr fail.", "Get PadV3D info fail."},
       "EN9999 Get PadV3D IntAttr fail.[FUNC:GetPadV3DConfig][FILE:PadV3DKernel.cpp]"},
      {"mode unreadable",
       base(),
       "StringAttr",
       {"Get PadV3D StringAttr fail.", "Get PadV3D info fail."},
       "EN9999 Get PadV3D StringAttr fail.[FUNC:GetPadV3DConfig][FILE:PadV3DKernel.cpp]"},
      {"dimension count unreadable",
       base(),
       "InputShapeDimNum",
       {"Get PadV3D InputShapeDimNum fail.", "Get PadV3D info fail."},
       "EN9999 Get PadV3D InputShapeDimNum fail.[FUNC:GetPadV3DConfig][FILE:PadV3DKernel.cpp]"},
      {"mode Edge",
       PadV3DOp(gx::FORMAT_NHWC, {1, 224, 224, 3}, {1, 229, 233, 3}, kNhwcPads, 7, "Edge"),
       "",
       {"value [Edge] for [Border mode] is invalid. do not support border mode Edge.", "Get PadV3D info fail."},
       "EN0001 value=Edge param=Border mode reason=do not support border mode Edge."},
      {"source format 1",
       PadV3DOp(ovra_test::Yuv(45, 1), {1, 720, 1280, 1}, {1, 720, 1280, 1}, kNhwcPads, 7, "constant"),
       "",
       {"value [1] for [Input pic format] is invalid. do not support input format 1.", "Get PadV3D info fail."},
       "EN0001 value=1 param=Input pic format reason=do not support input format 1."},
      {"three pairs for a width pair at 2",
       PadV3DOp(gx::FORMAT_NHWC, {1, 224, 224, 3}, {1, 229, 233, 3},
                Pairs{std::vector<int64_t>{0, 0}, std::vector<int64_t>{2, 3}, std::nullopt}, 7, "constant"),
       "",
       {},
       ""},
      {"two pairs for a width pair at 2",
       PadV3DOp(gx::FORMAT_NHWC, {1, 224, 224, 3}, {1, 229, 233, 3},
                Pairs{std::vector<int64_t>{0, 0}, std::vector<int64_t>{2, 3}}, 7, "constant"),
       "",
       {"value [2] for [paddings] is invalid. paddings holds 2 pairs, 3 needed.", "Get PadV3D info fail."},
       "EN0001 value=2 param=paddings reason=paddings holds 2 pairs, 3 needed."},
      // Values outside [0, 2^32): their low 32 bits (4, 2, 2^32 - 2) would
      // be taken for the border.
      {"left beyond 32 bits",
       PadV3DOp(gx::FORMAT_NHWC, {1, 224, 224, 3}, {1, 229, 233, 3},
                Pairs{std::vector<int64_t>{0, 0}, std::vector<int64_t>{2, 3}, std::vector<int64_t>{4294967300, 5},
                      std::vector<int64_t>{0, 0}},
                7, "constant"),
       "",
       {"value [4294967300] for [paddings] is invalid. paddings pair 2 value 0 is 4294967300, not a 32-bit size.",
        "Get PadV3D info fail."},
       "EN0001 value=4294967300 param=paddings reason=paddings pair 2 value 0 is 4294967300, not a 32-bit size."},
      {"bottom below -(2^31)",
       PadV3DOp(gx::FORMAT_NHWC, {1, 224, 224, 3}, {1, 229, 233, 3},
                Pairs{std::vector<int64_t>{0, 0}, std::vector<int64_t>{2, -4294967294}, std::vector<int64_t>{4, 5},
                      std::vector<int64_t>{0, 0}},
                7, "constant"),
       "",
       {"value [-4294967294] for [paddings] is invalid. paddings pair 1 value 1 is -4294967294, not a 32-bit size.",
        "Get PadV3D info fail."},
       "EN0001 value=-4294967294 param=paddings reason=paddings pair 1 value 1 is -4294967294, not a 32-bit size."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // The descriptor works on the context of c.op, which stays alive in the table for the whole
    // loop.
    std::shared_ptr<Ovra::OvraOpsDesc> desc = std::make_shared<FailingDesc>(c.op->Context(), c.failing);
    Ovra::PadV3DKernel kernel;
    EXPECT_EQ(kernel.BuildOvraArgs(desc), -1);
    if (c.errors.empty()) continue;  // refused by the attribute reader
    EXPECT_EQ(ErrorMessages(), c.errors);
    ASSERT_FALSE(ReportLines().empty());
    EXPECT_EQ(ReportLines()[0], c.report);
    // Each error line normally has its own report. A null argument logs two lines but makes one
    // report, so four lines give three reports; rfind at position 0 serves as a prefix test.
    EXPECT_EQ(ReportLines().size(), c.errors.size() - (c.report.rfind("EN0003", 0) == 0 ? 1 : 0));
  }
}

// Covers what the kernel passes on unjudged and the executor decides: whether a border is
// acceptable, and how much room the entry gets.
TEST_F(PadV3DKernelTest, ExecutorChecksAndStripes) {
  // A negative padding, and one of 2^32 - 2, fit the field: huge borders
  // for the executor to refuse.
  for (int64_t huge : {int64_t{-2}, int64_t{4294967294}}) {
    SCOPED_TRACE(huge);
    taven_sim::ResetCaptures();
    const Pairs pairs = {std::vector<int64_t>{0, 0}, std::vector<int64_t>{huge, 3}, std::vector<int64_t>{4, 5},
                         std::vector<int64_t>{0, 0}};
    ovra_test::OpPtr op = PadV3DOp(gx::FORMAT_NHWC, {1, 224, 224, 3}, {1, 229, 233, 3}, pairs, 0, "constant");
    Ovra::PadV3DKernel kernel;
    // Reading must succeed here, which shows that the later refusal comes from the executor and
    // not from the kernel's range check.
    ASSERT_EQ(ReadKernelArgs(*op, kernel, 2), 0);
    EXPECT_EQ(kernel.GetParams().border.top, 0xFFFFFFFEu);
    OpBuild refused;
    EXPECT_EQ(refused.Run(*op, 2), -1);
    const Strings errors = ErrorMessages();
    // Guards the index below, as size() - 3 would wrap around on a shorter list. Counting from the
    // end skips the two lines added after the executor's refusal and leaves room for earlier ones.
    ASSERT_GE(errors.size(), 3u);
    EXPECT_EQ(errors[errors.size() - 3], "Set make border user para fail, please check.");
  }

  // A destination wider than 4096 is split and offered the whole slice.
  const Pairs wide = {std::vector<int64_t>{0, 0}, std::vector<int64_t>{0, 0}, std::vector<int64_t>{400, 600},
                      std::vector<int64_t>{0, 0}};
  // The pads add 400 + 600 = 1000 columns, so 3096 becomes 4096 and 4000 becomes 5000. The first
  // sits exactly on the limit and must not be split.
  struct Case {
    int64_t srcW;
    int64_t dstW;
    uint32_t capacity;
  } cases[] = {{3096, 4096, 8192}, {4000, 5000, 20480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dstW);
    taven_sim::ResetCaptures();
    ovra_test::OpPtr padded = PadV3DOp(gx::FORMAT_NHWC, {1, 100, c.srcW, 3}, {1, 100, c.dstW, 3}, wide, 0, "edge");
    OpBuild build;
    ASSERT_EQ(build.Run(*padded, 2), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(build.Word(2), c.capacity);
  }
}

}  // namespace
