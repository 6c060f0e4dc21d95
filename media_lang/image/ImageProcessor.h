// The image processor: the engine-version-specific object behind every
// image-side export (image channels, vision, JPEG, PNG, configuration
// objects). The processor manager creates one per process for the media
// engine's version and deletes it through the virtual destructor.
//
// The virtual operations keep the slot order of the interface; the ones
// named like an export take that export's arguments in its order and return
// its result. The base class holds the kernel-path forms and the defaults for
// features an engine version lacks; ImageProcessorV100, V200 and V300 (a
// V200) override what their version does differently.
//
// An operation whose kernel is queued. Once LaunchOvraTask has queued an
// operation's kernel, a later failure of the operation never frees what the
// kernel names (the operation's own blocks, of the caller's descriptors,
// stay the caller's) and never leaves the device one step out of line with
// the host unnoticed. The wait task is the one step that can: a wait or an
// event reset that fails leaves the channel's notify or event recorded with
// nobody waiting or resetting, so that every later operation of the channel
// would pass its wait before its own kernel is done. Such a failure marks
// the channel failed (`channelFailed`); a failed channel refuses every
// further kernel-path operation (PNG decode only on version 300, whose other
// operations the media library runs) with kFailedChannelStatus (507018,
// ovra_util.h) before its kernel is launched, until the channel is
// destroyed. Image channels
// have no reset kernel. A failed copy back after a good wait leaves the
// channel in line and answers its code only. What a failed operation may
// leave in use: its input and output descriptors and buffers, which its
// kernel may still read and write until the caller's stream is through.
//
// Thread-safe: a processor keeps no state but its run mode and the engine's
// control-CPU kernel version, both handed over by the manager when it makes
// the processor, before it publishes it.
#pragma once

#include <cstdint>

#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

class KernelArgsBlock;

// What the batch builders hand to the batch launchers; owned by the
// builder's stack frame.
struct VpcBatchParams {
  tvlovraBatchPicDesc* srcBatchPicDescs_ = nullptr;
  tvlovraBatchPicDesc* dstBatchPicDescs_ = nullptr;
  tvlovraRoiConfig** cropAreas_ = nullptr;
  tvlovraRoiConfig** pasteAreas_ = nullptr;  // null without paste
  uint32_t totalRoiNums_ = 0;
  uint16_t* roiNums_ = nullptr;
  uint32_t roiNumsSize_ = 0;
};

// The error texts of the steps around a single-picture kernel, each with
// the stage header's "%s" and the step's code.
struct PicKernelTexts {
  const char* inputCopy;
  const char* outputCopy;
  const char* launch;
  const char* outputBack;
};

// The error texts of preparing the two batches of a batch kernel: the
// copies in host run mode, the buffers in device run mode.
struct BatchPrepareTexts {
  const char* srcCopy;
  const char* dstCopy;
  const char* srcBuffer;
  const char* dstBuffer;
};

class ImageProcessor {
 public:
  ImageProcessor() = default;
  ImageProcessor(const ImageProcessor&) = delete;
  ImageProcessor& operator=(const ImageProcessor&) = delete;

  virtual tvlovraError tvlovraCreateChannel(tvlovraChannelDesc* channelDesc);
  virtual tvlovraError OvraImageCreateChannel(tvlovraChannelDesc* channelDesc);
  virtual tvlovraError tvlovraDestroyChannel(tvlovraChannelDesc* channelDesc);
  virtual tvlovraError OvraImageDestroyChannel(tvlovraChannelDesc* channelDesc);
  virtual tvlovraError tvlovraVpcResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                             tvlovraPicDesc* outputDesc, tvlovraResizeConfig* resizeConfig,
                                             void* stream);
  virtual tvlovraError tvlovraVpcCropAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                           tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea, void* stream);
  virtual tvlovraError tvlovraVpcCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                 tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                 tvlovraResizeConfig* resizeConfig, void* stream);
  virtual tvlovraError tvlovraVpcBatchCropAsync(tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs,
                                                uint32_t* roiNums, uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                tvlovraRoiConfig* cropAreas[], void* stream);
  virtual tvlovraError tvlovraVpcBatchCropResizeAsync(tvlovraChannelDesc* channelDesc,
                                                      tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                      uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                      tvlovraRoiConfig* cropAreas[], tvlovraResizeConfig* resizeConfig,
                                                      void* stream);
  virtual tvlovraError tvlovraVpcCropAndPasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                   tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                   tvlovraRoiConfig* pasteArea, void* stream);
  virtual tvlovraError tvlovraVpcCropResizePasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                      tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                      tvlovraRoiConfig* pasteArea, tvlovraResizeConfig* resizeConfig,
                                                      void* stream);
  virtual tvlovraError tvlovraVpcBatchCropAndPasteAsync(tvlovraChannelDesc* channelDesc,
                                                        tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                        uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                        tvlovraRoiConfig* cropAreas[], tvlovraRoiConfig* pasteAreas[],
                                                        void* stream);
  virtual tvlovraError tvlovraVpcBatchCropResizePasteAsync(tvlovraChannelDesc* channelDesc,
                                                           tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                           uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                           tvlovraRoiConfig* cropAreas[],
                                                           tvlovraRoiConfig* pasteAreas[],
                                                           tvlovraResizeConfig* resizeConfig, void* stream);
  virtual tvlovraError tvlovraVpcConvertColorAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                   tvlovraPicDesc* outputDesc, void* stream);
  virtual tvlovraError tvlovraVpcPyrDownAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                              tvlovraPicDesc* outputDesc, void* reserve, void* stream);
  virtual tvlovraError tvlovraVpcEqualizeHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                   tvlovraPicDesc* outputDesc, tvlovraLutMap* lutMap, void* stream);
  virtual tvlovraError tvlovraVpcMakeBorderAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                 tvlovraPicDesc* outputDesc, tvlovraBorderConfig* borderConfig,
                                                 void* stream);
  virtual tvlovraError tvlovraVpcBatchCropResizeMakeBorderAsync(
      tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums, uint32_t size,
      tvlovraBatchPicDesc* dstBatchPicDescs, tvlovraRoiConfig* cropAreas[], tvlovraBorderConfig* borderCfgs[],
      tvlovraResizeConfig* resizeConfig, void* stream);
  virtual tvlovraError tvlovraVpcCalcHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* srcPicDesc,
                                               tvlovraHist* hist, void* reserve, void* stream);
  virtual tvlovraError tvlovraJpegDecodeAsync(tvlovraChannelDesc* channelDesc, const void* data, uint32_t size,
                                              tvlovraPicDesc* outputDesc, void* stream);
  virtual tvlovraError tvlovraJpegEncodeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                              const void* data, uint32_t* size, tvlovraJpegeConfig* config,
                                              void* stream);
  virtual tvlovraError tvlovraPngDecodeAsync(tvlovraChannelDesc* channelDesc, const void* data, uint32_t size,
                                             tvlovraPicDesc* outputDesc, void* stream);
  virtual tvlovraError tvlovraJpegGetImageInfo(const void* data, uint32_t size, uint32_t* width, uint32_t* height,
                                               int32_t* components, tvlovraJpegFormat* format);
  virtual tvlovraError tvlovraJpegPredictEncSize(const tvlovraPicDesc* inputDesc, const tvlovraJpegeConfig* config,
                                                 uint32_t* size);
  virtual tvlovraError tvlovraJpegPredictDecSize(const void* data, uint32_t dataSize,
                                                 tvlovraPixelFormat outputPixelFormat, uint32_t* decSize);
  virtual tvlovraError tvlovraPngGetImageInfo(const void* data, uint32_t dataSize, uint32_t* width, uint32_t* height,
                                              int32_t* components);
  virtual tvlovraError tvlovraPngPredictDecSize(const void* data, uint32_t dataSize,
                                                tvlovraPixelFormat outputPixelFormat, uint32_t* decSize);
  virtual tvlovraChannelDesc* tvlovraCreateChannelDesc();
  virtual tvlovraError tvlovraDestroyChannelDesc(tvlovraChannelDesc* channelDesc);
  virtual tvlovraPicDesc* tvlovraCreatePicDesc();
  virtual tvlovraError tvlovraDestroyPicDesc(tvlovraPicDesc* picDesc);
  virtual tvlovraResizeConfig* tvlovraCreateResizeConfig();
  virtual tvlovraError tvlovraDestroyResizeConfig(tvlovraResizeConfig* resizeConfig);
  virtual tvlovraError tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig* resizeConfig,
                                                           uint32_t interpolation) = 0;
  virtual tvlovraError tvlovraSetChannelDescMode(tvlovraChannelDesc* channelDesc, uint32_t mode) = 0;
  virtual tvlovraLutMap* tvlovraCreateLutMap();
  virtual tvlovraError tvlovraDestroyLutMap(tvlovraLutMap* lutMap);
  virtual uint32_t tvlovraGetLutMapDims(const tvlovraLutMap* lutMap);
  virtual tvlovraError tvlovraGetLutMapData(const tvlovraLutMap* lutMap, uint32_t dim, uint8_t** data,
                                            uint32_t* length);
  virtual tvlovraBorderConfig* tvlovraCreateBorderConfig();
  virtual tvlovraError tvlovraDestroyBorderConfig(tvlovraBorderConfig* borderConfig);
  virtual tvlovraRoiConfig* tvlovraCreateRoiConfig(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
  virtual tvlovraError tvlovraDestroyRoiConfig(tvlovraRoiConfig* roiConfig);
  virtual tvlovraJpegeConfig* tvlovraCreateJpegeConfig();
  virtual tvlovraError tvlovraDestroyJpegeConfig(tvlovraJpegeConfig* jpegeConfig);
  virtual tvlovraHist* tvlovraCreateHist();
  virtual tvlovraError tvlovraDestroyHist(tvlovraHist* hist);
  virtual tvlovraError tvlovraClearHist(tvlovraHist* hist);
  virtual uint32_t tvlovraGetHistDims(tvlovraHist* hist);
  virtual tvlovraError tvlovraGetHistData(tvlovraHist* hist, uint32_t dim, uint32_t** data, uint16_t* length);
  virtual uint32_t tvlovraGetHistRetCode(tvlovraHist* hist);
  virtual tvlovraError tvlovraSetChannelDescMatrix(tvlovraChannelDesc* channelDesc, uint32_t matrix);
  virtual tvlovraError tvlovraGetChannelDescMatrix(const tvlovraChannelDesc* channelDesc, uint32_t* matrix);
  virtual tvlovraError tvlovraSetChannelDescHeight(tvlovraChannelDesc* channelDesc, uint32_t height);
  virtual tvlovraError tvlovraGetChannelDescHeight(const tvlovraChannelDesc* channelDesc, uint32_t* height);
  virtual tvlovraError tvlovraSetChannelDescWidth(tvlovraChannelDesc* channelDesc, uint32_t width);
  virtual tvlovraError tvlovraGetChannelDescWidth(const tvlovraChannelDesc* channelDesc, uint32_t* width);
  virtual tvlovraError tvlovraSetJpegdPrecisionMode(tvlovraChannelDesc* channelDesc, uint32_t mode);
  virtual ~ImageProcessor() = default;
  virtual tvlovraError ValidateVpcInputFormat(tvlovraPixelFormat format) = 0;
  virtual tvlovraError ValidateVpcOutputFormat(tvlovraPixelFormat format) = 0;
  virtual tvlovraError ValidateOvraResizeConfig(const tvlovraResizeConfig* resizeConfig) = 0;
  // 0 for the JPEG encode input formats (1, 2, 7, 8, 9, 10), else 100027.
  virtual tvlovraError ValidateJpegeInputFormat(tvlovraPixelFormat format);
  virtual tvlovraError ValidateJpegdOutputFormat(tvlovraPixelFormat format) = 0;
  // Writes the channel's wait type: 0 (notify) here, 1 (event) from V200.
  virtual void SetOvraWaitTaskType(uint32_t& waitTaskType);
  virtual uint64_t GetCmdlistBufferSize();
  virtual tvlovraError SetCscMatrixForCompatibility(tvlovraChannelDesc* channelDesc);
  virtual bool IsNeedCmdlistBuffer(const tvlovraChannelDesc* channelDesc);
  virtual bool IsSupportReadOnlyCmdlist();
  virtual bool IsNeedCmdlistWriteBuffer();

  // --- the kernel path (versions 100 and 200, and PNG decode of 300) --------
  // Launches `kernelName` of "libovra_kernels.so" with the argument block on
  // the caller's stream and, for a channel that waits, queues the wait for
  // its notify or event (an event is reset after it); a channel without
  // notify runs the kernel's "V2" form and nothing else. The block's bytes
  // are taken during the call. Failed runtime calls answer the converted
  // code; a failed wait task answers its own code (the kernel stays queued).
  tvlovraError LaunchOvraTask(tvlovraChannelDesc* channelDesc, const void* args, uint32_t argsSize,
                              const char* kernelName, void* stream);
  tvlovraError LaunchOvraWaitTask(tvlovraChannelDesc* channelDesc, void* stream);

  // --- PNG ---------------------------------------------------------------------
  // Reads the stream's header; each output is filled only when given.
  tvlovraError GetPngImgInfo(const void* data, uint32_t size, uint32_t* width, uint32_t* height,
                             int32_t* components, uint32_t* bitDepth);
  // The channel's command-list write buffer, allocated once under the
  // descriptor's lock (operations of several threads may need it first) and
  // kept with the descriptor.
  tvlovraError OvraMallocCmdlistBufferWrite(tvlovraChannelDesc* channelDesc);

  // --- the vision builders of the kernel path --------------------------------
  tvlovraError OvraVpcCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                      tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                      tvlovraResizeConfig* resizeConfig, bool needResize, void* stream);
  tvlovraError OvraVpcCropResizePasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                           tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                           tvlovraRoiConfig* pasteArea, tvlovraResizeConfig* resizeConfig,
                                           bool needResize, void* stream);
  // Checks the single-picture family's arguments; writes the used length of
  // the resize configuration (0 without resize).
  tvlovraError ValidateParamForOvraVpcCropResizePaste(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                      tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                      tvlovraRoiConfig* pasteArea, bool needPaste,
                                                      tvlovraResizeConfig* resizeConfig, bool needResize,
                                                      uint32_t& resizeConfigSize);
  tvlovraError OvraVpcBatchCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs,
                                           uint32_t* roiNums, uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                           tvlovraRoiConfig* cropAreas[], tvlovraResizeConfig* resizeConfig,
                                           bool needResize, void* stream);
  tvlovraError OvraVpcBatchCropResizePasteAsync(tvlovraChannelDesc* channelDesc,
                                                tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                tvlovraRoiConfig* cropAreas[], tvlovraRoiConfig* pasteAreas[],
                                                tvlovraResizeConfig* resizeConfig, bool needResize, void* stream);
  // Checks the batch counts, the resize configuration (when given) and the
  // formats of every picture of both batches; converts the ROI counts to
  // u16 and sums them into totalRoiNums, which must lie in [1, maxTotal].
  // `srcBatchSize` is the source batch's count as the caller read it, once,
  // to size devRoiNums (at least min(size, srcBatchSize) entries): a size
  // above it is refused before any count is written.
  tvlovraError ValidateAndConvertVpcBatchParams(tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t srcBatchSize,
                                                tvlovraBatchPicDesc* dstBatchPicDescs, const uint32_t* roiNums,
                                                uint32_t size, uint16_t* devRoiNums, uint32_t& totalRoiNums,
                                                uint32_t maxTotal, const tvlovraResizeConfig* resizeConfig);
  // Device run mode: writes `count` and the first `count` picture images
  // into the batch's device buffer.
  tvlovraError SetDataBufferForBatchPicDesc(tvlovraBatchPicDesc* batchPicDesc, uint32_t count);
  tvlovraError LaunchTaskForVpcBatchCrop(tvlovraChannelDesc* channelDesc, const VpcBatchParams& batchParams,
                                         const tvlovraResizeConfig* resizeConfig, void* stream);
  tvlovraError LaunchTaskForVpcBatchCropAndPaste(tvlovraChannelDesc* channelDesc, const VpcBatchParams& batchParams,
                                                 const tvlovraResizeConfig* resizeConfig, void* stream);

  // The steps around a single-picture kernel: in host run mode the input
  // (unless null: a kernel that reads bytes, not a picture) and output images
  // to the device, the launch, in host run mode the output image back. The
  // failing step's line and internal-error report are written under `site`;
  // its code is answered.
  tvlovraError RunPicKernel(const log::CallSite& site, tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                            tvlovraPicDesc* outputDesc, const KernelArgsBlock& block, const char* kernelName,
                            const PicKernelTexts& texts, void* stream);
  // Its two halves, for an operation that fills its block between them: the
  // images to the device, then the launch and the output image back.
  tvlovraError QueuePicsToDevice(const log::CallSite& site, tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc,
                                 const PicKernelTexts& texts, void* stream);
  tvlovraError LaunchPicKernel(const log::CallSite& site, tvlovraChannelDesc* channelDesc, tvlovraPicDesc* outputDesc,
                               const KernelArgsBlock& block, const char* kernelName, const PicKernelTexts& texts,
                               void* stream);
  // Host run mode: copies `srcCount` source and `dstCount` destination
  // images to the device; device run mode: fills both batch buffers.
  tvlovraError PrepareBatches(const log::CallSite& site, tvlovraBatchPicDesc* src, uint32_t srcCount,
                              tvlovraBatchPicDesc* dst, uint32_t dstCount, const BatchPrepareTexts& texts,
                              void* stream);
  // Host run mode: queues the copy of the destination batch back.
  tvlovraError CopyBatchBack(const log::CallSite& site, tvlovraBatchPicDesc* dst, uint32_t count, void* stream);

 public:

  // The steps of channel creation and destruction; each answers a status
  // with its line and report written, except the last two, which log their
  // failures and go on.
  tvlovraError OvraMallocCmdlistBuffer(tvlovraChannelDesc* channelDesc);
  tvlovraError OvraMallocInternal(void** address, uint64_t size, uint64_t flag);
  // Serialises the parameter records into the extension area under the
  // descriptor's parameter mutex.
  tvlovraError SetOvraParamToOvraChannel(tvlovraChannelDesc* channelDesc);
  tvlovraError CreateNotifyForOvraChannel(tvlovraChannelDesc* channelDesc);
  tvlovraError OvraCreateChannelWithNotify(tvlovraChannelDesc* channelDesc);
  tvlovraError OvraCreateChannelWithoutNotify(tvlovraChannelDesc* channelDesc);
  tvlovraError OvraDestroyChannelWithNotify(tvlovraChannelDesc* channelDesc);
  tvlovraError OvraDestroyChannelWithoutNotify(tvlovraChannelDesc* channelDesc);
  void DestroyNotifyAndStream(tvlovraChannelDesc* channelDesc, void* stream);
  void DestroyStream(void* stream);

  // 0: the library runs on the device, 1: on the host.
  uint32_t GetRunMode() const { return runMode_; }
  void SetRunMode(uint32_t runMode) { runMode_ = runMode; }
  // The engine's control-CPU kernel version (0 for a three-digit answer),
  // which decides the command-list memory of the channels.
  uint32_t GetTcoreVersion() const { return tcoreVersion_; }
  void SetTcoreVersion(uint32_t tcoreVersion) { tcoreVersion_ = tcoreVersion; }

 private:
  uint32_t runMode_ = 1;
  uint32_t tcoreVersion_ = 0;
};

}  // namespace ovra
}  // namespace tvl
