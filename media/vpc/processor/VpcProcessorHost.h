// The vision processor of the host run mode: result buffers are copied from
// device memory to the user's host memory. Thread-safe as VpcProcessor.
#pragma once

#include "vpc/processor/VpcProcessor.h"

namespace Ovra {
namespace Vpc {

class VpcProcessorHost : public VpcProcessor {
 public:
  VpcProcessorHost() = default;
  ~VpcProcessorHost() override = default;

  // A device-to-host copy (copy kind 2).
  uint32_t CopyToUserBuf(MemoryInfo info) override;
};

}  // namespace Vpc
}  // namespace Ovra
