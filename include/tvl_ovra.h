/*
 * Descriptor media API (libtvl_ovra): image channels, vision operations,
 * JPEG and PNG, video decode and encode. Every export returns a status
 * (tvl_ovra_base.h) and never lets an exception out. An operation returns
 * when its work is queued on `stream`; its results are valid once the caller
 * has synchronised that stream.
 *
 * The first export that needs the device asks it for the media engine's
 * version; until that succeeds the operation exports answer
 * TVL_OVRA_ERROR_INTERNAL.
 */
#ifndef TVL_OVRA_H
#define TVL_OVRA_H

#include "tvl_ovra_base.h"
#include "tvl_ovra_descriptors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Image channels. */
TVL_OVRA_API tvlovraError tvlovraCreateChannel(tvlovraChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlovraDestroyChannel(tvlovraChannelDesc* channelDesc);

/* Vision operations. */
TVL_OVRA_API tvlovraError tvlovraVpcResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                tvlovraPicDesc* outputDesc, tvlovraResizeConfig* resizeConfig,
                                                void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcCropAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                              tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea, void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                    tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                    tvlovraResizeConfig* resizeConfig, void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcCropAndPasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                      tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                      tvlovraRoiConfig* pasteArea, void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcCropResizePasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                         tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                         tvlovraRoiConfig* pasteArea, tvlovraResizeConfig* resizeConfig,
                                                         void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcConvertColorAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                      tvlovraPicDesc* outputDesc, void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcPyrDownAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                 tvlovraPicDesc* outputDesc, void* reserve, void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcEqualizeHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                      tvlovraPicDesc* outputDesc, tvlovraLutMap* lutMap, void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcMakeBorderAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                    tvlovraPicDesc* outputDesc, tvlovraBorderConfig* borderConfig,
                                                    void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcCalcHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* srcPicDesc,
                                                  tvlovraHist* hist, void* reserve, void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcBatchCropAsync(tvlovraChannelDesc* channelDesc,
                                                   tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                   uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                   tvlovraRoiConfig* cropAreas[], void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcBatchCropResizeAsync(tvlovraChannelDesc* channelDesc,
                                                         tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                         uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                         tvlovraRoiConfig* cropAreas[],
                                                         tvlovraResizeConfig* resizeConfig, void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcBatchCropAndPasteAsync(tvlovraChannelDesc* channelDesc,
                                                           tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                           uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                           tvlovraRoiConfig* cropAreas[],
                                                           tvlovraRoiConfig* pasteAreas[], void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcBatchCropResizePasteAsync(tvlovraChannelDesc* channelDesc,
                                                              tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                              uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                              tvlovraRoiConfig* cropAreas[],
                                                              tvlovraRoiConfig* pasteAreas[],
                                                              tvlovraResizeConfig* resizeConfig, void* stream);
TVL_OVRA_API tvlovraError tvlovraVpcBatchCropResizeMakeBorderAsync(
    tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums, uint32_t size,
    tvlovraBatchPicDesc* dstBatchPicDescs, tvlovraRoiConfig* cropAreas[], tvlovraBorderConfig* borderCfgs[],
    tvlovraResizeConfig* resizeConfig, void* stream);

/* JPEG and PNG. */
TVL_OVRA_API tvlovraError tvlovraJpegDecodeAsync(tvlovraChannelDesc* channelDesc, const void* data, uint32_t size,
                                                 tvlovraPicDesc* outputDesc, void* stream);
/* size: in the capacity of data, out the JPEG length. */
TVL_OVRA_API tvlovraError tvlovraJpegEncodeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                 const void* data, uint32_t* size, tvlovraJpegeConfig* config,
                                                 void* stream);
TVL_OVRA_API tvlovraError tvlovraJpegGetImageInfo(const void* data, uint32_t size, uint32_t* width, uint32_t* height,
                                                  int32_t* components);
TVL_OVRA_API tvlovraError tvlovraJpegGetImageInfoV2(const void* data, uint32_t size, uint32_t* width, uint32_t* height,
                                                    int32_t* components, tvlovraJpegFormat* format);
TVL_OVRA_API tvlovraError tvlovraJpegPredictEncSize(const tvlovraPicDesc* inputDesc, const tvlovraJpegeConfig* config,
                                                    uint32_t* size);
TVL_OVRA_API tvlovraError tvlovraJpegPredictDecSize(const void* data, uint32_t dataSize,
                                                    tvlovraPixelFormat outputPixelFormat, uint32_t* decSize);
TVL_OVRA_API tvlovraError tvlovraPngDecodeAsync(tvlovraChannelDesc* channelDesc, const void* data, uint32_t size,
                                                tvlovraPicDesc* outputDesc, void* stream);
TVL_OVRA_API tvlovraError tvlovraPngGetImageInfo(const void* data, uint32_t dataSize, uint32_t* width, uint32_t* height,
                                                 int32_t* components);
TVL_OVRA_API tvlovraError tvlovraPngPredictDecSize(const void* data, uint32_t dataSize,
                                                   tvlovraPixelFormat outputPixelFormat, uint32_t* decSize);

/* Video decode. */
TVL_OVRA_API tvlovraError tvlvdecCreateChannel(tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlvdecDestroyChannel(tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlvdecSendFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                           tvlovraPicDesc* output, tvlvdecFrameConfig* config, void* userData);
TVL_OVRA_API tvlovraError tvlvdecSendSkippedFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                                  tvlvdecFrameConfig* config, void* userData);

/* Video encode. */
TVL_OVRA_API tvlovraError tvlvencCreateChannel(tvlvencChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlvencDestroyChannel(tvlvencChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlvencSendFrame(tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input, void* reserve,
                                           tvlvencFrameConfig* config, void* userData);

#ifdef __cplusplus
}
#endif

#endif /* TVL_OVRA_H */
