// The descriptor extension registry: allocation and used sizes, and the
// version-200 decode output formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ovra_channel_descs.h"
#include "ovra_desc_registry.h"

namespace {

using tvl::ovra::AllocationSize;
using tvl::ovra::UsedSize;

TEST(DescRegistry, ChannelImagesAreAllocatedWithTheirExtensionAndUsedByTheirLength) {
  EXPECT_EQ(AllocationSize("tcore::ovra::OvraChannelDesc", 20), 1044u);
  EXPECT_EQ(AllocationSize("tvlovraChannelDesc", 100), 1124u);
  EXPECT_EQ(AllocationSize("tvlovraRoiConfig", 16), 16u) << "no entry";
  auto* desc = new tvlovraChannelDesc;
  EXPECT_EQ(tvl::ovra::GetOvraChannelDescUsedSize(desc), 20u);
  desc->ovraDesc.extendInfoLen = 36;
  EXPECT_EQ(tvl::ovra::GetOvraChannelDescUsedSize(desc), 56u);
  delete desc;
  // Host records are not device images: their length field does not count.
  EXPECT_EQ(UsedSize("tvlovraChannelDesc", 100, 36), 100u);
}

// The length field of a record the caller holds counts up to its type's
// capacity only: a stray value sizes no allocation or copy beyond what a
// record of the type can hold.
TEST(DescRegistry, AUsedLengthIsCappedByTheTypesCapacity) {
  const struct {
    const char* type;
    uint64_t fixedSize;
    uint32_t extendInfoLen;
    uint64_t used;
  } cases[] = {
      {"tcore::ovra::OvraChannelDesc", 20, 1024, 1044},
      {"tcore::ovra::OvraChannelDesc", 20, 1025, 1044},
      {"tcore::ovra::OvraVdecDesc", 40, 0xffffffffu, 1064},
      {"tcore::ovra::OvraVencFrameConfig", 6, 10, 6},
      {"tcore::ovra::OvraJpegeConfig", 8, 0xffffffffu, 8},
      {"tcore::ovra::OvraBorderConfig", 24, 1, 24},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsedSize(c.type, c.fixedSize, c.extendInfoLen), c.used) << c.type << " " << c.extendInfoLen;
  }
}

TEST(DescRegistry, TheResizeConfigurationCountsTheLengthAtByteFour) {
  uint8_t config[8] = {};
  const uint32_t extendInfoLen = 12;
  std::memcpy(config + 4, &extendInfoLen, sizeof(extendInfoLen));
  // Its capacity is 0: the configuration is used at its fixed size.
  EXPECT_EQ(tvl::ovra::GetOvraResizeConfigUsedSize(reinterpret_cast<const tvlovraResizeConfig*>(config)), 8u);
}

TEST(DescRegistry, TheVersion200DecoderOutputsFourFormats) {
  for (int format = 0; format < 20; ++format) {
    const bool allowed = format == 1 || format == 2 || format == 12 || format == 13;
    EXPECT_EQ(tvl::ovra::IsV200VdecOutputFormat(static_cast<tvlovraPixelFormat>(format)), allowed) << format;
  }
}

}  // namespace
