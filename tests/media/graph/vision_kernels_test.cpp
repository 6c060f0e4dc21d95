// What every vision kernel shares in its entry step: caller memory that is
// too small is refused before anything is written, and a failing command
// list leaves no read-only memory behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graph/OvraKernelRegister.h"
#include "graph/StaticGraphOpsDesc.h"
#include "graph_ops.h"

namespace {

using ovra_test::ErrorMessages;
using ovra_test::OpBuild;
using ovra_test::ReportLines;
using Strings = std::vector<std::string>;

class VisionKernelsTest : public ovra_test::KernelTest {};

const std::map<std::string, std::string> kOwnTlvFailures = {
    {"AdjustSaturationV2", "CreateTlvList for AdjustSaturationOp failed."},
    {"RgbToGrayscale", "CreateTlvListForOpKernel for RgbToGrayscale Op failed, please check."},
};

TEST_F(VisionKernelsTest, EveryTypeBuildsOneEntry) {
  for (const ovra_test::VisionOp& v : ovra_test::VisionOps()) {
    SCOPED_TRACE(v.type);
    taven_sim::ResetCaptures();
    ovra_test::OpPtr op = v.make();
    OpBuild build;
    ASSERT_EQ(build.Run(*op, v.addrs), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(build.Word(0), 0xCu);
    EXPECT_NE(ovra_test::ReadAt<uint64_t>(build.entries().data(), 16), 0u) << "the read-only command list";
    EXPECT_EQ(std::vector<uint8_t>(build.entries().begin() + 64, build.entries().end()),
              std::vector<uint8_t>(576, 0xEE))
        << "one entry";
    EXPECT_EQ(build.info().sqeNum, v.sqeNum);
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
  EXPECT_EQ(NewReadOnlyBlocks(), 0u) << "all freed";
}

TEST_F(VisionKernelsTest, CallerMemoryRefusedUntouched) {
  struct Case {
    const char* type;
    uint32_t sqeSize;
    uint32_t argsSize;
    std::string report;
  };
  std::vector<Case> cases;
  for (const ovra_test::VisionOp& v : ovra_test::VisionOps()) {
    cases.push_back({v.type, 63, 204800,
                     "EN0001 value=63 param=sqeInfo.sqeSize reason=sqeInfo.sqeSize 63 is less than 64, the entries of "
                     "this operator."});
  }
  cases.push_back({"ImgCrop", 640, 4096,
                   "EN0001 value=4096 param=sqeInfo.argsSize reason=sqeInfo.argsSize 4096 is less than 8192, the "
                   "argument data of this operator."});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ", " + std::to_string(c.sqeSize) + ", " + std::to_string(c.argsSize));
    taven_sim::ResetCaptures();
    ovra_test::OpPtr op;
    size_t addrs = 0;
    for (const ovra_test::VisionOp& v : ovra_test::VisionOps()) {
      if (std::string(v.type) == c.type) {
        op = v.make();
        addrs = v.addrs;
      }
    }
    OpBuild build(c.argsSize);
    EXPECT_EQ(build.Run(*op, addrs, c.sqeSize), -1);
    ASSERT_FALSE(ReportLines().empty());
    EXPECT_EQ(ReportLines()[0], c.report);
    EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
    EXPECT_EQ(build.args(), std::vector<uint8_t>(c.argsSize, 0));
    EXPECT_EQ(NewReadOnlyBlocks(), 0u);
  }
}

TEST_F(VisionKernelsTest, FailingCommandListLeavesNoReadOnlyMemory) {
  for (const ovra_test::VisionOp& v : ovra_test::VisionOps()) {
    SCOPED_TRACE(v.type);
    taven_sim::ResetCaptures();
    ovra_test::OpPtr op = v.make();
    ovra_test::DirectKernelRun run(*op, v.addrs);
    std::shared_ptr<Ovra::OvraKernel> kernel = Ovra::OvraKernelRegister::Instance()->GetOvraKernel(v.type);
    ASSERT_NE(kernel, nullptr);
    ASSERT_EQ(kernel->BuildOvraArgs(run.desc), 0);
    taven_sim::FailCalls("ioctl:/dev/ovra_cmdlist", 1, -1);
    const int ret = kernel->BuildCmdlistBySqeInfo(run.info);
    EXPECT_EQ(NewReadOnlyBlocks(), 0u);
    EXPECT_EQ(run.entries, ovra_test::EntryArea(0xEE));
    const Strings errors = ErrorMessages();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(std::find(errors.begin(), errors.end(), "generate cmdlist in kernel failed"), errors.end());
    // Two kernels report the failure themselves and answer -1; the others
    // hand the processor's code on.
    const auto own = kOwnTlvFailures.find(v.type);
    if (own != kOwnTlvFailures.end()) {
      EXPECT_EQ(ret, -1);
      EXPECT_EQ(errors.back(), own->second);
    } else {
      EXPECT_EQ(static_cast<uint32_t>(ret), 0xA0078015u);
      EXPECT_EQ(errors.back(), "generate cmdlist in kernel failed");
    }

    taven_sim::FailCalls("ioctl:/dev/ovra_cmdlist", 1, -1);
    OpBuild build;
    EXPECT_EQ(build.Run(*op, v.addrs), -1);
    EXPECT_EQ(NewReadOnlyBlocks(), 0u);
  }
}

// Over a static descriptor (no run-time context): the kernels that read
// value inputs or attributes refuse with their first missing name; the two
// that read pictures alone build.
TEST_F(VisionKernelsTest, OverAStaticDescriptor) {
  const struct {
    const char* type;
    gx::Format output;
    std::string report;  // empty: builds
  } cases[] = {
      {"AdjustBrightness", gx::FORMAT_NHWC, "EN0003 param=inputTensor"},
      {"AdjustBrightnessV2", gx::FORMAT_NHWC, "EN0003 param=inputTensor"},
      {"AdjustContrastWithMean", gx::FORMAT_NHWC, "EN0003 param=inputMeanTensor"},
      {"NormalizeV2", gx::FORMAT_NHWC, "EN0003 param=input1Tensor"},
      {"AdjustHue", gx::FORMAT_NHWC, "EN0003 param=input1Tensor"},
      {"AdjustSaturation", gx::FORMAT_NHWC, "EN0003 param=input1Tensor"},
      {"AdjustSaturationV2", gx::FORMAT_NHWC, "EN0003 param=input1Tensor"},
      {"GaussianBlur", gx::FORMAT_NHWC, "EN0003 param=attrs"},
      {"RgbToGrayscale", gx::FORMAT_NHWC, "EN0003 param=context->GetInputDesc(0)"},
      {"ImgToTensor", gx::FORMAT_NHWC, ""},
      {"YUVToRGB", gx::FORMAT_NCHW, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    taven_sim::ResetCaptures();
    auto opDesc = std::make_shared<gx::OpDesc>("op_1", c.type);
    opDesc->AddInputDesc(gx::GxTensorDesc(gx::GxShape({1, 48, 64, 3}), gx::FORMAT_NHWC));
    const std::vector<int64_t> out = c.output == gx::FORMAT_NCHW ? std::vector<int64_t>{1, 3, 48, 64}
                                                                   : std::vector<int64_t>{1, 48, 64, 3};
    opDesc->AddOutputDesc(gx::GxTensorDesc(gx::GxShape(out), c.output));
    ovra_test::PictureMemory memory;
    auto desc = std::make_shared<Ovra::StaticGraphOpsDesc>(opDesc, memory.Addrs(2));
    std::shared_ptr<Ovra::OvraKernel> kernel = Ovra::OvraKernelRegister::Instance()->GetOvraKernel(c.type);
    ASSERT_NE(kernel, nullptr);
    if (!c.report.empty()) {
      EXPECT_EQ(kernel->BuildOvraArgs(desc), -1);
      ASSERT_FALSE(ReportLines().empty());
      EXPECT_EQ(ReportLines()[0], c.report);
      continue;
    }
    ASSERT_EQ(kernel->BuildOvraArgs(desc), 0);
    std::vector<uint8_t> entries = ovra_test::EntryArea(0xEE);
    std::vector<uint8_t> args(204800);
    Ovra::OvraSqeInfoInter info = ovra_test::InfoOver(entries, args);
    EXPECT_EQ(kernel->BuildCmdlistBySqeInfo(info), 0) << ::testing::PrintToString(ErrorMessages());
    Ovra::FreeSqeReadOnlyMem(entries.data());
  }
  EXPECT_EQ(NewReadOnlyBlocks(), 0u);
}

}  // namespace
