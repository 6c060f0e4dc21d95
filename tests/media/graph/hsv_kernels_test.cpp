// The hue and saturation kernels: the value they pass on, the blend and the
// grey pictures of "AdjustSaturationV2", its workspace size and bound, and
// their refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graph/kernels/AdjustHueKernel.h"
#include "graph/kernels/AdjustSaturationKernel.h"
#include "graph/kernels/AdjustSaturationV2Kernel.h"
#include "graph_ops.h"

namespace {

using ovra_test::ArgsRefusal;
using ovra_test::Concat;
using ovra_test::ErrorMessages;
using ovra_test::FieldsOf;
using ovra_test::NullLines;
using ovra_test::OpPtr;
using ovra_test::PicFields;
using ovra_test::ReadKernelArgs;
using ovra_test::ReportLines;
using ovra_test::SaturationV2Op;
using ovra_test::ValueOp;
using Strings = std::vector<std::string>;

// Feeds the hue and saturation kernels small operators from the graph_ops helpers and compares
// what they store, report and write with literal values. ReadKernelArgs leaves its result in
// GetParams(); its last argument is the number of addresses, three for the value operators and
// five for the V2 one, whose two workspaces come last. Two descriptor classes replace the
// operator's own where a test needs a branch it would not reach. Error and report lines gather in
// the simulator, so ResetCaptures comes before a later build whose lines are compared.
class HsvKernelsTest : public ovra_test::KernelTest {};

// A dynamic descriptor whose destination has format 13 and which records
// the workspaces asked for.
class Format13Desc : public Ovra::DynamicGraphOpsDesc {
 public:
  explicit Format13Desc(gxrt::OvraContext* context) : DynamicGraphOpsDesc(context, ovra_test::Addrs(5)) {}
  // The base fills the record first and the format is overwritten afterwards; the other way round
  // the base could put the tensor's own format back.
  int GetDstPicInfo(ko_vpc_pic_info& picture) override {
    const int ret = DynamicGraphOpsDesc::GetDstPicInfo(picture);
    picture.picture_format = static_cast<ko_pixel_format>(13);
    return ret;
  }
  // Counts the request before passing it on, so that a test can tell a refusal made ahead of the
  // workspaces from one made after them.
  int GetWorkSpaceMem(void*& address, uint32_t idx) override {
    ++workspaceCalls;
    return DynamicGraphOpsDesc::GetWorkSpaceMem(address, idx);
  }
  int workspaceCalls = 0;
};

// A descriptor that keeps every default of the interface.
class DefaultDesc : public Ovra::OvraOpsDesc {
 public:
  // The overrides here answer success and write nothing, so the workspace size seen through this
  // class comes from what the interface itself supplies.
  std::string GetType() override { return "AdjustSaturationV2"; }
  int GetSrcPicInfo(ko_vpc_pic_info&) override { return 0; }
  int GetDstPicInfo(ko_vpc_pic_info&) override { return 0; }
  int GetBatchSrcPicInfo(ko_vpc_pic_info*, uint32_t&) override { return 0; }
  int GetBatchDstPicInfo(ko_vpc_crop_resize_paste_region*, uint32_t&) override { return 0; }
  gxrt::OvraContext* GetDesc() override { return nullptr; }
  std::vector<void*> GetIOAddr() override { return {}; }
  int GetWorkSpaceMem(void*&, uint32_t) override { return 0; }
};

TEST_F(HsvKernelsTest, HueAndSaturationPassTheFirstValueOn) {
  // Values above one, negative ones and zero must come through unchanged, and of {0.5, 9.0} the
  // second is ignored.
  for (const std::vector<float>& v :
       std::vector<std::vector<float>>{{0.25f}, {1.25f}, {-1.25f}, {2.0f}, {0.0f}, {0.5f, 9.0f}}) {
    SCOPED_TRACE(::testing::PrintToString(v));
    OpPtr hueOp = ValueOp("AdjustHue", 64, 48, {v});
    Ovra::AdjustHueKernel hue;
    ASSERT_EQ(ReadKernelArgs(*hueOp, hue, 3), 0);
    EXPECT_EQ(hue.GetParams().config.hue_factor, static_cast<double>(v[0]));
    OpPtr satOp = ValueOp("AdjustSaturation", 64, 48, {v});
    Ovra::AdjustSaturationKernel saturation;
    ASSERT_EQ(ReadKernelArgs(*satOp, saturation, 3), 0);
    EXPECT_EQ(saturation.GetParams().config.saturation_factor, static_cast<double>(v[0]));
    // The fields read format, width, height, width stride, height stride and buffer size: 64
    // pixels of 3 bytes give a stride of 192, and 192 x 48 is 9216.
    EXPECT_EQ(FieldsOf(saturation.GetParams().dstPic), (PicFields{12, 64, 48, 192, 48, 9216}));
  }
}

TEST_F(HsvKernelsTest, SaturationV2BlendAndGreyPictures) {
  OpPtr op = SaturationV2Op(0.3f, 640, 480);
  Ovra::AdjustSaturationV2Kernel kernel;
  ASSERT_EQ(ReadKernelArgs(*op, kernel, 5), 0) << ::testing::PrintToString(ErrorMessages());
  const Ovra::AdjustSaturationV2Kernel::Params& p = kernel.GetParams();
  EXPECT_EQ(p.blendConfig.blending_type, 7u);
  EXPECT_EQ(p.blendConfig.left_offset, 0u);
  EXPECT_EQ(p.blendConfig.top_offset, 0u);
  EXPECT_EQ(p.blendConfig.add_weight.alpha, 0.3f);
  // Beta must be computed in float as well, since EXPECT_EQ compares exactly and a difference
  // taken in double could round to another value.
  EXPECT_EQ(p.blendConfig.add_weight.beta, 1.0f - 0.3f);
  EXPECT_EQ(p.blendConfig.add_weight.gamma, 0.0f);
  EXPECT_EQ(FieldsOf(p.dstPic), (PicFields{12, 640, 480, 1920, 480, 921600}));
  // Workspaces A and B follow the two inputs and the output.
  EXPECT_EQ(p.singleChnGrayPic.picture_address, 0x4000u);
  // One grey byte per pixel makes the stride 640 and needs 640 x 480 = 307200 bytes, while the
  // buffer size is still that of the whole workspace, 921600.
  EXPECT_EQ(FieldsOf(p.singleChnGrayPic), (PicFields{0, 640, 480, 640, 480, 921600}));
  EXPECT_EQ(p.threeChnGrayPic.picture_address, 0x5000u);
  EXPECT_EQ(FieldsOf(p.threeChnGrayPic), (PicFields{12, 640, 480, 1920, 480, 921600}));
}

TEST_F(HsvKernelsTest, SaturationV2WorkspaceSizeAndBound) {
  OpPtr op = SaturationV2Op(0.3f, 640, 480);
  // The 77 marks the variable as unwritten, so that a size of 0 further down proves an answer and
  // not a leftover.
  uint64_t size = 77;
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(op->Context(), size), 0);
  EXPECT_EQ(size, 921600u) << "input 0's buffer";
  Ovra::AdjustSaturationV2Kernel kernel;
  size = 77;
  EXPECT_EQ(kernel.CalcWorkSpaceMemSize(std::make_shared<DefaultDesc>(), size), 0);
  EXPECT_EQ(size, 0u) << "over the interface default";
  for (const char* type : {"AdjustHue", "AdjustSaturation"}) {
    OpPtr other = ValueOp(type, 640, 480, {{0.5f}});
    size = 77;
    EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(other->Context(), size), 0);
    EXPECT_EQ(size, 0u) << type;
  }

  // A layout attribute contradicting the NHWC tensors: the size query reads
  // input 0 as CHW (48 channels of 64 x 3, 576 bytes), less than the grey
  // plane the first pass writes.
  taven_sim::ResetCaptures();
  // The tensor is 48 rows of 64 pixels with 3 channels. Read as CHW, it becomes 64 rows of 3
  // pixels, and 64 x 3 x 3 gives 576, whereas the grey plane takes 64 x 48 = 3072 bytes.
  OpPtr contradicting = SaturationV2Op(0.3f);
  contradicting->StringAttr(0, "CHW");
  ovra_test::OpBuild build;
  EXPECT_EQ(build.Run(*contradicting, 5), -1);
  const Strings errors = ErrorMessages();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "workspace 0 needs 3072 bytes, more than the 576 bytes of its size query.");
  // The refusal has to come before the first write: the entries keep their 0xEE fill and the
  // argument area its zeros.
  EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
  EXPECT_EQ(build.args(), std::vector<uint8_t>(204800, 0));
  EXPECT_EQ(NewReadOnlyBlocks(), 0u);
}

TEST_F(HsvKernelsTest, SaturationV2DestinationFormatBeforeAnyWorkspace) {
  OpPtr op = SaturationV2Op(0.3f);
  auto desc = std::make_shared<Format13Desc>(op->Context());
  Ovra::AdjustSaturationV2Kernel kernel;
  EXPECT_EQ(kernel.BuildOvraArgs(desc), -1);
  // Zero requests show that the format is checked first; a workspace failure could otherwise hide
  // the format message.
  EXPECT_EQ(desc->workspaceCalls, 0);
  const std::string reason = "The format of output pic should be RGB_888 or RGB_888_PLANAR.";
  EXPECT_EQ(ErrorMessages(), (Strings{"value [13] for [Output pic format] is invalid. " + reason}));
  EXPECT_EQ(ReportLines(), (Strings{"EN0001 value=13 param=Output pic format reason=" + reason}));
}

TEST_F(HsvKernelsTest, ArgumentRefusals) {
  std::vector<ArgsRefusal> cases;
  auto add = [&cases](std::string name, OpPtr op, size_t addrs, Strings errors, std::string report) {
    cases.push_back({std::move(name), std::move(op), addrs, std::move(errors), std::move(report)});
  };
  const struct {
    const char* type;
    const char* data;
    const char* failure;
  } kernels[] = {
      {"AdjustHue", "delta", "Get Hue info fail."},
      {"AdjustSaturation", "factor", "Get Saturation info fail."},
      {"AdjustSaturationV2", "alpha", "Fail to get blending params from Op desc."},
  };
  for (const auto& k : kernels) {
    const std::string type = k.type;
    add(type + ", one input", ovra_test::PictureOp(k.type, 64, 48, 64, 48), 2,
        Concat(NullLines("input1Tensor"), {k.failure}), "EN0003 param=input1Tensor");
    OpPtr op = ValueOp(k.type, 64, 48, {{0.5f}});
    op->StringAttr(0, "HWC");
    // Here the tensor for input 1 exists but yields a null address, so the message names the data
    // and not the tensor.
    op->Input(1).Address(taven_sim::TensorAddress::kCallbackNull);
    add(type + ", no address", std::move(op), 3, Concat(NullLines(k.data), {k.failure}),
        std::string("EN0003 param=") + k.data);
  }
  OpPtr op = SaturationV2Op(0.3f);
  op->Input(1).Values(std::vector<uint8_t>{1, 2});
  add("AdjustSaturationV2, 2-byte alpha", std::move(op), 5,
      {"value [2] for [alpha] is invalid. input 1 holds 2 bytes, less than the 4 bytes read.",
       "Fail to get blending params from Op desc."},
      "EN0001 value=2 param=alpha reason=input 1 holds 2 bytes, less than the 4 bytes read.");
  // Workspace 1 sits at 2 inputs + 1 output + 1 = index 4, and a list of 4 addresses ends at index
  // 3. Workspace 0 at index 3 is still found.
  add("AdjustSaturationV2, no workspace 1", SaturationV2Op(0.3f), 4,
      {"value [4] for [ioAddrs_.size()] is invalid. Can't obtain the mid pic addr. ioAddr size 4, input num 2, "
       "output num 1, pic idx 1.",
       "Get secondWorkSpaceMem failed.", "Get SingleChnGrayPicInfo fail."},
      "EN0001 value=4 param=ioAddrs_.size() reason=Can't obtain the mid pic addr. ioAddr size 4, input num 2, output "
      "num 1, pic idx 1.");
  ovra_test::ExpectArgsRefusals(cases);

}

TEST_F(HsvKernelsTest, UnequalFormatsFailTheEntryCheck) {
  const struct {
    const char* type;
    const char* message;
  } cases[] = {
      {"AdjustHue", "Check hue_param pic info fail, please check."},
      {"AdjustSaturation", "Check saturation param pic info fail, please check."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    taven_sim::ResetCaptures();
    OpPtr op = ValueOp(c.type, 64, 48, {{0.5f}});
    // Replacing the output with a float tensor makes its format 1012, unlike that of the input.
    op->Output(0) = taven_sim::GraphTensor(gx::FORMAT_NHWC, gx::DT_FLOAT, {1, 48, 64, 3});
    ovra_test::DirectKernelRun run(*op, 3);
    std::shared_ptr<Ovra::OvraKernel> kernel = Ovra::OvraKernelRegister::Instance()->GetOvraKernel(c.type);
    // The argument step accepts the pair; the mismatch is found when the entries are built, and
    // the entry area must still be untouched then.
    ASSERT_EQ(kernel->BuildOvraArgs(run.desc), 0);
    EXPECT_EQ(kernel->BuildCmdlistBySqeInfo(run.info), -1);
    const Strings errors = ErrorMessages();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], c.message);
    ASSERT_EQ(ReportLines().size(), 2u);
    EXPECT_EQ(ReportLines()[0].substr(0, 27), "EN0001 value=1012 param=dst");
    EXPECT_EQ(run.entries, ovra_test::EntryArea(0xEE));
  }
}

}  // namespace
