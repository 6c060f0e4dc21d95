// The kernel registry and the registrations made while the library loads:
// the 27 operator types and their classes, exact names, the first
// registration winning, creators that fail, and the PadV3D border modes.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/kernels/AdjustBrightnessKernel.h"
#include "graph/kernels/AdjustContrastWithMeanKernel.h"
#include "graph/kernels/AdjustHueKernel.h"
#include "graph/kernels/AdjustSaturationKernel.h"
#include "graph/kernels/AdjustSaturationV2Kernel.h"
#include "graph/kernels/BlurKernel.h"
#include "graph/kernels/ConvertColorKernel.h"
#include "graph/kernels/CropKernel.h"
#include "graph/kernels/CropResizeKernel.h"
#include "graph/kernels/ImgCropKernel.h"
#include "graph/kernels/ImgToTensorKernel.h"
#include "graph/kernels/JpegdKernel.h"
#include "graph/kernels/NormalizeV2Kernel.h"
#include "graph/kernels/PadV3DKernel.h"
#include "graph/kernels/ResizeKernel.h"
#include "graph/kernels/ReverseV2Kernel.h"
#include "graph/kernels/RgbToGrayscaleKernel.h"
#include "graph/kernels/RotateKernel.h"
#include "graph/kernels/WarpAffineV2Kernel.h"
#include "graph/kernels/WarpPerspectiveKernel.h"
#include "graph_kernel_support.h"

namespace {

using Ovra::OvraKernel;
using Ovra::OvraKernelRegister;
using ovra_test::ErrorMessages;
using Strings = std::vector<std::string>;

// A null kernel gives a null cast and so counts as "not of the class", which lets callers pass the
// result of a failed lookup without a check of their own. Classes derived from K pass as well.
template <typename K>
bool IsA(const OvraKernel* kernel) {
  return dynamic_cast<const K*>(kernel) != nullptr;
}

// One row ties an operator name to the flag its registration set and to the class its creator must
// make. The class check is a plain function pointer, so rows for different kernel classes fit in
// one array: each IsA<K> instantiation has the same signature.
struct Registration {
  const char* type;
  // Holds the address, not the value, so the flag is read when the test runs and the order of
  // static initialisation does not matter.
  const bool* flag;
  bool (*isClass)(const OvraKernel*);
  // Printed only when the class check fails, since a function pointer would not tell which class
  // was expected.
  const char* className;
};

// In load order.
const Registration kRegistrations[] = {
    {"AdjustBrightness", &Ovra::g_ADJUST_BRIGHTNESS_Kernel_Reg, IsA<Ovra::AdjustBrightnessKernel>,
     "AdjustBrightnessKernel"},
    {"AdjustBrightnessV2", &Ovra::g_ADJUST_BRIGHTNESS_V2_Kernel_Reg, IsA<Ovra::AdjustBrightnessKernel>,
     "AdjustBrightnessKernel"},
    {"AdjustContrastWithMean", &Ovra::g_ADJUST_CONSTRAST_WITH_MEAN_Kernel_Reg, IsA<Ovra::AdjustContrastWithMeanKernel>,
     "AdjustContrastWithMeanKernel"},
    {"AdjustHue", &Ovra::g_ADJUST_HUE_Kernel_Reg, IsA<Ovra::AdjustHueKernel>, "AdjustHueKernel"},
    {"AdjustSaturation", &Ovra::g_ADJUST_SATURATION_Kernel_Reg, IsA<Ovra::AdjustSaturationKernel>,
     "AdjustSaturationKernel"},
    {"AdjustSaturationV2", &Ovra::g_ADJUST_SATURATION_V2_Kernel_Reg, IsA<Ovra::AdjustSaturationV2Kernel>,
     "AdjustSaturationV2Kernel"},
    {"GaussianBlur", &Ovra::g_GAUSSIAN_BLUR_Kernel_Reg, IsA<Ovra::BlurKernel>, "BlurKernel"},
    {"YUVToRGB", &Ovra::g_CONVERT_COLOR_Kernel_Reg, IsA<Ovra::ConvertColorKernel>, "ConvertColorKernel"},
    {"Crop", &Ovra::g_CROP_Kernel_Reg, IsA<Ovra::CropKernel>, "CropKernel"},
    {"CropAndResize", &Ovra::g_CROP_AND_RESIZE_Kernel_Reg, IsA<Ovra::CropResizeKernel>, "CropResizeKernel"},
    {"CropAndResizeV2", &Ovra::g_CROP_AND_RESIZE_V2_Kernel_Reg, IsA<Ovra::CropResizeKernel>, "CropResizeKernel"},
    {"ImgCrop", &Ovra::g_IMG_CROP_Kernel_Reg, IsA<Ovra::ImgCropKernel>, "ImgCropKernel"},
    {"ImgToTensor", &Ovra::g_IMG_TO_TENSOR_Kernel_Reg, IsA<Ovra::ImgToTensorKernel>, "ImgToTensorKernel"},
    {"DecodeJpeg", &Ovra::g_DECODE_JPEG_Kernel_Reg, IsA<Ovra::JpegdKernel>, "JpegdKernel"},
    {"DecodeAndCropJpeg", &Ovra::g_DECODE_AND_CROP_JPEG_Kernel_Reg, IsA<Ovra::JpegdKernel>, "JpegdKernel"},
    {"NormalizeV2", &Ovra::g_NORMALIZE_V2_Kernel_Reg, IsA<Ovra::NormalizeV2Kernel>, "NormalizeV2Kernel"},
    {"PadV3D", &Ovra::g_PAD_V3D_Kernel_Reg, IsA<Ovra::PadV3DKernel>, "PadV3DKernel"},
    {"Resize", &Ovra::g_RESIZE_Kernel_Reg, IsA<Ovra::ResizeKernel>, "ResizeKernel"},
    {"ResizeV2", &Ovra::g_RESIZE_V2_Kernel_Reg, IsA<Ovra::ResizeKernel>, "ResizeKernel"},
    {"ResizeBicubic", &Ovra::g_RESIZE_BICUBIC_Kernel_Reg, IsA<Ovra::ResizeKernel>, "ResizeKernel"},
    {"ResizeBilinearV2", &Ovra::g_RESIZE_BILINEAR_Kernel_Reg, IsA<Ovra::ResizeKernel>, "ResizeKernel"},
    {"ResizeNearestNeighborV2", &Ovra::g_RESIZE_NEAREST_NEIGHBOR_V2_Kernel_Reg, IsA<Ovra::ResizeKernel>,
     "ResizeKernel"},
    {"ReverseV2", &Ovra::g_REVERSE_V2_Kernel_Reg, IsA<Ovra::ReverseV2Kernel>, "ReverseV2Kernel"},
    {"RgbToGrayscale", &Ovra::g_RGB_TO_GRAYSCALE_Kernel_Reg, IsA<Ovra::RgbToGrayscaleKernel>, "RgbToGrayscaleKernel"},
    {"Rotate", &Ovra::g_ROTATE_Kernel_Reg, IsA<Ovra::RotateKernel>, "RotateKernel"},
    {"WarpAffineV2", &Ovra::g_WARP_AFFINE_V2_Kernel_Reg, IsA<Ovra::WarpAffineV2Kernel>, "WarpAffineV2Kernel"},
    {"WarpPerspective", &Ovra::g_WARP_PERSPECTIVE_Kernel_Reg, IsA<Ovra::WarpPerspectiveKernel>,
     "WarpPerspectiveKernel"}};

class KernelRegisterTest : public ovra_test::ScriptedKernelTest {};

// Both kernels stay alive while they are compared. If the first were released before the second
// was made, the allocator could hand out the same address again and the comparison would mean
// nothing.
TEST_F(KernelRegisterTest, EveryTypeMakesFreshObjectsOfItsClass) {
  // Counts the rows of the table, not the entries of the registry, so a new registration needs its
  // own row and a new total here.
  ASSERT_EQ(std::size(kRegistrations), 27u);
  for (const Registration& r : kRegistrations) {
    SCOPED_TRACE(r.type);
    EXPECT_TRUE(*r.flag);
    EXPECT_EQ(sizeof(*r.flag), 1u);
    std::shared_ptr<OvraKernel> first = OvraKernelRegister::Instance()->GetOvraKernel(r.type);
    std::shared_ptr<OvraKernel> second = OvraKernelRegister::Instance()->GetOvraKernel(r.type);
    // The assertion ends the whole test, not just this row, because the checks below make sense
    // only for a kernel that exists.
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(r.isClass(first.get())) << r.className;
    EXPECT_NE(first, second);
    // A count of one means the registry keeps no reference of its own: the kernel dies with the
    // caller's pointer.
    EXPECT_EQ(first.use_count(), 1);
  }
  // Checked once after the loop, so it covers all 54 creations, two for each of the 27 rows.
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// The JPEG kernels hold a reference to the process-wide JPEG decode processor
// for as long as they live.
TEST_F(KernelRegisterTest, JpegKernelsShareTheProcessWideDecodeProcessor) {
  // Taken before any kernel is made, so the processor already exists when the baseline is read.
  // This pointer is itself one of the references counted.
  const std::shared_ptr<Ovra::Jpegd::JpegdProcessor> processor = Ovra::Jpegd::JpegdProcessor::Instance();
  ASSERT_NE(processor, nullptr);
  // The checks compare with this baseline rather than a fixed number, so other holders of the
  // processor do not disturb them.
  const long before = processor.use_count();
  for (const char* type : {"DecodeJpeg", "DecodeAndCropJpeg"}) {
    SCOPED_TRACE(type);
    std::shared_ptr<OvraKernel> kernel = OvraKernelRegister::Instance()->GetOvraKernel(type);
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(processor.use_count(), before + 1);
    // The test holds the only reference to the kernel, so this destroys it. The count must then
    // fall back to the baseline, which is also where the second type starts.
    kernel.reset();
    EXPECT_EQ(processor.use_count(), before);
  }
}

TEST_F(KernelRegisterTest, NamesMatchWholeAndCaseSensitive) {
  // The names are near misses of "Resize": another case, a trailing space, an extra letter that a
  // prefix match would accept, and the empty name. The loop variable is a std::string so that it
  // can be joined into the expected message.
  for (const std::string type : {"resize", "Resize ", "ResizeX", "", "RESIZE"}) {
    SCOPED_TRACE("[" + type + "]");
    // The message list is compared as a whole below, so warnings from the previous name must be
    // gone first.
    taven_sim::ResetCaptures();
    EXPECT_EQ(OvraKernelRegister::Instance()->GetOvraKernel(type), nullptr);
    EXPECT_EQ(ovra_test::LogMessages(DLOG_WARN), Strings{"The kernel[" + type + "] is not registered."});
    EXPECT_NE(ovra_test::LogTexts(DLOG_WARN).at(0).find("] [tid:"), std::string::npos) << "warnings: the usual prefix";
    // An unknown name is only a warning at this level. The error for an unsupported kernel is
    // raised by the command list build, as the failing creator test shows.
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
}

TEST_F(KernelRegisterTest, FirstRegistrationWins) {
  // The call answers true although the name is taken and the new creator is dropped. The return
  // value therefore does not tell whose creator is in use; the warning and the class of the kernel
  // made do.
  EXPECT_TRUE(Ovra::RegistOvraKernel("Resize", OVRA_KERNEL_CREATOR(ovra_test::ScriptedKernel)));
  EXPECT_EQ(ovra_test::LogMessages(DLOG_WARN), Strings{"Register[Resize] creator already exist"});
  // The temporary shared pointer lives until the end of the full expression, so the raw pointer
  // stays valid inside IsA.
  EXPECT_TRUE(IsA<Ovra::ResizeKernel>(OvraKernelRegister::Instance()->GetOvraKernel("Resize").get()));

  taven_sim::ResetCaptures();
  EXPECT_TRUE(Ovra::RegistOvraKernel("GraphTestAdded", OVRA_KERNEL_CREATOR(ovra_test::ScriptedKernel)));
  EXPECT_EQ(taven_sim::CountLogs("[T2] Kernel[GraphTestAdded] register successfully", DLOG_DEBUG), 1u);
  EXPECT_TRUE(IsA<ovra_test::ScriptedKernel>(OvraKernelRegister::Instance()->GetOvraKernel("GraphTestAdded").get()));
}

// Fails while it is being constructed, so the exception leaves make_shared and no object ever
// reaches the registry's caller. The override is there only because the class could not be
// instantiated without it.
class ThrowingKernel : public OvraKernel {
 public:
  ThrowingKernel() { throw std::runtime_error("no kernel"); }
  int BuildOvraArgs(const std::shared_ptr<Ovra::OvraOpsDesc>&) override { return 0; }
};

TEST_F(KernelRegisterTest, FailingCreatorAnswersEmptyAndTheRegistryStaysUsable) {
  // Registering stores the creator without running it, so this succeeds and the exception appears
  // only at the lookup.
  ASSERT_TRUE(Ovra::RegistOvraKernel("GraphTestThrowing", OVRA_KERNEL_CREATOR(ThrowingKernel)));
  taven_sim::ResetCaptures();
  EXPECT_EQ(OvraKernelRegister::Instance()->GetOvraKernel("GraphTestThrowing"), nullptr);
  // The text of the exception, "no kernel", is not passed on: the caller sees an empty pointer and
  // this fixed message.
  EXPECT_EQ(ErrorMessages(), Strings{"make_shared fail."});
  ASSERT_EQ(taven_sim::Reports().size(), 1u);
  EXPECT_EQ(taven_sim::Reports()[0].code, "EN9999");
  // rfind with position 0 tests whether the text starts with the prefix. The prefix stops before
  // the line number, which moves with every edit of this file. The function is operator() and the
  // file is this one because the creator is a lambda expanded here by the macro.
  EXPECT_EQ(
      taven_sim::Reports()[0].text.rfind("make_shared fail.[FUNC:operator()][FILE:kernel_register_test.cpp][LINE:", 0),
      0u)
      << taven_sim::Reports()[0].text;
  EXPECT_NE(ovra_test::LogTexts(DLOG_ERROR).at(0).find("[kernel_register_test.cpp:"), std::string::npos);

  // The same failure seen through the command list build. The empty kernel becomes "not
  // supported", and each level adds its message after the one below it.
  taven_sim::ResetCaptures();
  taven_sim::GraphOp op("GraphTestThrowing");
  std::vector<uint8_t> entries = ovra_test::EntryArea();
  std::vector<uint8_t> args(64);
  OvraSqeInfo info = ovra_test::SqeInfoOver(entries, args);
  EXPECT_EQ(Ovra::BuildOvraCmdlistV2(op.Context(), {}, info), -1);
  EXPECT_EQ(ErrorMessages(), (Strings{"make_shared fail.", "Kernel [GraphTestThrowing] is not supported.",
                                      "Build ovra cmdlist fail, ret = -1\n"}));

  // The failed creation must leave the registry working for library kernels and for kernels
  // registered by the tests.
  EXPECT_NE(OvraKernelRegister::Instance()->GetOvraKernel("Crop"), nullptr);
  EXPECT_NE(OvraKernelRegister::Instance()->GetOvraKernel(ovra_test::kScriptedType), nullptr);
}

TEST_F(KernelRegisterTest, EmptyOperatorRefusedByItsKernel) {
  taven_sim::GraphOp op("WarpPerspective");
  // The fill value makes any write to the entry area visible in the comparison after the refused
  // build.
  std::vector<uint8_t> entries = ovra_test::EntryArea(0xEE);
  std::vector<uint8_t> args(64);
  OvraSqeInfo info = ovra_test::SqeInfoOver(entries, args);
  EXPECT_EQ(Ovra::BuildOvraCmdlistV2(op.Context(), {}, info), -1);
  // The operator has no inputs, so the kernel stops at the description of input 0. The messages
  // run from that check outwards to the build call.
  EXPECT_EQ(ErrorMessages(), (Strings{"Argument [context->GetInputDesc(0)] must not be null.",
                                      "param[context->GetInputDesc(0)] is nullptr", "build src or dst pic info failed.",
                                      "Build kernel [WarpPerspective] args fail, ret = -1\n",
                                      "Build ovra cmdlist fail, ret = -1\n"}));
  EXPECT_EQ(entries, ovra_test::EntryArea(0xEE));

  // An arbitrary marker: it must survive, because a failed size query leaves the caller's variable
  // alone.
  uint64_t size = 77;
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(op.Context(), size), -1) << "no layout attribute";
  EXPECT_EQ(size, 77u);
}

TEST_F(KernelRegisterTest, PadV3DBorderModes) {
  const std::pair<std::string, uint32_t> keys[] = {{"constant", 0}, {"edge", 1}, {"symmetric", 2}, {"reflect", 3}};
  for (const auto& [mode, value] : keys) {
    // Set again for each mode, so a value left by the previous mode cannot pass for this one's.
    ko_vpc_bord_type type = KO_VPC_BORD_BUTT;
    EXPECT_TRUE(Ovra::PadV3DKernel::FindBorderMode(mode, type)) << mode;
    EXPECT_EQ(static_cast<uint32_t>(type), value) << mode;
  }
  // Nothing is trimmed or folded to lower case, and there is no default mode: an empty name is
  // refused like an unknown one, and the output keeps its starting value.
  for (const std::string mode : {"Edge", "", "wrap", "constant ", "CONSTANT"}) {
    ko_vpc_bord_type type = KO_VPC_BORD_BUTT;
    EXPECT_FALSE(Ovra::PadV3DKernel::FindBorderMode(mode, type)) << "[" << mode << "]";
    EXPECT_EQ(type, KO_VPC_BORD_BUTT);
  }
}

}  // namespace
