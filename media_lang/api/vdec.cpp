// Exports of the video-decode channels and frames.
#include "ovra_channel_descs.h"
#include "ovra_export_frame.h"
#include "tvl_ovra.h"

using tvl::ovra::VideoProcessor;

// Passes channel and frame calls of the decoder on to a VideoProcessor by way of RunVideoExport.
// Normal and skipped frames share one processor method and differ in its output and last argument.
tvlovraError tvlvdecCreateChannel(tvlvdecChannelDesc* channelDesc) {
  const auto site = TVL_CALL_SITE;
  return tvl::ovra::RunVideoExport<0x4000c>(site, [&](VideoProcessor& processor) {
    // The descriptor must pass this preparation before the processor sees it; a refusal ends the
    // call as an invalid parameter. Both steps use the one site taken above.
    if (!tvl::ovra::PrepareChannelCreation(channelDesc, site)) return TVL_OVRA_ERROR_INVALID_PARAM;
    return processor.tvlvdecCreateChannel(channelDesc);
  });
}

tvlovraError tvlvdecDestroyChannel(tvlvdecChannelDesc* channelDesc) {
  return tvl::ovra::RunVideoExport<0x4000d>(
      TVL_CALL_SITE, [&](VideoProcessor& processor) { return processor.tvlvdecDestroyChannel(channelDesc); });
}

tvlovraError tvlvdecSendFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input, tvlovraPicDesc* output,
                              tvlvdecFrameConfig* config, void* userData) {
  return tvl::ovra::RunVideoExport<0x4000e>(TVL_CALL_SITE, [&](VideoProcessor& processor) {
    return processor.tvlvdecSendFrame(channelDesc, input, output, config, userData, false);
  });
}

tvlovraError tvlvdecSendSkippedFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                     tvlvdecFrameConfig* config, void* userData) {
  return tvl::ovra::RunVideoExport<0x4000f>(TVL_CALL_SITE, [&](VideoProcessor& processor) {
    // A skipped frame has no output picture, so null takes its place and the final flag is true.
    return processor.tvlvdecSendFrame(channelDesc, input, nullptr, config, userData, true);
  });
}
