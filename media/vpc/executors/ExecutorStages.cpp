/*
 * Writes shared groups of settings into a builder that the calling executor hands in. OpenPass
 * applies the defaults, so it has to precede the other settings of a pass; OpenAdjustPass calls it
 * itself, while SetPipeBlendStages relies on its caller having done so. The configuring functions
 * return at once on a null builder.
 */
#include "vpc/executors/ExecutorStages.h"

namespace Ovra {
namespace Vpc {
namespace {

// The channel output of a blend pass.
constexpr ChannelOutType kBlendChannelOut = static_cast<ChannelOutType>(4);

// Clip bounds of the colour adjustments.
constexpr float kClipUpper = 1.0F;
constexpr float kClipLower = -1.0F;

bool IsFloatKernel(uint32_t kernel) { return kernel == VPC_FMT_RGB_FP32_PACKED || kernel == VPC_FMT_GRAY_FP32; }

}  // namespace

void OpenPass(OperatorExecutor::Builder& builder, uint32_t kernel, const ko_vpc_pic_info& in,
              const ko_vpc_pic_info& out) {
  if (!builder) return;
  builder->SetDefaultVal();
  builder->SetKernelFmt(static_cast<VpcPictureFormat>(kernel));
  builder->SetPicInfo(in, out, nullptr, 0);
  builder->SetPipeProcess();
}

void SetPipeBlendStages(OperatorExecutor::Builder& builder, const BlendLayers& layers, BlendOutSwap outSwap) {
  if (!builder) return;
  builder->SetPipeBlend(static_cast<ko_vpc_blending_type>(layers.type), layers.offset, layers.layer1, layers.weights);
  builder->SetPipeTopIn1(layers.layer1);
  builder->SetPipeBlendCvdrInRd(layers.layer1, layers.layerAlpha);
  builder->SetPipeIn0Swap(false);
  // A given value needs its own call; the other two kinds share one, whose flag is true for
  // kByFormat and false for kOff, and there outSwap.value is ignored.
  if (outSwap.kind == BlendOutSwap::kDirect) {
    builder->DirectSetPipeOutSwap(outSwap.value, 0);
  } else {
    builder->SetPipeOutSwap(outSwap.kind == BlendOutSwap::kByFormat, 0);
  }
  builder->SetChannelOut(kBlendChannelOut);
}

VpcClip PixAugClip() {
  VpcClip clip{};
  clip.enable = 1;
  clip.mode = 0;
  for (uint32_t c = 0; c < 3; ++c) {
    clip.upper[c] = kClipUpper;
    clip.lower[c] = kClipLower;
  }
  return clip;
}

void OpenAdjustPass(const OperatorExecutor& executor, OperatorExecutor::Builder& builder, const ko_vpc_pic_info& src,
                    const ko_vpc_pic_info& dst, const VpcClip* clip) {
  if (!builder) return;
  const uint32_t kernel = executor.GetUsualKernelFmt(src.picture_format, dst.picture_format);
  OpenPass(builder, kernel, src, dst);
  executor.DisableUvFilter(builder, src.picture_format);
  // Returning here also drops a clip the caller passed, without any report.
  if (IsFloatKernel(kernel)) return;
  builder->SetPipeConvert();
  if (clip != nullptr) builder->SetPipeClip(*clip);
}

const std::set<uint32_t>& AdjustFormats(bool forGraph) {
  static const std::set<uint32_t> kApi{0, 138, 12, 13, 69, 70, 1006, 1007, 1012, 1013};
  // Starts from a copy of kApi, so a format added there reaches the graph form too; kApi must
  // therefore stay declared first.
  static const std::set<uint32_t> kGraph = [] {
    std::set<uint32_t> all = kApi;
    all.insert({1004, 1010});
    return all;
  }();
  return forGraph ? kGraph : kApi;
}

}  // namespace Vpc
}  // namespace Ovra
