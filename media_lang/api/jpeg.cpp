// Exports of JPEG decode, encode, image information and predicted sizes.
#include "ovra_export_frame.h"
#include "tvl_ovra.h"

using tvl::ovra::ImageProcessor;

// The template id selects the row of kExportRows at compile time, and an id without an image row
// stops the build at a static_assert. Row 0x40003 opens the "OVRA" error-log stage and counts no
// resource, so here the frame only guards the processor call.
tvlovraError tvlovraJpegDecodeAsync(tvlovraChannelDesc* channelDesc, const void* data, uint32_t size,
                                    tvlovraPicDesc* outputDesc, void* stream) {
  // Capturing by reference is sound because the frame runs the lambda before it returns; keeping
  // it for later would leave the parameters dangling.
  return tvl::ovra::RunImageExport<0x40003>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraJpegDecodeAsync(channelDesc, data, size, outputDesc, stream);
  });
}

tvlovraError tvlovraJpegEncodeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc, const void* data,
                                    uint32_t* size, tvlovraJpegeConfig* config, void* stream) {
  return tvl::ovra::RunImageExport<0x40004>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraJpegEncodeAsync(channelDesc, inputDesc, data, size, config, stream);
  });
}

// Row 0x40005 has a null stage, so a profiling scope is opened but no error-log stage.
tvlovraError tvlovraJpegGetImageInfo(const void* data, uint32_t size, uint32_t* width, uint32_t* height,
                                     int32_t* components) {
  return tvl::ovra::RunImageExport<0x40005>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    // Shares one processor operation with the V2 export; the null last argument stands for the
    // format this signature cannot return.
    return processor.tvlovraJpegGetImageInfo(data, size, width, height, components, nullptr);
  });
}

tvlovraError tvlovraJpegGetImageInfoV2(const void* data, uint32_t size, uint32_t* width, uint32_t* height,
                                       int32_t* components, tvlovraJpegFormat* format) {
  return tvl::ovra::RunImageExport<0x40006>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraJpegGetImageInfo(data, size, width, height, components, format);
  });
}

// A status from the processor reaches the caller unchanged; the frame itself adds 500000 for a
// missing processor or an exception.
tvlovraError tvlovraJpegPredictEncSize(const tvlovraPicDesc* inputDesc, const tvlovraJpegeConfig* config,
                                       uint32_t* size) {
  return tvl::ovra::RunImageExport<0x40007>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraJpegPredictEncSize(inputDesc, config, size);
  });
}

tvlovraError tvlovraJpegPredictDecSize(const void* data, uint32_t dataSize, tvlovraPixelFormat outputPixelFormat,
                                       uint32_t* decSize) {
  return tvl::ovra::RunImageExport<0x40008>(TVL_CALL_SITE, [&](ImageProcessor& processor) {
    return processor.tvlovraJpegPredictDecSize(data, dataSize, outputPixelFormat, decSize);
  });
}
