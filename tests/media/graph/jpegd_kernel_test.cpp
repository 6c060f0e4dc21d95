// "DecodeJpeg" and "DecodeAndCropJpeg": three entries over caller memory
// (the JPEG processor's two, the vision crop), the workspace size from the
// output or the JPEG header, and the refusals of streams, caller memory and
// workspaces that do not hold what the build needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/Sqe.h"
#include "graph/DynamicGraphOpsDesc.h"
#include "graph/kernels/JpegdKernel.h"
#include "graph_ops.h"
#include "linear_cost.h"
#include "picture_maker.h"

namespace {

using ovra_test::ArgsRefusal;
using ovra_test::Bytes;
using ovra_test::ErrorMessages;
using ovra_test::OpBuild;
using ovra_test::OpPtr;
using ovra_test::ReportLines;
using ovra_test::JpegOp;
using ovra_test::WithHead;
using Strings = std::vector<std::string>;

// Generates small JPEG streams, wraps them in decode operators and checks what JpegdKernel makes
// of them at three steps: the workspace size query, the argument step BuildOvraArgs, and
// BuildCmdlistBySqeInfo, which uses the parameters the argument step stored and writes the
// entries. DirectKernelRun holds entry and argument memory for runs on one kernel object, while
// OpBuild is used where the size query's answer must bind the build. Captured error and report
// lines are shared, so they are reset between cases. Entries that were written can own read-only
// blocks until FreeSqeReadOnlyMem releases them.
Bytes Jpeg(uint32_t width, uint32_t height) {
  ovra_test::JpegRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  return ovra_test::MakeJpeg(recipe);
}

// The addresses are the stream, the output and workspace 0; the crop type has its window as a
// further input.
size_t AddrsOf(const std::string& type) { return type == "DecodeJpeg" ? 3 : 4; }

class JpegdKernelTest : public ovra_test::KernelTest {};

TEST_F(JpegdKernelTest, BuildsThreeEntries) {
  const struct {
    const char* name;
    std::string type;
    uint32_t jpegW, jpegH;
    int64_t outW, outH;
    // The operator gives its window as top, left, height, width, while the region below is top,
    // left, width, height: {8, 16, 32, 64} becomes {8, 16, 64, 32}.
    std::optional<std::vector<uint32_t>> crop;
    ko_vpc_crop_region region;  // top, left, width, height
    uint32_t visionSlice;
  } cases[] = {
      {"decode", "DecodeJpeg", 128, 64, 128, 64, std::nullopt, {0, 0, 128, 64}, 8192},
      {"decode, crop of the output size", "DecodeJpeg", 128, 48, 96, 40, std::nullopt, {0, 0, 96, 40}, 8192},
      {"crop window", "DecodeAndCropJpeg", 128, 64, 64, 32, std::vector<uint32_t>{8, 16, 32, 64}, {8, 16, 64, 32},
       8192},
      {"wide output", "DecodeJpeg", 4160, 32, 4160, 32, std::nullopt, {0, 0, 4160, 32}, 20480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // WithHead puts 16 bytes in front of the JPEG that hold the stream's offset and length; the
    // refusal tests further down give them wrong values on purpose.
    OpPtr op = JpegOp(c.type, WithHead(Jpeg(c.jpegW, c.jpegH)), c.outW, c.outH, c.crop);
    ovra_test::DirectKernelRun run(*op, AddrsOf(c.type));
    Ovra::JpegdKernel kernel;
    ASSERT_EQ(kernel.BuildOvraArgs(run.desc), 0) << ::testing::PrintToString(ErrorMessages());
    // The record handed to the JPEG processor: output 0's size over
    // workspace 0 (the last address), the format left to the stream.
    const ko_vdec_pic_info& decoded = kernel.GetParams().decodedPic;
    const uint32_t outW = static_cast<uint32_t>(c.outW);
    const uint32_t outH = static_cast<uint32_t>(c.outH);
    // The strides round up to blocks of 64 x 16: an output of 96 x 40 gives 128 x 48, and 4160 is
    // already 65 x 64.
    EXPECT_EQ((std::vector<uint32_t>{decoded.width, decoded.height, decoded.width_stride, decoded.height_stride,
                                     decoded.buffer_size, static_cast<uint32_t>(decoded.pixel_format)}),
              (std::vector<uint32_t>{outW, outH, (outW + 63) / 64 * 64, (outH + 15) / 16 * 16, 0, 10000}));
    EXPECT_EQ(decoded.vir_addr, reinterpret_cast<uintptr_t>(run.memory.Addrs(AddrsOf(c.type)).back()));
    ASSERT_EQ(kernel.BuildCmdlistBySqeInfo(run.info), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(run.info.sqeNum, 3u);
    const ko_vpc_crop_region& region = kernel.GetParams().cropOut.crop_region;
    EXPECT_EQ((std::vector<uint32_t>{region.top_offset, region.left_offset, region.crop_width, region.crop_height}),
              (std::vector<uint32_t>{c.region.top_offset, c.region.left_offset, c.region.crop_width,
                                     c.region.crop_height}));
    const ko_img_stream_enhance& stream = kernel.GetParams().stream;
    EXPECT_EQ(stream.reserved0, 0u);
    EXPECT_EQ(stream.host_data_len, 0u);
    // The stream length leaves the 16 head bytes out, and both addresses below skip them.
    EXPECT_EQ(stream.device_data_len, Jpeg(c.jpegW, c.jpegH).size());
    EXPECT_EQ(stream.device_addr, reinterpret_cast<uintptr_t>(run.memory.Addrs(1)[0]) + 16);
    EXPECT_EQ(stream.host_addr, reinterpret_cast<uintptr_t>(op->Input(0).host().data()) + 16);

    Ovra::Sqe entries[3];
    for (size_t i = 0; i < 3; ++i) std::memcpy(entries[i].word, run.entries.data() + i * 64, 64);
    EXPECT_EQ(entries[0].Type(), 14u);
    EXPECT_NE(entries[0].Addr(Ovra::Sqe::kWordCmdListAddr), 0u);
    EXPECT_EQ(entries[1].Type(), 1u);
    // Entries 1 and 2 have separate argument blocks of 20480 bytes, so entry 1 points at 1 x 20480
    // and entry 2 at 2 x 20480.
    EXPECT_EQ(entries[1].Addr(Ovra::Sqe::kWordSoftTaskAddr), reinterpret_cast<uintptr_t>(run.args.data()) + 20480);
    EXPECT_EQ(entries[2].Type(), 12u);
    EXPECT_EQ(entries[2].Addr(Ovra::Sqe::kWordTlvAddr), reinterpret_cast<uintptr_t>(run.args.data()) + 40960);
    EXPECT_EQ(entries[2].word[2], c.visionSlice);
    // Three entries end at byte 192; the other 448 of the 640 bytes must keep their fill.
    EXPECT_EQ(std::vector<uint8_t>(run.entries.begin() + 192, run.entries.end()), std::vector<uint8_t>(448, 0xEE));
    EXPECT_EQ(ReportLines(), Strings{});
    // FreeSqeReadOnlyMem gets a pointer and no count, so the 0xEE fill is cleared first lest it be
    // taken for entries that own memory.
    std::fill(run.entries.begin() + 192, run.entries.end(), 0);
    Ovra::FreeSqeReadOnlyMem(run.entries.data());
  }
  EXPECT_EQ(NewReadOnlyBlocks(), 0u);
}

TEST_F(JpegdKernelTest, PicturesThatTheCropCannotServe) {
  // A JPEG smaller than output 0; a window beyond the picture; a window of
  // another size than output 0.
  const struct {
    const char* name;
    std::string type;
    int64_t outW, outH;
    std::optional<std::vector<uint32_t>> crop;
  } cases[] = {
      {"small JPEG", "DecodeJpeg", 160, 64, std::nullopt},
      {"window outside", "DecodeAndCropJpeg", 64, 32, std::vector<uint32_t>{40, 80, 32, 64}},
      {"window of another size", "DecodeAndCropJpeg", 64, 32, std::vector<uint32_t>{0, 0, 30, 64}},
  };
  // With a picture of 128 x 64, the window {40, 80, 32, 64} ends at row 72 and column 144, and the
  // one of 30 rows misses the 32 of output 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // The workspace holds any of these pictures.
    OpPtr op = JpegOp(c.type, WithHead(Jpeg(128, 64)), c.outW, c.outH, c.crop);
    std::vector<uint8_t> zeros(640, 0);
    ovra_test::DirectKernelRun run(*op, AddrsOf(c.type));
    // Starts from zeroed entries because they are handed to the free at the end of the case even
    // though the build failed.
    run.entries = zeros;
    // The info record describes the entry area, so it is made again after the area was assigned.
    run.info = ovra_test::InfoOver(run.entries, run.args);
    Ovra::JpegdKernel kernel;
    EXPECT_EQ(run.Run(kernel), -1);
    const Strings errors = ErrorMessages();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Set crop user para fail, please check.");
    Ovra::FreeSqeReadOnlyMem(run.entries.data());
  }
  EXPECT_EQ(NewReadOnlyBlocks(), 0u);
}

// A descriptor whose output 0 has the given strides and no context.
class StrideDesc : public Ovra::OvraOpsDesc {
 public:
  StrideDesc(uint32_t widthStride, uint32_t heightStride) : w_(widthStride), h_(heightStride) {}
  std::string GetType() override { return "DecodeJpeg"; }
  int GetSrcPicInfo(ko_vpc_pic_info&) override { return 0; }
  int GetDstPicInfo(ko_vpc_pic_info&) override { return 0; }
  // Sets the two strides and leaves the other fields as the caller had them, which is enough for a
  // size taken from the output.
  int GetOpPicShapeInfoByAttr(ko_vpc_pic_info& picture, bool, uint32_t, uint32_t) override {
    picture.picture_width_stride = w_;
    picture.picture_height_stride = h_;
    return 0;
  }
  int GetBatchSrcPicInfo(ko_vpc_pic_info*, uint32_t&) override { return 0; }
  int GetBatchDstPicInfo(ko_vpc_crop_resize_paste_region*, uint32_t&) override { return 0; }
  gxrt::OvraContext* GetDesc() override { return nullptr; }
  std::vector<void*> GetIOAddr() override { return {}; }
  int GetWorkSpaceMem(void*&, uint32_t) override { return 0; }

 private:
  uint32_t w_;
  uint32_t h_;
};

TEST_F(JpegdKernelTest, WorkspaceSizes) {
  Ovra::JpegdKernel kernel;
  uint64_t size = 1;
  // 100 x 50 rounds up to 128 x 64, and three planes of 8192 bytes make 24576.
  ASSERT_EQ(kernel.CalcWorkSpaceMemSize(std::make_shared<StrideDesc>(100, 50), size), 0);
  EXPECT_EQ(size, 24576u);

  // The size follows the JPEG header and not the 64 x 32 output: 1080 rows round up to 1088, and
  // 1920 x 1088 x 3 is 6266880.
  OpPtr crop = JpegOp("DecodeAndCropJpeg", WithHead(Jpeg(1920, 1080)), 64, 32, std::vector<uint32_t>{0, 0, 32, 64});
  ASSERT_EQ(Ovra::CalcOpWorkspaceMemSize(crop->Context(), size), 0) << ::testing::PrintToString(ErrorMessages());
  EXPECT_EQ(size, 6266880u);

  const struct {
    const char* name;
    OpPtr op;
    Strings errors;
    std::string report;
  } cases[] = {
      {"no layout", JpegOp("DecodeJpeg", WithHead(Jpeg(64, 32)), 64, 32, std::nullopt, false),
       ovra_test::Concat(ovra_test::NullLines("attrPointer"),
                         {"Fail to get Op pic format from attr.", "Get jpegdPicInfo failed \n"}),
       "EN0003 param=attrPointer"},
      {"no SOI", JpegOp("DecodeAndCropJpeg", WithHead(Bytes(64, 0x11)), 64, 32, std::vector<uint32_t>{0, 0, 32, 64}),
       {"Fail to read jpeg head.", "Get jpegdPicInfo failed."}, "EN9999 Fail to read jpeg head."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    std::shared_ptr<Ovra::OvraOpsDesc> desc = std::make_shared<Ovra::DynamicGraphOpsDesc>(c.op->Context(),
                                                                                         std::vector<void*>{});
    Ovra::JpegdKernel fresh;
    // A failed query must leave the caller's size as it was, which the odd 7 makes visible.
    size = 7;
    EXPECT_EQ(fresh.CalcWorkSpaceMemSize(desc, size), -1);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(ErrorMessages(), c.errors);
    ASSERT_FALSE(ReportLines().empty());
    EXPECT_EQ(ReportLines()[0].rfind(c.report, 0), 0u) << ReportLines()[0];
  }
}

// The workspace is 64 x 16 blocks of three planes, whose size the 32-bit
// picture records must hold: a larger one is refused, not answered by its
// low 32 bits (a 65500 x 65500 header, the largest the header reader takes,
// as 4288675840); one that fits is answered exactly.
TEST_F(JpegdKernelTest, WorkspaceSizesBeyond32BitsRefused) {
  // Writes the wanted size into the frame header of a small JPEG, so no huge picture has to be
  // made. The operator is returned with its descriptor because the descriptor was built on the
  // operator's context and the operator must outlive it.
  const auto header = [](uint32_t width, uint32_t height) {
    OpPtr op = JpegOp("DecodeAndCropJpeg", WithHead(ovra_test::WithFrameSize(Jpeg(64, 32), width, height)), 64, 32,
                      std::vector<uint32_t>{0, 0, 32, 64});
    std::shared_ptr<Ovra::OvraOpsDesc> desc = std::make_shared<Ovra::DynamicGraphOpsDesc>(op->Context());
    return std::make_pair(std::move(op), desc);
  };
  // 65500 rounds up to 65536, and 65536 x 21840 x 3 = 4293918720 is 1048576 below 2^32; 16 more
  // rows add 3145728 and go past it.
  auto [largestOp, largestHeader] = header(65500, 21840);
  // Here the height rounds up to 65504, so the exact size is 65536 x 65504 x 3 = 12878610432,
  // which the message must show in full.
  auto [squareOp, squareHeader] = header(65500, 65500);
  // The path over the header adds a line of its own after the refusal; the path over the output
  // strides does not.
  const Strings headerFail = {"Get jpegdPicInfo failed."};
  // A width stride of 4294967295 tests the rounding itself: in 32 bits it would wrap to 0, in 64
  // bits it gives 4294967296, and that x 16 x 3 is 206158430208.
  const struct {
    const char* name;
    std::shared_ptr<Ovra::OvraOpsDesc> desc;
    uint64_t size;      // answered when no refusal
    std::string value;  // refused size, empty: answered
    std::string sides;
    Strings after;  // the lines after the refusal
  } cases[] = {
      {"output strides, largest", std::make_shared<StrideDesc>(65536, 21840), 4293918720u, "", "", {}},
      {"output strides, 16 rows more", std::make_shared<StrideDesc>(65536, 21856), 0, "4297064448", "65536 x 21856",
       {}},
      {"output stride that aligns past 32 bits", std::make_shared<StrideDesc>(4294967295u, 16), 0, "206158430208",
       "4294967295 x 16", {}},
      {"header, largest", largestHeader, 4293918720u, "", "", {}},
      {"header 65500 x 65500", squareHeader, 0, "12878610432", "65500 x 65500", headerFail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    Ovra::JpegdKernel kernel;
    uint64_t size = 7;
    if (c.value.empty()) {
      ASSERT_EQ(kernel.CalcWorkSpaceMemSize(c.desc, size), 0) << ::testing::PrintToString(ErrorMessages());
      EXPECT_EQ(size, c.size);
      continue;
    }
    EXPECT_EQ(kernel.CalcWorkSpaceMemSize(c.desc, size), -1);
    EXPECT_EQ(size, 7u);
    const std::string reason = "decoded picture of " + c.sides + " does not fit 32 bits.";
    EXPECT_EQ(ErrorMessages(),
              ovra_test::Concat({"value [" + c.value + "] for [workspace size] is invalid. " + reason}, c.after));
    const Strings reports = ReportLines();
    EXPECT_EQ(reports.empty() ? "" : reports[0], "EN0001 value=" + c.value + " param=workspace size reason=" + reason);
  }
}

// Outside input: a run of the smallest segments before the frame header (a
// million empty APP1 markers among them) is sized in time proportional to
// the stream; the size query keeps no APP1 block.
TEST_F(JpegdKernelTest, RunsOfSegmentsBeforeTheFrameAreSizedInLinearTime) {
  ovra_test::ProductionLogLevels();
  const Bytes picture = Jpeg(161, 48);
  std::vector<ovra_test::HeaderUnit> units = ovra_test::HeaderRunUnits();
  units.push_back({"EXIF APP1 with an orientation", ovra_test::Segment(0xE1, ovra_test::ExifWithOrientation(6))});
  for (const ovra_test::HeaderUnit& c : units) {
    SCOPED_TRACE(c.what);
    // The operator and its long stream are built outside the timed function, so the measured cost
    // is that of the size query.
    OpPtr crop = JpegOp("DecodeAndCropJpeg",
                        WithHead(ovra_test::WithRunAfterSoi(picture, c.unit,
                                                            ovra_test::UnitsInLinearCostInput(c.unit.size()))),
                        64, 32, std::vector<uint32_t>{0, 0, 32, 64});
    uint64_t size = 0;
    ovra_test::ExpectLinearCost(c.what, [&] { EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(crop->Context(), size), 0); });
    EXPECT_EQ(size, 192u * 48 * 3) << "161 x 48 in 64 x 16 blocks, three planes";
  }
}

TEST_F(JpegdKernelTest, StreamRefusals) {
  const Bytes jpeg = Jpeg(64, 32);
  const std::string fail = "Build JpegStreamInfo fail.";
  auto noInput = std::make_unique<taven_sim::GraphOp>("DecodeJpeg");
  noInput->AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, ovra_test::PicShape(gx::FORMAT_NHWC, 64, 32));
  noInput->StringAttr(6, "HWC");
  const auto outside = [&](uint64_t offset, uint64_t length, size_t total) {
    const std::string reason = "jpeg stream at " + std::to_string(offset) + " of " + std::to_string(length) +
                               " bytes lies outside the " + std::to_string(total) + " bytes of input 0.";
    return std::make_pair(Strings{"value [" + std::to_string(total) + "] for [input0Data] is invalid. " + reason, fail},
                          "EN0001 value=" + std::to_string(total) + " param=input0Data reason=" + reason);
  };
  const size_t total = jpeg.size() + 16;
  std::vector<ArgsRefusal> cases;
  cases.push_back({"no input 0", std::move(noInput), 2, ovra_test::Concat(ovra_test::NullLines("input0Tensor"), {fail}),
                   "EN0003 param=input0Tensor"});
  // The wrapping case has length 2^64 - 8: added to offset 16 in 64 bits it gives 8, which looks
  // inside the data, so the check must not rely on that sum. Length 0 is refused too, with the
  // same text.
  const struct {
    const char* name;
    uint64_t offset;
    uint64_t length;
  } heads[] = {{"one byte too long", 16, jpeg.size() + 1},
               {"offset past the data", total + 1, 1},
               {"wrapping", 16, UINT64_MAX - 7},
               {"empty", 16, 0}};
  for (const auto& h : heads) {
    auto [errors, report] = outside(h.offset, h.length, total);
    cases.push_back({h.name, JpegOp("DecodeJpeg", WithHead(jpeg, h.offset, h.length), 64, 32), 3, errors, report});
  }
  // Ten bytes cannot hold the 16-byte head, so the refusal comes from reading it and before an
  // offset or length is known.
  cases.push_back({"head cut", JpegOp("DecodeJpeg", Bytes(10, 0), 64, 32), 3,
                   {"value [10] for [input0Data] is invalid. input 0 holds 10 bytes, less than the 16 bytes read.",
                    fail},
                   "EN0001 value=10 param=input0Data reason=input 0 holds 10 bytes, less than the 16 bytes read."});
  ovra_test::ExpectArgsRefusals(cases);

  // No address list.
  taven_sim::ResetCaptures();
  OpPtr op = JpegOp("DecodeJpeg", WithHead(jpeg), 64, 32);
  // With an empty vector the kernel finds no address list and reports ioAddrs as null.
  std::shared_ptr<Ovra::OvraOpsDesc> desc = std::make_shared<Ovra::DynamicGraphOpsDesc>(op->Context(),
                                                                                       std::vector<void*>{});
  Ovra::JpegdKernel kernel;
  EXPECT_EQ(kernel.BuildOvraArgs(desc), -1);
  EXPECT_EQ(ErrorMessages(), ovra_test::Concat(ovra_test::NullLines("ioAddrs"), {fail}));
}

TEST_F(JpegdKernelTest, CallerMemoryAndWorkspaceRefusals) {
  // The argument size is divided by ten and the whole quotient must be 20480: 204799 gives 20479
  // and 204810 gives 20481.
  const struct {
    const char* name;
    uint32_t argsSize;
    uint32_t sqeSize;
    std::string report;  // empty: builds
  } cases[] = {
      {"204800", 204800, 640, ""},
      {"204799", 204799, 640,
       "EN0001 value=20479 param=singleArgsSize reason=singleArgsSize:20479 should equals to ARGS_SIZE 20480"},
      {"204810", 204810, 640,
       "EN0001 value=20481 param=singleArgsSize reason=singleArgsSize:20481 should equals to ARGS_SIZE 20480"},
      {"two entries", 204800, 128,
       "EN0001 value=128 param=sqeInfo.sqeSize reason=sqeInfo.sqeSize 128 is less than 192, the entries of this "
       "operator."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    OpPtr op = JpegOp("DecodeJpeg", WithHead(Jpeg(64, 32)), 64, 32);
    OpBuild build(c.argsSize);
    const int ret = build.Run(*op, 3, c.sqeSize);
    if (c.report.empty()) {
      EXPECT_EQ(ret, 0) << ::testing::PrintToString(ErrorMessages());
      continue;
    }
    EXPECT_EQ(ret, -1);
    ASSERT_FALSE(ReportLines().empty());
    EXPECT_EQ(ReportLines()[0], c.report);
    EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
    EXPECT_EQ(build.args(), std::vector<uint8_t>(c.argsSize, 0));
  }

  // A JPEG larger than output 0, whose workspace is sized from output 0.
  taven_sim::ResetCaptures();
  // The count checked below must cover this build alone, and the builds above may have allocated.
  taven_sim::ResetCallCounts();
  // The JPEG needs 256 x 128 x 3 = 98304 bytes. The output's width stride is 64 x 3 = 192 bytes,
  // so the query answered 192 x 32 x 3 = 18432.
  OpPtr op = JpegOp("DecodeJpeg", WithHead(Jpeg(256, 128)), 64, 32);
  OpBuild build;
  EXPECT_EQ(build.Run(*op, 3), -1);
  ASSERT_FALSE(ErrorMessages().empty());
  EXPECT_EQ(ErrorMessages()[0], "workspace 0 needs 98304 bytes, more than the 18432 bytes of its size query.");
  // No allocation means that the size is compared before the JPEG processor gets to work.
  EXPECT_EQ(taven_sim::CallCount("halMemAlloc"), 0u);
  EXPECT_EQ(build.entries(), ovra_test::EntryArea(0xEE));
}

TEST_F(JpegdKernelTest, ProcessorFailures) {
  // The JPEG processor refuses: its code, nothing written.
  {
    taven_sim::ResetCaptures();
    OpPtr op = JpegOp("DecodeJpeg", WithHead(Jpeg(64, 32)), 64, 32);
    ovra_test::DirectKernelRun run(*op, 3);
    Ovra::JpegdKernel kernel;
    taven_sim::FailCalls("halMemAlloc", 1, 1);
    const int ret = run.Run(kernel);
    EXPECT_NE(ret, 0);
    // The processor's own code has to reach the caller, and -1 would mean that the kernel replaced
    // it.
    EXPECT_NE(ret, -1);
    ASSERT_FALSE(ErrorMessages().empty());
    EXPECT_EQ(ErrorMessages().back(), "Build jpegd cmdlist failed, please check.");
    // The count stays 0, so the caller finds no entries to free.
    EXPECT_EQ(run.info.sqeNum, 0u);
    EXPECT_EQ(NewReadOnlyBlocks(), 0u);
  }
  // The vision command list fails: entries 0 and 1 stay for the caller to
  // free.
  taven_sim::ResetCaptures();
  OpPtr op = JpegOp("DecodeJpeg", WithHead(Jpeg(64, 32)), 64, 32);
  ovra_test::DirectKernelRun run(*op, 3);
  run.entries.assign(640, 0);
  run.info = ovra_test::InfoOver(run.entries, run.args);
  Ovra::JpegdKernel kernel;
  // The JPEG processor's command list is generated first.
  taven_sim::FailCalls("ioctl:/dev/ovra_cmdlist", 1, -1, 1);
  EXPECT_EQ(static_cast<uint32_t>(run.Run(kernel)), 0xA0078015u);
  // The count is already three when the last step fails, so it says nothing about success; the
  // return value does.
  EXPECT_EQ(run.info.sqeNum, 3u);
  // The low byte is the type: entry 0 was written before the failure, and the one read-only block
  // counted below is still held until the free.
  EXPECT_EQ(ovra_test::ReadAt<uint32_t>(run.entries.data(), 0) & 0xFF, 14u);
  EXPECT_NE(ovra_test::ReadAt<uint64_t>(run.entries.data(), 56), 0u);
  EXPECT_EQ(NewReadOnlyBlocks(), 1u);
  Ovra::FreeSqeReadOnlyMem(run.entries.data());
  EXPECT_EQ(NewReadOnlyBlocks(), 0u);
}

}  // namespace
