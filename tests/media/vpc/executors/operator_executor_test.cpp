// The executor base: its construction forms, the pass-through chroma
// filters, volumes as pictures, the kernel-format rules, the operator format
// check and the forwarders on a chip without an edition checker.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "executor_test_support.h"

namespace {

using namespace executor_test;

// The base alone, with a step that writes nothing.
class Probe : public OperatorExecutor {
 public:
  using OperatorExecutor::OperatorExecutor;
  void GenDrvCfg(Builder&, uint32_t, uint32_t) override {}
};

using OperatorExecutorTest = ExecutorTest;

// Looks at raw bytes, so padding counts as well: a struct passes only if its whole storage is
// zero. A size of 0 gives true.
bool IsZero(const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Whatever a form does not receive must be zero, and the counters must start at the same values in
// each form. The batch form differs in keeping the caller's array and its count.
TEST_F(OperatorExecutorTest, EachConstructionFormHasItsPicturesAndTheCommonDefaults) {
  // Must come before the executors in the table are built, since each of them is asked for its
  // chip type at the end of the loop.
  Chip(7);
  const ko_vpc_pic_info src = ovra_test::Pic(1, 64, 32, 64, 32, 0x1000, 3072);
  const ko_vpc_pic_info dst = ovra_test::Pic(12, 32, 16, 96, 16, 0x2000, 1536);
  const ko_vpc_3d_pic_info volume = ovra_test::Volume(0, 16, 16, 4, 0x3000, 1024);
  // The batch form keeps this pointer itself, as the comparison with SrcPicArray shows, so the
  // array has to outlive the executor.
  const ko_vpc_pic_info* sources[] = {&src, &dst};
  const ko_vpc_pic_info zero{};
  const ko_vpc_3d_pic_info zero3d{};
  // The volume form leaves both 2D pictures zero: construction does not flatten anything, and a
  // later call has to do it. The batch form also leaves its single source picture zero, because
  // its inputs are reachable only through the array.
  const struct {
    const char* form;
    std::shared_ptr<Probe> executor;
    const ko_vpc_pic_info* const* array;
    uint32_t srcPicNum;
    ko_vpc_pic_info srcPic, dstPic;
    ko_vpc_3d_pic_info src3d, dst3d;
  } cases[] = {
      {"batch", std::make_shared<Probe>(sources, 2u), sources, 2, zero, zero, zero3d, zero3d},
      {"source and destination", std::make_shared<Probe>(src, dst), nullptr, 1, src, dst, zero3d, zero3d},
      {"source only", std::make_shared<Probe>(src), nullptr, 1, src, zero, zero3d, zero3d},
      {"volumes", std::make_shared<Probe>(volume, volume), nullptr, 1, zero, zero, volume, volume},
      {"default", std::make_shared<Probe>(), nullptr, 1, zero, zero, zero3d, zero3d},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    Probe& e = *c.executor;
    EXPECT_EQ(e.SrcPicArray(), c.array);
    EXPECT_EQ(e.SrcPicNum(), c.srcPicNum);
    // Compares the whole struct, so a field that a constructor forgot to copy shows up without
    // being listed here.
    EXPECT_EQ(std::memcmp(&e.SrcPic(), &c.srcPic, sizeof(ko_vpc_pic_info)), 0);
    EXPECT_EQ(std::memcmp(&e.DstPic(), &c.dstPic, sizeof(ko_vpc_pic_info)), 0);
    EXPECT_EQ(std::memcmp(&e.Src3dPic(), &c.src3d, sizeof(ko_vpc_3d_pic_info)), 0);
    EXPECT_EQ(std::memcmp(&e.Dst3dPic(), &c.dst3d, sizeof(ko_vpc_3d_pic_info)), 0);
    EXPECT_TRUE(IsZero(&e.ExtraDstPic(0), sizeof(ko_vpc_pic_info)) && IsZero(&e.ExtraDstPic(1), sizeof(ko_vpc_pic_info)));
    // One destination in each form, even for the batch that has two sources.
    EXPECT_EQ(e.GetDstPicNum(), 1u);
    EXPECT_EQ(e.GetChnWorkspaceCount(), 1u);
    // The count comes back through the reference, while the return value only says whether the
    // output index is in range.
    uint32_t stripes = 0;
    for (uint32_t output = 0; output < OperatorExecutor::kMaxBatchOutputs; ++output) {
      ASSERT_TRUE(e.StripeNum(output, stripes));
      ASSERT_EQ(stripes, 1u) << "output " << output;
    }
    // One past the last output is refused, so valid indexes run from 0 to kMaxBatchOutputs - 1.
    EXPECT_FALSE(e.StripeNum(OperatorExecutor::kMaxBatchOutputs, stripes));
    EXPECT_EQ(e.TaskGroupNum(), 0u);
    EXPECT_TRUE(e.PipelineSrcMap().empty());
    EXPECT_TRUE(e.ChnWorkspaces().empty());
    EXPECT_TRUE(IsZero(&e.ChnCscInfo(), sizeof(Ovra::CscInfo)));
    EXPECT_EQ(e.ChipType(), 7u);
  }
}

// The input down-sampler is replaced only for the 4:2:0 source. The input up-sampler is switched
// off and the output down-sampler set to pass-through for all three formats.
TEST_F(OperatorExecutorTest, DisableUvFilterPassesChromaThroughAndLeavesFourFourFourDownSamplersAlone) {
  // A value that the call never writes. Sevens found afterwards mean the sampler was left alone,
  // which a zero could not tell apart from a cleared one.
  const uint32_t kept[6] = {7, 7, 7, 7, 7, 7};
  const struct {
    uint32_t format;
    std::vector<uint32_t> in0UvDown;  // coefficients after the call
  } cases[] = {
      {1, {0, 0, 256, 0, 0, 0}},  // YUV 4:2:0: the input down-sampler passes through
      {12, {7, 7, 7, 7, 7, 7}},   // 8-bit RGB: not a YUV source
      {5, {7, 7, 7, 7, 7, 7}},    // YUV 4:4:4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Probe executor;
    OperatorExecutor::Builder builder = Ovra::Vpc::VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(5));
    // One stride serves all rows: 192 bytes hold 64 pixels of three bytes, and 192 * 32 = 6144 is
    // the buffer size.
    const ko_vpc_pic_info src = ovra_test::Pic(c.format, 64, 32, 192, 32, 0x1000, 6144);
    builder->SetPicInfo(src, src, nullptr, 0);
    // The samplers start out in a state other than the expected one, so the checks below see what
    // the call changed and not the builder's defaults.
    builder->SetPipeIn0UvDown(kept, 6);
    builder->SetPipeIn0UvUp(Ovra::Vpc::UVUP_ON);
    executor.DisableUvFilter(builder, Fmt(c.format));
    const VpcCfgPayloads& cfg = builder->Payloads();
    // In the pass-through set a single coefficient is 256 and the other five are zero, so each
    // result depends on one sample and no neighbours are mixed in.
    EXPECT_EQ(std::vector<uint32_t>(cfg.in0UvDown.coeff, cfg.in0UvDown.coeff + 6), c.in0UvDown);
    EXPECT_EQ(cfg.in0UvUp, 0u);
    EXPECT_EQ(cfg.out[0].uvDown.enable, 1u);
    EXPECT_EQ(std::vector<uint32_t>(cfg.out[0].uvDown.coeff, cfg.out[0].uvDown.coeff + 6),
              (std::vector<uint32_t>{0, 0, 256, 0, 0, 0}));
    EXPECT_EQ(cfg.out[0].uvDown.outFlag[0], 0u);
  }
}

// Here the depth is ignored: 17 rows and 3 slices give a picture of 17 rows, not 51. A caller that
// wants all slices in the picture has to put height * depth into the volume's height before
// converting.
TEST_F(OperatorExecutorTest, AVolumeBecomesOnePictureWhoseHeightStrideIsItsHeight) {
  Probe executor;
  ko_vpc_pic_info pic{};
  // NV12 would round an odd height stride up to even.
  executor.ConvertPicFrom3dTo2d(ovra_test::Volume(1, 100, 17, 3, 0x4000, 9999), pic);
  // Address and buffer size pass through as they are. 9999 fits no stride, which shows that the
  // size is not recalculated from the dimensions.
  EXPECT_EQ(pic.picture_address, 0x4000u);
  EXPECT_EQ(pic.picture_buffer_size, 9999u);
  EXPECT_EQ(pic.picture_width, 100u);
  EXPECT_EQ(pic.picture_height, 17u);
  EXPECT_EQ(pic.picture_format, Fmt(1));
  EXPECT_EQ(pic.picture_width_stride, Ovra::Vpc::FormatConfig::GetInstance().CalcWidthStride(100, 1));
  EXPECT_EQ(pic.picture_height_stride, 17u);
}

// The result depends on the edition as well as on the pair: 0 to 1004 gives 82 on chip 5 and 80 on
// chip 7, and 1004 to 1004 gives 67 on chip 5 but matches no rule on chip 7. Without a match the
// method reports the destination format and still returns 64, so the return value alone does not
// reveal a refusal.
TEST_F(OperatorExecutorTest, KernelFormatsFollowTheRulesInOrderOnEachEdition) {
  const std::string kPacked = "Kernel is RGB888_PACKED";
  const struct {
    uint32_t chip, src, dst, kernel;
    bool infoEnabled;
    bool packedLine;     // the info line is written
    Refusal refusal;     // empty: none
  } cases[] = {
      {5, 0, 0, 80, true, false, {}},
      {5, 1, 1, 49, true, false, {}},
      {5, 14, 14, 65, true, false, {}},
      {5, 14, 12, 64, true, true, {}},
      {5, 12, 1, 64, true, true, {}},
      {5, 12, 1, 64, false, false, {}},  // the line only while info is enabled
      {5, 1, 12, 64, true, false, {}},
      {5, 5, 1, 49, true, false, {}},
      {5, 1004, 1004, 67, true, false, {}},
      {5, 130, 130, 82, true, false, {}},
      {5, 12, 1004, 67, true, false, {}},
      {5, 1, 130, 67, true, false, {}},
      {5, 0, 1004, 82, true, false, {}},
      {7, 0, 1004, 80, true, false, {}},
      {7, 1004, 1004, 64, true, false,
       InvalidValue("1004", "dstFmt", "no kernel rules matched, srcFmt: 1004, dstFmt: 1004.\n")},
      {8, 130, 1, 64, true, false, InvalidValue("1", "dstFmt", "no kernel rules matched, srcFmt: 130, dstFmt: 1.\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chip) + ": " + std::to_string(c.src) + " -> " + std::to_string(c.dst));
    Chip(c.chip);
    Probe executor;
    // The level is shared by the whole process, so it is set for each row and turned back on
    // before the assertions. A failing row then cannot silence the next one.
    taven_sim::SetLogLevelEnabled(taven_sim::kInfo, c.infoEnabled);
    Refusal seen;
    uint32_t kernel = 0;
    (void)RunCheck(
        [&] {
          // The method returns a format and not a verdict, so the lambda stores it and answers
          // true. Whether a rule matched is read from the captured refusal.
          kernel = executor.GetUsualKernelFmt(Fmt(c.src), Fmt(c.dst));
          return true;
        },
        &seen);
    taven_sim::EnableAllLogLevels();
    EXPECT_EQ(kernel, c.kernel);
    EXPECT_EQ(seen, c.refusal);
    // The count is exact: 14 to 12 and 12 to 1 write the line once, while other pairs that also
    // end in kernel 64, such as 1 to 12, write none.
    EXPECT_EQ(taven_sim::CountLogs(kPacked), c.packedLine ? 1u : 0u);
  }
}

// For a source of format 0 the destination decides between 80 and 82. Another source always gets
// 64 here, even 1 to 1, for which the usual rules choose 49 on chip 5.
TEST_F(OperatorExecutorTest, Yuv400KernelOnlyForAFourZeroZeroSource) {
  Probe executor;
  EXPECT_EQ(executor.GetYuv400KernelFmt(Fmt(1), Fmt(1)), 64u);
  EXPECT_EQ(executor.GetYuv400KernelFmt(Fmt(0), Fmt(12)), 80u);
  EXPECT_EQ(executor.GetYuv400KernelFmt(Fmt(0), Fmt(130)), 82u);
}

// Equality is tested before support, and each refusal names the side it blames: dstFmt for a
// mismatch, srcFmt for an unsupported format. Format 1006 shows how the sets differ: it is
// accepted on chip 5, but refused on chip 7 and by the U8 variant on chip 5.
TEST_F(OperatorExecutorTest, OperatorFormatsMustBeEqualAndSupported) {
  const struct {
    uint32_t chip, src, dst;
    bool u8;
    Refusal refusal;  // empty: accepted
  } cases[] = {
      {5, 12, 12, false, {}},
      {5, 12, 13, false, InvalidValue("13", "dstFmt", "src pic format: 12 should be equal to dst pic format: 13.")},
      {5, 8, 8, false, InvalidValue("8", "srcFmt", "src picture format = 8 is not supported.")},
      {5, 1006, 1006, false, {}},
      {7, 1006, 1006, false, InvalidValue("1006", "srcFmt", "src picture format = 1006 is not supported.")},
      {5, 1006, 1006, true, InvalidValue("1006", "srcFmt", "src picture format = 1006 is not supported.")},
      {7, 58, 58, true, {}},
      {7, 1, 2, true, InvalidValue("2", "dstFmt", "src pic format: 1 should be equal to dst pic format: 2.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chip) + ": " + std::to_string(c.src) + " -> " + std::to_string(c.dst) +
                 (c.u8 ? " U8" : ""));
    Chip(c.chip);
    Probe executor;
    Refusal seen;
    const bool accepted = RunCheck(
        [&] {
          return c.u8 ? executor.CheckOpSupportedFormatU8(Fmt(c.src), Fmt(c.dst))
                      : executor.CheckOpSupportedFormat(Fmt(c.src), Fmt(c.dst));
        },
        &seen);
    // An empty message in the table stands for acceptance, so a single field gives both the
    // expected verdict and the expected report.
    EXPECT_EQ(accepted, c.refusal.message.empty());
    EXPECT_EQ(seen, c.refusal);
  }
}

// A difference of one pixel in one direction is enough, and width and height are tested separately
// so that neither comparison can be lost unnoticed.
TEST_F(OperatorExecutorTest, NeedResizeWhenEitherSizeDiffers) {
  Probe executor;
  const ko_vpc_resize_info resize{1920, 1080, 0};
  EXPECT_FALSE(executor.CheckNeedResize(resize, 1920, 1080));
  EXPECT_TRUE(executor.CheckNeedResize(resize, 1920, 1081));
  EXPECT_TRUE(executor.CheckNeedResize(resize, 1921, 1080));
}

// Asks the same kind of question with answers that differ, so a forwarder that returned a
// constant, or dropped an argument such as the interface type, would be caught.
TEST_F(OperatorExecutorTest, ForwardersAnswerTheEditionCheckerUnchanged) {
  const ko_vpc_pic_info good = Pic(1, 64, 32);
  // A copy that differs from the accepted picture only in its odd width, which is therefore the
  // sole reason for the refusal below.
  ko_vpc_pic_info odd = good;
  odd.picture_width = 63;
  Probe executor;
  EXPECT_TRUE(executor.CheckSrcPicPara(good));
  EXPECT_TRUE(executor.CheckDstPicParaForGraph(good));
  EXPECT_FALSE(executor.CheckFormatLimit(Fmt(1), 63, 32));
  EXPECT_FALSE(executor.CheckSrcPicPara(odd));
  // The same interpolation value is accepted for one interface and refused for the other, so the
  // second argument has to reach the checker.
  EXPECT_TRUE(executor.CheckResizeInterpolation(5, Ovra::Vpc::INTERFACE_TYPE_TVL));
  EXPECT_FALSE(executor.CheckResizeInterpolation(5, Ovra::Vpc::INTERFACE_TYPE_MPI));
  EXPECT_TRUE(executor.CheckInterpolationType(101));
  EXPECT_TRUE(executor.CheckPaddingType(KO_VPC_BORD_TYPE_4));
  // A new executor is built after the switch, because the edition belongs to the executor. Type
  // 101, accepted above, is refused by this one.
  Chip(7);
  Probe pell;
  EXPECT_FALSE(pell.CheckInterpolationType(101));
  EXPECT_FALSE(pell.CheckPaddingType(KO_VPC_BORD_TYPE_2));
}

// Chip types without an edition checker build no executors; a check asked
// there answers false with an internal error instead of reaching a checker.
TEST_F(OperatorExecutorTest, WithoutAnEditionCheckerEveryQuestionIsAnInternalError) {
  Chip(2);
  Probe executor;
  // The picture is complete, with 64 * 32 * 3 / 2 = 3072 bytes for its 4:2:0 content, so the false
  // answer is due to the missing checker and not to the arguments.
  const ko_vpc_pic_info pic = ovra_test::Pic(1, 64, 32, 64, 32, 0x1000, 3072);
  // The name is more than a label: it becomes part of the expected message, so it must be spelled
  // exactly like the method that is called.
  const struct {
    const char* name;
    std::function<bool()> ask;
  } cases[] = {
      {"CheckSrcPicPara", [&] { return executor.CheckSrcPicPara(pic); }},
      {"CheckPaddingType", [&] { return executor.CheckPaddingType(KO_VPC_BORD_CONSTANT); }},
      {"CheckYuvInAndYuvOut", [&] { return executor.CheckYuvInAndYuvOut(Fmt(1), Fmt(1)); }},
      {"CheckRgbFpFormat", [&] { return executor.CheckRgbFpFormat(Fmt(1004)); }},
      {"CheckOpSupportedFormatU8", [&] { return executor.CheckOpSupportedFormatU8(Fmt(12), Fmt(12)); }},
      {"Check3dPicPara", [&] { return executor.Check3dPicPara(ovra_test::Volume(0, 16, 16, 16, 0x1000, 4096)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_FALSE(c.ask());
    const std::string message = std::string("vpc task checker of chip type 2 is null, ") + c.name + " fail.";
    // Comparing the whole list demands exactly one error line, so a forwarder that logs twice or
    // goes on to a second check fails here.
    EXPECT_EQ(ovra_test::LogMessages(DLOG_ERROR), std::vector<std::string>{message});
    ASSERT_EQ(taven_sim::Reports().size(), 1u);
    EXPECT_EQ(taven_sim::Reports()[0].code, "EN9999");
  }
}

}  // namespace
