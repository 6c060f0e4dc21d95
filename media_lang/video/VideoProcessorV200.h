// The video processor of media engine versions 200 and 300: event waits,
// timed end of stream, output buffers and further decode parameters.
//
// Thread-safe (stateless).
#pragma once

#include "VideoProcessor.h"

namespace tvl {
namespace ovra {

// Overrides the base processor with wider decode ranges, parameter records, a user output buffer
// for encoding, and waits on events. It holds no data of its own: settings live in the channel
// descriptor passed to each call, so settings meant for a channel go in before that channel is
// created. Creation then asks SetVdecWaitTaskType for the kind of wait, and sending and destroying
// follow that choice.
class VideoProcessorV200 : public VideoProcessor {
 public:
  // A data frame returns once the send-frame stream has taken it; an end of stream blocks until it
  // came back, failed or ran into the wait limit.
  tvlovraError tvlvdecSendFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input, tvlovraPicDesc* output,
                                tvlvdecFrameConfig* config, void* userData, bool isSkipFlag) override;
  tvlovraError tvlvencSetChannelDescBufSize(tvlvencChannelDesc* channelDesc, uint32_t bufSize) override;
  // Accepts one non-zero address; a second call is refused, even with the same value.
  tvlovraError tvlvencSetChannelDescBufAddr(tvlvencChannelDesc* channelDesc, uint64_t bufAddr) override;
  tvlovraError tvlvencSetChannelDescRcMode(tvlvencChannelDesc* channelDesc, uint32_t rcMode) override;
  // `isSupport` may be null.
  uint32_t tvlvencGetChannelDescBufSize(const tvlvencChannelDesc* channelDesc, bool* isSupport) override;
  uint64_t tvlvencGetChannelDescBufAddr(const tvlvencChannelDesc* channelDesc, bool* isSupport) override;
  tvlovraError tvlvdecSetChannelDescRefFrameNum(tvlvdecChannelDesc* channelDesc, uint32_t refFrameNum) override;
  uint32_t tvlvdecGetChannelDescRefFrameNum(const tvlvdecChannelDesc* channelDesc) override;
  tvlovraError tvlvdecSetChannelDescOutPicFormat(tvlvdecChannelDesc* channelDesc,
                                                 tvlovraPixelFormat outPicFormat) override;
  tvlovraError tvlvdecSetChannelDescChannelId(tvlvdecChannelDesc* channelDesc, uint32_t channelId) override;
  tvlovraError tvlvdecSetChannelDescBitDepth(tvlvdecChannelDesc* channelDesc, uint32_t bitDepth) override;
  // Has no status: 0 can also mean unset or failed.
  uint32_t tvlvdecGetChannelDescBitDepth(const tvlvdecChannelDesc* channelDesc) override;
  tvlovraError tvlvdecSetChannelDescMatrix(tvlvdecChannelDesc* channelDesc, uint32_t matrix) override;
  // Unlike the bit depth's getter, it tells a failure from a value by its status.
  tvlovraError tvlvdecGetChannelDescMatrix(const tvlvdecChannelDesc* channelDesc, uint32_t* matrix) override;
  tvlvencChannelDesc* tvlvencCreateChannelDesc() override;
  tvlovraError tvlvencDestroyChannelDesc(tvlvencChannelDesc* channelDesc) override;
  tvlovraError tvlvencMallocOutMemory(tvlvencChannelDesc* channelDesc) override;
  tvlovraError tvlvencFreeOutMemory(tvlvencChannelDesc* channelDesc) override;
  // Takes no frame: the work is chosen by the channel alone.
  tvlovraError LaunchReleaseFrameTask(tvlvencChannelDesc* channelDesc) override;
  tvlovraError tvlvencSendNomalFrame(tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input, void* reserve,
                                     tvlvencFrameConfig* config, void* userData) override;
  tvlovraError tvlvencSendEosFrame(tvlvencChannelDesc* channelDesc, tvlvencFrameConfig* config) override;
  tvlovraError SendEosForVenc(tvlvencChannelDesc* channelDesc) override;
  void SetVdecWaitTaskType(tvlvdecChannelDesc* channelDesc) override;
  void SetVencWaitTaskType(tvlvencChannelDesc* channelDesc) override;
};

}  // namespace ovra
}  // namespace tvl
