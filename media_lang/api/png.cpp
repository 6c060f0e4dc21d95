// Exports of PNG decode, image information and predicted size. They need a
// control-CPU kernel version of at least 1.
#include "ovra_export_frame.h"
#include "tvl_ovra.h"

using tvl::ovra::ImageProcessor;

// Forwards each PNG request, arguments unchanged, to the ImageProcessor method of the same name by
// way of RunImageExport. Every export passes its own template number and its own call site, so a
// new export needs both. The lambdas capture the parameters by reference, so they are valid only
// while the export is still on the stack.
tvlovraError tvlovraPngDecodeAsync(tvlovraChannelDesc* channelDesc, const void* data, uint32_t size,
                                   tvlovraPicDesc* outputDesc, void* stream) {
  return tvl::ovra::RunImageExport<0x40009>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraPngDecodeAsync(channelDesc, data, size, outputDesc, stream);
  });
}

tvlovraError tvlovraPngGetImageInfo(const void* data, uint32_t dataSize, uint32_t* width, uint32_t* height,
                                    int32_t* components) {
  return tvl::ovra::RunImageExport<0x4000a>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraPngGetImageInfo(data, dataSize, width, height, components);
  });
}

tvlovraError tvlovraPngPredictDecSize(const void* data, uint32_t dataSize, tvlovraPixelFormat outputPixelFormat,
                                      uint32_t* decSize) {
  return tvl::ovra::RunImageExport<0x4000b>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraPngPredictDecSize(data, dataSize, outputPixelFormat, decSize);
  });
}
