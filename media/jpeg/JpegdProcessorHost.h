// The JPEG decode processor of a library that runs on the host (run mode
// 1): a stream lies in device memory, so its headers are read from a host
// copy (page-locked host memory, the caller's until FreeStreamBufMem), and
// command buffers are copied to the device. Keeps no state of its own.
#pragma once

#include "jpeg/JpegdProcessor.h"

namespace Ovra {
namespace Jpegd {

class JpegdProcessorHost : public JpegdProcessor {
 public:
  JpegdProcessorHost() = default;
  ~JpegdProcessorHost() override = default;

  // Copies the record and the data to the host and analyses the copy; the
  // copy stays in info.hostStreamBuf also when the analysis fails. 0xA0058015
  // ("copy struct stream from device to host failed!\n"), CopyDeviceStreamToHost's
  // codes, or the analysis's.
  uint32_t ParseStream(const ko_vdec_stream& stream, JpegdInfo& info) override;
  void FreeStreamBufMem(uint64_t& buffer) override;
  void FreeChipOutBuffer(OutPicInfo& outPicInfo) override;
  // tasks[0] gets the device stream address and the record with the host
  // copy's address (copied now unless `hostBuf` holds one).
  uint32_t SetTaskInfo(const ko_vdec_stream* stream, std::vector<TaskInfo>& tasks, uint64_t& hostBuf) override;
  // The host address at +8 and the length at +16 of the bridge's record.
  uint32_t SetStreamInfo(ko_vdec_stream& stream, const ko_img_stream_enhance* enhance) override;
  // 0, or 0xA0058015 ("copy cmdbuf from host to device failed").
  uint32_t CopyCmdBufToHost(CmdBuf cmdBuf) override;
  void RotateOutputYuv(TaskInfo& task) override;
  void SetSoftDecodePicInfo(TaskInfo& task, const JpegdInfo& info) override;

  // A host copy of the stream's `len` bytes into `hostBuf` unless it holds
  // one: 0; 0xA005800C ("malloc host stream buf failed"); 0xA0058015 ("copy
  // stream from device to host failed", the buffer freed).
  uint32_t CopyDeviceStreamToHost(const ko_vdec_stream* stream, uint64_t& hostBuf);
};

}  // namespace Jpegd
}  // namespace Ovra
