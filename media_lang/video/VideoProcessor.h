// The video processor: the engine-version-specific object behind every
// video-decode and video-encode export and the creation of stream
// descriptors. One instance per process, created by the processor manager;
// VideoProcessorV100 serves engine version 100, VideoProcessorV200 versions
// 200 and 300.
//
// The virtual operations keep the slot order of the interface. The base
// class holds the common forms and the defaults for features a version
// lacks. The process-wide video run mode (1 host, 0 device; initially 1) is
// set by the manager when it creates a processor and read by every
// operation.
//
// A send whose kernel is queued. Once the send-frame kernel of a call is
// queued the device has the packet or picture, and a later failure of that
// call (a wait, an event reset, the callback record, the callback launch, the
// release launch, the send stream's synchronisation, the first frame's
// get-frame work) never frees what the kernel names and never leaves the
// device one step out of line with the host unnoticed. The call answers its
// code and either completes the device's side of the exchange or marks the
// channel failed (decode: `isAbnormal`, on every engine version; encode:
// `channelFailed`). Only a decode callback whose launch failed is completed:
// its queued get-frame work still takes the frame (version 200 queues the
// release behind it), so the channel goes on without that frame; a reset
// would leave that work waiting without its callback and take the signal of
// the end of stream that follows. A failed channel refuses every further
// send, an end of stream included, with kFailedChannelStatus (507018, the
// abnormal channel's code, ovra_util.h) until it is destroyed; a new channel
// on the descriptor starts in line.
//   - Decode: the destruction of an abnormal channel resets the device
//     channel first ("OvraResetVdecChannel"), then sends its own end of
//     stream, which comes back, and destroys it. The abnormal causes of the
//     version-200 form (a failed send-stream synchronisation, an end of
//     stream that timed out, 507017, or came back abnormal, 507018) are the
//     same state and refuse sends too: in each the host cannot tell which
//     frames the device still holds. An end of stream sent after the reset
//     that does not come back fails the destruction, instead of a wait
//     without limit on the get-frame stream.
//   - Encode has no reset kernel: the failed channel queues nothing more, so
//     no later frame waits for a result or a release that never comes, and
//     the destruction ends within its end of stream's synchronisations.
// What a failed send may leave in use: its input stream or picture
// descriptor and (decode) its output picture descriptor, which the device
// may still read or write; the caller keeps them until the channel is
// destroyed. The version-100 encode output descriptor of such a frame stays
// with the channel and is destroyed after the device channel is (a failed
// destruction leaves it allocated); version 200's output is the channel's.
//
// Thread-safe: the processor keeps no state; all locking is per descriptor.
#pragma once

#include <atomic>
#include <cstdint>

#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

class VideoProcessor {
 public:
  VideoProcessor() = default;
  VideoProcessor(const VideoProcessor&) = delete;
  VideoProcessor& operator=(const VideoProcessor&) = delete;
  // The manager deletes the version classes through this base.
  virtual ~VideoProcessor() = default;

  virtual tvlovraError tvlvdecCreateChannel(tvlvdecChannelDesc* channelDesc);
  virtual tvlovraError tvlvdecDestroyChannel(tvlvdecChannelDesc* channelDesc);
  // Sends one packet: the send-frame kernel and its wait on the send-frame
  // stream (synchronised before returning), the frame's get-frame work on the
  // get-frame stream, launched at once when none is outstanding and otherwise
  // by the previous frame's callback on the report thread. `output` is null
  // for a skipped frame; `config` is not read. An end of stream returns once
  // it came back (version 100 without a limit; the V200 form gives up after
  // the wait limit with 507017, or answers 507018 for an abnormal one).
  virtual tvlovraError tvlvdecSendFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                        tvlovraPicDesc* output, tvlvdecFrameConfig* config, void* userData,
                                        bool isSkipFlag);
  virtual tvlvdecChannelDesc* tvlvdecCreateChannelDesc();
  virtual tvlovraError tvlvdecDestroyChannelDesc(tvlvdecChannelDesc* channelDesc);
  virtual tvlovraStreamDesc* tvlovraCreateStreamDesc();
  virtual tvlvdecFrameConfig* tvlvdecCreateFrameConfig();
  virtual tvlovraError tvlvencSetChannelDescBufSize(tvlvencChannelDesc* channelDesc, uint32_t bufSize);
  virtual tvlovraError tvlvencSetChannelDescBufAddr(tvlvencChannelDesc* channelDesc, uint64_t bufAddr);
  virtual tvlovraError tvlvencSetChannelDescRcMode(tvlvencChannelDesc* channelDesc, uint32_t rcMode);
  virtual tvlovraError tvlvencSetChannelDescSrcRate(tvlvencChannelDesc* channelDesc, uint32_t srcRate);
  virtual tvlovraError tvlvencSetChannelDescMaxBitRate(tvlvencChannelDesc* channelDesc, uint32_t maxBitRate);
  virtual tvlovraError tvlvencSetChannelDescIPProp(tvlvencChannelDesc* channelDesc, uint32_t ipProp);
  virtual uint32_t tvlvencGetChannelDescBufSize(const tvlvencChannelDesc* channelDesc, bool* isSupport);
  virtual uint64_t tvlvencGetChannelDescBufAddr(const tvlvencChannelDesc* channelDesc, bool* isSupport);
  virtual uint32_t tvlvencGetChannelDescRcMode(const tvlvencChannelDesc* channelDesc, bool* isSupport);
  virtual uint32_t tvlvencGetChannelDescSrcRate(const tvlvencChannelDesc* channelDesc, bool* isSupport);
  virtual uint32_t tvlvencGetChannelDescMaxBitRate(const tvlvencChannelDesc* channelDesc, bool* isSupport);
  virtual uint32_t tvlvencGetChannelDescIPProp(const tvlvencChannelDesc* channelDesc);
  virtual tvlovraError tvlvdecSetChannelDescOutPicWidth(tvlvdecChannelDesc* channelDesc, uint32_t outPicWidth);
  virtual tvlovraError tvlvdecSetChannelDescOutPicHeight(tvlvdecChannelDesc* channelDesc, uint32_t outPicHeight);
  virtual tvlovraError tvlvdecSetChannelDescRefFrameNum(tvlvdecChannelDesc* channelDesc, uint32_t refFrameNum);
  virtual uint32_t tvlvdecGetChannelDescRefFrameNum(const tvlvdecChannelDesc* channelDesc);
  virtual tvlovraError tvlvdecSetChannelDescOutPicFormat(tvlvdecChannelDesc* channelDesc,
                                                         tvlovraPixelFormat outPicFormat);
  virtual tvlovraError tvlvdecSetChannelDescChannelId(tvlvdecChannelDesc* channelDesc, uint32_t channelId);
  virtual tvlovraError tvlvdecSetChannelDescBitDepth(tvlvdecChannelDesc* channelDesc, uint32_t bitDepth);
  virtual uint32_t tvlvdecGetChannelDescBitDepth(const tvlvdecChannelDesc* channelDesc);
  virtual tvlovraError tvlvdecSetChannelDescMatrix(tvlvdecChannelDesc* channelDesc, uint32_t matrix);
  virtual tvlovraError tvlvdecGetChannelDescMatrix(const tvlvdecChannelDesc* channelDesc, uint32_t* matrix);
  virtual tvlovraError tvlvdecDestroyFrameConfig(tvlvdecFrameConfig* frameConfig);
  virtual tvlvencChannelDesc* tvlvencCreateChannelDesc();
  virtual tvlovraError tvlvencDestroyChannelDesc(tvlvencChannelDesc* channelDesc);
  virtual tvlvencFrameConfig* tvlvencCreateFrameConfig();
  virtual tvlovraError tvlvencDestroyFrameConfig(tvlvencFrameConfig* frameConfig);
  virtual tvlovraError tvlvencCreateChannel(tvlvencChannelDesc* channelDesc);
  virtual tvlovraError tvlvencDestroyChannel(tvlvencChannelDesc* channelDesc);
  virtual tvlovraError tvlvencSetChannelDescPicFormat(tvlvencChannelDesc* channelDesc, uint32_t picFormat);
  virtual tvlovraError tvlvencSendFrame(tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input, void* reserve,
                                        tvlvencFrameConfig* config, void* userData);
  virtual tvlovraError tvlvencMallocOutMemory(tvlvencChannelDesc* channelDesc);
  virtual tvlovraError tvlvencFreeOutMemory(tvlvencChannelDesc* channelDesc);
  virtual tvlvencChannelDesc* CreateVencChannelDescOnHost();
  virtual tvlvencChannelDesc* CreateVencChannelDescOnDevice();
  virtual tvlovraError LaunchReleaseFrameTask(tvlvencChannelDesc* channelDesc);
  virtual tvlovraError tvlvencSendNomalFrame(tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input, void* reserve,
                                             tvlvencFrameConfig* config, void* userData);
  virtual tvlovraError tvlvencSendEosFrame(tvlvencChannelDesc* channelDesc, tvlvencFrameConfig* config);
  virtual tvlovraError SendEosForVenc(tvlvencChannelDesc* channelDesc);
  // Write the channel's wait type: 0 (notify) here, 1 (event) from V200.
  virtual void SetVdecWaitTaskType(tvlvdecChannelDesc* channelDesc);
  virtual void SetVencWaitTaskType(tvlvencChannelDesc* channelDesc);
  virtual tvlovraError LaunchSendFrameTask(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                           tvlovraPicDesc* output, bool eos, const char* kernelName);

  // Destroys a stream descriptor by the video run mode; the processors call
  // it for their own descriptors too. Null answers 0 with a warning.
  static tvlovraError tvlovraDestroyStreamDesc(tvlovraStreamDesc* streamDesc);

  // The process-wide video run mode.
  static uint32_t GetRunMode() { return runMode_.load(std::memory_order_relaxed); }
  static void SetRunMode(uint32_t runMode) { runMode_.store(runMode, std::memory_order_relaxed); }

 private:
  // Written under the manager's mutex before it publishes a processor.
  static std::atomic<uint32_t> runMode_;
};

}  // namespace ovra
}  // namespace tvl
