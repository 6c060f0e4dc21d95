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

/* Image channel descriptors. A new descriptor has a channel id unique in
 * the process (from 1) and every mode (15). Destroying a descriptor whose
 * channel still exists answers TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS. */
TVL_OVRA_API tvlovraChannelDesc* tvlovraCreateChannelDesc(void);
TVL_OVRA_API tvlovraError tvlovraDestroyChannelDesc(tvlovraChannelDesc* channelDesc);
/* mode: a tvlovraChannelMode bit set, 1 to 15 (engine versions 200 and 300). */
TVL_OVRA_API tvlovraError tvlovraSetChannelDescMode(tvlovraChannelDesc* channelDesc, uint32_t mode);
/* 0 for a null descriptor. */
TVL_OVRA_API uint64_t tvlovraGetChannelDescChannelId(const tvlovraChannelDesc* channelDesc);

/* Image channels: created and destroyed synchronously on the device.
 * Engine versions 100 and 200: every operation of a channel waits on the
 * channel's one notify or event, and a JPEG encode returns its size through
 * the channel's one share buffer; version 300 returns every JPEG encode's
 * length through that share buffer too. So a channel serves one stream at a
 * time: queue the operations of one channel on one stream, or synchronise
 * before moving to another. Nothing is locked for this.
 * Synchronise every stream that carries a channel's operations before
 * destroying the channel, its descriptor, or any picture, batch, histogram
 * or configuration an operation queued there names: the destructions free at
 * once what queued work still reads and writes.
 * An operation whose wait for its kernel could not be queued answers that
 * failure, and from then on the channel answers every operation that runs a
 * device kernel (every one on engine versions 100 and 200, PNG decode on 300)
 * with TVL_OVRA_ERROR_EOS_ABNORMAL until it is destroyed: that kernel still
 * runs, and the channel's waits would no longer match its kernels. */
TVL_OVRA_API tvlovraError tvlovraCreateChannel(tvlovraChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlovraDestroyChannel(tvlovraChannelDesc* channelDesc);

/* Configurations of the vision and JPEG-encode operations. ROI sides are at
 * most 65535 (a create with a larger one answers null); the interpolation's
 * range depends on the engine version; the level is stored unchecked.
 * Getters answer 0 for a null configuration; destroying null answers 0. */
TVL_OVRA_API tvlovraRoiConfig* tvlovraCreateRoiConfig(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
TVL_OVRA_API tvlovraError tvlovraDestroyRoiConfig(tvlovraRoiConfig* roiConfig);
TVL_OVRA_API tvlovraError tvlovraSetRoiConfigLeft(tvlovraRoiConfig* config, uint32_t left);
TVL_OVRA_API tvlovraError tvlovraSetRoiConfigRight(tvlovraRoiConfig* config, uint32_t right);
TVL_OVRA_API tvlovraError tvlovraSetRoiConfigTop(tvlovraRoiConfig* config, uint32_t top);
TVL_OVRA_API tvlovraError tvlovraSetRoiConfigBottom(tvlovraRoiConfig* config, uint32_t bottom);
/* Changes nothing unless all four values fit. */
TVL_OVRA_API tvlovraError tvlovraSetRoiConfig(tvlovraRoiConfig* config, uint32_t left, uint32_t right, uint32_t top,
                                              uint32_t bottom);
TVL_OVRA_API tvlovraJpegeConfig* tvlovraCreateJpegeConfig(void);
TVL_OVRA_API tvlovraError tvlovraDestroyJpegeConfig(tvlovraJpegeConfig* jpegeConfig);
TVL_OVRA_API tvlovraError tvlovraSetJpegeConfigLevel(tvlovraJpegeConfig* jpegeConfig, uint32_t level);
TVL_OVRA_API uint32_t tvlovraGetJpegeConfigLevel(const tvlovraJpegeConfig* jpegeConfig);
TVL_OVRA_API tvlovraResizeConfig* tvlovraCreateResizeConfig(void);
TVL_OVRA_API tvlovraError tvlovraDestroyResizeConfig(tvlovraResizeConfig* resizeConfig);
TVL_OVRA_API tvlovraError tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig* resizeConfig,
                                                              uint32_t interpolation);
TVL_OVRA_API uint32_t tvlovraGetResizeConfigInterpolation(const tvlovraResizeConfig* resizeConfig);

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

/* Video-decode channel descriptors. A new descriptor waits on notifies or
 * events (unless the engine runs super-tasks), has a zero device image and no
 * parameters. Destroying a descriptor whose channel still exists answers
 * TVL_OVRA_ERROR_CHANNEL_STILL_EXISTS; destroying null answers 0. The
 * setters store their value (the channel id, output format, enType below
 * 2^31 and outMode 0 or 1 are checked); the reference-frame number, bit depth
 * and colour matrix need engine version 200 or 300. Parameters reach the
 * device when the channel is created. */
TVL_OVRA_API tvlvdecChannelDesc* tvlvdecCreateChannelDesc(void);
TVL_OVRA_API tvlovraError tvlvdecDestroyChannelDesc(tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescChannelId(tvlvdecChannelDesc* channelDesc, uint32_t channelId);
/* The application thread id that receives the channel's callbacks: the
 * thread that processes the reports of the channel's get-frame stream. */
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescThreadId(tvlvdecChannelDesc* channelDesc, uint64_t threadId);
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescCallback(tvlvdecChannelDesc* channelDesc, tvlvdecCallback callback);
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescEnType(tvlvdecChannelDesc* channelDesc, uint32_t enType);
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescOutPicFormat(tvlvdecChannelDesc* channelDesc,
                                                            tvlovraPixelFormat outPicFormat);
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescOutPicWidth(tvlvdecChannelDesc* channelDesc, uint32_t outPicWidth);
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescOutPicHeight(tvlvdecChannelDesc* channelDesc, uint32_t outPicHeight);
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescRefFrameNum(tvlvdecChannelDesc* channelDesc, uint32_t refFrameNum);
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescOutMode(tvlvdecChannelDesc* channelDesc, uint32_t outMode);
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescBitDepth(tvlvdecChannelDesc* channelDesc, uint32_t bitDepth);
TVL_OVRA_API uint32_t tvlvdecGetChannelDescChannelId(const tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API uint64_t tvlvdecGetChannelDescThreadId(const tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API tvlvdecCallback tvlvdecGetChannelDescCallback(const tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvdecGetChannelDescEnType(const tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API tvlovraPixelFormat tvlvdecGetChannelDescOutPicFormat(const tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvdecGetChannelDescOutPicWidth(const tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvdecGetChannelDescOutPicHeight(const tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvdecGetChannelDescOutMode(const tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvdecGetChannelDescRefFrameNum(const tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvdecGetChannelDescBitDepth(const tvlvdecChannelDesc* channelDesc);
/* Frame configurations: accepted by the sends, read by none. */
TVL_OVRA_API tvlvdecFrameConfig* tvlvdecCreateFrameConfig(void);
TVL_OVRA_API tvlovraError tvlvdecDestroyFrameConfig(tvlvdecFrameConfig* frameConfig);

/* Video decode. A channel owns two private streams; its callback runs on the
 * application thread named by the descriptor's thread id, which must process
 * the reports of the channel's get-frame stream for frames to come back. The
 * callback gets the input stream, the decoded picture (null for a skipped
 * frame) and the user data of each data frame, in send order; never for the
 * end of stream. One thread sends on a channel. Sending the end of stream
 * (an input whose eos is set) returns once it came back; destroying a channel
 * sends one first. Neither may be called on the channel's report thread
 * itself: there it blocks, an end-of-stream send for ever on engine version
 * 100 and for 120 s (then TVL_OVRA_ERROR_EOS_TIMEOUT) on versions 200 and
 * 300, a destruction for up to twice 120 s on every version. Run the report
 * loop on a thread of its own.
 * A send that fails once its packet reached the device (and an end of stream
 * that timed out or came back abnormal) leaves the channel abnormal: every
 * later send answers TVL_OVRA_ERROR_EOS_ABNORMAL, and the destruction resets
 * the channel on the device before its end of stream and destroys the
 * device channel even when that end of stream does not come back. A
 * destruction that fails while frame callbacks are still in flight keeps the
 * channel for them, and the channel answers every send with
 * TVL_OVRA_ERROR_EOS_ABNORMAL until a later destruction succeeds. The input and output descriptors of a
 * failed send may still be read and written by the device until the channel
 * is destroyed. */
TVL_OVRA_API tvlovraError tvlvdecCreateChannel(tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlvdecDestroyChannel(tvlvdecChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlvdecSendFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                           tvlovraPicDesc* output, tvlvdecFrameConfig* config, void* userData);
TVL_OVRA_API tvlovraError tvlvdecSendSkippedFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                                  tvlvdecFrameConfig* config, void* userData);

/* Video encode. A send that fails once its picture reached the device
 * leaves the channel failed: every later send answers
 * TVL_OVRA_ERROR_EOS_ABNORMAL until the channel is destroyed, and the
 * picture may still be read by the device until then. The destruction of a
 * failed channel sends no end of stream: it waits up to 2 s for the frame
 * callbacks in flight, then destroys the device channel; while a callback is
 * still in flight up to 2 s later it keeps the rest of the channel and
 * answers TVL_OVRA_ERROR_EOS_TIMEOUT. A channel that a failed destruction keeps
 * refuses every send until a later destruction succeeds. Destroying a
 * channel that was never created, or is destroyed already, answers
 * TVL_OVRA_ERROR_INVALID_PARAM. */
TVL_OVRA_API tvlovraError tvlvencCreateChannel(tvlvencChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlvencDestroyChannel(tvlvencChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlvencSendFrame(tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input, void* reserve,
                                           tvlvencFrameConfig* config, void* userData);

/* Video-encode channel descriptors and frame configurations. The settings
 * reach the device when a channel is created from the descriptor. On engine
 * version 100 a descriptor comes with its own output buffer and the buffer
 * setters and getters are not supported; from version 200 an output buffer
 * (at least 5242880 bytes) may be set by address and size together. */
TVL_OVRA_API tvlvencChannelDesc* tvlvencCreateChannelDesc(void);
TVL_OVRA_API tvlovraError tvlvencDestroyChannelDesc(tvlvencChannelDesc* channelDesc);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescThreadId(tvlvencChannelDesc* channelDesc, uint64_t threadId);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescCallback(tvlvencChannelDesc* channelDesc, tvlvencCallback callback);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescEnType(tvlvencChannelDesc* channelDesc, uint32_t enType);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescPicFormat(tvlvencChannelDesc* channelDesc, uint32_t picFormat);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescPicWidth(tvlvencChannelDesc* channelDesc, uint32_t picWidth);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescPicHeight(tvlvencChannelDesc* channelDesc, uint32_t picHeight);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescKeyFrameInterval(tvlvencChannelDesc* channelDesc,
                                                                uint32_t keyFrameInterval);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescBufAddr(tvlvencChannelDesc* channelDesc, uint64_t bufAddr);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescBufSize(tvlvencChannelDesc* channelDesc, uint32_t bufSize);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescRcMode(tvlvencChannelDesc* channelDesc, uint32_t rcMode);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescSrcRate(tvlvencChannelDesc* channelDesc, uint32_t srcRate);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescMaxBitRate(tvlvencChannelDesc* channelDesc, uint32_t maxBitRate);
TVL_OVRA_API uint64_t tvlvencGetChannelDescThreadId(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API tvlvencCallback tvlvencGetChannelDescCallback(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvencGetChannelDescChannelId(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvencGetChannelDescEnType(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvencGetChannelDescPicFormat(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvencGetChannelDescPicWidth(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvencGetChannelDescPicHeight(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvencGetChannelDescKeyFrameInterval(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint64_t tvlvencGetChannelDescBufAddr(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvencGetChannelDescBufSize(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvencGetChannelDescRcMode(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvencGetChannelDescSrcRate(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API uint32_t tvlvencGetChannelDescMaxBitRate(const tvlvencChannelDesc* channelDesc);
TVL_OVRA_API tvlvencFrameConfig* tvlvencCreateFrameConfig(void);
TVL_OVRA_API tvlovraError tvlvencDestroyFrameConfig(tvlvencFrameConfig* config);
TVL_OVRA_API tvlovraError tvlvencSetFrameConfigForceIFrame(tvlvencFrameConfig* config, uint8_t forceIFrame);
TVL_OVRA_API uint8_t tvlvencGetFrameConfigForceIFrame(const tvlvencFrameConfig* config);
TVL_OVRA_API tvlovraError tvlvencSetFrameConfigEos(tvlvencFrameConfig* config, uint8_t eos);
TVL_OVRA_API uint8_t tvlvencGetFrameConfigEos(const tvlvencFrameConfig* config);

/* Settings of the three channel descriptors by kind: the value as bytes in
 * the machine's order, 4 bytes wide (8 for pointers, thread ids, the output
 * buffer address and the image channel id). A set takes at most the kind's
 * width (a shorter value fills the low bytes); a get needs room for the
 * width and writes it to *paramRetSize. Like the enumerations of
 * tvl_ovra_base.h they span every 32-bit value: any kind may be passed and an
 * unknown one is refused. */
typedef enum OvraChannelDescParamType {
  OVRA_CSC_MATRIX = 0,
  OVRA_MODE = 1,
  OVRA_CHNL_ID = 2,
  OVRA_HEIGHT = 3,
  OVRA_WIDTH = 4,
  OVRA_JPEGD_PRECISION_MODE = 5,
  OVRA_PARAM_TYPE_MIN_ = -2147483647 - 1,
  OVRA_PARAM_TYPE_MAX_ = 2147483647
} OvraChannelDescParamType;

typedef enum VdecChannelDescParamType {
  VDEC_CSC_MATRIX = 0,
  VDEC_OUT_MODE = 1,
  VDEC_THREAD_ID = 2,
  VDEC_CALLBACK = 3,
  VDEC_CHANNEL_ID = 4,
  VDEC_EN_TYPE = 5,
  VDEC_OUT_PIC_FORMAT = 6,
  VDEC_OUT_PIC_WIDTH = 7,
  VDEC_OUT_PIC_HEIGHT = 8,
  VDEC_REF_FRAME_NUM = 9,
  VDEC_BIT_DEPTH = 10,
  VDEC_PARAM_TYPE_MIN_ = -2147483647 - 1,
  VDEC_PARAM_TYPE_MAX_ = 2147483647
} VdecChannelDescParamType;

typedef enum VencChannelDescParamType {
  VENC_THREAD_ID = 0,
  VENC_CALLBACK = 1,
  VENC_PIC_FORMAT = 2,
  VENC_EN_TYPE = 3,
  VENC_PIC_WIDTH = 4,
  VENC_PIC_HEIGHT = 5,
  VENC_KEY_FRAME_INTERVAL = 6,
  VENC_BUF_ADDR = 7,
  VENC_BUF_SIZE = 8,
  VENC_RC_MODE = 9,
  VENC_SRC_RATE = 10,
  VENC_MAX_BIT_RATE = 11,
  VENC_IP_PROP = 12,
  VENC_PARAM_TYPE_MIN_ = -2147483647 - 1,
  VENC_PARAM_TYPE_MAX_ = 2147483647
} VencChannelDescParamType;

TVL_OVRA_API tvlovraError tvlovraSetChannelDescParam(tvlovraChannelDesc* channelDesc,
                                                     OvraChannelDescParamType paramType, size_t length,
                                                     const void* param);
TVL_OVRA_API tvlovraError tvlovraGetChannelDescParam(const tvlovraChannelDesc* channelDesc,
                                                     OvraChannelDescParamType paramType, size_t length,
                                                     size_t* paramRetSize, void* param);
TVL_OVRA_API tvlovraError tvlvdecSetChannelDescParam(tvlvdecChannelDesc* channelDesc,
                                                     VdecChannelDescParamType paramType, size_t length,
                                                     const void* param);
TVL_OVRA_API tvlovraError tvlvdecGetChannelDescParam(const tvlvdecChannelDesc* channelDesc,
                                                     VdecChannelDescParamType paramType, size_t length,
                                                     size_t* paramRetSize, void* param);
TVL_OVRA_API tvlovraError tvlvencSetChannelDescParam(tvlvencChannelDesc* channelDesc,
                                                     VencChannelDescParamType paramType, size_t length,
                                                     const void* param);
TVL_OVRA_API tvlovraError tvlvencGetChannelDescParam(const tvlvencChannelDesc* channelDesc,
                                                     VencChannelDescParamType paramType, size_t length,
                                                     size_t* paramRetSize, void* param);

#ifdef __cplusplus
}
#endif

#endif /* TVL_OVRA_H */
