// Graph operators of the vision kernels as the graph engine would hand them
// over (8-bit RGB pictures, value inputs, attributes), and a build of one
// through the build entry point over caller memory of its own.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraphOpsDesc.h"
#include "graph/OvraKernelRegister.h"
#include "graph_kernel_support.h"
#include "ovra_graph.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/graph.h"

namespace ovra_test {

using OpPtr = std::unique_ptr<taven_sim::GraphOp>;
using Box = std::array<float, 4>;

// The storage shape of a picture of one image in an 8-bit RGB layout.
inline std::vector<int64_t> PicShape(gx::Format format, int64_t width, int64_t height) {
  if (format == gx::FORMAT_NCHW) return {1, 3, height, width};
  return {1, height, width, 3};
}

// Input 0 and output 0 in `format`.
inline OpPtr PictureOp(const std::string& type, int64_t srcW, int64_t srcH, int64_t dstW, int64_t dstH,
                       gx::Format format = gx::FORMAT_NHWC) {
  auto op = std::make_unique<taven_sim::GraphOp>(type);
  op->AddInput(format, gx::DT_UINT8, PicShape(format, srcW, srcH));
  op->AddOutput(format, gx::DT_UINT8, PicShape(format, dstW, dstH));
  return op;
}

// "Crop": the size from input 1's shape (laid out as input 0), offsets
// [top, left] in list attribute 1.
inline OpPtr CropOp(gx::Format format, int64_t srcW, int64_t srcH, int64_t cropW, int64_t cropH,
                    std::vector<int64_t> offsets) {
  auto op = std::make_unique<taven_sim::GraphOp>("Crop");
  op->AddInput(format, gx::DT_UINT8, PicShape(format, srcW, srcH));
  op->AddInput(format, gx::DT_UINT8, PicShape(format, cropW, cropH));
  op->AddOutput(format, gx::DT_UINT8, PicShape(format, cropW, cropH));
  op->ListIntAttr(1, std::move(offsets));
  return op;
}

// "CropAndResize" over an NHWC source: per box, its box index and its output
// size (height, width); method in string attribute 1.
inline OpPtr CropAndResizeOp(int64_t srcW, int64_t srcH, const std::vector<Box>& boxes,
                             const std::vector<int32_t>& indices, const std::vector<std::pair<int32_t, int32_t>>& sizes,
                             const std::string& method = "bilinear", const std::string& type = "CropAndResize") {
  auto op = std::make_unique<taven_sim::GraphOp>(type);
  op->AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, PicShape(gx::FORMAT_NHWC, srcW, srcH));
  std::vector<float> boxValues;
  for (const Box& b : boxes) boxValues.insert(boxValues.end(), b.begin(), b.end());
  std::vector<int32_t> sizeValues;
  for (const auto& [h, w] : sizes) {
    sizeValues.push_back(h);
    sizeValues.push_back(w);
  }
  const auto n = static_cast<int64_t>(boxes.size());
  op->AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {n, 4}).Values(boxValues.empty() ? std::vector<float>{0} : boxValues);
  op->AddInput(gx::FORMAT_ND, gx::DT_INT32, {n}).Values(indices.empty() ? std::vector<int32_t>{0} : indices);
  op->AddInput(gx::FORMAT_ND, gx::DT_INT32, {n, 2}).Values(sizeValues.empty() ? std::vector<int32_t>{0} : sizeValues);
  for (const auto& [h, w] : sizes) op->AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, PicShape(gx::FORMAT_NHWC, w, h));
  op->StringAttr(1, method);
  return op;
}

// "ImgCrop" over an NHWC source: box [x1, y1, x2, y2] in input 1, its index
// in input 2, an output of the box's size.
inline OpPtr ImgCropOp(int64_t srcW, int64_t srcH, const std::vector<uint32_t>& box, int32_t index = 0) {
  auto op = std::make_unique<taven_sim::GraphOp>("ImgCrop");
  op->AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, PicShape(gx::FORMAT_NHWC, srcW, srcH));
  op->AddInput(gx::FORMAT_ND, gx::DT_UINT32, {static_cast<int64_t>(box.size())}).Values(box);
  op->AddInput(gx::FORMAT_ND, gx::DT_INT32, {1}).Values(std::vector<int32_t>{index});
  const int64_t w = box.size() >= 4 ? static_cast<int64_t>(box[2]) - box[0] : 8;
  const int64_t h = box.size() >= 4 ? static_cast<int64_t>(box[3]) - box[1] : 8;
  op->AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, PicShape(gx::FORMAT_NHWC, w, h));
  return op;
}

// "PadV3D": input 0 and output 0 as given, paddings, value and mode in
// attributes 0, 1 and 2.
inline OpPtr PadV3DOp(gx::Format format, std::vector<int64_t> src, std::vector<int64_t> dst,
                      std::vector<std::optional<std::vector<int64_t>>> paddings, int64_t value,
                      const std::string& mode) {
  auto op = std::make_unique<taven_sim::GraphOp>("PadV3D");
  op->AddInput(format, gx::DT_UINT8, std::move(src));
  op->AddOutput(format, gx::DT_UINT8, std::move(dst));
  op->ListListIntAttr(0, std::move(paddings)).IntAttr(1, value).StringAttr(2, mode);
  return op;
}

// "ReverseV2": input 0 and output 0 of `shape`, the axes in input 1.
inline OpPtr ReverseOp(gx::Format format, std::vector<int64_t> shape, const std::vector<int32_t>& axes) {
  auto op = std::make_unique<taven_sim::GraphOp>("ReverseV2");
  op->AddInput(format, gx::DT_UINT8, shape);
  op->AddInput(gx::FORMAT_ND, gx::DT_INT32, {static_cast<int64_t>(axes.size())}).Values(axes);
  op->AddOutput(format, gx::DT_UINT8, std::move(shape));
  return op;
}

// Input 0 and output 0 (8-bit NHWC, width x height), then one float32
// value input per list of `values` (inputs 1, 2, ...).
inline OpPtr ValueOp(const std::string& type, int64_t width, int64_t height,
                     const std::vector<std::vector<float>>& values) {
  OpPtr op = PictureOp(type, width, height, width, height);
  for (const std::vector<float>& v : values) {
    op->AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {static_cast<int64_t>(v.size())}).Values(v);
  }
  return op;
}

// "AdjustContrastWithMean": the means as raw bytes of `meanType` in input 1,
// the factor in input 2.
inline OpPtr ContrastOp(gx::DataType meanType, std::vector<uint8_t> meanBytes, float factor = 1.5f) {
  OpPtr op = PictureOp("AdjustContrastWithMean", 64, 48, 64, 48);
  op->AddInput(gx::FORMAT_ND, meanType, {3}).Host(std::move(meanBytes));
  op->AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {1}).Values(std::vector<float>{factor});
  return op;
}

// "ImgToTensor" and "NormalizeV2": an 8-bit NHWC source into a float32 one;
// "NormalizeV2" also takes its means and variances.
inline OpPtr NormalizeOp(const std::string& type, std::vector<float> mean = {0.485f, 0.456f, 0.406f},
                         std::vector<float> variance = {0.229f, 0.224f, 0.225f}) {
  auto op = std::make_unique<taven_sim::GraphOp>(type);
  op->AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, PicShape(gx::FORMAT_NHWC, 64, 48));
  op->AddOutput(gx::FORMAT_NHWC, gx::DT_FLOAT, PicShape(gx::FORMAT_NHWC, 64, 48));
  if (type == "NormalizeV2") {
    op->AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {3}).Values(mean);
    op->AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {3}).Values(variance);
  }
  return op;
}

// "AdjustSaturationV2": alpha in input 1, the layout "HWC" in attribute 0.
inline OpPtr SaturationV2Op(float alpha, int64_t width = 64, int64_t height = 48,
                            gx::Format dstFormat = gx::FORMAT_NHWC) {
  auto op = std::make_unique<taven_sim::GraphOp>("AdjustSaturationV2");
  op->AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, PicShape(gx::FORMAT_NHWC, width, height));
  op->AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {1}).Values(std::vector<float>{alpha});
  op->AddOutput(dstFormat, gx::DT_UINT8, PicShape(dstFormat, width, height));
  op->StringAttr(0, "HWC");
  return op;
}

// "GaussianBlur" 64 x 48: kernel size, sigmas and padding mode in
// attributes 0, 1 and 2.
inline OpPtr BlurOp(std::vector<int64_t> kernelSize, std::vector<float> sigma, const std::string& mode) {
  OpPtr op = PictureOp("GaussianBlur", 64, 48, 64, 48);
  op->ListIntAttr(0, std::move(kernelSize)).ListFloatAttr(1, std::move(sigma)).StringAttr(2, mode);
  return op;
}

// "RgbToGrayscale" from an 8-bit NHWC source into an output of `channels`
// (the channel count in attribute 1 unless `attrChannels` is absent; the
// layout "HWC" in attribute 0).
inline OpPtr GrayOp(int64_t channels, std::optional<int64_t> attrChannels, int64_t width = 64, int64_t height = 48,
                    gx::DataType dstType = gx::DT_UINT8) {
  auto op = std::make_unique<taven_sim::GraphOp>("RgbToGrayscale");
  op->AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, PicShape(gx::FORMAT_NHWC, width, height));
  op->AddOutput(gx::FORMAT_NHWC, dstType, {1, height, width, channels});
  op->StringAttr(0, "HWC");
  if (attrChannels) op->IntAttr(1, *attrChannels);
  return op;
}

// "YUVToRGB" from a YUV 4:2:0 source into 8-bit NHWC.
inline OpPtr YuvToRgbOp(int64_t width = 64, int64_t height = 48) {
  auto op = std::make_unique<taven_sim::GraphOp>("YUVToRGB");
  op->AddInput(Yuv(45, 1), gx::DT_UINT8, {1, height, width, 1});
  op->AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, PicShape(gx::FORMAT_NHWC, width, height));
  return op;
}

// "Rotate" over an NHWC srcW x srcH source: angle, centre, expand,
// interpolation and padding mode; the padding value when given.
inline OpPtr RotateOp(float angle, std::vector<int64_t> center, bool expand,
                      const std::string& interpolation = "bilinear", const std::string& mode = "edge",
                      std::optional<float> value = std::nullopt, int64_t srcW = 64, int64_t srcH = 48,
                      int64_t dstW = 64, int64_t dstH = 48) {
  OpPtr op = PictureOp("Rotate", srcW, srcH, dstW, dstH);
  op->FloatAttr(0, angle).ListIntAttr(1, std::move(center)).BoolAttr(2, expand).StringAttr(3, interpolation);
  op->StringAttr(4, mode);
  if (value) op->FloatAttr(5, *value);
  return op;
}

// "WarpAffineV2": the matrix bytes in input 1, then the attributes present.
inline OpPtr AffineOp(std::vector<uint8_t> matrix, std::optional<std::string> interpolation = "bilinear",
                      std::optional<std::string> mode = "constant", gx::Format format = gx::FORMAT_NHWC,
                      int64_t srcW = 64) {
  OpPtr op = PictureOp("WarpAffineV2", srcW, 48, 64, 48, format);
  op->AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {6}).Host(std::move(matrix));
  if (interpolation) op->StringAttr(0, *interpolation);
  if (mode) op->StringAttr(1, *mode);
  op->FloatAttr(2, 7.0f);
  return op;
}

inline std::vector<uint8_t> FloatBytes(const std::vector<float>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(float));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// "WarpPerspective" from a 64 x 48 source: the matrix as doubles in input
// 1, then the attributes (the constant in attribute 4 when given).
inline OpPtr PerspectiveOp(const std::vector<double>& m, const std::string& interpolation, const std::string& border,
                           int64_t dstW = 16, int64_t dstH = 8, std::optional<float> constant = 3.0f,
                           const std::string& layout = "HWC") {
  OpPtr op = PictureOp("WarpPerspective", 64, 48, dstW, dstH);
  op->AddInput(gx::FORMAT_ND, gx::DT_DOUBLE, {static_cast<int64_t>(m.size())}).Values(m);
  op->StringAttr(2, interpolation).StringAttr(3, border).StringAttr(5, layout);
  if (constant) op->FloatAttr(4, *constant);
  return op;
}

// Input 0's data: offset and length, then the stream.
inline std::vector<uint8_t> WithHead(const std::vector<uint8_t>& jpeg, uint64_t offset = 16,
                                     std::optional<uint64_t> length = std::nullopt) {
  std::vector<uint8_t> data(16);
  const uint64_t len = length ? *length : jpeg.size();
  std::memcpy(data.data(), &offset, 8);
  std::memcpy(data.data() + 8, &len, 8);
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  return data;
}

// A JPEG operator: input 0's data, an NHWC output, the layout in attribute
// 6 unless `layout` is false, the crop window in input 1 when given.
inline OpPtr JpegOp(const std::string& type, const std::vector<uint8_t>& data, int64_t outW, int64_t outH,
                    std::optional<std::vector<uint32_t>> crop = std::nullopt, bool layout = true) {
  auto op = std::make_unique<taven_sim::GraphOp>(type);
  op->AddInput(gx::FORMAT_ND, gx::DT_UINT8, {static_cast<int64_t>(data.size())}).Host(data);
  if (crop) op->AddInput(gx::FORMAT_ND, gx::DT_UINT32, {4}).Values(*crop);
  op->AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, PicShape(gx::FORMAT_NHWC, outW, outH));
  if (layout) op->StringAttr(6, "HWC");
  return op;
}

// One valid operator of each vision kernel type that builds on the
// simulated machine, with its address count.
struct VisionOp {
  const char* type;
  OpPtr (*make)();
  size_t addrs;
  uint32_t sqeNum = 7;  // after a build through OpBuild (which passes 7)
};

inline OpPtr WithString(OpPtr op, size_t index, const std::string& value) {
  op->StringAttr(index, value);
  return op;
}

inline std::vector<VisionOp> VisionOps() {
  return {
      {"Resize", [] { return WithString(PictureOp("Resize", 64, 48, 32, 24), 4, "linear"); }, 2},
      {"ResizeV2", [] { return WithString(PictureOp("ResizeV2", 1920, 1080, 5000, 480), 0, "bilinear"); }, 2},
      {"ResizeBilinearV2", [] { return PictureOp("ResizeBilinearV2", 64, 48, 32, 24); }, 2},
      {"ResizeNearestNeighborV2", [] { return PictureOp("ResizeNearestNeighborV2", 64, 48, 32, 24); }, 2},
      {"ResizeBicubic", [] { return PictureOp("ResizeBicubic", 64, 48, 32, 24); }, 2},
      {"Crop",
       [] {
         return CropOp(gx::FORMAT_NHWC, 64, 48, 32, 24, {4, 8});
       },
       3},
      {"CropAndResize",
       [] {
         return CropAndResizeOp(64, 48, {{0, 0, 1, 1}}, {0}, {{24, 32}});
       },
       5},
      {"CropAndResizeV2",
       [] {
         return CropAndResizeOp(64, 48, {{0, 0, 1, 1}}, {0}, {{24, 32}}, "nearest", "CropAndResizeV2");
       },
       5},
      {"ImgCrop",
       [] {
         return ImgCropOp(64, 48, {8, 4, 40, 28});
       },
       4},
      {"PadV3D",
       [] {
         return PadV3DOp(gx::FORMAT_NHWC, {1, 48, 64, 3}, {1, 53, 73, 3},
                         {std::vector<int64_t>{0, 0}, std::vector<int64_t>{2, 3}, std::vector<int64_t>{4, 5},
                          std::vector<int64_t>{0, 0}},
                         0, "constant");
       },
       2},
      {"ReverseV2",
       [] {
         return ReverseOp(gx::FORMAT_NHWC, {1, 48, 64, 3}, {2});
       },
       3},
      {"AdjustBrightness", [] { return ValueOp("AdjustBrightness", 64, 48, {{0.1f}}); }, 3},
      {"AdjustBrightnessV2", [] { return ValueOp("AdjustBrightnessV2", 64, 48, {{1.5f}}); }, 3},
      {"AdjustContrastWithMean", [] { return ContrastOp(gx::DT_UINT8, {128, 64, 255}); }, 4},
      {"ImgToTensor", [] { return NormalizeOp("ImgToTensor"); }, 2},
      {"NormalizeV2", [] { return NormalizeOp("NormalizeV2"); }, 4},
      {"AdjustHue", [] { return ValueOp("AdjustHue", 64, 48, {{0.25f}}); }, 3},
      {"AdjustSaturation", [] { return ValueOp("AdjustSaturation", 64, 48, {{1.25f}}); }, 3},
      {"AdjustSaturationV2", [] { return SaturationV2Op(0.3f); }, 5, 1},
      {"GaussianBlur", [] { return BlurOp({3, 5}, {1.0f, 2.0f}, "reflect"); }, 2},
      {"YUVToRGB", [] { return YuvToRgbOp(); }, 2},
      {"RgbToGrayscale", [] { return GrayOp(3, 3); }, 3},
      {"Rotate", [] { return RotateOp(30, {}, true, "bilinear", "edge", std::nullopt, 64, 48, 80, 60); }, 2},
      {"WarpAffineV2", [] { return AffineOp(FloatBytes({1, 0, 2, 0, 1, 3})); }, 3},
  };
}

// BuildOvraArgs of `kernel` over `op` with `addrs` addresses.
template <typename Kernel>
int ReadKernelArgs(taven_sim::GraphOp& op, Kernel& kernel, size_t addrs) {
  std::shared_ptr<Ovra::OvraOpsDesc> desc = std::make_shared<Ovra::DynamicGraphOpsDesc>(op.Context(), Addrs(addrs));
  return kernel.BuildOvraArgs(desc);
}

// a followed by b.
inline std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The library's build record over an entry area and an argument area.
inline Ovra::OvraSqeInfoInter InfoOver(std::vector<uint8_t>& entries, std::vector<uint8_t>& args) {
  const OvraSqeInfo caller = SqeInfoOver(entries, args);
  Ovra::OvraSqeInfoInter info{};
  std::memcpy(&info, &caller, sizeof(info));
  return info;
}

// BuildOvraArgs of a fresh kernel of op's type over `op` with `addrs`
// addresses.
inline int ReadArgsOfType(taven_sim::GraphOp& op, size_t addrs) {
  std::shared_ptr<Ovra::DynamicGraphOpsDesc> desc = std::make_shared<Ovra::DynamicGraphOpsDesc>(op.Context(), Addrs(addrs));
  std::shared_ptr<Ovra::OvraKernel> kernel = Ovra::OvraKernelRegister::Instance()->GetOvraKernel(desc->GetType());
  EXPECT_NE(kernel, nullptr) << desc->GetType();
  return kernel == nullptr ? -2 : kernel->BuildOvraArgs(std::shared_ptr<Ovra::OvraOpsDesc>(desc));
}

// A refused arguments step: its error lines and its first report.
struct ArgsRefusal {
  std::string name;
  OpPtr op;
  size_t addrs;
  std::vector<std::string> errors;
  std::string report;
};

inline void ExpectArgsRefusals(std::vector<ArgsRefusal>& cases) {
  for (ArgsRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(ReadArgsOfType(*c.op, c.addrs), -1);
    EXPECT_EQ(ErrorMessages(), c.errors);
    const std::vector<std::string> reports = ReportLines();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0], c.report);
    // One report a refusal: a null argument writes two lines.
    size_t nullRefusals = 0;
    for (const std::string& e : c.errors) nullRefusals += e.rfind("param[", 0) == 0;
    EXPECT_EQ(reports.size(), c.errors.size() - nullRefusals);
  }
}

// The null-argument lines of `name`.
inline std::vector<std::string> NullLines(const std::string& name) {
  return {"Argument [" + name + "] must not be null.", "param[" + name + "] is nullptr"};
}

// Device memory that holds any picture of these tests; every picture of an
// operator starts at its first byte (the simulated engine reads no pixel).
class PictureMemory {
 public:
  static constexpr uint64_t kBytes = 32ull << 20;
  PictureMemory() { EXPECT_EQ(rtMalloc(&block_, kBytes, 0, 6), RT_ERROR_NONE); }
  ~PictureMemory() { (void)rtFree(block_); }
  PictureMemory(const PictureMemory&) = delete;
  PictureMemory& operator=(const PictureMemory&) = delete;
  // `n` addresses, each the block's.
  std::vector<void*> Addrs(size_t n) const { return std::vector<void*>(n, block_); }

 private:
  void* block_ = nullptr;
};

// A kernel driven by hand over caller memory (entry area all 0xEE,
// 204800 bytes of arguments) and a descriptor over `op` whose pictures lie
// in device memory.
struct DirectKernelRun {
  DirectKernelRun(taven_sim::GraphOp& op, size_t addrs) : entries(EntryArea(0xEE)), args(204800) {
    info = InfoOver(entries, args);
    desc = std::make_shared<Ovra::DynamicGraphOpsDesc>(op.Context(), memory.Addrs(addrs));
  }
  // BuildOvraArgs, then (when it answered 0) BuildCmdlistBySqeInfo.
  int Run(Ovra::OvraKernel& kernel) {
    const int args = kernel.BuildOvraArgs(desc);
    return args != 0 ? args : kernel.BuildCmdlistBySqeInfo(info);
  }

  PictureMemory memory;
  std::vector<uint8_t> entries;
  std::vector<uint8_t> args;
  Ovra::OvraSqeInfoInter info{};
  std::shared_ptr<Ovra::OvraOpsDesc> desc;
};

// Read-only blocks left allocated.
inline size_t LiveReadOnlyBlocks() {
  size_t n = 0;
  for (const taven_sim::MemoryBlock& b : taven_sim::LiveMemory()) n += b.kind == taven_sim::MemoryKind::kReadOnly;
  return n;
}

// The fixture of the kernel tests: read-only blocks are counted from the
// test's start (earlier tests of the process may keep some).
class KernelTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    readOnlyBefore_ = LiveReadOnlyBlocks();
  }
  size_t NewReadOnlyBlocks() const { return LiveReadOnlyBlocks() - readOnlyBefore_; }

 private:
  size_t readOnlyBefore_ = 0;
};

// One build through the entry point over an entry area of ten entries (all
// 0xEE before; sqeNum 7) and an argument area; the read-only memory of a
// built entry is freed with the build.
class OpBuild {
 public:
  explicit OpBuild(uint32_t argsSize = 204800) : entries_(EntryArea(0xEE)), args_(argsSize, 0) {}
  ~OpBuild() {
    if (ret_ == 0) Ovra::FreeSqeReadOnlyMem(entries_.data());
  }
  OpBuild(const OpBuild&) = delete;
  OpBuild& operator=(const OpBuild&) = delete;

  // `addrs` picture addresses (every input and output of `op`).
  int Run(taven_sim::GraphOp& op, size_t addrs, uint32_t sqeSize = 640) {
    info_ = SqeInfoOver(entries_, args_, 7);
    info_.sqeSize = sqeSize;
    ret_ = Ovra::BuildOvraCmdlistV2(op.Context(), memory_.Addrs(addrs), info_);
    return ret_;
  }
  uint32_t Word(size_t index) const { return ReadAt<uint32_t>(entries_.data(), index * 4); }
  const std::vector<uint8_t>& entries() const { return entries_; }
  const std::vector<uint8_t>& args() const { return args_; }
  const OvraSqeInfo& info() const { return info_; }

 private:
  PictureMemory memory_;
  std::vector<uint8_t> entries_;
  std::vector<uint8_t> args_;
  OvraSqeInfo info_{};
  int ret_ = -1;
};

}  // namespace ovra_test
