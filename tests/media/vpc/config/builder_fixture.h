// Helpers of the configuration-builder tests: pictures, builders whose
// record a test may edit, and a reader of the elements of a TLV node.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/OvraTlvEncoder.h"
#include "sim_fixture.h"
#include "vpc/config/VpcCfgBuilderPellV2.h"
#include "vpc/config/VpcCfgBuilderTarnV2.h"

namespace builder_test {

// An edition builder with its record open to the test.
template <typename Edition>
class Open : public Edition {
 public:
  using Ovra::Vpc::VpcCfgBuilder::cfg_;
};
using TarnV2 = Open<Ovra::Vpc::VpcCfgBuilderTarnV2>;
using PellV2 = Open<Ovra::Vpc::VpcCfgBuilderPellV2>;

// A test with a fresh builder of the edition and its record.
template <typename Edition>
class BuilderTest : public ovra_test::SimTest {
 protected:
  Edition builder;
  const Ovra::Vpc::VpcCfgPayloads& cfg = builder.cfg_;
};

constexpr uint64_t kSrcAddr = 0x10000000;
constexpr uint64_t kDstAddr = 0x20000000;

// A picture with the least strides of its format.
ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height, uint64_t address = kSrcAddr);

// The usual opening of a step: defaults, kernel format, pictures, frame.
template <typename Builder>
void PlainStep(Builder& builder, const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst,
               uint32_t kernel = Ovra::Vpc::VPC_FMT_RGB888_PACKED) {
  builder.SetDefaultVal();
  builder.SetKernelFmt(static_cast<Ovra::Vpc::VpcPictureFormat>(kernel));
  builder.SetPicInfo(src, dst, nullptr, 0);
  builder.SetPipeProcess();
}

// A 1920 x 1080 NV12 source and an RGB destination of the same size.
ko_vpc_pic_info Nv12Src();
ko_vpc_pic_info RgbDst();

template <typename T>
std::vector<uint8_t> BytesOf(const T& value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// One element of a node as written.
struct Element {
  uint16_t type;
  std::vector<uint8_t> value;
};

// A vision list in a buffer of `capacity` bytes, counted down to one open
// node, as the vision TLV list prepares it.
class NodeBuffer {
 public:
  explicit NodeBuffer(uint32_t capacity = 16384);
  Ovra::OvraTlvEncoder& encoder() { return encoder_; }
  // Bytes of the node written so far (after the list's 52-byte head).
  uint32_t NodeBytes() const;
  // The elements of the node, the end flag included (type 2).
  std::vector<Element> Elements() const;
  std::vector<uint16_t> Types() const;

 private:
  std::vector<uint8_t> buf_;
  Ovra::OvraTlvEncoder encoder_;
};

}  // namespace builder_test
