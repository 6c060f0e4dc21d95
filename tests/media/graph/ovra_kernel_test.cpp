// The kernel base: pictures of input 0 and output 0 by the storage format of
// input 0, value inputs, the workspace bound and the caller-memory checks of
// the entry step.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graph/DynamicGraphOpsDesc.h"
#include "graph/StaticGraphOpsDesc.h"
#include "graph_kernel_support.h"

namespace {

using ovra_test::Addrs;
using ovra_test::ErrorMessages;
using ovra_test::ReportLines;
using ovra_test::Untouched;
using Strings = std::vector<std::string>;

// A kernel that opens the base's shared steps to the tests.
class ProbeKernel : public Ovra::OvraKernel {
 public:
  using OvraKernel::CheckCallerMemory;
  using OvraKernel::CheckValueInputSize;
  using OvraKernel::CheckWorkspaceBound;
  using OvraKernel::CreateVpcEntry;
  using OvraKernel::GetValueInput;
  using OvraKernel::ValueInput;

  int BuildOvraArgs(const std::shared_ptr<Ovra::OvraOpsDesc>&) override { return 0; }
  // Answers the same size for whichever workspace is asked about. With sizeResult set it fails
  // before writing the size.
  int CalcWorkSpaceMemSize(const std::shared_ptr<Ovra::OvraOpsDesc>&, uint64_t& size) override {
    if (sizeResult != 0) {
      // Gives the failure a report of its own, so a test can tell whether the calling check adds a
      // second one.
      GRAPH_REPORT_INNER("size query refused");
      return sizeResult;
    }
    size = workspace;
    return 0;
  }
  uint64_t workspace = 0;
  int sizeResult = 0;
};

// A descriptor over a context that records the picture getters it is asked
// for and fails the one named.
class RecordingDesc : public Ovra::OvraOpsDesc {
 public:
  // The context is borrowed, so the operator it comes from must outlive the descriptor.
  explicit RecordingDesc(gxrt::OvraContext* context) : context_(context) {}
  std::string GetType() override { return "Probe"; }
  int GetSrcPicInfo(ko_vpc_pic_info& picture) override { return Record("src", picture); }
  int GetDstPicInfo(ko_vpc_pic_info& picture) override { return Record("dst", picture); }
  // The direction and the attribute index go into the recorded name, so a wrong index shows up as
  // a different call: input with index 3 is "attr-in 3".
  int GetOpPicInfoByAttr(ko_vpc_pic_info& picture, bool input, uint32_t attrIdx) override {
    return Record(std::string(input ? "attr-in " : "attr-out ") + std::to_string(attrIdx), picture);
  }
  int GetBatchSrcPicInfo(ko_vpc_pic_info*, uint32_t&) override { return 0; }
  int GetBatchDstPicInfo(ko_vpc_crop_resize_paste_region*, uint32_t&) override { return 0; }
  gxrt::OvraContext* GetDesc() override { return context_; }
  std::vector<void*> GetIOAddr() override { return {}; }
  int GetWorkSpaceMem(void*&, uint32_t) override { return 0; }

  Strings calls;
  // Left empty it fails nothing, because no recorded name is empty.
  std::string failing;

 private:
  // The call is recorded before it may fail, so the list also shows the getter that stopped the
  // kernel. On success the width is set to the position of the call: a source asked first gets 1
  // and a destination asked second gets 2, which shows that each result landed in the right
  // picture.
  int Record(const std::string& call, ko_vpc_pic_info& picture) {
    calls.push_back(call);
    if (call == failing) return -1;
    picture.picture_width = static_cast<uint32_t>(calls.size());
    return 0;
  }
  gxrt::OvraContext* context_;
};

class KernelBaseTest : public ovra_test::DeviceTest {};

TEST_F(KernelBaseTest, PicturesFollowTheStorageFormatOfInputZero) {
  // ND goes through the attribute getters, NCHW and NHWC through the plain ones. A failing source
  // means the destination is not asked for, so its list holds one call. Other formats, including
  // ND with a sub-format, reach no getter at all.
  struct Case {
    const char* name;
    gx::Format format;
    std::string failing;
    Strings calls;
    std::string error;  // empty: success
  } cases[] = {
      {"ND through the attribute", gx::FORMAT_ND, "", {"attr-in 3", "attr-out 3"}, ""},
      {"NCHW", gx::FORMAT_NCHW, "", {"src", "dst"}, ""},
      {"NHWC", gx::FORMAT_NHWC, "", {"src", "dst"}, ""},
      {"ND, source fails", gx::FORMAT_ND, "attr-in 3", {"attr-in 3"}, "Fail to get src pic info from attr."},
      {"ND, destination fails",
       gx::FORMAT_ND,
       "attr-out 3",
       {"attr-in 3", "attr-out 3"},
       "Fail to get dst pic info from attr."},
      {"NHWC, source fails", gx::FORMAT_NHWC, "src", {"src"}, "Fail to get src pic info from op desc."},
      {"NCHW, destination fails", gx::FORMAT_NCHW, "dst", {"src", "dst"}, "Fail to get dst pic info from op desc."},
      {"YUV", static_cast<gx::Format>(45), "", {}, "Fail to get pic info from op desc and attr, please check."},
      {"ND with a sub-format",
       ovra_test::Yuv(2, 1),
       "",
       {},
       "Fail to get pic info from op desc and attr, please check."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    taven_sim::GraphOp op("Probe");
    op.AddInput(c.format, gx::DT_UINT8, {1, 3, 8, 8});
    op.AddOutput(c.format, gx::DT_UINT8, {1, 3, 8, 8});
    // Two pointers to one object: this one keeps the derived type, to set the failing call and
    // read the record, while the kernel takes the base type.
    auto desc = std::make_shared<RecordingDesc>(op.Context());
    desc->failing = c.failing;
    std::shared_ptr<Ovra::OvraOpsDesc> base = desc;
    ko_vpc_pic_info src = Untouched();
    ko_vpc_pic_info dst = Untouched();
    ProbeKernel kernel;
    // The last argument is the attribute index; it matters only for ND, where it appears in the
    // recorded names.
    const int ret = kernel.GetInOutputPicInfo(base, src, dst, 3);
    EXPECT_EQ(desc->calls, c.calls);
    if (c.error.empty()) {
      EXPECT_EQ(ret, 0);
      EXPECT_EQ(src.picture_width, 1u);
      EXPECT_EQ(dst.picture_width, 2u);
      EXPECT_TRUE(taven_sim::Reports().empty());
    } else {
      EXPECT_EQ(ret, -1);
      EXPECT_EQ(ErrorMessages(), Strings{c.error});
      ASSERT_EQ(taven_sim::Reports().size(), 1u);
      EXPECT_EQ(taven_sim::Reports()[0].code, "EN9999");
    }
  }
}

// Three ways to lack a description of input 0: dropped from the input, no inputs at all, and a
// static descriptor built without a context. They must all end in the same error.
TEST_F(KernelBaseTest, PicturesNeedInputDescriptionZero) {
  taven_sim::GraphOp noDesc("Probe");
  noDesc.AddInput(gx::FORMAT_NCHW, gx::DT_UINT8, {1, 3, 8, 8}).DropDesc();
  taven_sim::GraphOp noInputs("Probe");
  auto opDesc = std::make_shared<gx::OpDesc>("probe_1", "Probe");
  const std::pair<const char*, std::shared_ptr<Ovra::OvraOpsDesc>> descs[] = {
      {"no description 0", std::make_shared<Ovra::DynamicGraphOpsDesc>(noDesc.Context(), Addrs(2))},
      {"no inputs", std::make_shared<Ovra::DynamicGraphOpsDesc>(noInputs.Context(), Addrs(0))},
      {"static descriptor", std::make_shared<Ovra::StaticGraphOpsDesc>(opDesc, Addrs(2))},
  };
  for (const auto& [name, desc] : descs) {
    SCOPED_TRACE(name);
    taven_sim::ResetCaptures();
    ko_vpc_pic_info src = Untouched();
    ko_vpc_pic_info dst = Untouched();
    ProbeKernel kernel;
    EXPECT_EQ(kernel.GetInOutputPicInfo(desc, src, dst, 0), -1);
    EXPECT_EQ(ErrorMessages(), (Strings{"Argument [context->GetInputDesc(0)] must not be null.",
                                        "param[context->GetInputDesc(0)] is nullptr"}));
    EXPECT_EQ(taven_sim::CountLogs("[T2] Argument [context->GetInputDesc(0)] must not be null.", DLOG_ERROR), 1u);
    EXPECT_EQ(ReportLines(), Strings{"EN0003 param=context->GetInputDesc(0)"});
    // The check comes before any picture is filled, so the source still holds its starting values.
    EXPECT_EQ(ovra_test::FieldsOf(src), ovra_test::kUntouched);
  }
}

TEST_F(KernelBaseTest, ValueInputsPresentOrMissing) {
  const std::vector<float> delta = {0.5f, 2.0f};
  struct Case {
    const char* name;
    // Applied to an otherwise valid operator before the descriptor is made, so each refusal is due
    // to this one change.
    std::function<void(taven_sim::GraphOp&)> change;
    bool present;
  } cases[] = {
      {"plain address", [](taven_sim::GraphOp&) {}, true},
      {"behind an address manager", [](auto& op) { op.Input(1).Address(taven_sim::TensorAddress::kCallback); }, true},
      {"null address", [](auto& op) { op.Input(1).Address(taven_sim::TensorAddress::kNull); }, false},
      {"address manager fails", [](auto& op) { op.Input(1).Address(taven_sim::TensorAddress::kCallbackFails, 5); },
       false},
      {"address manager answers null", [](auto& op) { op.Input(1).Address(taven_sim::TensorAddress::kCallbackNull); },
       false},
      {"empty slot", [](auto& op) { op.Input(1).DropValue(); }, false},
      {"no node information", [](auto& op) { op.DropNodeInfo(); }, false},
      {"input count not above the index", [](auto& op) { op.LimitValueSlots(1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    taven_sim::GraphOp op("Probe");
    op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 8, 8, 3});
    op.AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {2}).Values(delta);
    c.change(op);
    std::shared_ptr<Ovra::OvraOpsDesc> desc = std::make_shared<Ovra::DynamicGraphOpsDesc>(op.Context(), Addrs(2));
    ProbeKernel::ValueInput input;
    const int ret = ProbeKernel::GetValueInput(OVRA_CALL_SITE, desc, 1, "delta_tensor", input);
    if (c.present) {
      ASSERT_EQ(ret, 0);
      // Two floats of four bytes each make the 8 bytes compared here and expected as the size.
      EXPECT_EQ(std::memcmp(input.data, delta.data(), 8), 0);
      EXPECT_EQ(input.size, 8u);
      EXPECT_EQ(input.dataType, gx::DT_FLOAT);
      EXPECT_EQ(input.storageShape->GetDimNum(), 1u);
      EXPECT_TRUE(taven_sim::Reports().empty());
    } else {
      EXPECT_EQ(ret, -1);
      // However the value is lost, the caller gets the same error under the name it passed in, and
      // not the cause.
      EXPECT_EQ(ErrorMessages(),
                (Strings{"Argument [delta_tensor] must not be null.", "param[delta_tensor] is nullptr"}));
      EXPECT_EQ(ReportLines(), Strings{"EN0003 param=delta_tensor"});
      // The call site is handed in by the caller, so both messages carry this file's name rather
      // than that of the kernel base.
      EXPECT_EQ(taven_sim::CountLogs("[ovra_kernel_test.cpp:", DLOG_ERROR), 2u) << "on behalf of the caller";
    }
  }

  taven_sim::ResetCaptures();
  ProbeKernel::ValueInput input;
  // A descriptor over a null context is refused by the same route, without the context being read.
  EXPECT_EQ(ProbeKernel::GetValueInput(OVRA_CALL_SITE, std::make_shared<Ovra::DynamicGraphOpsDesc>(nullptr), 0,
                                       "context", input),
            -1)
      << "no context";
  EXPECT_EQ(ReportLines(), Strings{"EN0003 param=context"});
}

TEST_F(KernelBaseTest, ValueInputsHoldWhatIsRead) {
  ProbeKernel::ValueInput input;
  // Only the size is filled in; the check depends on nothing else in the input.
  input.size = 8;
  // An input of exactly the size read is enough.
  EXPECT_EQ(ProbeKernel::CheckValueInputSize(OVRA_CALL_SITE, 1, input, "delta", 8), 0);
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_EQ(ProbeKernel::CheckValueInputSize(OVRA_CALL_SITE, 1, input, "delta", 16), -1);
  EXPECT_EQ(ReportLines(),
            Strings{"EN0001 value=8 param=delta reason=input 1 holds 8 bytes, less than the 16 bytes read."});
  EXPECT_EQ(ErrorMessages(),
            Strings{"value [8] for [delta] is invalid. input 1 holds 8 bytes, less than the 16 bytes read."});
}

TEST_F(KernelBaseTest, WorkspaceWritesBoundedByTheSizeQuery) {
  taven_sim::GraphOp op("Probe");
  std::shared_ptr<Ovra::OvraOpsDesc> desc = std::make_shared<Ovra::DynamicGraphOpsDesc>(op.Context(), Addrs(1));
  ProbeKernel kernel;
  kernel.workspace = 100;
  // The bound is inclusive: 100 bytes fit a size query that answered 100, and 101 below do not.
  EXPECT_EQ(kernel.CheckWorkspaceBound(OVRA_CALL_SITE, desc, 0, 100), 0);
  EXPECT_TRUE(taven_sim::Reports().empty());
  // The index serves to name the workspace in the message, since the probe gives one size for them
  // all.
  EXPECT_EQ(kernel.CheckWorkspaceBound(OVRA_CALL_SITE, desc, 1, 101), -1);
  EXPECT_EQ(ErrorMessages(), Strings{"workspace 1 needs 101 bytes, more than the 100 bytes of its size query."});
  EXPECT_EQ(taven_sim::Reports().size(), 1u);

  taven_sim::ResetCaptures();
  // When the size query itself fails, no bound exists to compare with, so even one byte is
  // refused.
  kernel.sizeResult = -1;
  EXPECT_EQ(kernel.CheckWorkspaceBound(OVRA_CALL_SITE, desc, 0, 1), -1);
  EXPECT_EQ(ErrorMessages(), Strings{"size query refused"}) << "only the size query's own report";
}

TEST_F(KernelBaseTest, CallerMemoryHoldsTheEntriesAndTheTlvArea) {
  // Each entry takes 64 bytes, so three need 192 and 191 is one short. When split, the argument
  // buffer must reach the end of the area: 40960 + 20480 = 61440, so 61439 fails. When not split,
  // 20480 bytes ask for only 8192, while an area of 2048 asks for just 2048.
  struct Case {
    uint32_t sqeSize;
    uint32_t argsSize;
    uint32_t entries;
    uint64_t tlvOffset;
    uint32_t tlvSize;
    bool split;
    std::string report;  // empty: accepted
  } cases[] = {
      {64, 8192, 1, 0, 20480, false, ""},
      {63, 8192, 1, 0, 20480, false,
       "EN0001 value=63 param=sqeInfo.sqeSize reason=sqeInfo.sqeSize 63 is less than 64, the entries of this "
       "operator."},
      {191, 204800, 3, 0, 20480, true,
       "EN0001 value=191 param=sqeInfo.sqeSize reason=sqeInfo.sqeSize 191 is less than 192, the entries of this "
       "operator."},
      {192, 204800, 3, 40960, 20480, true, ""},
      {64, 8191, 1, 0, 20480, false,
       "EN0001 value=8191 param=sqeInfo.argsSize reason=sqeInfo.argsSize 8191 is less than 8192, the argument data "
       "of this operator."},
      {64, 2048, 1, 0, 2048, false, ""},
      {64, 20479, 1, 0, 20480, true,
       "EN0001 value=20479 param=sqeInfo.argsSize reason=sqeInfo.argsSize 20479 is less than 20480, the argument "
       "data of this operator."},
      {640, 61439, 3, 40960, 20480, true,
       "EN0001 value=61439 param=sqeInfo.argsSize reason=sqeInfo.argsSize 61439 is less than 61440, the argument "
       "data of this operator."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sqeSize) + ", " + std::to_string(c.argsSize));
    taven_sim::ResetCaptures();
    // Value initialisation clears the other members, so the result depends on the two sizes alone.
    Ovra::OvraSqeInfoInter info{};
    info.sqeSize = c.sqeSize;
    info.argsSize = c.argsSize;
    const int ret = ProbeKernel::CheckCallerMemory(OVRA_CALL_SITE, info, c.entries, c.tlvOffset, c.tlvSize, c.split);
    EXPECT_EQ(ret, c.report.empty() ? 0 : -1);
    // The whole list is compared, so a refusal makes exactly one report.
    EXPECT_EQ(ReportLines(), c.report.empty() ? Strings{} : Strings{c.report});
  }
}

TEST_F(KernelBaseTest, VisionEntryRefusedBeforeAnythingIsWritten) {
  std::vector<uint8_t> entries = ovra_test::EntryArea();
  // 8000 bytes are fewer than the 8192 that an unsplit area of 20480 needs.
  std::vector<uint8_t> args(8000, 0xAA);
  OvraSqeInfo caller = ovra_test::SqeInfoOver(entries, args);
  Ovra::OvraSqeInfoInter info{};
  // Copies the public structure byte for byte into the internal one that the entry step takes,
  // which relies on both having the same layout.
  std::memcpy(&info, &caller, sizeof(info));
  ProbeKernel kernel;
  ovra_test::MinimalExecutor executor;
  EXPECT_EQ(kernel.CreateVpcEntry(OVRA_CALL_SITE, executor, info, false, 20480), -1)
      << "8192 bytes of the fixed slice used";
  EXPECT_EQ(entries, ovra_test::EntryArea());
  EXPECT_EQ(args, std::vector<uint8_t>(8000, 0xAA));
  // The size check comes before the allocation, so a refusal leaves no device memory to free.
  EXPECT_EQ(taven_sim::CallCount("halMemAlloc"), 0u);

  args.assign(8192, 0);
  // Growing the vector may move its storage, so the pointer has to be taken again after the
  // assign.
  info.argsPtr = args.data();
  info.argsSize = 8192;
  ASSERT_EQ(kernel.CreateVpcEntry(OVRA_CALL_SITE, executor, info, false, 20480), 0);
  EXPECT_EQ(ovra_test::ReadAt<uint32_t>(entries.data(), 8), 8192u) << "the processor's capacity";
  // Frees the memory that the successful build attached to the entry. It is found through the
  // entry, so this must run while the entry area still exists.
  Ovra::FreeSqeReadOnlyMem(entries.data());
}

}  // namespace
