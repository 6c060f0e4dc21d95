/*
 * Sizes the used part of two device images by handing each record's own extension length to
 * UsedSize, which caps it at the registered capacity.
 */
#include "ovra_desc_registry.h"

#include <cstring>

#include "ovra_channel_descs.h"

namespace tvl {
namespace ovra {
namespace {

constexpr uint64_t kChannelImageFixedSize = offsetof(tcore::ovra::OvraChannelDesc, extendInfo);
constexpr uint64_t kResizeConfigFixedSize = 8;
constexpr size_t kResizeConfigExtendLenOffset = 4;

}  // namespace

uint64_t GetOvraChannelDescUsedSize(const tvlovraChannelDesc* channelDesc) {
  return UsedSize("tcore::ovra::OvraChannelDesc", kChannelImageFixedSize, channelDesc->ovraDesc.extendInfoLen);
}

uint64_t GetOvraResizeConfigUsedSize(const tvlovraResizeConfig* resizeConfig) {
  uint32_t extendInfoLen = 0;
  // The length is copied bytewise at offset 4, so the record type may stay incomplete here; this
  // type's registered capacity is 0.
  std::memcpy(&extendInfoLen, reinterpret_cast<const uint8_t*>(resizeConfig) + kResizeConfigExtendLenOffset,
              sizeof(extendInfoLen));
  return UsedSize("tcore::ovra::OvraResizeConfig", kResizeConfigFixedSize, extendInfoLen);
}

}  // namespace ovra
}  // namespace tvl
