// Stages that several vision executors configure alike: the opening of a
// plain pass, the blend block with its reads and output, the data conversion
// and clip of the data-augmentation passes, and the format set of the
// colour-adjustment operators.
//
// Thread-safe: stateless apart from constant format sets built once on first
// use.
#pragma once

#include <cstdint>
#include <set>

#include "ko_mpi_vpc.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

// SetDefaultVal, the kernel, the two pictures (no extra output) and the
// main pipeline. Nothing without a builder.
void OpenPass(OperatorExecutor::Builder& builder, uint32_t kernel, const ko_vpc_pic_info& in,
              const ko_vpc_pic_info& out);

// What a blend pass reads beside input 0.
struct BlendLayers {
  uint32_t type;    // 0: alpha layer; other values: weighted
  uint32_t offset;  // left << 16 | top
  ko_vpc_pic_info layer1;
  ko_vpc_pic_info layerAlpha;  // read for type 0 only
  ko_vpc_blending_add_weight_config weights;
};

// Output 0's component swap of a blend pass: off, from the output format's
// table, or a given value.
struct BlendOutSwap {
  enum Kind : uint32_t { kOff, kByFormat, kDirect } kind;
  uint32_t value;  // kDirect only
};

// After the opening: the blend block, layer 1 as the second top input, the
// reads of layer 1 and (type 0) the alpha layer, no input swap, output 0's
// swap as given and the blend channel output.
void SetPipeBlendStages(OperatorExecutor::Builder& builder, const BlendLayers& layers,
                        BlendOutSwap outSwap = {BlendOutSwap::kOff, 0});

// The clip record of the colour adjustments: enabled, bounds 1.0 and -1.0
// on each channel, no values.
VpcClip PixAugClip();

// The opening of a colour-adjustment pass from `src` to `dst` with the
// usual kernel, the pass-through chroma filters of the source, and for an
// integer kernel (neither 67 nor 82) the data conversion, then the clip when
// one is given. Floating-point kernels get neither.
void OpenAdjustPass(const OperatorExecutor& executor, OperatorExecutor::Builder& builder, const ko_vpc_pic_info& src,
                    const ko_vpc_pic_info& dst, const VpcClip* clip);

// The formats of the colour adjustments (hue, saturation, brightness,
// contrast): 0, 138, 12, 13, 69, 70, 1006, 1007, 1012, 1013; the graph form
// also 1004 and 1010. Built once, on first use.
const std::set<uint32_t>& AdjustFormats(bool forGraph);

}  // namespace Vpc
}  // namespace Ovra
