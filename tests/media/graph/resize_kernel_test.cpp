// The resize kernel: the interpolation by operator type and mode, the
// executor chosen by the destination width, and the entries it builds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/DynamicGraphOpsDesc.h"
#include "graph/kernels/ResizeKernel.h"
#include "graph_ops.h"
#include "use_chip.h"

namespace {

using ovra_test::Addrs;
using ovra_test::ErrorMessages;
using ovra_test::OpBuild;
using ovra_test::PictureOp;
using ovra_test::ReportLines;
using Strings = std::vector<std::string>;

// Drives the resize kernel from operator to entry: first the choice of interpolation, then the
// choice of executor, then the refusals of each. ReadArgs stops after the kernel has read its
// arguments, so the parameters can be inspected; OpBuild runs the full build and exposes the entry
// area and the error trail. The chip type is simulation-wide state, so the test that changes it
// puts the earlier value back.
class ResizeKernelTest : public ovra_test::KernelTest {};

// A descriptor that keeps the interface default of the string attributes.
class NoStringAttrDesc : public Ovra::DynamicGraphOpsDesc {
 public:
  using DynamicGraphOpsDesc::DynamicGraphOpsDesc;
  // Naming OvraOpsDesc skips the working override of the direct base. The interface's version
  // reports success and leaves the string alone, so the kernel meets an empty mode instead of a
  // failed read.
  int GetStringAttr(std::string& value, uint32_t idx) override { return OvraOpsDesc::GetStringAttr(value, idx); }
};

// BuildOvraArgs on a fresh kernel over `op` (withStrings false: through
// NoStringAttrDesc).
int ReadArgs(taven_sim::GraphOp& op, Ovra::ResizeKernel& kernel, bool withStrings = true) {
  // Both branches have a common pointer type because NoStringAttrDesc derives from
  // DynamicGraphOpsDesc. The descriptor borrows the context of op, so op has to outlive the call.
  std::shared_ptr<Ovra::OvraOpsDesc> desc = withStrings
                                                ? std::make_shared<Ovra::DynamicGraphOpsDesc>(op.Context(), Addrs(2))
                                                : std::make_shared<NoStringAttrDesc>(op.Context(), Addrs(2));
  return kernel.BuildOvraArgs(desc);
}

// Resize takes its mode from attribute 4 and says linear, ResizeV2 takes it from attribute 0 and
// says bilinear, and neither accepts the other's word. The remaining types fix the interpolation
// by name, so ResizeBicubic gives 2 even with nearest set, and a bogus mode does no harm.
TEST_F(ResizeKernelTest, InterpolationByTypeAndMode) {
  struct Case {
    const char* type;
    int attrIdx;  // -1: a descriptor without string attributes
    const char* mode;
    int interpolation;  // -1: refused
  } cases[] = {
      {"Resize", 4, "linear", 0},
      {"Resize", 4, "nearest", 1},
      {"Resize", 4, "cubic", 2},
      {"ResizeV2", 0, "bilinear", 0},
      {"ResizeV2", 0, "nearest", 1},
      {"ResizeV2", 0, "cubic", 2},
      {"Resize", 4, "bilinear", -1},
      {"ResizeV2", 0, "linear", -1},
      {"Resize", 4, "Linear", -1},
      {"Resize", 4, "linear ", -1},
      {"Resize", 4, "", -1},
      {"ResizeV2", 0, "", -1},
      {"Resize", -1, "", -1},
      {"ResizeV2", -1, "", -1},
      {"ResizeBilinearV2", 0, "cubic", 0},
      {"ResizeNearestNeighborV2", 4, "bogus", 1},
      {"ResizeBicubic", 0, "nearest", 2},
      {"ResizeBicubic", -1, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " [" + c.mode + "] at " + std::to_string(c.attrIdx));
    taven_sim::ResetCaptures();
    ovra_test::OpPtr op = PictureOp(c.type, 64, 48, 32, 24);
    // Index -1 must skip this call, since the cast to size_t would turn it into a huge index.
    if (c.attrIdx >= 0) op->StringAttr(static_cast<size_t>(c.attrIdx), c.mode);
    Ovra::ResizeKernel kernel;
    const int ret = ReadArgs(*op, kernel, c.attrIdx >= 0);
    if (c.interpolation >= 0) {
      EXPECT_EQ(ret, 0);
      EXPECT_EQ(kernel.GetParams().interpolation, static_cast<uint32_t>(c.interpolation));
      EXPECT_EQ(kernel.GetParams().srcPic.picture_width, 64u);
      EXPECT_EQ(kernel.GetParams().dstPic.picture_height, 24u);
      // An accepted mode must leave no report behind, also where the type made the kernel ignore
      // the attribute.
      EXPECT_TRUE(taven_sim::Reports().empty());
      continue;
    }
    // Modes are matched exactly, so a capital letter or a trailing blank is refused. The text is
    // repeated unchanged between brackets, which keeps the blank in "linear " visible.
    const std::string mode = c.mode;
    const std::string reason = "Invalid interpolation mode [" + mode + "] for op type [" + c.type + "].";
    EXPECT_EQ(ret, -1);
    // One report and one error line, compared as whole lists: the kernel adds no second message of
    // its own after this refusal.
    EXPECT_EQ(ReportLines(), Strings{"EN0001 value=" + mode + " param=interpolationMode reason=" + reason});
    EXPECT_EQ(ErrorMessages(), Strings{"value [" + mode + "] for [interpolationMode] is invalid. " + reason});
  }
}

TEST_F(ResizeKernelTest, UnknownTypeRefused) {
  // Registering the kernel under a foreign name is what lets an operator type it does not know
  // reach it. The static local does this once per process, even when the test is repeated.
  static const bool registered = Ovra::RegistOvraKernel("GraphTestResize", OVRA_KERNEL_CREATOR(Ovra::ResizeKernel));
  ASSERT_TRUE(registered);
  ovra_test::OpPtr op = PictureOp("GraphTestResize", 64, 48, 32, 24);
  // A mode that Resize would accept, so the type is the only reason left to refuse.
  op->StringAttr(4, "linear");
  OpBuild build;
  EXPECT_EQ(build.Run(*op, 2), -1);
  ASSERT_FALSE(ReportLines().empty());
  EXPECT_EQ(ReportLines()[0],
            "EN0001 value=GraphTestResize param=resizeOpType reason=Invalid op type [GraphTestResize], please check.");
  // The entry area must still hold its 0xEE fill, so nothing was written before the refusal.
  EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
}

// Only the destination width decides: 8192 down to 4096 keeps the small area, while 1920 up to
// 4097 takes the large one. The limit of 4096 itself still belongs to the unsplit side.
TEST_F(ResizeKernelTest, ExecutorAndAreaByDestinationWidth) {
  struct Case {
    uint32_t srcW;
    uint32_t dstW;
    uint32_t capacity;  // word 2 of the entry
  } cases[] = {
      {1920, 4096, 8192}, {1920, 640, 8192}, {8192, 4096, 8192}, {1920, 4097, 20480}, {1920, 8192, 20480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcW) + " -> " + std::to_string(c.dstW));
    taven_sim::ResetCaptures();
    ovra_test::OpPtr op = PictureOp("Resize", c.srcW, 1080, c.dstW, 480);
    op->StringAttr(4, "linear");
    OpBuild build;
    ASSERT_EQ(build.Run(*op, 2), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(build.Word(0), 0xCu);
    EXPECT_EQ(build.Word(2), c.capacity);
    // The 64-bit value at byte 24 of the entry has to be the address of the argument area,
    // compared as an integer.
    EXPECT_EQ(ovra_test::ReadAt<uint64_t>(build.entries().data(), 24), reinterpret_cast<uint64_t>(build.args().data()))
        << "the TLV list at the argument area";
    EXPECT_EQ(build.info().sqeNum, 7u) << "sqeNum stays";
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
}

TEST_F(ResizeKernelTest, ExecutorRefusals) {
  // Kept so that the last line can restore it; tests that run later would otherwise inherit chip
  // type 7.
  const uint32_t chip = taven_sim::GetConfig().chip_type;
  // The refusal text tells which executor ran. A destination 5000 wide goes to the split one,
  // which turns down 100 to 5000, a factor of 50; the two narrow destinations are refused by the
  // plain one.
  struct Case {
    const char* name;
    uint32_t chipType;
    const char* type;
    int64_t srcW;
    int64_t dstW;
    int64_t dstH;
    std::string cause;  // the executor's own first error line
    std::string refusal;
  } cases[] = {
      {"bicubic on chip type 7", 7, "ResizeBicubic", 64, 32, 24, "resize mode [2] error, only support 0, 1 or 5\n",
       "Set resize user para fail, please check."},
      {"zero-sized destination", chip, "ResizeBilinearV2", 64, 0, 0, "", "Set resize user para fail, please check."},
      {"100 wide to 5000 wide", chip, "ResizeNearestNeighborV2", 100, 5000, 24, "",
       "Set resize split user para fail, please check."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ovra_test::UseChip(c.chipType);
    ovra_test::OpPtr op = PictureOp(c.type, c.srcW, 48, c.dstW, c.dstH);
    OpBuild build;
    EXPECT_EQ(build.Run(*op, 2), -1);
    const Strings errors = ErrorMessages();
    ASSERT_GE(errors.size(), 3u);
    // Searched for as a substring, because the line may carry more text around the cause. Cases
    // without a cause leave the first line unchecked.
    if (!c.cause.empty()) EXPECT_NE(errors[0].find(c.cause), std::string::npos) << errors[0];
    EXPECT_EQ(errors[errors.size() - 3], c.refusal);
    EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
    // A refused build must leave no new read-only block, just as it leaves the entry area
    // unwritten.
    EXPECT_EQ(NewReadOnlyBlocks(), 0u);
  }
  ovra_test::UseChip(chip);
}

}  // namespace
