// The steps of video-decode channels shared by the engine versions: the
// channel's waits and private streams, the serialisation of its parameters,
// the send-frame path and its per-version forms, the frame callback that the
// runtime runs on the application's report thread, and the end of stream.
//
// Thread-safety: a channel has one sending thread and one report thread.
// taskQueueMutex guards the task queue, the record of get-frame work,
// isFirstFrame and eosBack and is taken before frameInfoMutex, which guards
// the frame-info map; neither is held across a runtime call. A get-frame
// launch holds getLaunchMutex and takes taskQueueMutex under it, and files
// a failure in the channel's record of get-frame work before it lets the
// launch lock go. Creation and destruction take them only for the record
// and the flags: the application sends nothing meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "VideoProcessor.h"
#include "ovra_channel_descs.h"
#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {
namespace vdec {

using CallbackInfo = tcore::ovra::VdecGetFrameCallbackInfo;
using CallbackInfoPtr = std::shared_ptr<CallbackInfo>;

// The process-wide end-of-stream wait limit of versions 200 and 300 (120000
// ms); tests shorten it.
std::chrono::milliseconds EosWaitLimit();
void SetEosWaitLimit(std::chrono::milliseconds limit);

// Serialises the channel's parameters into its image's extension area under
// paramMutex: the bit-depth record in the first 8 bytes, the others from
// offset 8 in rising kind order; extendInfoLen 0 when there is none.
tvlovraError SetVdecParamToVdecChannel(tvlvdecChannelDesc* channelDesc);

// Channel creation and destruction (every engine version). The shared steps
// carry the operations' names, which their log lines show.
tvlovraError tvlvdecCreateChannel(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc);
tvlovraError tvlvdecDestroyChannel(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc);

// What a failed launch of one frame's get-frame work left queued.
enum class GetWorkLeft {
  kNothing,   // none of it: the frame still needs its get-frame work
  kComplete,  // the device's side without the callback: the wait takes the frame
  // Part of the device's side without the callback (version 100: the
  // get-frame kernel without its wait; versions 200 and 300: the wait without
  // its reset, or without its release): the get-frame signal is out of line.
  kPartial,
  // Versions 200 and 300: the wait and the callback without the release: the
  // callback still takes the next queued frame, but the decoder returns none.
  kNoRelease,
};

// The version-specific parts of a send and of a frame callback.
struct VersionForm {
  bool v200;
  // Queues the get-frame work of one frame on the get-frame stream; on a
  // failure `*left` tells what of it is queued.
  tvlovraError (*launchTaskForGetStream)(tvlvdecChannelDesc* channelDesc, const CallbackInfoPtr& info,
                                         GetWorkLeft* left);
  // The end-of-stream sender's wait, with taskQueueMutex locked by the caller;
  // its lines under the send's `site`.
  tvlovraError (*waitEos)(tvlvdecChannelDesc* channelDesc, std::unique_lock<std::mutex>& lock,
                          const log::CallSite& site);
};
const VersionForm& V100Form();
const VersionForm& V200Form();

// The frame callbacks the runtime runs on the report thread (version 100;
// versions 200 and 300), the channel descriptor as their data: hand the
// frame to the user after launching the next queued get-frame work.
void GetVdecFrameCallback(void* callbackData);
void GetVdecFrameCallbackV200(void* callbackData);

// One packet through the channel (both forms); see VideoProcessor.
tvlovraError tvlvdecSendFrame(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                              tvlovraPicDesc* output, void* userData, bool isSkipFlag, const VersionForm& form);
// The 52-byte send-frame block on the send-frame stream.
tvlovraError LaunchSendFrameTask(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input, tvlovraPicDesc* output,
                                 bool eos, const char* kernelName);

}  // namespace vdec
}  // namespace ovra
}  // namespace tvl
