// Writes the configuration of one vision pipeline step (a VpcCfgBuilder) as
// one node of a vision TLV list. The element types, lengths, order and bytes
// are the kernel driver's format:
//
//   always          3 Top, 4 Cvdr, 5 ChnCtrl, 6 PipeTop, 7 input-0 Swap,
//                   8 input-0 UV up, 9 input-0 Csc, 10 input-0 UvDown,
//                   24 Convert, 11 pre-crop, 18 post-crop
//   when enabled    12 pre-padding, 17 post-padding 0, 19 Histogram,
//                   28 Rotate, 29 Affine, 30 Lut, 31 Flip, 32 Filter,
//                   33 Blend, 34 DataAug, 35 Hsv, 13 and 14 Resize,
//                   15 and 16 YuvScale, 25 Mosaic, 26 Cover, 27 Osd
//   always          20 output-0 Swap, 21 UV up, 22 Csc, 23 UvDown
//
// then the node end flag: at least 1408 bytes (the 15 elements that are
// always written and the end flag), at most 10168. Outputs 1 and 2 reach the
// hardware through their Top fields and write ports only.
//
// The caller counts the node (AddTlvNode) before it builds it. A group of
// elements that does not fit ends the build: "Push vpc ... config to tlv buf
// fail." is logged and reported ("EN9999"), the partly written node stays in
// the buffer and the result is false. A refused end flag answers false
// without a report.
//
// Stateless; safe on any thread as long as the record and the encoder are
// not used elsewhere at the same time.
#pragma once

#include <memory>

#include "VpcCfgBuilder.h"
#include "engine/OvraTlvEncoder.h"

namespace Ovra {
namespace Vpc {

class VpcTlvNodeBuilder {
 public:
  using Builder = std::shared_ptr<VpcCfgBuilder>;

  VpcTlvNodeBuilder() = default;
  ~VpcTlvNodeBuilder() = default;

  // The whole node; false when a group or the end flag did not fit, or
  // the builder is empty.
  bool BuildTlvNode(const Builder& builder, OvraTlvEncoder& encoder) const;

  // The groups in their order; each stops at its first refused element.
  bool SetTlvNodeTop(const Builder& builder, OvraTlvEncoder& encoder) const;
  bool SetTlvNodeChannel(const Builder& builder, OvraTlvEncoder& encoder) const;
  bool SetTlvNodePipeTop(const Builder& builder, OvraTlvEncoder& encoder) const;
  bool SetTlvNodePipeInput(const Builder& builder, OvraTlvEncoder& encoder) const;
  // Elements 24 to 33 of the table above, then the three groups below.
  bool SetTlvNodePipeKernel(const Builder& builder, OvraTlvEncoder& encoder) const;
  bool SetTlvNodePipeKernelDataAugmentation(const Builder& builder, OvraTlvEncoder& encoder) const;
  bool SetTlvNodePipeKernelResize(const Builder& builder, OvraTlvEncoder& encoder) const;
  bool SetTlvNodePipeKernelRegion(const Builder& builder, OvraTlvEncoder& encoder) const;
  bool SetTlvNodePipeOutput(const Builder& builder, OvraTlvEncoder& encoder) const;
};

}  // namespace Vpc
}  // namespace Ovra
