// The brightness, contrast and normalisation kernels: their configurations
// from the value inputs, their refusals in reading order, and the picture
// checks of their entry step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graph/kernels/AdjustBrightnessKernel.h"
#include "graph/kernels/AdjustContrastWithMeanKernel.h"
#include "graph/kernels/ImgToTensorKernel.h"
#include "graph/kernels/NormalizeV2Kernel.h"
#include "graph_ops.h"
#include "log_site.h"

namespace {

using ovra_test::ArgsRefusal;
using ovra_test::Concat;
using ovra_test::ContrastOp;
using ovra_test::ErrorMessages;
using ovra_test::NormalizeOp;
using ovra_test::NullLines;
using ovra_test::OpBuild;
using ovra_test::OpPtr;
using ovra_test::ReadKernelArgs;
using ovra_test::ReportLines;
using ovra_test::ValueOp;
using Strings = std::vector<std::string>;

class AdjustKernelsTest : public ovra_test::KernelTest {};

// Copies the raw float32 representation in host byte order without converting any number, so three
// floats give 12 bytes. The input sizes in the refusal messages count these bytes.
std::vector<uint8_t> Bytes(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Takes binary16 bit patterns that are already encoded, not numbers to be converted: 0x3C00 stands
// for 1.0 and 0x3800 for 0.5. Each pattern takes 2 bytes.
std::vector<uint8_t> Halves(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> b(v.size() * 2);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

TEST_F(AdjustKernelsTest, BrightnessFromTheFirstValueByType) {
  // The op type decides where the value goes: AdjustBrightness puts it in the additive term and
  // keeps the multiplier at 1, while AdjustBrightnessV2 puts it in the multiplier and keeps the
  // additive term at 0. The rows with extra values expect the same result as the one-value rows,
  // so a second value must not leak into the other term. The expected 0.1 is widened from float
  // because 0.1f and the double 0.1 differ, and the comparison is exact.
  const struct {
    const char* type;
    std::vector<float> values;
    double multiplier;
    double additive;
  } cases[] = {
      {"AdjustBrightness", {0.1f}, 1.0, static_cast<double>(0.1f)},
      {"AdjustBrightness", {0.1f, 7.0f, 9.0f}, 1.0, static_cast<double>(0.1f)},
      {"AdjustBrightnessV2", {1.5f}, 1.5, 0.0},
      {"AdjustBrightnessV2", {1.5f, -3.0f}, 1.5, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + ::testing::PrintToString(c.values));
    OpPtr op = ValueOp(c.type, 64, 48, {c.values});
    Ovra::AdjustBrightnessKernel kernel;
    // The last argument counts addresses: the source picture, one value input and the destination
    // picture make 3. The contrast and NormalizeV2 ops have two value inputs and so pass 4.
    ASSERT_EQ(ReadKernelArgs(*op, kernel, 3), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(kernel.GetParams().config.multiplier, c.multiplier);
    EXPECT_EQ(kernel.GetParams().config.additive, c.additive);
    EXPECT_EQ(kernel.GetParams().dstPic.picture_width, 64u);
  }
}

TEST_F(AdjustKernelsTest, ContrastMeansByElementType) {
  // Only uint8 means are scaled, by 1/255, so 128 becomes 128 / 255.0 and 255 becomes 1.0; the
  // floating-point types are passed on as they are. The half pattern 0x0001 is the smallest
  // subnormal, 2^-24, so a conversion that flushes subnormals to zero fails that row.
  const struct {
    const char* name;
    gx::DataType type;
    std::vector<uint8_t> bytes;
    std::vector<double> means;
  } cases[] = {
      {"uint8", gx::DT_UINT8, {128, 64, 255}, {128 / 255.0, 64 / 255.0, 1.0}},
      {"uint8, more values", gx::DT_UINT8, {128, 64, 255, 7}, {128 / 255.0, 64 / 255.0, 1.0}},
      {"float32", gx::DT_FLOAT, Bytes({0.5f, 0.25f, 1.0f}), {0.5, 0.25, 1.0}},
      {"float16", gx::DT_FLOAT16, Halves({0x3C00, 0x0001, 0x3800}), {1.0, std::ldexp(1.0, -24), 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpPtr op = ContrastOp(c.type, c.bytes, 1.25f);
    Ovra::AdjustContrastWithMeanKernel kernel;
    ASSERT_EQ(ReadKernelArgs(*op, kernel, 4), 0) << ::testing::PrintToString(ErrorMessages());
    const double* v = kernel.GetParams().config.values;
    // The factor comes first in the configuration and the three means follow in input order,
    // although the op holds the means in input 1 and the factor in input 2. 1.25 is exact in
    // float, so it can be compared with a double literal.
    EXPECT_EQ((std::vector<double>(v, v + 4)), (std::vector<double>{1.25, c.means[0], c.means[1], c.means[2]}));
  }
}

TEST_F(AdjustKernelsTest, NormalisationValues) {
  // "ImgToTensor" whatever its inputs and attributes.
  OpPtr fixed = NormalizeOp("ImgToTensor");
  // The extra input of nines and the attribute of 3.0 are decoys: if either were read, a mean or a
  // divisor below would differ from 0 or 255.
  fixed->AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {3}).Values(std::vector<float>{9, 9, 9});
  fixed->FloatAttr(0, 3.0f);
  Ovra::ImgToTensorKernel imgToTensor;
  ASSERT_EQ(ReadKernelArgs(*fixed, imgToTensor, 3), 0);
  const ko_normalize_config& f = imgToTensor.GetParams().config;
  EXPECT_EQ((std::vector<double>(f.mean, f.mean + 4)), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ((std::vector<double>(f.std_dev, f.std_dev + 4)), (std::vector<double>{255, 255, 255, 0}));

  // "NormalizeV2": the float32 values widened, the variances as divisors;
  // only three values are read, and divisors of 0 or below build.
  const struct {
    std::vector<float> mean;
    std::vector<float> variance;
  } cases[] = {
      {{0.485f, 0.456f, 0.406f}, {0.229f, 0.224f, 0.225f}},
      {{0.485f, 0.456f, 0.406f, 5.0f}, {0.229f, 0.224f, 0.225f, 5.0f}},
      {{1.0f, 2.0f, 3.0f}, {0.0f, -1.0f, 1e-7f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.variance));
    // Starts each case with empty captures, so the messages printed on a failure belong to that
    // case alone.
    taven_sim::ResetCaptures();
    OpPtr op = NormalizeOp("NormalizeV2", c.mean, c.variance);
    Ovra::NormalizeV2Kernel kernel;
    ASSERT_EQ(ReadKernelArgs(*op, kernel, 4), 0);
    const ko_normalize_config& n = kernel.GetParams().config;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(n.mean[i], static_cast<double>(c.mean[i]));
      EXPECT_EQ(n.std_dev[i], static_cast<double>(c.variance[i]));
    }
    // The fourth slot stays 0 even in the case that supplies 5.0 as a fourth mean and variance.
    EXPECT_EQ(n.mean[3], 0.0);
    EXPECT_EQ(n.std_dev[3], 0.0);
    // Reading the arguments is only the first stage. The full build shows that no later step
    // refuses the divisors 0, -1 and 1e-7 either.
    OpBuild build;
    EXPECT_EQ(build.Run(*op, 4), 0) << "8-bit source, float destination: " << ::testing::PrintToString(ErrorMessages());
  }
}

TEST_F(AdjustKernelsTest, ArgumentRefusalsInReadingOrder) {
  // Each kernel ends a refusal with its own closing line. The cases join it after the specific
  // cause, so the order of the two lines is checked as well.
  const Strings brightness = {"Get AdjustBrightnessCfg info fail."};
  const Strings contrast = {"Get adjust contrast WithMean config fail."};
  const Strings normalize = {"Get Normalize info fail."};
  const std::string type3 = "OVRA Op AdjustContrastWithMean does not support input mean with type 3.";

  std::vector<ArgsRefusal> cases;
  // Takes the op by value and moves it into the case list. The shared variable op is therefore
  // empty after each call and must be assigned again before its next use.
  auto add = [&cases](std::string name, OpPtr op, size_t addrs, Strings errors, std::string report) {
    cases.push_back({std::move(name), std::move(op), addrs, std::move(errors), std::move(report)});
  };
  add("brightness, one input", ovra_test::PictureOp("AdjustBrightness", 64, 48, 64, 48), 2,
      Concat(NullLines("inputTensor"), brightness), "EN0003 param=inputTensor");
  // Input 0 is the source picture, so the first value input is input 1.
  OpPtr op = ValueOp("AdjustBrightness", 64, 48, {{0.1f}});
  op->Input(1).Address(taven_sim::TensorAddress::kNull);
  add("brightness, no delta address", std::move(op), 3, Concat(NullLines("delta"), brightness), "EN0003 param=delta");
  op = ValueOp("AdjustBrightnessV2", 64, 48, {{1.5f}});
  op->Input(1).Address(taven_sim::TensorAddress::kCallbackFails);
  add("brightness V2, failing address manager", std::move(op), 3, Concat(NullLines("factor"), brightness),
      "EN0003 param=factor");
  op = ValueOp("AdjustBrightness", 64, 48, {{0.1f}});
  // One uint16_t gives 2 bytes where a float32 needs 4, so the address is good and the size check
  // is what refuses.
  op->Input(1).Values(std::vector<uint16_t>{1});
  add("brightness, 2-byte delta", std::move(op), 3,
      Concat({"value [2] for [delta] is invalid. input 1 holds 2 bytes, less than the 4 bytes read."}, brightness),
      "EN0001 value=2 param=delta reason=input 1 holds 2 bytes, less than the 4 bytes read.");

  add("contrast, one input", ovra_test::PictureOp("AdjustContrastWithMean", 64, 48, 64, 48), 2,
      Concat(NullLines("inputMeanTensor"), contrast), "EN0003 param=inputMeanTensor");
  // The same refusal is expected with and without data, which pins the type check ahead of the
  // address check.
  for (bool withData : {true, false}) {
    op = ContrastOp(static_cast<gx::DataType>(3), {1, 2, 3});
    if (!withData) op->Input(1).Address(taven_sim::TensorAddress::kNull);
    add(std::string("contrast, mean type 3") + (withData ? "" : " without data"), std::move(op), 4,
        Concat({"value [3] for [input mean type] is invalid. " + type3}, contrast),
        "EN0001 value=3 param=input mean type reason=" + type3);
  }
  op = ContrastOp(gx::DT_UINT8, {1, 2, 3});
  op->Input(1).Address(taven_sim::TensorAddress::kCallbackNull);
  add("contrast, no mean address", std::move(op), 4, Concat(NullLines("meanPtr"), contrast), "EN0003 param=meanPtr");
  add("contrast, 8-byte float32 means", ContrastOp(gx::DT_FLOAT, Bytes({0.5f, 0.25f})), 4,
      Concat({"value [8] for [meanPtr] is invalid. input 1 holds 8 bytes, less than the 12 bytes read."}, contrast),
      "EN0001 value=8 param=meanPtr reason=input 1 holds 8 bytes, less than the 12 bytes read.");
  // With two inputs left, the means can still be read and the reading gets as far as the missing
  // factor input. The address count drops to 3 to match.
  op = ContrastOp(gx::DT_UINT8, {1, 2, 3});
  op->LimitValueSlots(2);
  add("contrast, two inputs", std::move(op), 3, Concat(NullLines("inputFactorTensor"), contrast),
      "EN0003 param=inputFactorTensor");
  op = ContrastOp(gx::DT_UINT8, {1, 2, 3});
  op->Input(2).Address(taven_sim::TensorAddress::kNull);
  add("contrast, no factor address", std::move(op), 4, Concat(NullLines("factorPtr"), contrast),
      "EN0003 param=factorPtr");

  op = NormalizeOp("NormalizeV2");
  op->LimitValueSlots(2);
  add("normalize, two inputs", std::move(op), 3, Concat(NullLines("input2Tensor"), normalize),
      "EN0003 param=input2Tensor");
  // Both addresses are missing but only the mean is reported: reading stops at the first refusal.
  op = NormalizeOp("NormalizeV2");
  op->Input(1).Address(taven_sim::TensorAddress::kNull);
  op->Input(2).Address(taven_sim::TensorAddress::kNull);
  add("normalize, neither address", std::move(op), 4, Concat(NullLines("mean"), normalize), "EN0003 param=mean");
  op = NormalizeOp("NormalizeV2");
  op->Input(2).Address(taven_sim::TensorAddress::kNull);
  add("normalize, no variance address", std::move(op), 4, Concat(NullLines("variance"), normalize),
      "EN0003 param=variance");
  // The mean holds 8 of the 12 bytes needed and would be refused by itself. Expecting the variance
  // line shows that both addresses are checked before either size.
  op = NormalizeOp("NormalizeV2", {1, 2}, {1, 2, 3});
  op->Input(2).Address(taven_sim::TensorAddress::kNull);
  add("normalize, short mean and no variance address: the addresses first", std::move(op), 4,
      Concat(NullLines("variance"), normalize), "EN0003 param=variance");
  add("normalize, 8-byte variance", NormalizeOp("NormalizeV2", {1, 2, 3}, {1, 2}), 4,
      Concat({"value [8] for [variance] is invalid. input 2 holds 8 bytes, less than the 12 bytes read."}, normalize),
      "EN0001 value=8 param=variance reason=input 2 holds 8 bytes, less than the 12 bytes read.");
  ovra_test::ExpectArgsRefusals(cases);
  // The means are read for the configuration, which the refusal names.
  taven_sim::ResetCaptures();
  OpPtr type3Op = ContrastOp(static_cast<gx::DataType>(3), {1, 2, 3});
  EXPECT_EQ(ovra_test::ReadArgsOfType(*type3Op, 4), -1);
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "value [3] for [input mean type] is invalid. " + type3),
            (std::vector<ovra_test::Site>{{"GetAdjustContrastWithMeanConfig", "AdjustContrastWithMeanKernel.cpp"}}));
}

TEST_F(AdjustKernelsTest, EntryPictureChecks) {
  struct Case {
    const char* name;
    OpPtr op;
    size_t addrs;
    std::string last;  // the kernel's own error line
  };
  // Changes the destination to planar layout but keeps it 64 wide and 48 high, so the source and
  // destination differ in format and not in size.
  auto unequal = [](OpPtr op) {
    op->Output(0) = taven_sim::GraphTensor(gx::FORMAT_NCHW, gx::DT_UINT8, {1, 3, 48, 64});
    return op;
  };
  // Shrinks only the source; the destination keeps the size the op was built with.
  auto tiny = [](OpPtr op) {
    op->Input(0) = taven_sim::GraphTensor(gx::FORMAT_NHWC, gx::DT_UINT8, {1, 2, 2, 3});
    return op;
  };
  Case cases[] = {
      {"brightness, formats 12 and 69", unequal(ValueOp("AdjustBrightness", 64, 48, {{0.1f}})), 3,
       "Check param_ pic format fail, please check."},
      {"contrast, formats 12 and 69", unequal(ContrastOp(gx::DT_UINT8, {1, 2, 3})), 4,
       "Check contrast_param pic format fail, please check."},
      {"brightness, 2 x 2 source", tiny(ValueOp("AdjustBrightness", 64, 48, {{0.1f}})), 3,
       "Check brightness common para fail, please check."},
      {"contrast, 2 x 2 source", tiny(ContrastOp(gx::DT_UINT8, {1, 2, 3})), 4,
       "Check Contrast common para fail, please check."},
      {"ImgToTensor, 2 x 2 source", tiny(NormalizeOp("ImgToTensor")), 2,
       "Check normalize common param fail, please check."},
      {"NormalizeV2, 2 x 2 source", tiny(NormalizeOp("NormalizeV2")), 4,
       "Check common para param fail, please check."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    ovra_test::DirectKernelRun run(*c.op, c.addrs);
    // The kernel is looked up by the op's type, so one loop can drive all four types through the
    // base interface.
    std::shared_ptr<Ovra::OvraKernel> kernel = Ovra::OvraKernelRegister::Instance()->GetOvraKernel(run.desc->GetType());
    // Reading the arguments has to succeed here, so that the refusal that follows can only come
    // from the entry step.
    ASSERT_EQ(kernel->BuildOvraArgs(run.desc), 0) << ::testing::PrintToString(ErrorMessages());
    EXPECT_EQ(kernel->BuildCmdlistBySqeInfo(run.info), -1);
    const Strings errors = ErrorMessages();
    // Stops the test when lines are missing, because back() on an empty vector is undefined.
    ASSERT_GE(errors.size(), 2u) << "the executor's refusal first";
    EXPECT_EQ(errors.back(), c.last);
    // The entry area must still hold its 0xEE fill: a refused picture leaves no partly written
    // entries behind.
    EXPECT_EQ(run.entries, ovra_test::EntryArea(0xEE));
    EXPECT_EQ(NewReadOnlyBlocks(), 0u);
  }
}

}  // namespace
