/*
 * Bridges the two address spaces of a decode: headers are parsed from a host copy of the stream,
 * while the device address stays in the task. ParseStream and SetTaskInfo both obtain that copy
 * through CopyDeviceStreamToHost, and a nonzero buffer address is the sign that it already exists.
 * Passing the address that ParseStream left in info.hostStreamBuf on to SetTaskInfo therefore
 * saves a second transfer. FreeStreamBufMem ends the copy's life and resets the address to 0.
 */
#include "jpeg/JpegdProcessorHost.h"

#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "engine/Runtime.h"
#include "jpeg/JpegdFormat.h"
#include "jpeg/JpegdSoftDec.h"
#include "taven/secstr.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";
constexpr size_t kEnhanceHostAddr = 8;
constexpr size_t kEnhanceHostLen = 16;

void* PtrOf(uint64_t addr) { return reinterpret_cast<void*>(static_cast<uintptr_t>(addr)); }

}  // namespace

uint32_t JpegdProcessorHost::ParseStream(const ko_vdec_stream& stream, JpegdInfo& info) {
  ko_vdec_stream copy{};
  if (memcpy_s(&copy, sizeof(copy), &stream, sizeof(stream)) != EOK) {
    OVRA_TLOGE(kTag, "copy struct stream from device to host failed!\n");
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  // Must start at 0, because CopyDeviceStreamToHost takes any other value for a finished copy and
  // would transfer nothing.
  uint64_t hostBuf = 0;
  const uint32_t ret = CopyDeviceStreamToHost(&stream, hostBuf);
  if (ret != 0) return ret;
  copy.addr = hostBuf;
  const uint32_t parsed = JpegdSoftDec().ParseStream(copy, info);
  // The caller frees the copy (FreeStreamBufMem), whatever the analysis said.
  info.hostStreamBuf = hostBuf;
  return parsed;
}

uint32_t JpegdProcessorHost::CopyDeviceStreamToHost(const ko_vdec_stream* stream, uint64_t& hostBuf) {
  // The existing copy is reused without comparing it to the stream, so a caller must free and zero
  // the buffer before switching to another stream.
  if (hostBuf != 0) return 0;
  void* buf = nullptr;
  if (Runtime::MallocHostMem(&buf, stream->len) != 0) {
    OVRA_TLOGE(kTag, "malloc host stream buf failed");
    return ovra::ERR_VDEC_NOMEM;
  }
  hostBuf = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buf));
  if (Runtime::OvraMemoryCopy(buf, stream->len, PtrOf(stream->addr), stream->len, MEMCPY_DEVICE_TO_HOST,
                              nullptr) != 0) {
    OVRA_TLOGE(kTag, "copy stream from device to host failed");
    // This also zeroes hostBuf, so the caller is not left with a dangling address and a later call
    // allocates afresh.
    FreeStreamBufMem(hostBuf);
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  return 0;
}

void JpegdProcessorHost::FreeStreamBufMem(uint64_t& buffer) {
  // Together with the reset below, this makes a repeated free of the same variable do nothing.
  if (buffer == 0) return;
  void* p = PtrOf(buffer);
  (void)Runtime::FreeHostMem(p);
  buffer = 0;
}

void JpegdProcessorHost::FreeChipOutBuffer(OutPicInfo& outPicInfo) { (void)outPicInfo; }

uint32_t JpegdProcessorHost::SetTaskInfo(const ko_vdec_stream* stream, std::vector<TaskInfo>& tasks,
                                         uint64_t& hostBuf) {
  if (stream == nullptr || tasks.empty()) {
    OVRA_TREPORT_NULL_PTR(kTag, stream == nullptr ? "stream" : "taskInfo");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  TaskInfo& task = tasks.front();
  const ko_vdec_pic_info& pic = task.outPicInfo.picInfo;
  OVRA_TLOGI(kTag, "output pic width:%u, height:%u, pixel_format:%d\n", pic.width, pic.height,
             static_cast<int32_t>(PixelFormatBits(pic)));
  // Set before the copy is attempted, so it holds the device address even when an error is
  // returned below.
  task.streamAddr = stream->addr;
  OVRA_TLOGI(kTag, "stream addr:0x%lx\n", static_cast<unsigned long>(stream->addr));
  const uint32_t ret = CopyDeviceStreamToHost(stream, hostBuf);
  if (ret != 0) return ret;
  task.stream = *stream;
  // Has to follow the assignment of the whole record, which would otherwise put the device address
  // back.
  task.stream.addr = hostBuf;
  return 0;
}

uint32_t JpegdProcessorHost::SetStreamInfo(ko_vdec_stream& stream, const ko_img_stream_enhance* enhance) {
  if (enhance == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, "img_stream");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  ReadEnhanceStream(stream, enhance, kEnhanceHostAddr, kEnhanceHostLen);
  return 0;
}

uint32_t JpegdProcessorHost::CopyCmdBufToHost(CmdBuf cmdBuf) {
  // The size serves as both destination capacity and byte count, so both buffers must hold at
  // least that many bytes.
  if (Runtime::OvraMemoryCopy(PtrOf(cmdBuf.dstAddr), cmdBuf.size, PtrOf(cmdBuf.srcAddr), cmdBuf.size,
                              MEMCPY_HOST_TO_DEVICE, nullptr) != 0) {
    OVRA_TLOGE(kTag, "copy cmdbuf from host to device failed");
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  return 0;
}

void JpegdProcessorHost::RotateOutputYuv(TaskInfo& task) { (void)task; }

void JpegdProcessorHost::SetSoftDecodePicInfo(TaskInfo& task, const JpegdInfo& info) {
  FillSoftDecodePicInfo(OVRA_CALL_SITE, task, info);
}

}  // namespace Jpegd
}  // namespace Ovra
