/*
 * Supplies the device-side steps of JPEG decoding: parsing through JpegdSoftDec, taking the stream
 * from an enhanced descriptor, putting it into the first task and releasing the output buffer. The
 * stream address goes into the task as given, with no host copy made, so the steps for freeing a
 * stream buffer and copying a command buffer do nothing.
 */
#include "jpeg/JpegdProcessorDevice.h"

#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "engine/Runtime.h"
#include "jpeg/JpegdFormat.h"
#include "jpeg/JpegdSoftDec.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";
constexpr size_t kEnhanceDeviceAddr = 24;
constexpr size_t kEnhanceDeviceLen = 32;

}  // namespace

uint32_t JpegdProcessorDevice::ParseStream(const ko_vdec_stream& stream, JpegdInfo& info) {
  return JpegdSoftDec().ParseStream(stream, info);
}

void JpegdProcessorDevice::FreeStreamBufMem(uint64_t& buffer) { (void)buffer; }

void JpegdProcessorDevice::FreeChipOutBuffer(OutPicInfo& outPicInfo) {
  uint64_t& addr = outPicInfo.rotateInfo.chipOutAddr;
  // Zero marks no buffer. Since addr refers to the field itself, clearing it below makes a
  // repeated call return here instead of freeing twice.
  if (addr == 0) return;
  void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(addr));
  (void)Runtime::FreeDevMem(p);
  addr = 0;
}

uint32_t JpegdProcessorDevice::SetTaskInfo(const ko_vdec_stream* stream, std::vector<TaskInfo>& tasks,
                                           uint64_t& hostBuf) {
  (void)hostBuf;
  // The empty test must precede front(), which is undefined on an empty vector.
  if (stream == nullptr || tasks.empty()) {
    OVRA_TREPORT_NULL_PTR(kTag, stream == nullptr ? "stream" : "taskInfo");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  tasks.front().stream = *stream;
  tasks.front().streamAddr = stream->addr;
  return 0;
}

uint32_t JpegdProcessorDevice::SetStreamInfo(ko_vdec_stream& stream, const ko_img_stream_enhance* enhance) {
  if (enhance == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, "img_stream");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  ReadEnhanceStream(stream, enhance, kEnhanceDeviceAddr, kEnhanceDeviceLen);
  return 0;
}

uint32_t JpegdProcessorDevice::CopyCmdBufToHost(CmdBuf cmdBuf) {
  (void)cmdBuf;
  return 0;
}

void JpegdProcessorDevice::SetSoftDecodePicInfo(TaskInfo& task, const JpegdInfo& info) {
  FillSoftDecodePicInfo(OVRA_CALL_SITE, task, info);
}

}  // namespace Jpegd
}  // namespace Ovra
