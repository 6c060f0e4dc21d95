// Exports of the video-encode channels and frames.
#include "ovra_export_frame.h"
#include "tvl_ovra.h"

using tvl::ovra::VideoProcessor;

// Passes the encoder's channel creation, channel destruction and frame submission to the
// VideoProcessor methods of the same names by way of RunVideoExport. No argument is checked or
// changed on the way, reserve included, so refusing bad input is left to the code behind these
// calls.
tvlovraError tvlvencCreateChannel(tvlvencChannelDesc* channelDesc) {
  return tvl::ovra::RunVideoExport<0x40010>(
      TVL_CALL_SITE, [&](VideoProcessor& processor) { return processor.tvlvencCreateChannel(channelDesc); });
}

tvlovraError tvlvencDestroyChannel(tvlvencChannelDesc* channelDesc) {
  return tvl::ovra::RunVideoExport<0x40011>(
      TVL_CALL_SITE, [&](VideoProcessor& processor) { return processor.tvlvencDestroyChannel(channelDesc); });
}

tvlovraError tvlvencSendFrame(tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input, void* reserve,
                              tvlvencFrameConfig* config, void* userData) {
  return tvl::ovra::RunVideoExport<0x40012>(TVL_CALL_SITE, [&](VideoProcessor& processor) {
    return processor.tvlvencSendFrame(channelDesc, input, reserve, config, userData);
  });
}
