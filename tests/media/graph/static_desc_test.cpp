// The static operator descriptor: pictures of input 0 and output 0 from a
// static operator description, its refusals, and the operations it leaves
// to the interface's defaults.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graph/StaticGraphOpsDesc.h"
#include "graph_test_support.h"

namespace {

using Ovra::StaticGraphOpsDesc;
using ovra_test::Addrs;
using ovra_test::ErrorMessages;
using ovra_test::FieldsOf;
using ovra_test::kUntouched;
using ovra_test::PicFields;
using ovra_test::ReportLines;
using ovra_test::Untouched;
using Strings = std::vector<std::string>;

// Checks the descriptor that fills picture records from a static operator description and a list
// of addresses. Tensor and Op build the description, and Untouched pre-fills a record so that any
// field written by mistake shows. A picture is filled address first, then shape, and the tests pin
// that order because a refused shape leaves the address behind. Operations without a static
// counterpart must succeed and change nothing.
class StaticDescTest : public ovra_test::SimTest {};

// The shape is the storage layout, padding included, and origin is the picture without padding.
// When origin is left out it is not set, and the descriptor then takes width and height that equal
// the storage sizes.
gx::GxTensorDesc Tensor(gx::Format format, std::vector<int64_t> shape, std::vector<int64_t> origin = {}) {
  gx::GxTensorDesc desc(gx::GxShape(shape), format);
  if (!origin.empty()) desc.SetOriginShape(gx::GxShape(std::move(origin)));
  return desc;
}

// A one-input, one-output operator.
std::shared_ptr<gx::OpDesc> Op(const gx::GxTensorDesc& input, const gx::GxTensorDesc& output) {
  // The second argument is the operator type, the text GetType returns further down.
  auto op = std::make_shared<gx::OpDesc>("resize_1", "Resize");
  op->AddInputDesc(input);
  op->AddOutputDesc(output);
  return op;
}

// The expected fields are format, width, height, row stride, rows stored and buffer size. An NHWC
// row interleaves three channels, 640 x 3 = 1920 bytes, and 1920 x 480 = 921600. An NCHW row holds
// one channel, 640 bytes, and the three planes give the same total.
TEST_F(StaticDescTest, PicturesOfInputAndOutputZero) {
  struct Case {
    const char* name;
    gx::GxTensorDesc tensor;
    PicFields expected;
  };
  // Padded cases take width and height from the origin but strides and size from storage: 704 x 3
  // = 2112 and 2112 x 496 = 1047552 for NHWC, with 704 x 496 x 3 the same for NCHW.
  const Case cases[] = {
      {"NHWC", Tensor(gx::FORMAT_NHWC, {1, 480, 640, 3}), {12, 640, 480, 1920, 480, 921600}},
      {"NCHW", Tensor(gx::FORMAT_NCHW, {1, 3, 480, 640}), {69, 640, 480, 640, 480, 921600}},
      {"NHWC padded", Tensor(gx::FORMAT_NHWC, {1, 496, 704, 3}, {1, 480, 640, 3}), {12, 640, 480, 2112, 496, 1047552}},
      {"NCHW padded", Tensor(gx::FORMAT_NCHW, {1, 3, 496, 704}, {1, 3, 480, 640}), {69, 640, 480, 704, 496, 1047552}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // Input and output share one tensor, so the two records can differ only in their address.
    StaticGraphOpsDesc desc(Op(c.tensor, c.tensor), Addrs(2));
    ko_vpc_pic_info src = Untouched();
    ko_vpc_pic_info dst = Untouched();
    ASSERT_EQ(desc.GetSrcPicInfo(src), 0);
    ASSERT_EQ(desc.GetDstPicInfo(dst), 0);
    EXPECT_EQ(FieldsOf(src), c.expected);
    EXPECT_EQ(FieldsOf(dst), c.expected);
    EXPECT_EQ(src.picture_address, 0x1000u);
    EXPECT_EQ(dst.picture_address, 0x2000u);
    // Output addresses follow the input addresses. One input makes the first output index 1, which
    // is where 0x2000 comes from.
    EXPECT_EQ(taven_sim::CountLogs("First ouput index: 1\n", DLOG_DEBUG), 1u);
    EXPECT_TRUE(ReportLines().empty());
  }
}

// The address is stored before the format is examined, so it changes even though the call fails,
// while the shape fields keep their fill.
TEST_F(StaticDescTest, NdTensorRefusedAfterAddress) {
  StaticGraphOpsDesc desc(Op(Tensor(gx::FORMAT_ND, {1, 480, 640, 3}), Tensor(gx::FORMAT_ND, {1, 480, 640, 3})),
                          Addrs(2));
  ko_vpc_pic_info pic = Untouched();
  EXPECT_EQ(desc.GetSrcPicInfo(pic), -1);
  EXPECT_EQ(pic.picture_address, 0x1000u);
  EXPECT_EQ(FieldsOf(pic), kUntouched);
  EXPECT_EQ(ErrorMessages(),
            (Strings{"value [2] for [gxFmt] is invalid. fmt 2 is not supported\n", "Get src pic shape fail.\n"}));
  EXPECT_EQ(ReportLines(),
            (Strings{"EN0001 value=2 param=gxFmt reason=fmt 2 is not supported\n",
                     "EN9999 Get src pic shape fail.\n[FUNC:GetSrcPicInfo][FILE:StaticGraphOpsDesc.cpp]"}));
  taven_sim::ResetCaptures();
  // The record still holds the source address from the first call, so finding 0x2000 proves that
  // this call stored its own.
  EXPECT_EQ(desc.GetDstPicInfo(pic), -1);
  EXPECT_EQ(pic.picture_address, 0x2000u);
  // Just the outer line is checked, as the inner one was pinned for the source above.
  EXPECT_EQ(ErrorMessages().back(), "Get dst pic shape fail.\n");
}

// The picture records hold 32-bit strides and sizes: a shape whose row or
// buffer needs more (or a dimension 32 bits do not hold) is refused before
// any field is written, rather than described by a wrapped size.
TEST_F(StaticDescTest, PicturesBeyond32BitsRefused) {
  struct Case {
    const char* name;
    gx::GxTensorDesc tensor;
    std::string error;
    std::string report;
  };
  // A valid origin for the NHWC storage cases, so the refusal can come only from the storage
  // shape.
  const std::vector<int64_t> small = {1, 480, 640, 3};
  // 65536 x 65536 x 3 is 3 x 2^32 = 12884901888. The same text serves as the error line and, after
  // its code, as the report.
  const std::string wide = "pic format 12 needs 12884901888 bytes, more than 32 bits hold.";
  // The row case has height 0, so its total would be 0 bytes and the row alone must trigger the
  // refusal. The out-of-range dimensions have harmless low 32 bits: 4294967936 is 2^32 + 640,
  // -4294967293 would become 3 and -4294966816 would become 480, so a plain cast would describe an
  // ordinary picture.
  const Case cases[] = {
      // 196608 x 65536 wraps to a buffer of 0 bytes.
      {"NHWC buffer", Tensor(gx::FORMAT_NHWC, {1, 65536, 65536, 3}, small), wide, "EN9999 " + wide},
      {"NCHW buffer",
       Tensor(gx::FORMAT_NCHW, {1, 3, 65536, 65536}, {1, 3, 480, 640}),
       "pic format 69 needs 12884901888 bytes, more than 32 bits hold.",
       "EN9999 pic format 69 needs 12884901888 bytes, more than 32 bits hold."},
      // A row of 2^31 x 3 bytes wraps to 2^31.
      {"NHWC row, no rows",
       Tensor(gx::FORMAT_NHWC, {1, 0, 2147483648, 3}, small),
       "pic format 12 needs 6442450944 bytes, more than 32 bits hold.",
       "EN9999 pic format 12 needs 6442450944 bytes, more than 32 bits hold."},
      {"beyond 64 bits",
       Tensor(gx::FORMAT_NCHW, {1, 4294967295, 4294967295, 4294967295}, {1, 3, 480, 640}),
       "pic format 69 needs more bytes than 64 bits hold.",
       "EN9999 pic format 69 needs more bytes than 64 bits hold."},
      {"width beyond 32 bits",
       Tensor(gx::FORMAT_NHWC, {1, 480, 4294967936, 3}, small),
       "value [4294967936] for [storageDim] is invalid. storage dimension 2 is 4294967936, not a 32-bit size.",
       "EN0001 value=4294967936 param=storageDim reason=storage dimension 2 is 4294967936, not a 32-bit size."},
      {"negative channels",
       Tensor(gx::FORMAT_NCHW, {1, -4294967293, 480, 640}, {1, 3, 480, 640}),
       "value [-4294967293] for [storageDim] is invalid. storage dimension 1 is -4294967293, not a 32-bit size.",
       "EN0001 value=-4294967293 param=storageDim reason=storage dimension 1 is -4294967293, not a 32-bit "
       "size."},
      // The origin width and height are the picture's: 2^32 + 64 would
      // describe a picture 64 wide.
      {"origin width beyond 32 bits",
       Tensor(gx::FORMAT_NHWC, small, {1, 480, 4294967360, 3}),
       "value [4294967360] for [originDim] is invalid. origin dimension 2 is 4294967360, not a 32-bit size.",
       "EN0001 value=4294967360 param=originDim reason=origin dimension 2 is 4294967360, not a 32-bit size."},
      {"negative origin height",
       Tensor(gx::FORMAT_NCHW, {1, 3, 480, 640}, {1, 3, -4294966816, 640}),
       "value [-4294966816] for [originDim] is invalid. origin dimension 2 is -4294966816, not a 32-bit size.",
       "EN0001 value=-4294966816 param=originDim reason=origin dimension 2 is -4294966816, not a 32-bit size."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    StaticGraphOpsDesc desc(Op(c.tensor, c.tensor), Addrs(2));
    ko_vpc_pic_info pic = Untouched();
    EXPECT_EQ(desc.GetSrcPicInfo(pic), -1);
    // The address is the one field already set by then; the check made before writing covers the
    // shape fields.
    EXPECT_EQ(pic.picture_address, 0x1000u);
    EXPECT_EQ(FieldsOf(pic), kUntouched);
    EXPECT_EQ(ErrorMessages(), (Strings{c.error, "Get src pic shape fail.\n"}));
    const Strings reports = ReportLines();
    ASSERT_EQ(reports.size(), 2u);
    // EN9999 reports get the function and file appended, while EN0001 reports go out as they are.
    const bool inner = c.report.rfind("EN9999", 0) == 0;
    EXPECT_EQ(reports[0], inner ? c.report + "[FUNC:GetPicShape][FILE:StaticGraphOpsDesc.cpp]" : c.report);
    taven_sim::ResetCaptures();
    // The destination goes through the same shape check, so the cause is identical and only the
    // outer line changes.
    EXPECT_EQ(desc.GetDstPicInfo(pic), -1);
    EXPECT_EQ(ErrorMessages(), (Strings{c.error, "Get dst pic shape fail.\n"}));
  }
}

// Both directions look the address up before the shape, so a short list is refused with the record
// untouched.
TEST_F(StaticDescTest, AddressListTooShort) {
  const gx::GxTensorDesc rgb = Tensor(gx::FORMAT_NHWC, {1, 480, 640, 3});
  StaticGraphOpsDesc none(Op(rgb, rgb), {});
  ko_vpc_pic_info pic = Untouched();
  EXPECT_EQ(none.GetSrcPicInfo(pic), -1);
  EXPECT_EQ(FieldsOf(pic), kUntouched);
  EXPECT_EQ(ReportLines(),
            Strings{"EN9999 Can't obtain the input pic addr.\n[FUNC:GetSrcPicInfo][FILE:StaticGraphOpsDesc.cpp]"});

  // As many addresses as inputs: no output address.
  taven_sim::ResetCaptures();
  // Two inputs use up addresses 0 and 1, so the first output would be at index 2, one past the
  // end.
  auto twoInputs = Op(rgb, rgb);
  twoInputs->AddInputDesc(rgb);
  StaticGraphOpsDesc inputsOnly(twoInputs, Addrs(2));
  EXPECT_EQ(inputsOnly.GetDstPicInfo(pic), -1);
  // Neither of the two refused calls stored an address, so the record still has the one Untouched
  // gave it.
  EXPECT_EQ(pic.picture_address, 0xA11u);
  EXPECT_EQ(ErrorMessages(), Strings{"value [2] for [firstOutIndex] is invalid. Can't obtain the output pic addr."});
  EXPECT_EQ(ReportLines(), Strings{"EN0001 value=2 param=firstOutIndex reason=Can't obtain the output pic addr."});
}

// The unsupported operations return 0 and write nothing, so a caller cannot tell from the result
// that no value was read and has to set its own defaults beforehand.
TEST_F(StaticDescTest, NoContextAndStubsLeaveOutputsAlone) {
  const gx::GxTensorDesc rgb = Tensor(gx::FORMAT_NHWC, {1, 480, 640, 3});
  StaticGraphOpsDesc desc(Op(rgb, rgb), Addrs(3));
  // The calls go through the interface, the way a kernel sees a descriptor.
  Ovra::OvraOpsDesc& ops = desc;
  EXPECT_EQ(ops.GetType(), "Resize");
  EXPECT_EQ(ops.GetDesc(), nullptr);
  EXPECT_EQ(ops.GetIOAddr(), Addrs(3));

  // The starting values differ from what a freshly cleared output would hold, so even a reset to
  // zero or empty would be noticed below.
  void* address = Addrs(1).front();
  uint32_t count = 7;
  ko_vpc_pic_info pic = Untouched();
  ko_vpc_crop_resize_paste_region region{};
  region.dest_pic_info = Untouched();
  int64_t i = 11;
  float f = 2.5f;
  std::string s = "kept";
  bool b = true;
  std::vector<int64_t> list = {1};
  std::vector<std::vector<int64_t>> lists = {{2, 3}};
  uint32_t dimNum = 9;
  EXPECT_EQ(ops.GetWorkSpaceMem(address, 0), 0);
  EXPECT_EQ(ops.GetBatchSrcPicInfo(&pic, count), 0);
  EXPECT_EQ(ops.GetBatchDstPicInfo(&region, count), 0);
  EXPECT_EQ(ops.GetOpPicShapeInfoByAttr(pic, true, 0, 0), 0);
  EXPECT_EQ(ops.GetOpPicInfoByAttr(pic, false, 0), 0);
  EXPECT_EQ(ops.GetIntAttr(i, 0), 0);
  EXPECT_EQ(ops.GetFloatAttr(f, 0), 0);
  EXPECT_EQ(ops.GetStringAttr(s, 0), 0);
  EXPECT_EQ(ops.GetBoolAttr(b, 0), 0);
  EXPECT_EQ(ops.GetListIntAttr(list, 0), 0);
  EXPECT_EQ(ops.GetListListIntAttr(lists, 0), 0);
  EXPECT_EQ(ops.GetInputShapeDimNum(dimNum, 0), 0);

  EXPECT_EQ(address, Addrs(1).front());
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(FieldsOf(pic), kUntouched);
  EXPECT_EQ(pic.picture_address, 0xA11u);
  EXPECT_EQ(FieldsOf(region.dest_pic_info), kUntouched);
  EXPECT_EQ(i, 11);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(s, "kept");
  EXPECT_TRUE(b);
  EXPECT_EQ(list, std::vector<int64_t>{1});
  EXPECT_EQ(lists, (std::vector<std::vector<int64_t>>{{2, 3}}));
  EXPECT_EQ(dimNum, 9u);
  // Not even a debug line may appear, which keeps these operations silent for callers that try
  // them.
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_TRUE(ReportLines().empty());
}

// A report that cannot be formatted is dropped, but the call still returns -1 and, as the first
// half shows, the error line is still logged.
TEST_F(StaticDescTest, InternalReportSkippedWhenFormattingFails) {
  const gx::GxTensorDesc rgb = Tensor(gx::FORMAT_NHWC, {1, 480, 640, 3});
  StaticGraphOpsDesc desc(Op(rgb, rgb), {});
  taven_sim::FailCalls("FormatErrorMessage", 1, -1);
  ko_vpc_pic_info pic = Untouched();
  EXPECT_EQ(desc.GetSrcPicInfo(pic), -1);
  EXPECT_EQ(ErrorMessages(), Strings{"Can't obtain the input pic addr.\n"});
  EXPECT_TRUE(ReportLines().empty());
  // The decoration's own formatting failing skips the report too.
  taven_sim::ResetCaptures();
  // This time the first formatting call goes through and the one after it fails, so the message
  // exists but its function and file suffix cannot be added.
  taven_sim::FailCalls("FormatErrorMessage", 1, -1, 1);
  EXPECT_EQ(desc.GetSrcPicInfo(pic), -1);
  EXPECT_TRUE(ReportLines().empty());
}

// With a null description the type is empty, and both picture calls stop at a null check that
// reports opDesc_, leaving the record as it was.
TEST_F(StaticDescTest, WithoutDescriptionRefusesInsteadOfCrashing) {
  StaticGraphOpsDesc desc(nullptr, Addrs(2));
  ko_vpc_pic_info pic = Untouched();
  EXPECT_EQ(desc.GetType(), "");
  EXPECT_EQ(desc.GetSrcPicInfo(pic), -1);
  EXPECT_EQ(desc.GetDstPicInfo(pic), -1);
  // Captures are not cleared between the two calls, so one report from each is expected, with no
  // outer message after it.
  EXPECT_EQ(ReportLines(), (Strings{"EN0003 param=opDesc_", "EN0003 param=opDesc_"}));
  EXPECT_EQ(FieldsOf(pic), kUntouched);
}

}  // namespace
