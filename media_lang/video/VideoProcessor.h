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
// call (a wait, an event reset, the callback launch, the release launch, the
// send stream's synchronisation, the first frame's get-frame work) never
// frees what the kernel names and never leaves the device one step out of
// line with the host unnoticed. The host memory a send's bookkeeping needs
// (decode: the frame's callback info, its frame-info entry and its task
// queue entry; encode: the callback record and its entry in the record
// store) is taken before the kernel, so that running out of it refuses the
// send with nothing queued (200000); no bookkeeping after the kernel takes
// host memory (the get-frame work a decode callback launches on the report
// thread moves the next frame out of the queue and back in its own entry),
// and a kernel argument block that cannot be made after it is that launch's
// failure. The call
// answers its code and either completes the device's side of the exchange
// or marks the channel failed (decode: `isAbnormal`, on every engine
// version; encode: `channelFailed`). Only a decode callback whose launch
// failed is completed: its queued get-frame work still takes the frame
// (version 200 queues the release behind it), so the channel goes on without
// that frame. The same holds for the get-frame work that a decode callback
// launches for the next queued frame on the report thread: none of it
// queued, the frame waits for the next work; all but its callback, the
// channel goes on; part of it, the channel is failed. A failed channel
// refuses every further send, an end of stream included, with
// kFailedChannelStatus (507018, the abnormal channel's code, ovra_util.h)
// until it is destroyed; so does a channel that a failed destruction kept. A
// new channel on the descriptor starts in line.
//
// The record of get-frame work (decode). Each channel keeps one record
// (`getWork`, ovra_channel_descs.h) of the get-frame work it queued on the
// device that no callback has met yet: every get-frame kernel (version 100)
// or wait (versions 200 and 300) with the calls after it, whatever became of
// them. Work whose callback launch failed counts as work without its
// callback; a callback launched counts until it has passed the pipeline on
// (launched the next queued frame's work, or found none); part of a frame's
// work queued (a get-frame kernel without its wait, a wait without its
// reset or its release) puts the channel's get-frame signal out of line for
// good. The get-frame stream runs in order, so a callback that runs meets
// all the work queued ahead of it. The record changes only what the
// destruction does: a failed callback launch still leaves the channel in
// line for the sends after it.
//
// The destruction of a failed channel does not trust the channel's signals:
// a get-frame kernel queued without its wait, a wait without its reset, a
// frame the device decoded and signalled with no host work to take it, leave
// a signal that the destruction's own end of stream would take for its own
// and read an earlier frame's result in place of it.
//   - Decode: it resets the device channel ("OvraResetVdecChannel") and
//     synchronises the send-frame stream: the reset has run, and nothing of
//     the old frames signals after it. Versions 200 and 300 then reset both
//     events, queued on the send-frame stream ahead of the end of stream, so
//     that an old record no wait took is gone. After the reset every
//     get-frame work the record holds waits for a frame, and the device
//     returns one to each, in order, from the end of stream on. So the
//     destruction derives from the record alone what its end of stream may
//     wait for and what it must skip: with no work waiting, the end of stream
//     launches its own; with a callback still to pass the pipeline on, the
//     work in flight takes it; with one work left without its callback (and
//     no other), that work takes it, and the end of stream queues only its
//     callback behind it, which meets that work (where that work had met
//     its frame before the reset, the callback may run before the end of
//     stream's result is written, and the end of stream then counts as come
//     back, as one whose result could not be read); with more, or with the
//     signal out of line, it sends none, and does not synchronise the
//     get-frame stream either: nothing waits behind a wait whose frame the
//     reset dropped, and no stale work takes the destruction's end of
//     stream. A callback still to pass the pipeline on may leave the work it
//     launches without its callback after that reading, so the end of
//     stream's launch reads the record again, in the launch lock within which
//     every failed launch is counted, and takes its form from it by the same
//     rule: its own work, only its callback behind the one work left, or no
//     get-frame work at all, when the end of stream (whose packet the device
//     has) counts as not come back, as one not sent. The abnormal causes of
//     the version-200 form (a failed send-stream synchronisation, an end of
//     stream that timed out, 507017, or came back abnormal, 507018) are the
//     same state: in each the host cannot tell which frames the device still
//     holds.
//   - Encode has no reset kernel: a failed channel queues nothing more, and
//     its destruction sends no end of stream (which would wait for every
//     queued frame's signal, one of which the device may never send); it
//     gives the channel's callbacks up to the drain limit.
// Every destruction of a created channel reaches the destroy kernel, so that
// the device channel id is given back, on every path but one: a destroy
// block that cannot be made (host memory), when nothing is launched or
// released and a later destruction tries again. A decode destruction
// synchronises the get-frame stream before the destroy kernel only when its
// end of stream came back and the record shows every get-frame work met;
// otherwise (the end of stream did not come back, none was sent, it was
// refused, a reset failed) it goes on to the destroy kernel at once. A decode
// channel in line whose end of stream is refused is reset like a failed one
// while a callback may still launch get-frame work (the device holds that
// work's frame, which it returns only while the device channel exists), and
// goes to the destroy kernel at once otherwise; the destruction answers the
// refusal's code either way. The host's side is released once no frame
// callback is in flight (at once, or within the drain limit,
// callbacks_in_flight.h); while one is, it is kept, the destruction answers
// its failure (507017 when only callbacks are left), and a later destruction
// releases it. A descriptor whose channel was never created, or is destroyed
// already, is refused by the end of stream's send (100000) with nothing
// launched.
// Each destruction ends within a bound, on every engine version: its end of
// stream waits at most the end-of-stream limit (120 s, vdec_steps.h; version
// 100 too, for the destruction's own end of stream), a channel that turns
// abnormal by it (or refuses it with a callback still to pass the pipeline
// on) is reset and waits once more, and the host's side waits at most the
// drain limit (2 s): 2 x 120 s + 2 s for decode, 2 x 2 s for a failed encode
// channel (before and after its destroy kernel). Beyond that come only the
// runtime's own synchronisations of the send-frame stream and, behind an end
// of stream that came back, the get-frame stream's, which waits for the
// user's callbacks already running and nothing else. The application's own
// version-100 end of stream waits without a limit.
// What the destruction assumes of the device's reset: it drops the frames
// not yet returned and signals none of them after it has run; a get-frame
// kernel (version 100) that ran and has had no frame still waits, and takes
// the end of stream that follows; a frame the host holds (versions 200 and
// 300) needs no release any more, and a release queued behind old work
// releases nothing. On a device whose reset does otherwise,
// the end of stream after it may not come back: the destruction still ends
// within its bound and destroys the device channel, and keeps the host's side
// while that end of stream's callback is in flight. A callback launched
// behind work that no callback meets, and whose frame the reset dropped, is
// never run; the host's side stays for it.
// What a failed send may leave in use: its input stream or picture
// descriptor and (decode) its output picture descriptor, which the device
// may still read or write; the caller keeps them until the channel is
// destroyed. The version-100 encode output descriptor of such a frame stays
// with the channel and is destroyed after the device channel is (a failed
// destruction that did not reach the destroy kernel leaves it allocated);
// version 200's output is the channel's.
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
  // it came back (version 100 without a limit, but for the destruction's
  // own; the V200 form gives up after the wait limit with 507017, or answers
  // 507018 for an abnormal one). The destruction's own after its reset
  // answers 0 at once where it was given no get-frame work, and marks that in
  // the channel's record.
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
