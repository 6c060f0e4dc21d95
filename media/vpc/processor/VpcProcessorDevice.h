// The vision processor of the device run mode: result buffers are copied from
// device memory to the user's device memory. Thread-safe as VpcProcessor.
#pragma once

#include "vpc/processor/VpcProcessor.h"

namespace Ovra {
namespace Vpc {

class VpcProcessorDevice : public VpcProcessor {
 public:
  VpcProcessorDevice() = default;
  ~VpcProcessorDevice() override = default;

  // A device-to-device copy (copy kind 3).
  uint32_t CopyToUserBuf(MemoryInfo info) override;
};

}  // namespace Vpc
}  // namespace Ovra
