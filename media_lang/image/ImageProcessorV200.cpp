#include "ImageProcessorV200.h"

#include "ovra_channel_descs.h"
#include "ovra_manager.h"
#include "ovra_pending.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

constexpr uint64_t kCmdlistBufferSize = 4194304;
// Control-CPU kernel versions below this one need a command-list buffer for
// every channel.
constexpr uint32_t kKernelWithoutCmdlistBuffer = 2;

}  // namespace

tvlovraError ImageProcessorV200::tvlovraVpcConvertColorAsync(tvlovraChannelDesc*, tvlovraPicDesc*, tvlovraPicDesc*,
                                                             void*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraVpcPyrDownAsync(tvlovraChannelDesc*, tvlovraPicDesc*, tvlovraPicDesc*, void*,
                                                        void*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraVpcEqualizeHistAsync(tvlovraChannelDesc*, tvlovraPicDesc*, tvlovraPicDesc*,
                                                             tvlovraLutMap*, void*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraVpcMakeBorderAsync(tvlovraChannelDesc*, tvlovraPicDesc*, tvlovraPicDesc*,
                                                           tvlovraBorderConfig*, void*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraVpcBatchCropResizeMakeBorderAsync(tvlovraChannelDesc*, tvlovraBatchPicDesc*,
                                                                          uint32_t*, uint32_t, tvlovraBatchPicDesc*,
                                                                          tvlovraRoiConfig*[], tvlovraBorderConfig*[],
                                                                          tvlovraResizeConfig*, void*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraVpcCalcHistAsync(tvlovraChannelDesc*, tvlovraPicDesc*, tvlovraHist*, void*,
                                                         void*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraSetResizeConfigInterpolation(tvlovraResizeConfig*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraSetChannelDescMode(tvlovraChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraSetChannelDescMatrix(tvlovraChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraGetChannelDescMatrix(const tvlovraChannelDesc*, uint32_t*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraSetChannelDescHeight(tvlovraChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraGetChannelDescHeight(const tvlovraChannelDesc*, uint32_t*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraSetChannelDescWidth(tvlovraChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraGetChannelDescWidth(const tvlovraChannelDesc*, uint32_t*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::tvlovraSetJpegdPrecisionMode(tvlovraChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError ImageProcessorV200::ValidateVpcInputFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

tvlovraError ImageProcessorV200::ValidateVpcOutputFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

tvlovraError ImageProcessorV200::ValidateOvraResizeConfig(const tvlovraResizeConfig*) { return TVL_NOT_AVAILABLE(); }

tvlovraError ImageProcessorV200::ValidateJpegdOutputFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

void ImageProcessorV200::SetOvraWaitTaskType(uint32_t& waitTaskType) {
  waitTaskType = 1;
  TVL_LOGI("ovra wait task type is event.");
}

uint64_t ImageProcessorV200::GetCmdlistBufferSize() { return kCmdlistBufferSize; }

tvlovraError ImageProcessorV200::SetCscMatrixForCompatibility(tvlovraChannelDesc*) { return TVL_NOT_AVAILABLE(); }

bool ImageProcessorV200::IsNeedCmdlistBuffer(const tvlovraChannelDesc* channelDesc) {
  const bool vpcMode = channelDesc != nullptr && (channelDesc->ovraDesc.channelMode & OVRA_CHANNEL_MODE_VPC) != 0;
  return vpcMode || OvraManager::GetInstance().GetTcoreVersion() < kKernelWithoutCmdlistBuffer;
}

tvlovraError ImageProcessorV200::ValidateConvertColorOutputFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

tvlovraError ImageProcessorV200::ValidateEqualizeHistFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

tvlovraError ImageProcessorV200::ValidateMakeBorderInputFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

tvlovraError ImageProcessorV200::ValidateMakeBorderOutputFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

tvlovraError ImageProcessorV200::ValidatePyrDownFormat(tvlovraPixelFormat) { return TVL_NOT_AVAILABLE(); }

}  // namespace ovra
}  // namespace tvl
