// Exports of the image channels.
#include "ovra_channel_descs.h"
#include "ovra_export_frame.h"
#include "tvl_ovra.h"

using tvl::ovra::ImageProcessor;

tvlovraError tvlovraCreateChannel(tvlovraChannelDesc* channelDesc) {
  const auto site = TVL_CALL_SITE;
  return tvl::ovra::RunImageExport<0x40001>(site, [&](ImageProcessor& processor) {
    // Preparation must succeed before the processor sees the descriptor; otherwise the call ends
    // with an invalid-parameter error and no creation is attempted. It receives the same call site
    // as the surrounding wrapper.
    if (!tvl::ovra::PrepareChannelCreation(channelDesc, site)) return TVL_OVRA_ERROR_INVALID_PARAM;
    return processor.tvlovraCreateChannel(channelDesc);
  });
}

tvlovraError tvlovraDestroyChannel(tvlovraChannelDesc* channelDesc) {
  return tvl::ovra::RunImageExport<0x40002>(
      TVL_CALL_SITE, [&](ImageProcessor& processor) { return processor.tvlovraDestroyChannel(channelDesc); });
}
