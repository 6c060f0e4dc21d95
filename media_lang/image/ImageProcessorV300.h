// The image processor of media engine version 300: channels, vision and
// JPEG work go to the media library's bridge entry points on the caller's
// stream; PNG decode stays on the kernel path of version 200.
//
// An image channel descriptor keeps one media channel per mode bit (VPC,
// JPEGD, JPEGE) in its media-channel map; the media library owns the
// channels, the descriptor only their ids. Every operation makes its bridge
// call without any lock of this library and answers the bridge's code.
//
// Thread-safe (stateless). The two mutexes of a descriptor are never held
// together: the parameter mutex around parameter reads and the matrix and
// precision calls, the media-channel mutex around the map (held across all
// destroy calls of a destruction).
#pragma once

#include <cstdint>
#include <map>

#include "ImageProcessorV200.h"

namespace tvl {
namespace ovra {

class ImageProcessorV300 : public ImageProcessorV200 {
 public:
  tvlovraError tvlovraCreateChannel(tvlovraChannelDesc* channelDesc) override;
  tvlovraError tvlovraDestroyChannel(tvlovraChannelDesc* channelDesc) override;
  tvlovraError tvlovraVpcResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                     tvlovraPicDesc* outputDesc, tvlovraResizeConfig* resizeConfig,
                                     void* stream) override;
  tvlovraError tvlovraVpcCropAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                   tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea, void* stream) override;
  tvlovraError tvlovraVpcCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                         tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                         tvlovraResizeConfig* resizeConfig, void* stream) override;
  tvlovraError tvlovraVpcBatchCropAsync(tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs,
                                        uint32_t* roiNums, uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                        tvlovraRoiConfig* cropAreas[], void* stream) override;
  tvlovraError tvlovraVpcBatchCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs,
                                              uint32_t* roiNums, uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                              tvlovraRoiConfig* cropAreas[], tvlovraResizeConfig* resizeConfig,
                                              void* stream) override;
  tvlovraError tvlovraVpcCropAndPasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                           tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                           tvlovraRoiConfig* pasteArea, void* stream) override;
  tvlovraError tvlovraVpcCropResizePasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                              tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                              tvlovraRoiConfig* pasteArea, tvlovraResizeConfig* resizeConfig,
                                              void* stream) override;
  tvlovraError tvlovraVpcBatchCropAndPasteAsync(tvlovraChannelDesc* channelDesc,
                                                tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                tvlovraRoiConfig* cropAreas[], tvlovraRoiConfig* pasteAreas[],
                                                void* stream) override;
  tvlovraError tvlovraVpcBatchCropResizePasteAsync(tvlovraChannelDesc* channelDesc,
                                                   tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                   uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                   tvlovraRoiConfig* cropAreas[], tvlovraRoiConfig* pasteAreas[],
                                                   tvlovraResizeConfig* resizeConfig, void* stream) override;
  tvlovraError tvlovraVpcConvertColorAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                           tvlovraPicDesc* outputDesc, void* stream) override;
  tvlovraError tvlovraVpcPyrDownAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                      tvlovraPicDesc* outputDesc, void* reserve, void* stream) override;
  tvlovraError tvlovraVpcEqualizeHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                           tvlovraPicDesc* outputDesc, tvlovraLutMap* lutMap, void* stream) override;
  tvlovraError tvlovraVpcMakeBorderAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                         tvlovraPicDesc* outputDesc, tvlovraBorderConfig* borderConfig,
                                         void* stream) override;
  tvlovraError tvlovraVpcBatchCropResizeMakeBorderAsync(tvlovraChannelDesc* channelDesc,
                                                        tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                        uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                        tvlovraRoiConfig* cropAreas[],
                                                        tvlovraBorderConfig* borderCfgs[],
                                                        tvlovraResizeConfig* resizeConfig, void* stream) override;
  tvlovraError tvlovraVpcCalcHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* srcPicDesc, tvlovraHist* hist,
                                       void* reserve, void* stream) override;
  tvlovraError tvlovraJpegDecodeAsync(tvlovraChannelDesc* channelDesc, const void* data, uint32_t size,
                                      tvlovraPicDesc* outputDesc, void* stream) override;
  tvlovraError tvlovraJpegEncodeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc, const void* data,
                                      uint32_t* size, tvlovraJpegeConfig* config, void* stream) override;
  tvlovraError tvlovraJpegGetImageInfo(const void* data, uint32_t size, uint32_t* width, uint32_t* height,
                                       int32_t* components, tvlovraJpegFormat* format) override;
  tvlovraError tvlovraJpegPredictEncSize(const tvlovraPicDesc* inputDesc, const tvlovraJpegeConfig* config,
                                         uint32_t* size) override;
  tvlovraError tvlovraJpegPredictDecSize(const void* data, uint32_t dataSize, tvlovraPixelFormat outputPixelFormat,
                                         uint32_t* decSize) override;
  // Takes 0 to 5 (the media library's interpolations).
  tvlovraError tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig* resizeConfig,
                                                   uint32_t interpolation) override;

  // What one creation has done so far: the modes whose media channel it
  // made (a bit set), and the ids those modes held before it, an earlier
  // creation's channels, which it destroys once all its media channels exist.
  struct MediaChannelCreation {
    uint32_t made = 0;
    std::map<uint32_t, int32_t> replaced;
  };

  // Creates the media channel of one mode (1, 2 or 4) and records its id in
  // the descriptor and in `*creation`. A failure destroys the media channels
  // `*creation` made, gives their modes back the channels they held before,
  // destroys nothing an earlier creation made, and answers its code.
  tvlovraError CreateKompiChannel(tvlovraChannelDesc* channelDesc, uint32_t mode, MediaChannelCreation* creation);
  // 0 with the id of the mode's media channel, or 500001 after its line.
  tvlovraError GetKompiChannel(tvlovraChannelDesc* channelDesc, uint32_t mode, int32_t* channel);
};

}  // namespace ovra
}  // namespace tvl
