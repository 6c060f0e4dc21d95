// The image processor of media engine version 200: event waits, a 4 MiB
// command-list buffer, the extra vision kernels, LUT maps, border
// configurations, histograms, channel parameters and five further format
// checks (the last five operations of the interface).
//
// Thread-safe (stateless).
#pragma once

#include "ImageProcessor.h"

namespace tvl {
namespace ovra {

// The object holds no data of its own; settings and results live in the descriptors, maps and
// histograms the caller passes in. Of these, the shown code locks only a channel descriptor's
// parameter map, so callers sharing another object between threads must order their own access.
// Objects made by a Create method belong to the caller until handed to the matching Destroy
// method.
class ImageProcessorV200 : public ImageProcessor {
 public:
  tvlovraError tvlovraVpcConvertColorAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                           tvlovraPicDesc* outputDesc, void* stream) override;
  tvlovraError tvlovraVpcPyrDownAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                      tvlovraPicDesc* outputDesc, void* reserve, void* stream) override;
  tvlovraError tvlovraVpcEqualizeHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                           tvlovraPicDesc* outputDesc, tvlovraLutMap* lutMap, void* stream) override;
  tvlovraError tvlovraVpcMakeBorderAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                         tvlovraPicDesc* outputDesc, tvlovraBorderConfig* borderConfig,
                                         void* stream) override;
  // `cropAreas` and `borderCfgs` are arrays of pointers. As parameters they carry no length, so
  // the number of entries has to come from the counts passed beside them.
  tvlovraError tvlovraVpcBatchCropResizeMakeBorderAsync(tvlovraChannelDesc* channelDesc,
                                                        tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                        uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                        tvlovraRoiConfig* cropAreas[],
                                                        tvlovraBorderConfig* borderCfgs[],
                                                        tvlovraResizeConfig* resizeConfig, void* stream) override;
  tvlovraError tvlovraVpcCalcHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* srcPicDesc, tvlovraHist* hist,
                                       void* reserve, void* stream) override;
  tvlovraError tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig* resizeConfig, uint32_t interpolation) override;
  // Replaces the whole mode and does not add to it: setting VPC and then JPEGD leaves only JPEGD.
  tvlovraError tvlovraSetChannelDescMode(tvlovraChannelDesc* channelDesc, uint32_t mode) override;
  // Returns null when memory runs out. The map consists of two allocations from different
  // allocators, so it must go back through tvlovraDestroyLutMap and not through free or delete.
  tvlovraLutMap* tvlovraCreateLutMap() override;
  tvlovraError tvlovraDestroyLutMap(tvlovraLutMap* lutMap) override;
  // Returns 0 for a null map, a count that a newly created map never has.
  uint32_t tvlovraGetLutMapDims(const tvlovraLutMap* lutMap) override;
  // `*data` points into the map's own storage, so it is not to be freed by the caller and is dead
  // once the map is destroyed.
  tvlovraError tvlovraGetLutMapData(const tvlovraLutMap* lutMap, uint32_t dim, uint8_t** data,
                                    uint32_t* length) override;
  // The new configuration is all zero, so the caller sets only the fields that should differ from
  // that.
  tvlovraBorderConfig* tvlovraCreateBorderConfig() override;
  tvlovraError tvlovraDestroyBorderConfig(tvlovraBorderConfig* borderConfig) override;
  // The run mode decides how the histogram is allocated and, later, how it is released, so it must
  // be the same at creation and destruction.
  tvlovraHist* tvlovraCreateHist() override;
  tvlovraError tvlovraDestroyHist(tvlovraHist* hist) override;
  tvlovraError tvlovraClearHist(tvlovraHist* hist) override;
  uint32_t tvlovraGetHistDims(tvlovraHist* hist) override;
  // `length` counts entries, not bytes: a new histogram gives 256, which is 1024 bytes of
  // counters.
  tvlovraError tvlovraGetHistData(tvlovraHist* hist, uint32_t dim, uint32_t** data, uint16_t* length) override;
  // A null histogram yields TVL_OVRA_ERROR_INVALID_PARAM through the same return value as the
  // histogram's own code.
  uint32_t tvlovraGetHistRetCode(tvlovraHist* hist) override;
  tvlovraError tvlovraSetChannelDescMatrix(tvlovraChannelDesc* channelDesc, uint32_t matrix) override;
  tvlovraError tvlovraGetChannelDescMatrix(const tvlovraChannelDesc* channelDesc, uint32_t* matrix) override;
  tvlovraError tvlovraSetChannelDescHeight(tvlovraChannelDesc* channelDesc, uint32_t height) override;
  // Succeeds even if no height was ever set and then yields 8192, so success does not prove that a
  // height was stored. The width getter behaves alike.
  tvlovraError tvlovraGetChannelDescHeight(const tvlovraChannelDesc* channelDesc, uint32_t* height) override;
  tvlovraError tvlovraSetChannelDescWidth(tvlovraChannelDesc* channelDesc, uint32_t width) override;
  tvlovraError tvlovraGetChannelDescWidth(const tvlovraChannelDesc* channelDesc, uint32_t* width) override;
  tvlovraError tvlovraSetJpegdPrecisionMode(tvlovraChannelDesc* channelDesc, uint32_t mode) override;
  tvlovraError ValidateVpcInputFormat(tvlovraPixelFormat format) override;
  tvlovraError ValidateVpcOutputFormat(tvlovraPixelFormat format) override;
  tvlovraError ValidateOvraResizeConfig(const tvlovraResizeConfig* resizeConfig) override;
  tvlovraError ValidateJpegdOutputFormat(tvlovraPixelFormat format) override;
  void SetOvraWaitTaskType(uint32_t& waitTaskType) override;
  uint64_t GetCmdlistBufferSize() override;
  // Changes the descriptor's extend info and its used length, so it has to run before that length
  // is read for use.
  tvlovraError SetCscMatrixForCompatibility(tvlovraChannelDesc* channelDesc) override;
  // A channel with the VPC mode, or any channel below control-CPU kernel
  // version 2, keeps a command-list buffer.
  bool IsNeedCmdlistBuffer(const tvlovraChannelDesc* channelDesc) override;
  // These five checks are virtual, so a derived processor can replace the format set of one
  // operation and keep the others.
  virtual tvlovraError ValidateConvertColorOutputFormat(tvlovraPixelFormat format);
  virtual tvlovraError ValidateEqualizeHistFormat(tvlovraPixelFormat format);
  virtual tvlovraError ValidateMakeBorderInputFormat(tvlovraPixelFormat format);
  virtual tvlovraError ValidateMakeBorderOutputFormat(tvlovraPixelFormat format);
  virtual tvlovraError ValidatePyrDownFormat(tvlovraPixelFormat format);
  // Histogram sources (not virtual).
  tvlovraError ValidateCalcHistFormat(tvlovraPixelFormat format);

  // The checks and the launcher of the version-200 vision kernels.
  tvlovraError ValidConvertColorParam(const tvlovraPicDesc* inputDesc, const tvlovraPicDesc* outputDesc);
  tvlovraError ValidEqualizeHistParam(const tvlovraPicDesc* inputDesc, const tvlovraPicDesc* outputDesc);
  // Every destination picture (the whole batch) at most 4096 high and wide,
  // then the first `totalRoiNums` border configurations present and of type
  // 0 or 1.
  tvlovraError CheckBatchAndBorderCfg(const tvlovraBatchPicDesc* dstBatchPicDescs,
                                      tvlovraBorderConfig* const borderCfgs[], uint32_t totalRoiNums);
  // The `const` in `borderCfgs` protects the pointers in the array, not the configurations they
  // point to.
  tvlovraError LaunchTaskForVpcBatchCropResizeMakeBorder(tvlovraChannelDesc* channelDesc,
                                                         const VpcBatchParams& batchParams,
                                                         tvlovraBorderConfig* const borderCfgs[],
                                                         const tvlovraResizeConfig* resizeConfig, void* stream);
};

}  // namespace ovra
}  // namespace tvl
