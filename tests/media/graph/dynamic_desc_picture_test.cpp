// The dynamic descriptor's pictures: tensors as pictures (the format table,
// strides and buffer sizes, ND inference), their refusals, and the
// addresses of pictures and workspaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graph/DynamicGraphOpsDesc.h"
#include "graph_test_support.h"

namespace {

using Ovra::DynamicGraphOpsDesc;
using ovra_test::Addr;
using ovra_test::Addrs;
using ovra_test::ErrorMessages;
using ovra_test::FieldsOf;
using ovra_test::kUntouched;
using ovra_test::PicFields;
using ovra_test::ReportLines;
using ovra_test::Untouched;
using ovra_test::Yuv;
using taven_sim::GraphOp;

class DynamicPictureTest : public ovra_test::SimTest {};

// The expected fields are the format number, width, height, width stride in bytes, height stride
// in rows and buffer size, in this order. The picture address is not among them and is checked
// separately.
struct PictureCase {
  const char* name;
  gx::Format format;
  gx::DataType dataType;
  std::vector<int64_t> storage;
  std::vector<int64_t> origin;  // empty: the storage shape
  PicFields expected;
};

// Input 0 of a one-input, one-output operator as a picture.
TEST_F(DynamicPictureTest, TensorsBecomePicturesByFormatTable) {
  // Height 720 and width 1280 lie at dimensions 1 and 2, as in NHWC.
  const std::vector<int64_t> yuv720 = {1, 720, 1280, 1};
  // Strides follow the element size and the channels kept in a row. NCHW float16 has 8 x 2 = 16
  // bytes a row and 16 x 4 x 3 = 192 in three planes, while NHWC int32 has 8 x 3 x 4 = 96 and 96 x
  // 4 = 384. YUV 420 takes one and a half planes: 1280 x 720 x 3 / 2 = 1382400. The padded case
  // multiplies storage numbers, 704 x 3 = 2112 and 2112 x 496 = 1047552, although the picture
  // stays 640 x 480. An origin of {480, 640} has 640 at the height's index and nothing at the
  // width's, hence width 0.
  const PictureCase cases[] = {
      {"NHWC uint8", gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3}, {}, {12, 640, 480, 1920, 480, 921600}},
      {"NCHW uint8", gx::FORMAT_NCHW, gx::DT_UINT8, {1, 3, 480, 640}, {}, {69, 640, 480, 640, 480, 921600}},
      {"NHWC 3-D", gx::FORMAT_NHWC, gx::DT_UINT8, {480, 640, 3}, {}, {12, 640, 480, 1920, 480, 921600}},
      {"NCHW float16", gx::FORMAT_NCHW, gx::DT_FLOAT16, {1, 3, 4, 8}, {}, {1004, 8, 4, 16, 4, 192}},
      {"NHWC int32", gx::FORMAT_NHWC, gx::DT_INT32, {1, 4, 8, 3}, {}, {114, 8, 4, 96, 4, 384}},
      // YUV layouts other than the single plane are 8-bit whatever the tensor.
      {"YUV 420 float32", Yuv(45, 1), gx::DT_FLOAT, yuv720, {}, {1, 1280, 720, 1280, 720, 1382400}},
      {"YUV 420 int64", Yuv(45, 1), gx::DT_INT64, yuv720, {}, {1, 1280, 720, 1280, 720, 1382400}},
      {"YUV 422 packed", Yuv(45, 11), gx::DT_UINT8, yuv720, {}, {11, 1280, 720, 3840, 720, 2764800}},
      {"single plane float32", Yuv(45, 13), gx::DT_FLOAT, yuv720, {}, {138, 1280, 720, 5120, 720, 3686400}},
      {"single plane uint8", Yuv(45, 13), gx::DT_UINT8, yuv720, {}, {0, 1280, 720, 1280, 720, 921600}},
      {"single plane int64", Yuv(45, 13), gx::DT_INT64, yuv720, {}, {136, 1280, 720, 10240, 720, 7372800}},
      // Format-46 tensors are looked up under their own rows.
      {"YUV-A packed 9", Yuv(46, 9), gx::DT_UINT8, yuv720, {}, {7, 1280, 720, 2560, 720, 1843200}},
      {"YUV-A packed 10", Yuv(46, 10), gx::DT_FLOAT, yuv720, {}, {9, 1280, 720, 2560, 720, 1843200}},
      // ND tensors are read as NHWC or NCHW from where their channel lies.
      {"ND channel second", gx::FORMAT_ND, gx::DT_UINT8, {1, 3, 224, 224}, {}, {69, 224, 224, 224, 224, 150528}},
      {"ND channel last", gx::FORMAT_ND, gx::DT_UINT8, {1, 224, 224, 3}, {}, {12, 224, 224, 672, 224, 150528}},
      {"ND both, NHWC wins", gx::FORMAT_ND, gx::DT_UINT8, {1, 3, 224, 3}, {}, {12, 224, 3, 672, 3, 2016}},
      // Width and height from the origin shape, strides from the storage.
      {"padded storage",
       gx::FORMAT_NHWC,
       gx::DT_UINT8,
       {1, 496, 704, 3},
       {1, 480, 640, 3},
       {12, 640, 480, 2112, 496, 1047552}},
      {"origin of fewer dims",
       gx::FORMAT_NHWC,
       gx::DT_UINT8,
       {1, 480, 640, 3},
       {480, 640},
       {12, 0, 640, 1920, 480, 921600}},
      {"largest float32",
       gx::FORMAT_NHWC,
       gx::DT_FLOAT,
       {1, 16384, 16384, 3},
       {},
       {1012, 16384, 16384, 196608, 16384, 3221225472u}},
      // 65536 x 32768 x 3 needs 33 bits before it is halved: the halved
      // size fits 32 bits and must not be taken from the wrapped product.
      {"largest YUV 420",
       Yuv(45, 1),
       gx::DT_UINT8,
       {1, 32768, 65536, 1},
       {},
       {1, 65536, 32768, 65536, 32768, 3221225472u}},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    GraphOp op("Test");
    // An empty origin in the table means that the origin shape equals the storage shape.
    op.AddInput(c.format, c.dataType, c.storage).Origin(c.origin.empty() ? c.storage : c.origin);
    op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 4, 8, 3});
    DynamicGraphOpsDesc desc(op.Context(), Addrs(2));
    // Starting from the sentinel picture shows that each field and the address were really
    // written.
    ko_vpc_pic_info pic = Untouched();
    // Messages are printed because a failed ASSERT ends the test at this case, and the cases
    // behind it do not run.
    ASSERT_EQ(desc.GetSrcPicInfo(pic), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(FieldsOf(pic), c.expected);
    EXPECT_EQ(pic.picture_address, 0x1000u);
    EXPECT_TRUE(ReportLines().empty());
  }
}

// Errors and reports are compared in full and in order, from the check that refused outwards to
// its callers. The origin stands last with a default, so most cases can leave it out.
struct RefusalCase {
  const char* name;
  gx::Format format;
  gx::DataType dataType;
  std::vector<int64_t> storage;
  std::vector<std::string> errors;
  std::vector<std::string> reports;
  std::vector<int64_t> origin = {};  // empty: the storage shape
};

TEST_F(DynamicPictureTest, TensorsWithoutPictureAreRefusedStepByStep) {
  // These are the reports of the two outer steps. A refusal while width and height are worked out
  // adds both. A buffer size that is too large is found after that step has succeeded, so those
  // cases list infoFail alone.
  const std::string shapeFail =
      "EN9999 Get pic width and height failed.[FUNC:GetPicShapeInfo][FILE:DynamicGraphOpsDesc.cpp]";
  const std::string infoFail = "EN9999 GetPicShapeInfo Fail.[FUNC:GetPicInfo][FILE:DynamicGraphOpsDesc.cpp]";
  // A failed ND inference gives two errors: the inference reports its own reason, the format stays
  // at 2, and that value is then refused. Format 302 is 46 + 1 x 256, the primary format with its
  // sub format above it. Float32 at 32768 x 32768 needs 32768 x 32768 x 3 x 4 = 12884901888 bytes.
  // With no rows the product would be 0 and pass, so the single row of 0x20000000 x 3 x 4 =
  // 6442450944 bytes is held to the limit too. The negative sizes are chosen for their low 32
  // bits: -4294966656 would be cut to 640 and -4294966816 to 480.
  const RefusalCase cases[] = {
      {"NCHW int64 has no row",
       gx::FORMAT_NCHW,
       gx::DT_INT64,
       {1, 3, 480, 640},
       {"value [0] for [gxFmt] is invalid. pic format not support gxFmt: 0, picPriFmt: 0, picSubFmt: 0, "
        "picDataType: 9.\n",
        "Get pic width and height failed.", "GetPicShapeInfo Fail."},
       {"EN0001 value=0 param=gxFmt reason=pic format not support gxFmt: 0, picPriFmt: 0, picSubFmt: 0, "
        "picDataType: 9.\n",
        shapeFail, infoFail}},
      {"five dimensions",
       gx::FORMAT_NHWC,
       gx::DT_UINT8,
       {1, 1, 480, 640, 3},
       {"value [5] for [dimNum] is invalid. dimNum: 5 should be 3 or 4.\n", "Get pic width and height failed.",
        "GetPicShapeInfo Fail."},
       {"EN0001 value=5 param=dimNum reason=dimNum: 5 should be 3 or 4.\n", shapeFail, infoFail}},
      {"ND without channel",
       gx::FORMAT_ND,
       gx::DT_UINT8,
       {1, 5, 224, 224},
       {"Do not support to infer this FORMAT_ND",
        "value [2] for [GxPicPriFmt] is invalid. GxPicPriFmt: 2 not supported yet.", "Get pic width and height failed.",
        "GetPicShapeInfo Fail."},
       {"EN9999 Do not support to infer this FORMAT_ND[FUNC:InferDataFormatND][FILE:OvraTools.cpp]",
        "EN0001 value=2 param=GxPicPriFmt reason=GxPicPriFmt: 2 not supported yet.", shapeFail, infoFail}},
      {"ND of two dimensions",
       gx::FORMAT_ND,
       gx::DT_UINT8,
       {480, 640},
       {"value [2] for [dimNum] is invalid. dims size[2] should be 3 or 4",
        "value [2] for [GxPicPriFmt] is invalid. GxPicPriFmt: 2 not supported yet.", "Get pic width and height failed.",
        "GetPicShapeInfo Fail."},
       {"EN0001 value=2 param=dimNum reason=dims size[2] should be 3 or 4",
        "EN0001 value=2 param=GxPicPriFmt reason=GxPicPriFmt: 2 not supported yet.", shapeFail, infoFail}},
      {"YUV-A does not borrow the YUV rows",
       Yuv(46, 1),
       gx::DT_UINT8,
       {1, 720, 1280, 1},
       {"value [302] for [gxFmt] is invalid. pic format not support gxFmt: 302, picPriFmt: 46, picSubFmt: 1, "
        "picDataType: 4.\n",
        "Get pic width and height failed.", "GetPicShapeInfo Fail."},
       {"EN0001 value=302 param=gxFmt reason=pic format not support gxFmt: 302, picPriFmt: 46, picSubFmt: 1, "
        "picDataType: 4.\n",
        shapeFail, infoFail}},
      {"float32 beyond 32-bit buffers",
       gx::FORMAT_NHWC,
       gx::DT_FLOAT,
       {1, 32768, 32768, 3},
       {"pic format 1012 needs 12884901888 bytes, more than 32 bits hold.", "GetPicShapeInfo Fail."},
       {"EN9999 pic format 1012 needs 12884901888 bytes, more than 32 bits hold.[FUNC:GetPicShapeInfo][FILE:"
        "DynamicGraphOpsDesc.cpp]",
        infoFail}},
      // 4294967295 x 1431655766 x 3 wraps 64 bits to 2^32 - 2, half of which
      // would pass as a 32-bit size.
      {"YUV 420 whose size wraps 64 bits",
       Yuv(45, 1),
       gx::DT_UINT8,
       {1, 1431655766, 4294967295, 1},
       {"pic format 1 needs more bytes than 64 bits hold.", "GetPicShapeInfo Fail."},
       {"EN9999 pic format 1 needs more bytes than 64 bits hold.[FUNC:GetPicShapeInfo][FILE:DynamicGraphOpsDesc.cpp]",
        infoFail}},
      {"row beyond 32 bits, no rows",
       gx::FORMAT_NHWC,
       gx::DT_FLOAT,
       {1, 0, 0x20000000, 3},
       {"pic format 1012 needs 6442450944 bytes, more than 32 bits hold.", "GetPicShapeInfo Fail."},
       {"EN9999 pic format 1012 needs 6442450944 bytes, more than 32 bits hold.[FUNC:GetPicShapeInfo][FILE:"
        "DynamicGraphOpsDesc.cpp]",
        infoFail}},
      // Storage dimensions are 64-bit: one that 32 bits do not hold would
      // be stored truncated (2^32 + 640 as 640) and pass the size guard.
      {"storage width beyond 32 bits",
       gx::FORMAT_NHWC,
       gx::DT_UINT8,
       {1, 480, 4294967936, 3},
       {"value [4294967936] for [storageDim] is invalid. storage dimension 2 is 4294967936, not a 32-bit size.",
        "Get pic width and height failed.", "GetPicShapeInfo Fail."},
       {"EN0001 value=4294967936 param=storageDim reason=storage dimension 2 is 4294967936, not a 32-bit size.",
        shapeFail, infoFail}},
      {"storage height beyond 32 bits",
       gx::FORMAT_NCHW,
       gx::DT_UINT8,
       {1, 3, 4294967776, 640},
       {"value [4294967776] for [storageDim] is invalid. storage dimension 2 is 4294967776, not a 32-bit size.",
        "Get pic width and height failed.", "GetPicShapeInfo Fail."},
       {"EN0001 value=4294967776 param=storageDim reason=storage dimension 2 is 4294967776, not a 32-bit size.",
        shapeFail, infoFail}},
      {"negative storage width",
       gx::FORMAT_NHWC,
       gx::DT_UINT8,
       {1, 480, -4294966656, 3},
       {"value [-4294966656] for [storageDim] is invalid. storage dimension 2 is -4294966656, not a 32-bit size.",
        "Get pic width and height failed.", "GetPicShapeInfo Fail."},
       {"EN0001 value=-4294966656 param=storageDim reason=storage dimension 2 is -4294966656, not a 32-bit "
        "size.",
        shapeFail, infoFail}},
      // The origin width and height are the picture's own: 2^32 + 64 would
      // describe a picture 64 wide over any storage.
      {"origin width beyond 32 bits",
       gx::FORMAT_NHWC,
       gx::DT_UINT8,
       {1, 480, 640, 3},
       {"value [4294967360] for [originDim] is invalid. origin dimension 2 is 4294967360, not a 32-bit size.",
        "Get pic width and height failed.", "GetPicShapeInfo Fail."},
       {"EN0001 value=4294967360 param=originDim reason=origin dimension 2 is 4294967360, not a 32-bit size.",
        shapeFail, infoFail},
       {1, 480, 4294967360, 3}},
      {"negative origin height",
       gx::FORMAT_NCHW,
       gx::DT_UINT8,
       {1, 3, 480, 640},
       {"value [-4294966816] for [originDim] is invalid. origin dimension 2 is -4294966816, not a 32-bit size.",
        "Get pic width and height failed.", "GetPicShapeInfo Fail."},
       {"EN0001 value=-4294966816 param=originDim reason=origin dimension 2 is -4294966816, not a 32-bit size.",
        shapeFail, infoFail},
       {1, 3, -4294966816, 640}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    GraphOp op("Test");
    // As above, an empty origin stands for the storage shape. Two cases set it so that the storage
    // is fine and the origin dimension alone is refused.
    op.AddInput(c.format, c.dataType, c.storage).Origin(c.origin.empty() ? c.storage : c.origin);
    op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 4, 8, 3});
    DynamicGraphOpsDesc desc(op.Context(), Addrs(2));
    ko_vpc_pic_info pic = Untouched();
    EXPECT_EQ(desc.GetSrcPicInfo(pic), -1);
    EXPECT_EQ(ErrorMessages(), c.errors);
    EXPECT_EQ(ReportLines(), c.reports);
    // The address is filled in after the shape, so a refused shape must leave the sentinel 0xA11
    // in place.
    EXPECT_EQ(pic.picture_address, 0xA11u);
  }
}

TEST_F(DynamicPictureTest, FormatGivenByCallerOverridesStorageFormat) {
  GraphOp op("Test");
  // This input has no channel of 3 where the inference looks, so reading it in place of the output
  // would be refused.
  op.AddInput(gx::FORMAT_ND, gx::DT_UINT8, {1, 5, 224, 224});
  // Read as NCHW, this shape would be a picture 3 wide and 640 high. The expected 640 x 480 can
  // come from the caller's NHWC alone.
  op.AddOutput(gx::FORMAT_NCHW, gx::DT_UINT8, {1, 480, 640, 3});
  DynamicGraphOpsDesc desc(op.Context(), Addrs(2));
  ko_vpc_pic_info pic = Untouched();
  // Output 0 stored as NCHW, described as NHWC.
  ASSERT_EQ(desc.GetPicInfo(pic, false, 0, gx::FORMAT_NHWC), 0);
  EXPECT_EQ(FieldsOf(pic), (PicFields{12, 640, 480, 1920, 480, 921600}));
  // With one input, output 0 is entry 1 of the address list.
  EXPECT_EQ(pic.picture_address, 0x2000u);
}

TEST_F(DynamicPictureTest, MissingTensorsAreNullShapes) {
  struct Case {
    const char* name;
    // Takes one piece away from a complete operator. The lambdas capture nothing, so they convert
    // to plain function pointers.
    void (*shape)(GraphOp&);
  };
  // Four different gaps between the context and the tensor's shape. They must look the same to the
  // caller: a null shape, with the same messages and reports.
  const Case cases[] = {
      {"no node information", [](GraphOp& op) { op.DropNodeInfo(); }},
      {"empty value slot", [](GraphOp& op) { op.Input(0).DropValue(); }},
      {"no value slots", [](GraphOp& op) { op.LimitValueSlots(0); }},
      {"no tensor description", [](GraphOp& op) { op.Input(0).DropDesc(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    GraphOp op("Test");
    op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
    // The piece is removed before the descriptor is built from the context.
    c.shape(op);
    DynamicGraphOpsDesc desc(op.Context(), Addrs(2));
    ko_vpc_pic_info pic = Untouched();
    EXPECT_EQ(desc.GetSrcPicInfo(pic), -1);
    EXPECT_EQ(ErrorMessages(), (std::vector<std::string>{"Argument [shape] must not be null.",
                                                         "param[shape] is nullptr", "GetPicShapeInfo Fail."}));
    EXPECT_EQ(ReportLines(), (std::vector<std::string>{
                                 "EN0003 param=shape",
                                 "EN9999 GetPicShapeInfo Fail.[FUNC:GetPicInfo][FILE:DynamicGraphOpsDesc.cpp]"}));
    // The shape is looked up before anything is written, so even the format field keeps its
    // sentinel.
    EXPECT_EQ(FieldsOf(pic), kUntouched);
  }
  // Output index past the node's outputs.
  taven_sim::ResetCaptures();
  GraphOp op("Test");
  op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
  DynamicGraphOpsDesc desc(op.Context(), Addrs(2));
  ko_vpc_pic_info pic = Untouched();
  // The operator has no outputs, but the address list does have an entry 1. The refusal therefore
  // comes from the shape and not from the address.
  EXPECT_EQ(desc.GetDstPicInfo(pic), -1);
  EXPECT_EQ(ReportLines().front(), "EN0003 param=shape");
}

// The null-argument report's lines: the first with the T-prefix, both naming
// the refusing function and its file.
TEST_F(DynamicPictureTest, NullReportNamesRefusingFunction) {
  // An operator without inputs is the shortest way to a null shape at index 0.
  GraphOp op("Test");
  DynamicGraphOpsDesc desc(op.Context(), Addrs(2));
  uint32_t dimNum = 7;
  EXPECT_EQ(desc.GetInputShapeDimNum(dimNum, 0), -1);
  // Unlike a wrong dimension count, a missing shape leaves the caller's number alone.
  EXPECT_EQ(dimNum, 7u);
  const std::vector<std::string> lines = ovra_test::LogTexts(DLOG_ERROR);
  // ASSERT and not EXPECT, because the checks below index both lines.
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 matches at the start of the line or not at all, so this is a prefix
  // test. The searches below leave out the parts of the line that vary, such as the numbers after
  // the colons.
  EXPECT_EQ(lines[0].rfind("[DynamicGraphOpsDesc.cpp:", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("][OVRA] [GetInputShapeDimNum:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("] [T2] Argument [shape] must not be null."), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("][OVRA] [GetInputShapeDimNum:"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("] [tid:"), std::string::npos) << lines[1];
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{"EN0003 param=shape"}));
}

// ---------------------------------------------------------------------------
// Addresses.

// Two inputs, one output, two workspaces.
class AddressTest : public DynamicPictureTest {
 protected:
  // The address list for this operator has the inputs at 0 and 1, the output at 2 and the
  // workspaces from 3 on.
  AddressTest() {
    op_.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
    op_.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
    op_.AddOutput(gx::FORMAT_NCHW, gx::DT_UINT8, {1, 3, 480, 640});
  }
  GraphOp op_{"Test"};
};

TEST_F(AddressTest, WorkspacesFollowInputsAndOutputs) {
  // Workspace 0 is entry 2 + 1 + 0 = 3, which is 0x4000, and workspace 1 is entry 4, which is
  // 0x5000.
  DynamicGraphOpsDesc desc(op_.Context(), Addrs(5));
  void* address = nullptr;
  ASSERT_EQ(desc.GetWorkSpaceMem(address, 0), 0);
  EXPECT_EQ(address, Addr(0x4000));
  ASSERT_EQ(desc.GetWorkSpaceMem(address, 1), 0);
  EXPECT_EQ(address, Addr(0x5000));
  // Both calls work out the start of the workspaces anew and log the counts, hence two lines of
  // each.
  EXPECT_EQ(taven_sim::CountLogs("input num: 2\n", DLOG_DEBUG), 2u);
  EXPECT_EQ(taven_sim::CountLogs("output num: 1\n", DLOG_DEBUG), 2u);

  // Workspace 2 would be entry 2 + 1 + 2 = 5 of a list of 5, the first index that is out of range.
  EXPECT_EQ(desc.GetWorkSpaceMem(address, 2), -1);
  // The refused call keeps the result of the call before it.
  EXPECT_EQ(address, Addr(0x5000));
  const std::string reason = "Can't obtain the mid pic addr. ioAddr size 5, input num 2, output num 1, pic idx 2.";
  EXPECT_EQ(ErrorMessages(), (std::vector<std::string>{"value [5] for [ioAddrs_.size()] is invalid. " + reason}));
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{"EN0001 value=5 param=ioAddrs_.size() reason=" + reason}));
  EXPECT_EQ(desc.GetIOAddr(), Addrs(5));
}

TEST_F(AddressTest, InputsBoundedByWholeListOutputsAfterInputs) {
  gxrt::OvraContext* context = op_.Context();
  DynamicGraphOpsDesc desc(context, Addrs(3));
  EXPECT_EQ(desc.GetDesc(), context);
  ko_vpc_pic_info pic = Untouched();
  // Input 2 of a two-input operator: entry 2 (the output's).
  ASSERT_EQ(desc.GetPicAddrInfo(pic, true, 2), 0);
  EXPECT_EQ(pic.picture_address, 0x3000u);
  // GetPicAddrInfo fills in the address alone, so the shape fields still hold their sentinels.
  EXPECT_EQ(FieldsOf(pic), kUntouched);
  ASSERT_EQ(desc.GetPicAddrInfo(pic, false, 0), 0);
  EXPECT_EQ(pic.picture_address, 0x3000u);
  // One line for the two calls above: the output lookup works out where the outputs start, and the
  // input lookup does not need it.
  EXPECT_EQ(taven_sim::CountLogs("First ouput index: 2\n", DLOG_DEBUG), 1u);

  // Index 3 equals the list size. The message says larger, but an equal index is refused as well.
  EXPECT_EQ(desc.GetPicAddrInfo(pic, true, 3), -1);
  EXPECT_EQ(ReportLines(),
            (std::vector<std::string>{"EN0001 value=3 param=picIdx reason=picIdx [3] is larger than ioAddrs size [3], "
                                      "Can't obtain input pic addr."}));
}

TEST_F(AddressTest, OutputPastListKeepsShapeFields) {
  // Two addresses cover the inputs alone, so output 0 at index 2 + 0 = 2 is past the end.
  DynamicGraphOpsDesc desc(op_.Context(), Addrs(2));
  ko_vpc_pic_info pic = Untouched();
  EXPECT_EQ(desc.GetDstPicInfo(pic), -1);
  // The shape was filled in before the address failed. After -1 the picture is half written: new
  // fields beside the old address.
  EXPECT_EQ(FieldsOf(pic), (PicFields{69, 640, 480, 640, 480, 921600}));
  EXPECT_EQ(pic.picture_address, 0xA11u);
  const std::string reason = "ioAddrs size [2] is less than firstOutIndex + picIdx [2], Can't obtain output pic addr.";
  EXPECT_EQ(ErrorMessages(), (std::vector<std::string>{"value [2] for [Size of ioAddrs] is invalid. " + reason,
                                                       "GetPicAddrInfo Fail."}));
  EXPECT_EQ(ReportLines(),
            (std::vector<std::string>{"EN0001 value=2 param=Size of ioAddrs reason=" + reason,
                                      "EN9999 GetPicAddrInfo Fail.[FUNC:GetPicInfo][FILE:DynamicGraphOpsDesc.cpp]"}));
}

TEST_F(DynamicPictureTest, WithoutNodeInformationOutputsStartAtZero) {
  GraphOp op("Test");
  // Without node information both counts are read as zero, and the type is an empty string.
  op.DropNodeInfo();
  DynamicGraphOpsDesc desc(op.Context(), Addrs(2));
  EXPECT_EQ(desc.GetType(), "");
  ko_vpc_pic_info pic = Untouched();
  // The outputs start at entry 0, so output 1 is entry 1, which is 0x2000. On a complete operator
  // the inputs would come first.
  ASSERT_EQ(desc.GetPicAddrInfo(pic, false, 1), 0);
  EXPECT_EQ(pic.picture_address, 0x2000u);
  EXPECT_EQ(taven_sim::CountLogs("First ouput index: 0\n", DLOG_DEBUG), 1u);
  void* address = Addr(0x77);
  ASSERT_EQ(desc.GetWorkSpaceMem(address, 1), 0);
  // Workspaces start at 0 + 0 as well, so workspace 1 shares entry 1 with output 1. Index
  // arithmetic alone does not tell a missing node from one without tensors.
  EXPECT_EQ(address, Addr(0x2000));
}

// A descriptor for workspace sizing: no addresses, shapes and attributes work.
TEST_F(DynamicPictureTest, WithoutAddressesOnlyShapesAndAttributesWork) {
  GraphOp op("DecodeJpeg");
  op.AddInput(gx::FORMAT_ND, gx::DT_UINT8, {1, 64});
  // The output is ND with three dimensions, so height and width are dimensions 0 and 1. The
  // two-dimensional input is no picture and matters just as one input in the count.
  op.AddOutput(gx::FORMAT_ND, gx::DT_UINT8, {480, 640, 3});
  op.StringAttr(0, "HWC").IntAttr(1, 42);
  DynamicGraphOpsDesc desc(op.Context());
  EXPECT_EQ(desc.GetType(), "DecodeJpeg");
  EXPECT_TRUE(desc.GetIOAddr().empty());

  ko_vpc_pic_info pic = Untouched();
  // The shape variant does not look up an address, so it succeeds with an empty list and leaves
  // 0xA11 in the picture.
  ASSERT_EQ(desc.GetOpPicShapeInfoByAttr(pic, false, 0, 0), 0);
  EXPECT_EQ(FieldsOf(pic), (PicFields{12, 640, 480, 1920, 480, 921600}));
  EXPECT_EQ(pic.picture_address, 0xA11u);
  int64_t value = 0;
  ASSERT_EQ(desc.GetIntAttr(value, 1), 0);
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(ReportLines().empty());

  // The same picture with its address fails: one input comes before the outputs, so entry 1 is
  // asked of an empty list.
  EXPECT_EQ(desc.GetOpPicInfoByAttr(pic, false, 0), -1);
  EXPECT_EQ(ReportLines(),
            (std::vector<std::string>{
                "EN0001 value=0 param=Size of ioAddrs reason=ioAddrs size [0] is less than firstOutIndex + picIdx "
                "[1], Can't obtain output pic addr.",
                "EN9999 GetPicAddrInfo Fail.[FUNC:GetPicInfo][FILE:DynamicGraphOpsDesc.cpp]"}));
  taven_sim::ResetCaptures();
  pic = Untouched();
  // An NHWC input refuses only for its address.
  GraphOp rgb("Resize");
  rgb.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
  DynamicGraphOpsDesc sizing(rgb.Context());
  // The shape is valid, so the messages begin with the address check: index 0 against a list of
  // size 0.
  EXPECT_EQ(sizing.GetSrcPicInfo(pic), -1);
  EXPECT_EQ(ErrorMessages(),
            (std::vector<std::string>{
                "value [0] for [picIdx] is invalid. picIdx [0] is larger than ioAddrs size [0], Can't obtain input "
                "pic addr.",
                "GetPicAddrInfo Fail."}));
  void* address = Addr(0x77);
  EXPECT_EQ(sizing.GetWorkSpaceMem(address, 0), -1);
  // The sentinel 0x77 survives. A null start value would not show whether the call had cleared the
  // pointer.
  EXPECT_EQ(address, Addr(0x77));
}

TEST_F(DynamicPictureTest, ReportsSkippedWhenFormattingFails) {
  GraphOp op("Test");
  op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 480, 640, 3});
  // One input and one address put workspace 0 at entry 1 of a list of 1, so the call below is
  // refused and has something to report.
  DynamicGraphOpsDesc desc(op.Context(), Addrs(1));
  void* address = nullptr;
  // The report's text is built with sprintf_s. When that fails the report is dropped, but the
  // error message is still logged and the call still returns -1.
  taven_sim::FailCalls("sprintf_s", 1, -1);
  EXPECT_EQ(desc.GetWorkSpaceMem(address, 0), -1);
  EXPECT_EQ(ErrorMessages(), (std::vector<std::string>{
                                 "value [1] for [ioAddrs_.size()] is invalid. Can't obtain the mid pic addr. ioAddr "
                                 "size 1, input num 1, output num 0, pic idx 0."}));
  EXPECT_TRUE(ReportLines().empty());

  taven_sim::ResetCaptures();
  // The EN9999 report depends on this call and is lost with it. The null-argument report does not,
  // so EN0003 remains, where MissingTensorsAreNullShapes sees both.
  taven_sim::FailCalls("FormatErrorMessage", -1, -1);
  ko_vpc_pic_info pic = Untouched();
  // The operator has no output, so the shape is null and the refusal passes through two functions,
  // each with its own error message.
  EXPECT_EQ(desc.GetDstPicInfo(pic), -1);
  EXPECT_EQ(ErrorMessages(), (std::vector<std::string>{"Argument [shape] must not be null.", "param[shape] is nullptr",
                                                       "GetPicShapeInfo Fail."}));
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{"EN0003 param=shape"}));
}

}  // namespace
