// The Gaussian blur, grey-scale and colour-conversion kernels: the blur
// record from the run-time attributes, the channel count and the one-channel
// rewrite, the grey workspace, and their refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/kernels/BlurKernel.h"
#include "graph/kernels/ConvertColorKernel.h"
#include "graph/kernels/RgbToGrayscaleKernel.h"
#include "graph_ops.h"

namespace {

using ovra_test::ArgsRefusal;
using ovra_test::Concat;
using ovra_test::BlurOp;
using ovra_test::ErrorMessages;
using ovra_test::FieldsOf;
using ovra_test::GrayOp;
using ovra_test::InfoOver;
using ovra_test::NullLines;
using ovra_test::OpBuild;
using ovra_test::OpPtr;
using ovra_test::PicFields;
using ovra_test::ReadKernelArgs;
using ovra_test::ReportLines;
using Strings = std::vector<std::string>;

class BlurColourKernelsTest : public ovra_test::KernelTest {};

// A dynamic descriptor that keeps the interface's integer-attribute default
// and, when asked, gives the source another pixel format.
class TweakedDesc : public Ovra::DynamicGraphOpsDesc {
 public:
  TweakedDesc(gxrt::OvraContext* context, std::vector<void*> addrs, std::optional<uint32_t> srcFormat = std::nullopt)
      : DynamicGraphOpsDesc(context, addrs), srcFormat_(srcFormat) {}
  int GetIntAttr(int64_t& value, uint32_t idx) override { return OvraOpsDesc::GetIntAttr(value, idx); }
  int GetSrcPicInfo(ko_vpc_pic_info& picture) override {
    const int ret = DynamicGraphOpsDesc::GetSrcPicInfo(picture);
    if (srcFormat_) picture.picture_format = static_cast<ko_pixel_format>(*srcFormat_);
    return ret;
  }

 private:
  std::optional<uint32_t> srcFormat_;
};

TEST_F(BlurColourKernelsTest, BlurRecordFromTheAttributes) {
  const struct {
    std::vector<int64_t> size;
    std::vector<float> sigma;
    const char* mode;
    uint32_t border;
  } cases[] = {
      {{3, 5}, {1.0f, 2.0f}, "reflect", 2},
      {{5, 1}, {0.0f, -1.5f}, "constant", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    OpPtr op = BlurOp(c.size, c.sigma, c.mode);
    Ovra::BlurKernel kernel;
    ASSERT_EQ(ReadKernelArgs(*op, kernel, 2), 0) << ::testing::PrintToString(ErrorMessages());
    const ko_gaussian_blur_param& p = kernel.GetParams();
    EXPECT_EQ(p.kernel_width, static_cast<uint32_t>(c.size[0]));
    EXPECT_EQ(p.kernel_height, static_cast<uint32_t>(c.size[1]));
    EXPECT_EQ(p.sigma_x, static_cast<double>(c.sigma[0]));
    EXPECT_EQ(p.sigma_y, static_cast<double>(c.sigma[1]));
    EXPECT_EQ(static_cast<uint32_t>(p.border_type), c.border);
    EXPECT_EQ((std::vector<double>(p.scalar_value.val, p.scalar_value.val + 4)), (std::vector<double>(4, 0.0)));
    EXPECT_EQ(FieldsOf(p.dst), (PicFields{12, 64, 48, 192, 48, 9216}));
  }
}

TEST_F(BlurColourKernelsTest, BlurRefusals) {
  const Strings failure = {"Get gaussian blur config fail."};
  std::vector<ArgsRefusal> cases;
  auto add = [&cases](std::string name, OpPtr op, Strings errors, std::string report) {
    cases.push_back({std::move(name), std::move(op), 2, std::move(errors), std::move(report)});
  };
  const std::string sizeReason = "Context kernelSize list size 3 is not equal 2.";
  add("three kernel sizes", BlurOp({3, 3, 3}, {1, 1}, "reflect"),
      Concat({"value [3] for [kernelSize list size] is invalid. " + sizeReason}, failure),
      "EN0001 value=3 param=kernelSize list size reason=" + sizeReason);
  const std::string sigmaReason = "Context sigma list size 1 is not equal to 2.";
  add("one sigma", BlurOp({3, 3}, {1}, "reflect"),
      Concat({"value [1] for [Sigma list size] is invalid. " + sigmaReason}, failure),
      "EN0001 value=1 param=Sigma list size reason=" + sigmaReason);
  for (const std::string mode : {"edge", "Constant", ""}) {
    const std::string reason = "Only support padding mode constant and reflect, mode is: " + mode + ".";
    add("mode [" + mode + "]", BlurOp({3, 3}, {1, 1}, mode),
        Concat({"value [" + mode + "] for [paddingMode] is invalid. " + reason}, failure),
        "EN0001 value=" + mode + " param=paddingMode reason=" + reason);
  }
  OpPtr op = BlurOp({3, 3}, {1, 1}, "reflect");
  op->DropAttrs();
  add("no attributes", std::move(op), Concat(NullLines("attrs"), failure), "EN0003 param=attrs");
  op = ovra_test::PictureOp("GaussianBlur", 64, 48, 64, 48);
  op->ListFloatAttr(1, {1, 1}).StringAttr(2, "reflect");
  add("no kernel size", std::move(op), Concat(NullLines("kernelSize"), failure), "EN0003 param=kernelSize");
  // Sizes that 32 bits do not hold, whose low 32 bits (3 and 5) the
  // executor would take for a valid size.
  const struct {
    std::vector<int64_t> size;
    std::string index;
    std::string value;
  } wide[] = {{{4294967299, 3}, "0", "4294967299"}, {{3, -4294967291}, "1", "-4294967291"}};
  for (const auto& w : wide) {
    const std::string reason = "kernel size " + w.index + " is " + w.value + ", not a 32-bit size.";
    add("kernel size " + w.value, BlurOp(w.size, {1, 1}, "reflect"),
        Concat({"value [" + w.value + "] for [kernelSize] is invalid. " + reason}, failure),
        "EN0001 value=" + w.value + " param=kernelSize reason=" + reason);
  }
  op = ovra_test::PictureOp("GaussianBlur", 64, 48, 64, 48);
  op->ListIntAttr(0, {3, 3}).StringAttr(2, "reflect");
  add("no sigma", std::move(op), Concat(NullLines("sigma"), failure), "EN0003 param=sigma");
  op = ovra_test::PictureOp("GaussianBlur", 64, 48, 64, 48);
  op->ListIntAttr(0, {3, 3}).ListFloatAttr(1, {1, 1});
  add("no padding mode", std::move(op), Concat(NullLines("paddingMode"), failure), "EN0003 param=paddingMode");
  ovra_test::ExpectArgsRefusals(cases);

  // A kernel size the executor refuses passes the arguments step: also a
  // negative one that 32 bits hold, which the field holds as a huge size.
  const struct {
    int64_t size;
    std::string field;
  } refusedLater[] = {{7, "7"}, {-3, "4294967293"}};
  for (const auto& r : refusedLater) {
    SCOPED_TRACE(r.size);
    taven_sim::ResetCaptures();
    OpPtr op = BlurOp({r.size, 3}, {1, 1}, "reflect");
    ovra_test::DirectKernelRun run(*op, 2);
    Ovra::BlurKernel kernel;
    ASSERT_EQ(kernel.BuildOvraArgs(run.desc), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(kernel.BuildCmdlistBySqeInfo(run.info), -1);
    EXPECT_EQ(ErrorMessages(), (Strings{"value [" + r.field + "] for [kernel width] is invalid. kernel size width: " +
                                            r.field + " should be 1 or 3 or 5.",
                                        "Check gaussian blur param fail, please check."}));
    EXPECT_EQ(run.entries, ovra_test::EntryArea(0xEE));
  }
}

TEST_F(BlurColourKernelsTest, BlurSliceIsFixed) {
  OpPtr op = BlurOp({3, 5}, {1.0f, 2.0f}, "reflect");
  for (uint32_t argsSize : {8192u, 10000u, 204800u}) {
    SCOPED_TRACE(argsSize);
    OpBuild build(argsSize);
    ASSERT_EQ(build.Run(*op, 2), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(build.Word(2), 8192u) << "the unsplit TLV area of a 20480-byte slice";
  }
  taven_sim::ResetCaptures();
  OpBuild small(8191);
  EXPECT_EQ(small.Run(*op, 2), -1);
  ASSERT_FALSE(ReportLines().empty());
  EXPECT_EQ(ReportLines()[0],
            "EN0001 value=8191 param=sqeInfo.argsSize reason=sqeInfo.argsSize 8191 is less than 8192, the argument "
            "data of this operator.");
  EXPECT_EQ(small.entries(), ovra_test::EntryArea(0xEE));
}

TEST_F(BlurColourKernelsTest, ChannelCountRefusals) {
  for (int64_t channels : {2, 4, -1}) {
    SCOPED_TRACE(channels);
    const std::string text = std::to_string(channels);
    const std::string shown = channels < 0 ? "18446744073709551615" : text;
    const std::string reason = "outputChannelNum should be 1 or 3, not supported output channels num [" + shown + "].";
    const std::string refusal = "EN0001 value=" + text + " param=outputChannelNum reason=" + reason;
    OpPtr op = GrayOp(3, channels);

    taven_sim::ResetCaptures();
    Ovra::RgbToGrayscaleKernel kernel;
    EXPECT_EQ(ReadKernelArgs(*op, kernel, 3), -1);
    EXPECT_EQ(ErrorMessages(), (Strings{"value [" + text + "] for [outputChannelNum] is invalid. " + reason,
                                        "get output_channels attr failed."}));
    ASSERT_EQ(ReportLines().size(), 2u);
    EXPECT_EQ(ReportLines()[0], refusal);

    taven_sim::ResetCaptures();
    uint64_t size = 77;
    Ovra::RgbToGrayscaleKernel sizing;
    EXPECT_EQ(sizing.CalcWorkSpaceMemSize(std::make_shared<Ovra::DynamicGraphOpsDesc>(op->Context()), size), -1);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(ErrorMessages().back(), "get output_channels attr failed.");
    ASSERT_FALSE(ReportLines().empty());
    EXPECT_EQ(ReportLines()[0], refusal);
  }
}

TEST_F(BlurColourKernelsTest, OneChannelRewrite) {
  const struct {
    const char* name;
    gx::DataType dstType;
    std::optional<int64_t> attr;
    bool defaultDesc;
    PicFields before;
    PicFields after;
  } cases[] = {
      {"format 12", gx::DT_UINT8, 1, false, {12, 100, 50, 300, 50, 15000}, {0, 100, 50, 100, 50, 5000}},
      {"format 1012", gx::DT_FLOAT, 1, false, {1012, 100, 50, 1200, 50, 60000}, {138, 100, 50, 400, 50, 20000}},
      {"interface default", gx::DT_UINT8, 3, true, {12, 100, 50, 300, 50, 15000}, {0, 100, 50, 100, 50, 5000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    OpPtr op = GrayOp(1, c.attr, 100, 50, c.dstType);
    ovra_test::PictureMemory memory;
    std::shared_ptr<Ovra::OvraOpsDesc> desc =
        c.defaultDesc ? std::make_shared<TweakedDesc>(op->Context(), memory.Addrs(2))
                      : std::make_shared<Ovra::DynamicGraphOpsDesc>(op->Context(), memory.Addrs(2));
    Ovra::RgbToGrayscaleKernel kernel;
    ASSERT_EQ(kernel.BuildOvraArgs(desc), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(kernel.GetParams().outputChannelNum, 1);
    EXPECT_EQ(kernel.GetParams().workspace, nullptr);
    EXPECT_EQ(FieldsOf(kernel.GetParams().dstPic), c.before);
    uint64_t size = 77;
    EXPECT_EQ(kernel.CalcWorkSpaceMemSize(desc, size), 0);
    EXPECT_EQ(size, 0u);

    std::vector<uint8_t> entries = ovra_test::EntryArea(0xEE);
    std::vector<uint8_t> args(204800);
    Ovra::OvraSqeInfoInter info = InfoOver(entries, args);
    ASSERT_EQ(kernel.BuildCmdlistBySqeInfo(info), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(FieldsOf(kernel.GetParams().dstPic), c.after);
    Ovra::FreeSqeReadOnlyMem(entries.data());
  }
}

TEST_F(BlurColourKernelsTest, ThreeChannelsThroughWorkspaceZero) {
  OpPtr op = GrayOp(3, 3);
  uint64_t size = 77;
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(op->Context(), size), 0);
  EXPECT_EQ(size, 9216u) << "input 0's buffer";

  Ovra::RgbToGrayscaleKernel kernel;
  ASSERT_EQ(ReadKernelArgs(*op, kernel, 3), 0);
  EXPECT_EQ(kernel.GetParams().workspace, ovra_test::Addr(0x3000));
  EXPECT_EQ(FieldsOf(kernel.GetParams().dstPic), (PicFields{12, 64, 48, 192, 48, 9216}));

  {
    OpBuild three;
    ASSERT_EQ(three.Run(*op, 3), 0);
    OpPtr oneOp = GrayOp(1, 1);
    OpBuild one;
    ASSERT_EQ(one.Run(*oneOp, 2), 0);
    EXPECT_EQ((three.Word(3) >> 6) & 0x1FF, 2u) << "two passes";
    EXPECT_EQ((one.Word(3) >> 6) & 0x1FF, 1u);
  }

  // A layout attribute contradicting the NHWC tensors makes the size query
  // answer less than the grey plane.
  taven_sim::ResetCaptures();
  OpPtr contradicting = GrayOp(3, 3);
  contradicting->StringAttr(0, "CHW");
  OpBuild refused;
  EXPECT_EQ(refused.Run(*contradicting, 3), -1);
  ASSERT_FALSE(ErrorMessages().empty());
  EXPECT_EQ(ErrorMessages()[0], "workspace 0 needs 3072 bytes, more than the 576 bytes of its size query.");
  EXPECT_EQ(refused.entries(), ovra_test::EntryArea(0xEE));
  EXPECT_EQ(refused.args(), std::vector<uint8_t>(204800, 0));
  EXPECT_EQ(NewReadOnlyBlocks(), 0u);
}

TEST_F(BlurColourKernelsTest, GreyPictureChecks) {
  const struct {
    const char* name;
    int64_t width;
    std::optional<uint32_t> srcFormat;
    std::string error;
  } cases[] = {
      {"YUV source", 64, 1u, "value [1] for [Input pic format] is invalid. Ovra not supported input pic format:1."},
      {"5000 wide", 5000, std::nullopt,
       "value [5000] for [Pic width] is invalid. pic width should be in [6, 4096], width is 5000."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    OpPtr op = GrayOp(1, 1, c.width, 48);
    ovra_test::PictureMemory memory;
    auto desc = std::make_shared<TweakedDesc>(op->Context(), memory.Addrs(2), c.srcFormat);
    Ovra::RgbToGrayscaleKernel kernel;
    ASSERT_EQ(kernel.BuildOvraArgs(desc), 0);
    std::vector<uint8_t> entries = ovra_test::EntryArea(0xEE);
    std::vector<uint8_t> args(204800);
    Ovra::OvraSqeInfoInter info = InfoOver(entries, args);
    EXPECT_EQ(kernel.BuildCmdlistBySqeInfo(info), -1);
    const Strings errors = ErrorMessages();
    ASSERT_EQ(errors.size(), 1u) << "the checker's refusal alone";
    EXPECT_EQ(errors[0], c.error);
    EXPECT_EQ(ReportLines().size(), 1u);
    EXPECT_EQ(entries, ovra_test::EntryArea(0xEE));
  }
}

TEST_F(BlurColourKernelsTest, ConvertColour) {
  OpPtr op = ovra_test::YuvToRgbOp();
  uint64_t size = 77;
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(op->Context(), size), 0);
  EXPECT_EQ(size, 0u);

  taven_sim::ResetCaptures();
  OpPtr tiny = ovra_test::YuvToRgbOp(2, 2);
  OpBuild build;
  EXPECT_EQ(build.Run(*tiny, 2), -1);
  const Strings errors = ErrorMessages();
  ASSERT_GE(errors.size(), 4u);
  EXPECT_EQ(errors[errors.size() - 3], "Check convert color para fail, please check.");
  EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
}

}  // namespace
