#include "ImageProcessorV100.h"

#include "ovra_manager.h"
#include "ovra_pending.h"

namespace tvl {
namespace ovra {
namespace {

// Control-CPU kernel versions with read-only command-list memory and the
// command-list write buffer: [4, 100).
bool KernelHasCmdlistMemory() {
  const uint32_t version = OvraManager::GetInstance().GetTcoreVersion();
  return version >= 4 && version < 100;
}

}  // namespace

tvlovraError ImageProcessorV100::tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV100::tvlovraSetChannelDescMode(tvlovraChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV100::ValidateVpcInputFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

tvlovraError ImageProcessorV100::ValidateVpcOutputFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

tvlovraError ImageProcessorV100::ValidateOvraResizeConfig(const tvlovraResizeConfig*) { return TVL_NOT_AVAILABLE(); }

tvlovraError ImageProcessorV100::ValidateJpegdOutputFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

bool ImageProcessorV100::IsSupportReadOnlyCmdlist() { return KernelHasCmdlistMemory(); }

bool ImageProcessorV100::IsNeedCmdlistWriteBuffer() { return KernelHasCmdlistMemory(); }

}  // namespace ovra
}  // namespace tvl
