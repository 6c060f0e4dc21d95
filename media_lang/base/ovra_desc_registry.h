// The descriptor extension registry: the extension capacity of every
// descriptor type that may carry one, by its type name, and the two size
// rules derived from it:
//   allocation size = fixed size + capacity (registered) or fixed size;
//   used size of a device image = fixed size + its extendInfoLen (at most
//     the capacity) when the type is in the device-image registry, else the
//     fixed size.
// Also the output pixel formats of the version-200 video decoder.
//
// The tables are compile-time constants, so they are complete before any
// export can run and are read from any thread without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tvl_ovra_base.h"

struct tvlovraChannelDesc;
struct tvlovraResizeConfig;

namespace tvl {
namespace ovra {

struct ExtensionEntry {
  std::string_view type;
  uint32_t capacity;
};

constexpr uint32_t kChannelExtension = 1024;

// Allocation registry: twenty types.
// clang-format off
constexpr ExtensionEntry kAllocationRegistry[] = {
    {"tvlovraChannelDesc", kChannelExtension}, {"tvlvdecChannelDesc", kChannelExtension},
    {"tvlvencChannelDesc", kChannelExtension},
    {"tcore::ovra::OvraChannelDesc", kChannelExtension}, {"tcore::ovra::OvraVdecDesc", kChannelExtension},
    {"tcore::ovra::OvraVencDesc", kChannelExtension},
    {"tvlovraResizeConfig", 0}, {"tvlovraJpegeConfig", 0}, {"tvlvdecFrameConfig", 0}, {"tvlvencFrameConfig", 0},
    {"tvlovraLutMap", 0}, {"tvlovraBorderConfig", 0}, {"tvlovraHist", 0},
    {"tcore::ovra::OvraResizeConfig", 0}, {"tcore::ovra::OvraJpegeConfig", 0}, {"tcore::ovra::OvraVdecFrameConfig", 0},
    {"tcore::ovra::OvraVencFrameConfig", 0}, {"tcore::ovra::OvraLutMap", 0}, {"tcore::ovra::OvraBorderConfig", 0},
    {"tcore::ovra::OvraHistDesc", 0},
};
// clang-format on
static_assert(sizeof(kAllocationRegistry) / sizeof(kAllocationRegistry[0]) == 20, "twenty registered types");

constexpr const ExtensionEntry* FindAllocationEntry(std::string_view type) {
  for (const ExtensionEntry& entry : kAllocationRegistry) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

// The device-image registry: the device image types of the allocation
// registry, with the same capacities.
constexpr bool IsDeviceImageType(std::string_view type) {
  return type.substr(0, 13) == "tcore::ovra::" && FindAllocationEntry(type) != nullptr;
}

// Bytes to allocate for a record of `fixedSize` bytes of the named type.
constexpr uint64_t AllocationSize(std::string_view type, uint64_t fixedSize) {
  const ExtensionEntry* entry = FindAllocationEntry(type);
  return fixedSize + (entry != nullptr ? entry->capacity : 0);
}

// Bytes of a device image in use (copied or put into an argument block).
// The length field lives in a record the caller holds: a value beyond the
// type's capacity counts as the capacity, since no record of the type holds
// more (a stray length of a type without extension counts as 0).
constexpr uint64_t UsedSize(std::string_view type, uint64_t fixedSize, uint32_t extendInfoLen) {
  const ExtensionEntry* entry = IsDeviceImageType(type) ? FindAllocationEntry(type) : nullptr;
  if (entry == nullptr) return fixedSize;
  return fixedSize + (extendInfoLen < entry->capacity ? extendInfoLen : entry->capacity);
}

static_assert(AllocationSize("tcore::ovra::OvraChannelDesc", 20) == 1044, "an image channel's device image");
static_assert(AllocationSize("tvlovraPicDesc", 64) == 64 && AllocationSize("tcore::ovra::OvraPicDesc", 48) == 48,
              "pictures have no extension");
static_assert(AllocationSize("tvlovraRoiConfig", 16) == 16, "ROI configurations have no extension");
static_assert(IsDeviceImageType("tcore::ovra::OvraHistDesc") && !IsDeviceImageType("tvlovraHist") &&
                  !IsDeviceImageType("tcore::ovra::OvraStreamDesc"),
              "the ten device image types");

// Used size of an image channel's device image: 20 + its extendInfoLen.
uint64_t GetOvraChannelDescUsedSize(const tvlovraChannelDesc* channelDesc);
// Used size of a resize configuration: 8 + its extendInfoLen (the u32 at
// byte 4 of the configuration).
uint64_t GetOvraResizeConfigUsedSize(const tvlovraResizeConfig* resizeConfig);

// Output picture formats of the version-200 video decoder.
constexpr tvlovraPixelFormat kV200VdecOutputFormats[] = {PIXEL_FORMAT_YUV_SEMIPLANAR_420, PIXEL_FORMAT_YVU_SEMIPLANAR_420,
                                                         PIXEL_FORMAT_RGB_888, PIXEL_FORMAT_BGR_888};
constexpr bool IsV200VdecOutputFormat(tvlovraPixelFormat format) {
  for (tvlovraPixelFormat allowed : kV200VdecOutputFormats) {
    if (allowed == format) return true;
  }
  return false;
}
static_assert(IsV200VdecOutputFormat(PIXEL_FORMAT_BGR_888) && !IsV200VdecOutputFormat(PIXEL_FORMAT_YUV_SEMIPLANAR_422),
              "the version-200 decode output formats");

}  // namespace ovra
}  // namespace tvl
