// The JPEG encode processor of a library that runs on the host (run mode
// 1): the header is written into page-locked host memory and copied to the
// output buffer, and the hardware's length word is copied back to be read.
// Keeps no state of its own.
#pragma once

#include "jpeg/JpegeProcessor.h"

namespace Ovra {
namespace Jpege {

class JpegeProcessorHost : public JpegeProcessor {
 public:
  JpegeProcessorHost() = default;
  ~JpegeProcessorHost() override = default;

  // 0; 0xA008800C ("malloc %u host reader buf failed\n"); 0xFFFFFFFF ("copy
  // reader addr from device to host failed\n").
  uint32_t ReadEncodeLen(uint64_t addr, uint32_t& length) const override;
  // 0; 0xA008800C ("malloc %u host stream buf failed\n"); the writer's code;
  // 0xFFFFFFFF ("copy out buffer header from host to device failed\n").
  uint32_t BuildJpegHeader(TaskInfo& task, JpegeProtocolHeader& header) const override;
};

}  // namespace Jpege
}  // namespace Ovra
