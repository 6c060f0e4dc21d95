/*
 * Turns one configuration record into a run of typed elements in a TLV encoder. BuildTlvNode walks
 * a table of group methods; each group describes its elements in a list, and PushElements hands
 * the present ones to the encoder in list order. Some elements are written for every node, the
 * others only when their enable fields or a pipe switch test say so. The first refusal travels
 * back as false through the groups and stops everything after it, so the end flag is pushed only
 * once all groups have succeeded.
 */
#include "vpc/config/VpcTlvNodeBuilder.h"

#include <initializer_list>

#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "vpc/config/VpcPipeSwitch.h"

namespace Ovra {
namespace Vpc {
namespace {

// Element types of a vision node.
enum VpcTlvType : uint16_t {
  // These values identify elements to the driver and do not give their position: Convert, 24, is
  // written ahead of the pre-crop, 11. Changing a value changes the format.
  VPC_TLV_TOP = 3,
  VPC_TLV_CVDR = 4,
  VPC_TLV_CHN_CTRL = 5,
  VPC_TLV_PIPE_TOP = 6,
  VPC_TLV_IN0_SWAP = 7,
  VPC_TLV_IN0_UVUP = 8,
  VPC_TLV_IN0_CSC = 9,
  VPC_TLV_IN0_UVDOWN = 10,
  VPC_TLV_PRE_CROP = 11,
  VPC_TLV_PRE_PADDING = 12,
  VPC_TLV_RESIZE0 = 13,
  VPC_TLV_RESIZE1 = 14,
  VPC_TLV_YUV_SCALE0 = 15,
  VPC_TLV_YUV_SCALE1 = 16,
  VPC_TLV_POST_PADDING = 17,
  VPC_TLV_POST_CROP = 18,
  VPC_TLV_HISTOGRAM = 19,
  VPC_TLV_OUT0_SWAP = 20,
  VPC_TLV_OUT0_UVUP = 21,
  VPC_TLV_OUT0_CSC = 22,
  VPC_TLV_OUT0_UVDOWN = 23,
  VPC_TLV_CONVERT = 24,
  VPC_TLV_MOSAIC = 25,
  VPC_TLV_COVER = 26,
  VPC_TLV_OSD = 27,
  VPC_TLV_ROTATE = 28,
  VPC_TLV_AFFINE = 29,
  VPC_TLV_LUT = 30,
  VPC_TLV_FLIP = 31,
  VPC_TLV_FILTER = 32,
  VPC_TLV_BLEND = 33,
  VPC_TLV_DATA_AUG = 34,
  VPC_TLV_HSV = 35,
};

// One element: its type, its payload and whether it is written.
struct Element {
  uint16_t type;
  uint16_t len;
  // Points into the configuration record, not to a copy, so the record has to stay alive and
  // unchanged until the element is pushed.
  const void* value;
  bool present;
};

// Takes the length from the payload's type, so pass the record itself: a pointer would give the
// pointer's size. The assertion keeps the cast to 16 bits from cutting a length short.
template <typename Payload>
Element Always(VpcTlvType type, const Payload& payload) {
  static_assert(sizeof(Payload) <= UINT16_MAX, "an element length is 16-bit");
  return {type, static_cast<uint16_t>(sizeof(Payload)), &payload, true};
}

// Fills in type, length and address even for an absent element; only the flag keeps it out of the
// node.
template <typename Payload>
Element When(bool present, VpcTlvType type, const Payload& payload) {
  Element element = Always(type, payload);
  element.present = present;
  return element;
}

// Pushes the present elements in order; false at the first refused one.
bool PushElements(OvraTlvEncoder& encoder, std::initializer_list<Element> elements) {
  for (const Element& element : elements) {
    // An absent element never reaches the encoder, so it takes no space and cannot fail. A refused
    // one ends the loop, and the elements pushed before it are not undone here.
    if (element.present && !encoder.PushData(element.type, element.len, element.value)) return false;
  }
  return true;
}

// The braces at the call accept only values that fit a byte without narrowing, so a wider enable
// field would fail to compile rather than lose its high bits.
bool AnyOn(std::initializer_list<uint8_t> enables) {
  for (uint8_t enable : enables) {
    if (enable != 0) return true;
  }
  return false;
}

using Group = bool (VpcTlvNodeBuilder::*)(const VpcTlvNodeBuilder::Builder&, OvraTlvEncoder&) const;

struct GroupRow {
  Group group;
  const char* failure;
};

// Row order is the order of the groups in the node. The three kernel subgroups have no row because
// SetTlvNodePipeKernel calls them itself; adding them here would write their elements twice.
constexpr GroupRow kGroups[] = {
    {&VpcTlvNodeBuilder::SetTlvNodeTop, "Push vpc top config to tlv buf fail."},
    {&VpcTlvNodeBuilder::SetTlvNodeChannel, "Push vpc channel config to tlv buf fail."},
    {&VpcTlvNodeBuilder::SetTlvNodePipeTop, "Push vpc pipeline top config to tlv buf fail."},
    {&VpcTlvNodeBuilder::SetTlvNodePipeInput, "Push vpc pipeline input config to tlv buf fail."},
    {&VpcTlvNodeBuilder::SetTlvNodePipeKernel, "Push vpc pipeline kernel config to tlv buf fail."},
    {&VpcTlvNodeBuilder::SetTlvNodePipeOutput, "Push vpc pipeline output config to tlv buf fail."},
};

}  // namespace

bool VpcTlvNodeBuilder::BuildTlvNode(const Builder& builder, OvraTlvEncoder& encoder) const {
  // The only null check on this path: the group methods dereference the builder at once, so a
  // direct caller must pass one that is not empty.
  if (!builder) {
    OVRA_TLOGE("VPC", "vpc cfg builder is null.");
    return false;
  }
  for (const GroupRow& row : kGroups) {
    // Calls the row's method on this object; success moves on to the next row, and only a failure
    // reaches the report below.
    if ((this->*row.group)(builder, encoder)) continue;
    OVRA_TLOGE_REPORT("VPC", "%s", row.failure);
    return false;
  }
  return encoder.PushNodeEndFlag();
}

bool VpcTlvNodeBuilder::SetTlvNodeTop(const Builder& builder, OvraTlvEncoder& encoder) const {
  return PushElements(encoder, {Always(VPC_TLV_TOP, builder->Payloads().top)});
}

bool VpcTlvNodeBuilder::SetTlvNodeChannel(const Builder& builder, OvraTlvEncoder& encoder) const {
  const VpcCfgPayloads& cfg = builder->Payloads();
  return PushElements(encoder, {Always(VPC_TLV_CVDR, cfg.cvdr), Always(VPC_TLV_CHN_CTRL, cfg.chnCtrl)});
}

bool VpcTlvNodeBuilder::SetTlvNodePipeTop(const Builder& builder, OvraTlvEncoder& encoder) const {
  return PushElements(encoder, {Always(VPC_TLV_PIPE_TOP, builder->Payloads().pipeTop)});
}

bool VpcTlvNodeBuilder::SetTlvNodePipeInput(const Builder& builder, OvraTlvEncoder& encoder) const {
  const VpcCfgPayloads& cfg = builder->Payloads();
  return PushElements(encoder, {Always(VPC_TLV_IN0_SWAP, cfg.in0Swap), Always(VPC_TLV_IN0_UVUP, cfg.in0UvUp),
                                Always(VPC_TLV_IN0_CSC, cfg.in0Csc), Always(VPC_TLV_IN0_UVDOWN, cfg.in0UvDown)});
}

bool VpcTlvNodeBuilder::SetTlvNodePipeKernel(const Builder& builder, OvraTlvEncoder& encoder) const {
  const VpcCfgPayloads& cfg = builder->Payloads();
  // The list is in writing order, not in order of type. Presence follows each payload's own enable
  // byte, so border widths in prePadding are not written while its enable is 0. Flip is decided by
  // its two direction flags instead, and either one is enough.
  const bool kernel = PushElements(
      encoder, {
                   Always(VPC_TLV_CONVERT, cfg.convert),
                   Always(VPC_TLV_PRE_CROP, cfg.preCrop),
                   Always(VPC_TLV_POST_CROP, cfg.postCrop),
                   When(cfg.prePadding.enable != 0, VPC_TLV_PRE_PADDING, cfg.prePadding),
                   When(cfg.postPadding[0].enable != 0, VPC_TLV_POST_PADDING, cfg.postPadding[0]),
                   When(cfg.histogram.enable != 0, VPC_TLV_HISTOGRAM, cfg.histogram),
                   When(cfg.rotate.enable != 0, VPC_TLV_ROTATE, cfg.rotate),
                   When(cfg.affine.enable != 0, VPC_TLV_AFFINE, cfg.affine),
                   When(cfg.lut.enable != 0, VPC_TLV_LUT, cfg.lut),
                   When(flip_en(&cfg.flip), VPC_TLV_FLIP, cfg.flip),
                   When(cfg.filter.enable != 0, VPC_TLV_FILTER, cfg.filter),
                   When(cfg.blend.enable != 0, VPC_TLV_BLEND, cfg.blend),
               });
  // The short circuit fixes the order as augmentation, resize, regions, and keeps later subgroups
  // from writing after an earlier refusal.
  return kernel && SetTlvNodePipeKernelDataAugmentation(builder, encoder) &&
         SetTlvNodePipeKernelResize(builder, encoder) && SetTlvNodePipeKernelRegion(builder, encoder);
}

bool VpcTlvNodeBuilder::SetTlvNodePipeKernelDataAugmentation(const Builder& builder, OvraTlvEncoder& encoder) const {
  const VpcCfgPayloads& cfg = builder->Payloads();
  // The augmentation parts travel as one element: if only clip is enabled, the whole DataAug
  // payload is written, with the disabled parts inside it.
  const DataAug& aug = cfg.dataAug;
  // Hue or saturation enable not 0 (any value, unlike hsv_en).
  return PushElements(
      encoder, {When(AnyOn({aug.enhance.enable, aug.contrast.enable, aug.normalize.enable, aug.clip.enable}),
                     VPC_TLV_DATA_AUG, aug),
                When(AnyOn({cfg.hsv.hueEn, cfg.hsv.satEn}), VPC_TLV_HSV, cfg.hsv)});
}

bool VpcTlvNodeBuilder::SetTlvNodePipeKernelResize(const Builder& builder, OvraTlvEncoder& encoder) const {
  const VpcCfgPayloads& cfg = builder->Payloads();
  // The resizers go by their enable byte, not by resize_en, while the scalers go by their mode.
  // With resize[0] enabled, resize[1] not, yuvScale[0] in mode 1 and yuvScale[1] off, types 13 and
  // 15 are written.
  return PushElements(encoder, {When(cfg.resize[0].enable != 0, VPC_TLV_RESIZE0, cfg.resize[0]),
                                When(cfg.resize[1].enable != 0, VPC_TLV_RESIZE1, cfg.resize[1]),
                                When(yuvscaler_en(&cfg.yuvScale[0]), VPC_TLV_YUV_SCALE0, cfg.yuvScale[0]),
                                When(yuvscaler_en(&cfg.yuvScale[1]), VPC_TLV_YUV_SCALE1, cfg.yuvScale[1])});
}

bool VpcTlvNodeBuilder::SetTlvNodePipeKernelRegion(const Builder& builder, OvraTlvEncoder& encoder) const {
  const VpcCfgPayloads& cfg = builder->Payloads();
  // One enabled region brings in the full payload with its disabled entries, so the element length
  // stays the same however many regions are on.
  return PushElements(encoder, {When(mosaic_en(&cfg.mosaic), VPC_TLV_MOSAIC, cfg.mosaic),
                                When(cover_en(&cfg.cover), VPC_TLV_COVER, cfg.cover),
                                When(osd_en(&cfg.osd), VPC_TLV_OSD, cfg.osd)});
}

bool VpcTlvNodeBuilder::SetTlvNodePipeOutput(const Builder& builder, OvraTlvEncoder& encoder) const {
  // Only the first output's conversion becomes elements, and all four are written even when the
  // conversion is disabled.
  const OutConversion& out = builder->Payloads().out[0];
  return PushElements(encoder, {Always(VPC_TLV_OUT0_SWAP, out.swap), Always(VPC_TLV_OUT0_UVUP, out.uvUp),
                                Always(VPC_TLV_OUT0_CSC, out.csc), Always(VPC_TLV_OUT0_UVDOWN, out.uvDown)});
}

}  // namespace Vpc
}  // namespace Ovra
