#include "VideoProcessorV100.h"

#include "ovra_pending.h"

namespace tvl {
namespace ovra {

tvlovraError VideoProcessorV100::tvlvdecSetChannelDescOutPicFormat(tvlvdecChannelDesc*, tvlovraPixelFormat) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessorV100::tvlvdecSetChannelDescChannelId(tvlvdecChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

}  // namespace ovra
}  // namespace tvl
