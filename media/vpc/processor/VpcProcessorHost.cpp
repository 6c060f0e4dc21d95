/*
 * Copies a finished result buffer from device to host through CopyResultBuffer, logging a failure
 * and returning its code unchanged.
 */
#include "vpc/processor/VpcProcessorHost.h"

#include "base/ovra_report.h"
#include "engine/Runtime.h"

namespace Ovra {
namespace Vpc {

uint32_t VpcProcessorHost::CopyToUserBuf(MemoryInfo info) {
  const uint32_t ret = CopyResultBuffer(info, MEMCPY_DEVICE_TO_HOST);
  if (ret != 0) OVRA_TLOGE_REPORT("VPC", "copy memory fail");
  return ret;
}

}  // namespace Vpc
}  // namespace Ovra
