// The JPEG decode processor of a library that runs on the device's control
// CPU (run mode 0): streams are read where they lie, nothing is copied.
// Keeps no state of its own.
#pragma once

#include "jpeg/JpegdProcessor.h"

namespace Ovra {
namespace Jpegd {

class JpegdProcessorDevice : public JpegdProcessor {
 public:
  JpegdProcessorDevice() = default;
  ~JpegdProcessorDevice() override = default;

  // Analyses the stream in place; hostStreamBuf stays 0.
  uint32_t ParseStream(const ko_vdec_stream& stream, JpegdInfo& info) override;
  void FreeStreamBufMem(uint64_t& buffer) override;
  void FreeChipOutBuffer(OutPicInfo& outPicInfo) override;
  // tasks[0] gets the record and its address as the stream address; 0.
  uint32_t SetTaskInfo(const ko_vdec_stream* stream, std::vector<TaskInfo>& tasks, uint64_t& hostBuf) override;
  // The device address at +24 and the length at +32 of the bridge's record.
  uint32_t SetStreamInfo(ko_vdec_stream& stream, const ko_img_stream_enhance* enhance) override;
  uint32_t CopyCmdBufToHost(CmdBuf cmdBuf) override;
  // Turns the decoded picture (rotateInfo.chipOutAddr) upright into the
  // caller's buffer on this CPU, frees the decoded picture's workspace (it
  // leaves the record's workspace list) and gives the record the caller's
  // address and the turned size. Orientations outside 2 to 8: nothing. No
  // launch path calls it: a launch's CPU rotation runs in the device kernel.
  void RotateOutputYuv(TaskInfo& task) override;
  void SetSoftDecodePicInfo(TaskInfo& task, const JpegdInfo& info) override;
};

}  // namespace Jpegd
}  // namespace Ovra
