// The video processor of media engine version 100: decode output formats 1
// and 2, decode channel ids 0 to 31; everything else is the base's.
//
// Thread-safe (stateless).
#pragma once

#include "VideoProcessor.h"

namespace tvl {
namespace ovra {

class VideoProcessorV100 : public VideoProcessor {
 public:
  tvlovraError tvlvdecSetChannelDescOutPicFormat(tvlvdecChannelDesc* channelDesc,
                                                 tvlovraPixelFormat outPicFormat) override;
  tvlovraError tvlvdecSetChannelDescChannelId(tvlvdecChannelDesc* channelDesc, uint32_t channelId) override;
};

}  // namespace ovra
}  // namespace tvl
