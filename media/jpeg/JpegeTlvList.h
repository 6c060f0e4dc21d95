// The TLV list of a JPEG encode task (header kind 2): one batch with one
// node, the 672-byte encoder configuration (JpegeConfig, element type 3)
// that the task's encoder-configuration maker prepared. The encode processor
// writes its entry's words itself (type 13, TLV size 8192).
//
// The configuration is made by the encoder-configuration maker
// (jpeg/JpegeParser) from the prepared task record.
//
// Messages carry the "[T2]" prefix and make no reports. Not thread-safe
// (see OvraTlvlist).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/OvraTlvlist.h"

namespace Ovra {
namespace Jpege {

struct TaskInfo;

// The hardware JPEG encoder's configuration of one task, sent whole as a TLV
// value (little-endian, fixed layout).
struct JpegeConfig {
  uint32_t isYuv420;
  uint32_t swapYuv;
  uint32_t swapUv;
  uint32_t widthMinus1;
  uint32_t heightMinus1;
  uint32_t reserved0;
  uint64_t yAddr;
  uint64_t uvAddr;
  uint32_t yStride;
  uint32_t reserved1;
  uint64_t outAddr;  // where the entropy-coded data goes
  uint8_t yQuant[64];
  uint8_t cbQuant[64];
  uint8_t crQuant[64];
  uint64_t resultAddr;  // the task's 128-byte result area
  uint8_t lumaDcBits[16];
  uint8_t lumaDcValues[12];
  uint8_t chromaDcBits[16];
  uint8_t chromaDcValues[12];
  uint8_t lumaAcBits[16];
  uint8_t lumaAcValues[162];
  uint8_t chromaAcBits[16];
  uint8_t chromaAcValues[162];
  uint32_t reserved2;
};

static_assert(sizeof(JpegeConfig) == 672, "JpegeConfig is 672 bytes");
static_assert(std::is_standard_layout<JpegeConfig>::value && std::is_trivially_copyable<JpegeConfig>::value,
              "JpegeConfig is copied byte for byte");
static_assert(offsetof(JpegeConfig, yAddr) == 24 && offsetof(JpegeConfig, yStride) == 40 &&
                  offsetof(JpegeConfig, outAddr) == 48 && offsetof(JpegeConfig, yQuant) == 56 &&
                  offsetof(JpegeConfig, resultAddr) == 248 && offsetof(JpegeConfig, lumaDcBits) == 256 &&
                  offsetof(JpegeConfig, lumaAcValues) == 328 && offsetof(JpegeConfig, chromaAcValues) == 506 &&
                  offsetof(JpegeConfig, reserved2) == 668,
              "JpegeConfig layout");

class JpegeTlvList : public OvraTlvlist {
 public:
  JpegeTlvList(void* buf, uint32_t capacity);
  ~JpegeTlvList() override;

  // The encode list of `task`; false when the header or the node does not
  // fit. The size is not handed out.
  bool BuildTlvlist(const TaskInfo& task);
  // Element type 3 with the record, then the node end flag.
  bool BuildTlvNode(const JpegeConfig& config);
};

}  // namespace Jpege
}  // namespace Ovra
