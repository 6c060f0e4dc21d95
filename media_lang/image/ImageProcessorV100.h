// The image processor of media engine version 100: notify waits, a 2 MiB
// command-list buffer, the version-100 format sets and interpolation range,
// read-only command-list memory and a command-list write buffer from
// control-CPU kernel version 4 to 99.
//
// Thread-safe (stateless).
#pragma once

#include "ImageProcessor.h"

namespace tvl {
namespace ovra {

class ImageProcessorV100 : public ImageProcessor {
 public:
  tvlovraError tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig* resizeConfig, uint32_t interpolation) override;
  tvlovraError tvlovraSetChannelDescMode(tvlovraChannelDesc* channelDesc, uint32_t mode) override;
  tvlovraError ValidateVpcInputFormat(tvlovraPixelFormat format) override;
  tvlovraError ValidateVpcOutputFormat(tvlovraPixelFormat format) override;
  tvlovraError ValidateOvraResizeConfig(const tvlovraResizeConfig* resizeConfig) override;
  tvlovraError ValidateJpegdOutputFormat(tvlovraPixelFormat format) override;
  bool IsSupportReadOnlyCmdlist() override;
  bool IsNeedCmdlistWriteBuffer() override;
};

}  // namespace ovra
}  // namespace tvl
