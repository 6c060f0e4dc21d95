// The JPEG encode processor of a library that runs on the device (run mode
// 0): the header is written and the length word read in place. Keeps no
// state of its own.
#pragma once

#include "jpeg/JpegeProcessor.h"

namespace Ovra {
namespace Jpege {

class JpegeProcessorDevice : public JpegeProcessor {
 public:
  JpegeProcessorDevice() = default;
  ~JpegeProcessorDevice() override = default;

  uint32_t ReadEncodeLen(uint64_t addr, uint32_t& length) const override;
  // The writer's code.
  uint32_t BuildJpegHeader(TaskInfo& task, JpegeProtocolHeader& header) const override;
};

}  // namespace Jpege
}  // namespace Ovra
