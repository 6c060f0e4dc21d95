#include "vdec_steps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "callbacks_in_flight.h"
#include "channel_waits.h"
#include "extend_info.h"
#include "kernel_args.h"
#include "ovra_desc_registry.h"
#include "ovra_descs.h"
#include "ovra_util.h"
#include "taven/runtime.h"
#include "taven/secstr.h"
#include "tvl_log.h"
#include "tvl_ovra.h"

// Runs of blanks inside some of the channel's texts.
#define TVL_VDEC_BLANKS_20 "                    "
#define TVL_VDEC_BLANKS_24 TVL_VDEC_BLANKS_20 "    "

namespace tvl {
namespace ovra {
namespace vdec {
namespace {

constexpr uint32_t kImageHead = 40;
constexpr int kBitDepthKind = 1;
constexpr uint32_t kBitDepthRecordSize = 8;
constexpr uint16_t kBitDepthRecordType = 1;
constexpr uint64_t kAbnormalEosStatus = 16;
constexpr size_t kFrameResultSize = sizeof(tcore::ovra::OvraVdecFrameResult);
constexpr size_t kPicImageSize = sizeof(tcore::ovra::OvraPicDesc);
constexpr size_t kStreamImageSize = sizeof(tcore::ovra::OvraStreamDesc);
static_assert(kFrameResultSize == 64 && kPicImageSize == 48 && kStreamImageSize == 45, "decode records");

std::atomic<int64_t> g_eosWaitLimitMs{120000};

// Diagnostic counters by channel id, never reset, shown in log lines only.
template <size_t N>
uint32_t Count(std::array<std::atomic<uint32_t>, N>& counters, uint32_t channelId) {
  return channelId < N ? counters[channelId].fetch_add(1) + 1 : 0;
}
std::array<std::atomic<uint32_t>, 32> g_v100Launches{};
std::array<std::atomic<uint32_t>, 256> g_v200Frames{};
std::array<std::atomic<uint32_t>, 256> g_v200Launches{};

uint32_t ChannelId(const tvlvdecChannelDesc* channelDesc) { return channelDesc->vdecDesc.channelId; }
bool WaitsOnEvent(const tvlvdecChannelDesc* channelDesc) { return channelDesc->waitTaskType == 1; }

// The 28-byte block naming only the channel's image; false after the "args"
// refusal when memory ran out.
bool ChannelBlock(const tvlvdecChannelDesc* channelDesc, std::vector<uint8_t>* block, const log::CallSite& site) {
  return TryMakeKernelArgs({channelDesc->dataBuffer.data}, 0, block, site);
}

// --- waits and streams ----------------------------------------------------------

// Both waits of the channel, send before get; a failure is a call error
// under `site`, the destroying step's.
void DestroyWaits(tvlvdecChannelDesc* channelDesc, bool events, const char* sendFailed, const char* getFailed,
                  const log::CallSite& site) {
  DestroyWaitHandle(&channelDesc->sendFrameNotify, events, sendFailed, site);
  DestroyWaitHandle(&channelDesc->getFrameNotify, events, getFailed, site);
}

void DestroyAllEventForVdecChannel(tvlvdecChannelDesc* channelDesc) {
  DestroyWaits(channelDesc, true,
               "%s[Destroy][Event]fail to destroy sendFrameNotify," TVL_VDEC_BLANKS_20 "runtime errorCode = %d",
               "%s[Destroy][Event]fail to destroy getFrameNotify, runtime errorCode = %d", TVL_CALL_SITE);
}

void DestroyAllNotifyForVdecChannel(tvlvdecChannelDesc* channelDesc) {
  DestroyWaits(channelDesc, false,
               "%s[Destroy][Notify]fail to destroy sendFrameNotify," TVL_VDEC_BLANKS_20 "runtime errorCode = %d",
               "%s[Destroy][Notify]fail to destroy getFrameNotify," TVL_VDEC_BLANKS_20 "runtime errorCode = %d",
               TVL_CALL_SITE);
}

void DestroyAllNotifyAndStreamForVdecChannel(tvlvdecChannelDesc* channelDesc, bool withWait) {
  TVL_LOGD("begin to destroy all notify and stream.");
  if (channelDesc == nullptr) {
    TVL_LOGE("%s[Check][ChannelDesc]vdec channel desc is null.");
    log::ReportNullParam("channelDesc");
    return;
  }
  const auto site = TVL_CALL_SITE;
  DestroyStreamHandle(&channelDesc->sendFrameStream,
                      "%s[Destroy][Stream]fail to destroy sendFrameStream," TVL_VDEC_BLANKS_20 "runtime errorCode = %d",
                      site);
  DestroyStreamHandle(&channelDesc->getFrameStream,
                      "%s[Destroy][Stream]fail to destroy getFrameStream," TVL_VDEC_BLANKS_20 "runtime errorCode = %d",
                      site);
  if (withWait && channelDesc->waitTaskType != 0) {
    DestroyAllEventForVdecChannel(channelDesc);
  } else if (withWait) {
    DestroyAllNotifyForVdecChannel(channelDesc);
  }
  TVL_LOGD("success to destroy all notify and stream.");
}

constexpr WaitCreateTexts kNotifyTexts{
    "%s[Get][Device]fail to get deviceId when create vdec channel, runtime errorCode = %d",
    "%s[Create][Notify]fail to create sendFrameNotify, runtime errorCode = %d",
    "%s[Create][Notify]fail to create getFrameNotify, runtime errorCode = %d",
    "%s[Get][NotifyID]fail to get sendFrameNotifyId, runtime errorCode = %d",
    "%s[Get][NotifyID]fail to get getFrameNotifyId, runtime errorCode = %d",
    "sendFrameNotifyId is ",
    "getFrameNotifyId is "};
constexpr WaitCreateTexts kEventTexts{nullptr,
                                      "%s[Create][Event]fail to create sendFrameEvent, runtime errorCode = %d",
                                      "%s[Create][Event]fail to create getFrameEvent, runtime errorCode = %d",
                                      "%s[Get][EventID]fail to get sendFrameEventId, runtime errorCode = %d",
                                      "%s[Get][EventID]fail to get getFrameEventId, runtime errorCode = %d",
                                      "sendFrameEventId is ",
                                      "getFrameEventId is "};

// Both notifies or both events and their ids, the lines under `site` (the
// creating step's); a failure after the first handle destroys what was made
// and answers the converted code.
tvlovraError CreateWaits(tvlvdecChannelDesc* channelDesc, bool events, const log::CallSite& site) {
  tcore::ovra::OvraVdecDesc& image = channelDesc->vdecDesc;
  return CreateChannelWaits(
      events, events ? kEventTexts : kNotifyTexts,
      ChannelWaits{&channelDesc->sendFrameNotify, &channelDesc->getFrameNotify, &image.sendFrameNotifyId,
                   &image.getFrameNotifyId},
      [](void* desc) { DestroyAllNotifyAndStreamForVdecChannel(static_cast<tvlvdecChannelDesc*>(desc), true); },
      channelDesc, site);
}

tvlovraError CreateNotifyForVdecChannel(tvlvdecChannelDesc* channelDesc) {
  return CreateWaits(channelDesc, false, TVL_CALL_SITE);
}

tvlovraError CreateEventForVdecChannel(tvlvdecChannelDesc* channelDesc) {
  return CreateWaits(channelDesc, true, TVL_CALL_SITE);
}

tvlovraError CreateNotifyAndStreamForVdecChannel(tvlvdecChannelDesc* channelDesc, bool withWait) {
  if (withWait) {
    const tvlovraError ret =
        WaitsOnEvent(channelDesc) ? CreateEventForVdecChannel(channelDesc) : CreateNotifyForVdecChannel(channelDesc);
    if (ret != TVL_OVRA_SUCCESS) return ret;
  }
  const char* failed = nullptr;
  int32_t sendId = 0;
  int32_t getId = 0;
  rtError_t ret = rtStreamCreate(&channelDesc->sendFrameStream, 0);
  if (ret != RT_ERROR_NONE) failed = "%s[Create][Stream]fail to create sendFrameStream, runtime errorCode = %d";
  if (failed == nullptr) {
    ret = rtStreamCreate(&channelDesc->getFrameStream, 0);
    if (ret != RT_ERROR_NONE) failed = "%s[Create][Stream]fail to create getFrameStream, runtime errorCode = %d";
  }
  if (failed == nullptr) {
    ret = rtGetStreamId(channelDesc->sendFrameStream, &sendId);
    if (ret != RT_ERROR_NONE) failed = "%s[Get][StreamId]fail to get sendStreamId, runtime errorCode = %d";
  }
  if (failed == nullptr) {
    ret = rtGetStreamId(channelDesc->getFrameStream, &getId);
    if (ret != RT_ERROR_NONE) failed = "%s[Get][StreamId]fail to get getStreamId, runtime errorCode = %d";
  }
  if (failed != nullptr) {
    log::LogCallCode(TVL_CALL_SITE, failed, ret);
    DestroyAllNotifyAndStreamForVdecChannel(channelDesc, withWait);
    return log::RuntimeStatus(ret);
  }
  channelDesc->sendStreamId = static_cast<uint32_t>(sendId);
  channelDesc->getStreamId = static_cast<uint32_t>(getId);
  return TVL_OVRA_SUCCESS;
}

tvlovraError VdecCreateChannel(tvlvdecChannelDesc* channelDesc, bool withWait, const char* kernelName) {
  tvlovraError status = CreateNotifyAndStreamForVdecChannel(channelDesc, withWait);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Create][Notify]create notify and stream for vdec channel failed, result = %d", status);
    return status;
  }
  rtError_t ret = rtSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Subscribe][Report]subscribe report failed, errorCode = %d", ret);
    DestroyAllNotifyAndStreamForVdecChannel(channelDesc, withWait);
    return log::RuntimeStatus(ret);
  }
  const uint64_t imageLength = UsedSize("tcore::ovra::OvraVdecDesc", kImageHead, channelDesc->vdecDesc.extendInfoLen);
  if (VideoProcessor::GetRunMode() == kRunModeHost) {
    ret = rtMemcpyAsync(AsPointer(channelDesc->dataBuffer.data), channelDesc->dataBuffer.length,
                        &channelDesc->vdecDesc, imageLength, kCopyHostToDevice, channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Copy][Mem]memcpy to device memory failed, size = %zu, result = %d",
                    static_cast<size_t>(imageLength), ret);
    }
  }
  auto undo = [channelDesc, withWait] {
    (void)rtUnSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
    DestroyAllNotifyAndStreamForVdecChannel(channelDesc, withWait);
  };
  if (ret == RT_ERROR_NONE) {
    std::vector<uint8_t> block;
    if (!TryMakeKernelArgs({channelDesc->dataBuffer.data, channelDesc->shareBuffer.data}, 0, &block, TVL_CALL_SITE)) {
      undo();
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    ret = LaunchKernel(kernelName, block, channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Launch][Kernel]create vdec channel call rtCpuKernelLaunch failed, runtime errorCode = %d", ret);
    }
  }
  if (ret == RT_ERROR_NONE) {
    ret = rtStreamSynchronize(channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Sync][Stream]fail to synchronize sendFrameStream, runtime errorCode = %d", ret);
    }
  }
  if (ret != RT_ERROR_NONE) {
    undo();
    return log::RuntimeStatus(ret);
  }
  if (withWait) {
    TVL_LOGI(
        "success to call tvlvdecCreateChannel, channelId=%u, sendFrameNotifyId=%u, getFrameNotifyId=%u, "
        "sendStreamId=%d, getStreamId=%d.",
        ChannelId(channelDesc), channelDesc->vdecDesc.sendFrameNotifyId, channelDesc->vdecDesc.getFrameNotifyId,
        static_cast<int32_t>(channelDesc->sendStreamId), static_cast<int32_t>(channelDesc->getStreamId));
  } else {
    TVL_LOGI("success to call tvlvdecCreateChannel, channelId=%u, sendStreamId=%d, getStreamId=%d.",
             ChannelId(channelDesc), static_cast<int32_t>(channelDesc->sendStreamId),
             static_cast<int32_t>(channelDesc->getStreamId));
  }
  channelDesc->channelCreated = true;
  return TVL_OVRA_SUCCESS;
}

// --- destruction ------------------------------------------------------------------

// A destruction that fails releases everything the channel holds once none
// of its frame callbacks is in flight: its subscription (while the
// get-frame stream still exists), the streams and the waits, and forgets
// that the channel exists, so that the descriptor can be destroyed. While
// callbacks may still use the descriptor, its streams and waits, everything
// stays, the descriptor keeps refusing its destruction and the channel
// every send (it is abnormal from now on); a later destruction tries again.
// A channel never created has nothing subscribed. The lines are written
// under `site`, the destroying step's. True when it released the channel.
bool ReleaseFailedChannel(tvlvdecChannelDesc* channelDesc, bool withWait, const log::CallSite& site) {
  if (!CallbacksDrained(channelDesc->callbacksInFlight, site)) {
    channelDesc->isAbnormal = true;
    return false;
  }
  if (channelDesc->channelCreated) {
    const rtError_t ret = rtUnSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL_AT(site, "%s[Unsubscribe][Report]fail to UnSubscribeReport thread, runtime errorCode = %d", ret);
    }
  }
  DestroyAllNotifyAndStreamForVdecChannel(channelDesc, withWait);
  channelDesc->channelCreated = false;
  channelDesc->deviceChannelDestroyed = false;
  // Nothing of the channel is left to reset: a later destruction meets the
  // send's refusal of a channel that does not exist.
  channelDesc->isAbnormal = false;
  return true;
}

// Destroys a stream descriptor of the library's own when it goes out of
// scope, also when an exception leaves.
struct StreamDescDeleter {
  void operator()(tvlovraStreamDesc* desc) const noexcept { (void)VideoProcessor::tvlovraDestroyStreamDesc(desc); }
};
using OwnedStreamDesc = std::unique_ptr<tvlovraStreamDesc, StreamDescDeleter>;

tvlovraError SendEosForVdec(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc) {
  OwnedStreamDesc eos(processor.tvlovraCreateStreamDesc());
  if (eos == nullptr) {
    TVL_LOGE_INNER("%s[Create][Stream]fail to create ovra stream desc for eos.");
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  tvlovraError ret = tvlovraSetStreamDescEos(eos.get(), 1);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Set][Stream]fail to set eos for stream desc, errorCode = %d", ret);
    return ret;
  }
  // Returns once the end of stream came back, or after the wait limit.
  ret = processor.tvlvdecSendFrame(channelDesc, eos.get(), nullptr, nullptr, nullptr, false);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Send][Frame]fail to send eos, errorCode = %d", ret);
    return ret;
  }
  ret = VideoProcessor::tvlovraDestroyStreamDesc(eos.release());
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Destroy][StreamDesc]fail to destory ovra stream desc for eos, errorCode = %d", ret);
    return ret;
  }
  return TVL_OVRA_SUCCESS;
}

// An end of stream of the destruction's own: it passes an abnormal
// channel's refusal and is waited for with the end-of-stream limit on every
// version (see destructionSend). The mark ends with the send, also when an
// exception leaves it.
tvlovraError SendDestructionEos(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc) {
  struct DestructionSend {
    explicit DestructionSend(tvlvdecChannelDesc* desc) : desc_(desc) { desc_->destructionSend = true; }
    ~DestructionSend() { desc_->destructionSend = false; }
    DestructionSend(const DestructionSend&) = delete;
    DestructionSend& operator=(const DestructionSend&) = delete;
    tvlvdecChannelDesc* desc_;
  } sending(channelDesc);
  return SendEosForVdec(processor, channelDesc);
}

tvlovraError ResetVdecChannel(tvlvdecChannelDesc* channelDesc) {
  TVL_LOGI("start to execute ResetVdecChannel, channelId = %u", ChannelId(channelDesc));
  std::vector<uint8_t> block;
  if (!ChannelBlock(channelDesc, &block, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  const rtError_t ret = LaunchKernel("OvraResetVdecChannel", block, channelDesc->sendFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Launch][Task]vdec reset channel task call rtCpuKernelLaunch failed, runtime errorCode = %d, "
                  "channelId = %u.",
                  ret, ChannelId(channelDesc));
    return log::RuntimeStatus(ret);
  }
  TVL_LOGI("Execute ResetVdecChannel success");
  return TVL_OVRA_SUCCESS;
}

// Whether a frame callback of the channel has not yet passed the pipeline
// on, so that get-frame work may still follow it.
bool CallbackHandingOn(tvlvdecChannelDesc* channelDesc) {
  std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
  return channelDesc->getWork.callbacks != 0;
}

// Whether all the get-frame work the channel queued is met by callbacks
// that have passed the pipeline on: the get-frame stream then holds nothing
// that waits for a frame, and its synchronisation ends once the callbacks
// already running have returned.
bool GetWorkMet(tvlvdecChannelDesc* channelDesc) {
  std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
  const VdecGetWork& work = channelDesc->getWork;
  return work.withoutCallback == 0 && work.callbacks == 0 && !work.outOfLine;
}

// What the destruction does after its reset, by the channel's get-frame work.
enum class AfterReset {
  // It sends its end of stream, which one get-frame work takes: its own, the
  // work in flight, or the one work left without its callback.
  kSendEos,
  // It sends none: part of a frame's work, or work that no callback meets
  // ahead of other work, would take the end of stream or hold the work
  // behind it waiting for a frame the reset dropped.
  kNoEos,
};

// What the end of stream after the reset meets, by the record of get-frame
// work (taskQueueMutex held): read once after the reset, and again where the
// end of stream's work is launched.
enum class EosWork {
  // No work is left without its callback: the end of stream launches its own
  // work, or the work a callback still hands on takes it.
  kOwn,
  // One work left without its callback, and no callback handing on: that
  // work takes the end of stream, which queues only its callback behind it;
  // the callback meets that work.
  kCallbackOnly,
  // Part of a frame's work (the signal out of line), two works or more left
  // without their callbacks, or one with a callback still handing on: stale
  // work would take the end of stream or hold its work behind a wait for a
  // frame the reset dropped. No get-frame work is queued for it.
  kNone,
};

EosWork EosWorkAfterReset(const VdecGetWork& work) {
  if (work.outOfLine || work.withoutCallback > 1 || (work.withoutCallback == 1 && work.callbacks != 0)) {
    return EosWork::kNone;
  }
  return work.withoutCallback == 1 ? EosWork::kCallbackOnly : EosWork::kOwn;
}

// After the reset was queued: once the send-frame stream is through, the
// reset has run, and the device holds nothing of the old frames and signals
// none of them any more. An event stays recorded until it is reset, so both
// events are reset then, on the send-frame stream and so ahead of the end of
// stream that follows: the record of an old frame that no wait took is gone,
// and a get-frame wait still queued (whose frame the reset dropped) passes on
// the end of stream's record, as does the end of stream's own. (A reset
// queued on the get-frame stream would run behind such a wait, and could
// clear the end of stream's record before its own wait.) A notify's records
// cannot be taken back: a version-100 channel whose get-frame work is out of
// line sends no end of stream. `*next` tells what the end of stream finds.
tvlovraError RealignAfterReset(tvlvdecChannelDesc* channelDesc, AfterReset* next) {
  const uint32_t channelId = ChannelId(channelDesc);
  rtError_t ret = rtStreamSynchronize(channelDesc->sendFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Sync][Stream]fail to synchronize sendFrameStream after the reset, runtime errorCode = %d, "
                  "channelId = %u.",
                  ret, channelId);
    return log::RuntimeStatus(ret);
  }
  if (channelDesc->needNotify && WaitsOnEvent(channelDesc)) {
    for (void* event : {channelDesc->sendFrameNotify, channelDesc->getFrameNotify}) {
      ret = rtEventReset(event, channelDesc->sendFrameStream);
      if (ret != RT_ERROR_NONE) {
        TVL_LOGE_CALL("%s[Reset][Event]fail to reset the channel's events after the reset, runtime errorCode = %d, "
                      "channelId = %u.",
                      ret, channelId);
        return log::RuntimeStatus(ret);
      }
    }
  }
  std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
  // The device returns only what is sent from now on, one frame to each
  // get-frame work, in order; each get-frame work queued and not met waits
  // for one, whether or not its callback was launched. The frames still
  // queued are dropped: no work is launched for them any more.
  channelDesc->taskQueue.clear();
  VdecGetWork& work = channelDesc->getWork;
  const EosWork eosWork = EosWorkAfterReset(work);
  *next = eosWork == EosWork::kNone ? AfterReset::kNoEos : AfterReset::kSendEos;
  // The end of stream's launch reads the record again: a callback still to
  // pass the pipeline on may leave the work it launches without its callback
  // before then.
  work.eosAfterReset = eosWork != EosWork::kNone;
  if (eosWork == EosWork::kCallbackOnly || (eosWork == EosWork::kOwn && work.callbacks == 0)) {
    // The end of stream is launched by its send: the work left takes it and
    // meets it with the end of stream's callback, or nothing waits and the
    // end of stream launches its own work. (With a callback still to pass
    // the pipeline on, the end of stream is queued for it.)
    channelDesc->isFirstFrame = true;
  }
  channelDesc->eosBack = false;
  channelDesc->eosWorkFailed = false;
  channelDesc->eosInLine = false;
  channelDesc->isEosAbnormal = false;
  return TVL_OVRA_SUCCESS;
}

// Whether the end of stream sent after the reset was given no get-frame
// work where it was launched (EosWork::kNone); the mark ends here.
bool TakeEosWithoutWork(tvlvdecChannelDesc* channelDesc) {
  std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
  const bool withoutWork = channelDesc->getWork.eosWithoutWork;
  channelDesc->getWork.eosWithoutWork = false;
  return withoutWork;
}

// How the destruction's end of stream ended.
enum class EosEnd {
  // It came back: every get-frame work queued before it has passed.
  kBack,
  // It did not come back, none was sent after the reset, or it was refused:
  // work on the get-frame stream may wait for a frame for ever.
  kNotBack,
  // The channel does not exist: the send refused it, nothing was launched.
  kNotCreated,
};

// The end of stream before the destruction. A channel in line sends it as it
// is. An abnormal one (or one that turned abnormal by it) is reset and
// realigned first, and sends it only where one get-frame work will take it
// (RealignAfterReset); its launch reads the record again, and an end of
// stream given no get-frame work there has not come back either
// (LaunchGetStreamTask). A channel in line that refuses it is reset the same
// way while a frame callback may still launch get-frame work: the device
// holds that work's frame, and once the device channel is gone nothing would
// ever return it. `*status` is the code of the failure the destruction
// answers (0 when none).
EosEnd WaitEosIsTimeout(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc, tvlovraError* status) {
  const uint32_t channelId = ChannelId(channelDesc);
  if (!channelDesc->isAbnormal || !channelDesc->channelCreated) {
    const tvlovraError ret = SendDestructionEos(processor, channelDesc);
    if (ret == TVL_OVRA_SUCCESS) {
      TVL_LOGI("Execute WaitEosIsTimeout success, channelId = %u", channelId);
      return EosEnd::kBack;
    }
    if (!channelDesc->isAbnormal || !channelDesc->channelCreated) {
      TVL_LOGE_INNER("%s[Send][Eos]send eos to sendFrameStream failed, errorCode = %d", ret);
      *status = ret;
      if (!channelDesc->channelCreated) return EosEnd::kNotCreated;
      if (!CallbackHandingOn(channelDesc)) return EosEnd::kNotBack;
      TVL_LOGI("the channel is reset before its destruction: a frame callback may still launch get-frame work, "
               "channelId = %u",
               channelId);
      channelDesc->isAbnormal = true;
    }
  }
  tvlovraError ret = ResetVdecChannel(channelDesc);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Reset][Channel]reset channel failed, errorCode = %d, channelId = %u", ret, channelId);
    if (*status == TVL_OVRA_SUCCESS) *status = ret;
    return EosEnd::kNotBack;
  }
  AfterReset next = AfterReset::kSendEos;
  ret = RealignAfterReset(channelDesc, &next);
  if (ret != TVL_OVRA_SUCCESS) {
    if (*status == TVL_OVRA_SUCCESS) *status = ret;
    return EosEnd::kNotBack;
  }
  if (next == AfterReset::kNoEos) {
    TVL_LOGI("no end of stream after the reset: get frame work no callback meets would take it, channelId = %u",
             channelId);
    return EosEnd::kNotBack;
  }
  ret = SendDestructionEos(processor, channelDesc);
  if (ret == TVL_OVRA_SUCCESS && TakeEosWithoutWork(channelDesc)) {
    TVL_LOGI("the end of stream after the reset has no get frame work: get frame work no callback meets would take "
             "it, channelId = %u",
             channelId);
    return EosEnd::kNotBack;
  }
  // An abnormal one came back and is not looked at.
  if (ret != TVL_OVRA_SUCCESS && ret != TVL_OVRA_ERROR_EOS_ABNORMAL) {
    TVL_LOGE_INNER("%s[Send][Eos]the end of stream after the reset did not come back, errorCode = %d, channelId = %u",
                   ret, channelId);
    if (*status == TVL_OVRA_SUCCESS) *status = ret;
    return EosEnd::kNotBack;
  }
  TVL_LOGI("Execute WaitEosIsTimeout success, channelId = %u", channelId);
  return EosEnd::kBack;
}

// The destroy kernel on the send-frame stream and the stream's
// synchronisation, the lines under `site`: the device channel and its id are
// given back once this answers 0. 100000 after the "args" line when the
// block cannot be made: nothing was launched.
tvlovraError DestroyDeviceChannel(tvlvdecChannelDesc* channelDesc, const char* kernelName, const log::CallSite& site) {
  std::vector<uint8_t> block;
  if (!ChannelBlock(channelDesc, &block, site)) return TVL_OVRA_ERROR_INVALID_PARAM;
  rtError_t ret = LaunchKernel(kernelName, block, channelDesc->sendFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL_AT(site,
                     "%s[Launch][Kernel]vdec destory channel call rtCpuKernelLaunch failed, runtime errorCode = %d.",
                     ret);
    return log::RuntimeStatus(ret);
  }
  ret = rtStreamSynchronize(channelDesc->sendFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL_AT(site, "%s[Sync][Stream]fail to synchronize sendFrameStream, runtime errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

// The callbacks in flight launch no queued frame any more: the device
// channel goes without the get-frame stream's synchronisation.
void StopQueuedWork(tvlvdecChannelDesc* channelDesc) {
  std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
  channelDesc->taskQueue.clear();
  channelDesc->eosWorkFailed = false;
  channelDesc->eosInLine = false;
  channelDesc->getWork.eosAfterReset = false;
  channelDesc->getWork.eosWithoutWork = false;
}

// The destruction of a created channel always reaches the destroy kernel
// (unless its block cannot be made, when nothing is released and a later
// destruction tries again). It synchronises the get-frame stream before it
// only when the end of stream came back and every get-frame work is met;
// otherwise that stream may hold a wait for a frame that never comes.
tvlovraError VdecDestroyChannel(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc, bool withWait,
                                const char* kernelName) {
  const auto site = TVL_CALL_SITE;
  // An earlier destruction gave the device channel back and kept the rest
  // for its callbacks in flight: now only that rest goes.
  if (channelDesc->deviceChannelDestroyed) {
    return ReleaseFailedChannel(channelDesc, withWait, site) ? TVL_OVRA_SUCCESS : TVL_OVRA_ERROR_EOS_TIMEOUT;
  }
  tvlovraError status = TVL_OVRA_SUCCESS;
  const EosEnd end = WaitEosIsTimeout(processor, channelDesc, &status);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Check][Timeout]execute WaitEosIsTimeout failed, errorCode = %d, channelId = %u", status,
                   ChannelId(channelDesc));
  }
  if (end == EosEnd::kNotCreated) {
    (void)ReleaseFailedChannel(channelDesc, withWait, site);
    return status;
  }
  bool synchronised = false;
  if (end == EosEnd::kBack && GetWorkMet(channelDesc)) {
    // Every frame callback has run once the get-frame stream is synchronised.
    const rtError_t synced = rtStreamSynchronize(channelDesc->getFrameStream);
    if (synced != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Sync][Stream]fail to synchronize getFrameStream, runtime errorCode = %d.", synced);
      status = log::RuntimeStatus(synced);
    } else {
      synchronised = true;
    }
  } else {
    StopQueuedWork(channelDesc);
  }
  const tvlovraError destroyed = DestroyDeviceChannel(channelDesc, kernelName, site);
  if (destroyed == TVL_OVRA_ERROR_INVALID_PARAM) {
    // Nothing launched and nothing released: a later destruction tries
    // again; meanwhile the channel refuses sends.
    channelDesc->isAbnormal = true;
    return status != TVL_OVRA_SUCCESS ? status : destroyed;
  }
  if (synchronised && destroyed == TVL_OVRA_SUCCESS) {
    TVL_LOGD("Begin to unsubscribe report.");
    const rtError_t ret = rtUnSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Unsubscribe][Report]fail to UnSubscribeReport thread, runtime errorCode = %d", ret);
    }
    TVL_LOGD("end to unsubscribe report.");
    DestroyAllNotifyAndStreamForVdecChannel(channelDesc, withWait);
    channelDesc->channelCreated = false;
    channelDesc->isAbnormal = false;
    return status;
  }
  if (status == TVL_OVRA_SUCCESS) status = destroyed;
  channelDesc->deviceChannelDestroyed = destroyed == TVL_OVRA_SUCCESS;
  if (!ReleaseFailedChannel(channelDesc, withWait, site) && status == TVL_OVRA_SUCCESS) {
    return TVL_OVRA_ERROR_EOS_TIMEOUT;
  }
  return status;
}

// --- frames ---------------------------------------------------------------------

void StoreFrameInfo(tvlvdecChannelDesc* channelDesc, uint64_t frameId, const CallbackInfoPtr& info) {
  std::lock_guard<std::mutex> lock(channelDesc->frameInfoMutex);
  channelDesc->frameInfoMap[frameId] = info;
}

void EraseFrameInfo(tvlvdecChannelDesc* channelDesc, uint64_t frameId) {
  std::lock_guard<std::mutex> lock(channelDesc->frameInfoMutex);
  channelDesc->frameInfoMap.erase(frameId);
}

// The same for a frame known by its info (a queued frame, whose id the
// queue does not keep).
void EraseFrameInfoOf(tvlvdecChannelDesc* channelDesc, const CallbackInfoPtr& info) {
  std::lock_guard<std::mutex> lock(channelDesc->frameInfoMutex);
  auto& map = channelDesc->frameInfoMap;
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it->second == info) {
      map.erase(it);
      return;
    }
  }
}

// taskQueueMutex held: the bookkeeping after a completed end of stream.
void ClearCachedTasks(tvlvdecChannelDesc* channelDesc) {
  TVL_LOGI("task queue size before clear is %zu.", channelDesc->taskQueue.size());
  channelDesc->taskQueue.clear();
  // The end of stream's callback met all the work queued before it.
  channelDesc->getWork.withoutCallback = 0;
  channelDesc->getWork.eosAfterReset = false;
  channelDesc->getWork.eosWithoutWork = false;
  channelDesc->eosBack = false;
  channelDesc->eosWorkFailed = false;
  channelDesc->eosInLine = false;
  channelDesc->isFirstFrame = true;
  {
    std::lock_guard<std::mutex> lock(channelDesc->frameInfoMutex);
    channelDesc->frameInfoMap.clear();
  }
  channelDesc->frameId = 0;
}

// taskQueueMutex held: the end of stream will not be seen to come back. The
// channel is failed and the end-of-stream sender woken to answer so.
void FailEosWork(tvlvdecChannelDesc* channelDesc) {
  channelDesc->eosWorkFailed = true;
  channelDesc->isAbnormal = true;
  channelDesc->eosCond.notify_all();
}

// The end of a frame callback's part in the channel's record of get-frame
// work (LaunchFrameCallback): once it has passed the pipeline on, no work
// follows it. Ends at the latest when the callback returns, also by an
// exception.
class HandOn {
 public:
  explicit HandOn(tvlvdecChannelDesc* channelDesc) : channelDesc_(channelDesc) {}
  ~HandOn() { End(); }
  HandOn(const HandOn&) = delete;
  HandOn& operator=(const HandOn&) = delete;
  // taskQueueMutex held.
  void EndLocked() {
    if (ended_) return;
    ended_ = true;
    --channelDesc_->getWork.callbacks;
  }
  void End() {
    if (ended_) return;
    std::lock_guard<std::mutex> lock(channelDesc_->taskQueueMutex);
    EndLocked();
  }

 private:
  tvlvdecChannelDesc* channelDesc_;
  bool ended_ = false;
};

// After a failed launch of a frame's get-frame work, by a send (`requeue`
// null) or by the previous frame's callback (`requeue` holds that frame,
// taken out of the queue with its entry): unless its callback was queued,
// no get-frame task is outstanding any more, so the next send launches its
// own (the frames already queued follow it, each callback launching the
// next). The callback's frame goes back to the front of the queue, in the
// entry it was taken in, when nothing of its work was queued. The channel's
// record of get-frame work counts what was queued without its callback;
// part of it puts the get-frame signal out of line. Where the device holds
// the frame without the whole of its work (the send's frame with none of
// it, or either frame with part of it) the channel is abnormal. When the
// callback's frame is the end of stream, or the end of stream is queued
// behind it, no callback of the end of stream will run: nothing launches
// queued work any more, and its sender (the one sending thread) sends
// nothing that would. No one else tells that sender: the channel is
// abnormal, and the sender's wait is woken to answer so. A callback's
// `handOn` ends in the same step, so that a destruction never reads the
// record between the two; a failed launch is filed before the launch lock
// is let go (LaunchGetStreamTask), so that the end of stream's launch never
// reads it between the failed callback's count and its filing.
void AfterFailedGetWork(tvlvdecChannelDesc* channelDesc, GetWorkLeft left, std::list<CallbackInfoPtr>* requeue,
                        HandOn* handOn) {
  std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
  if (handOn != nullptr) handOn->EndLocked();
  if (left == GetWorkLeft::kComplete) ++channelDesc->getWork.withoutCallback;
  if (left == GetWorkLeft::kPartial) channelDesc->getWork.outOfLine = true;
  if (left != GetWorkLeft::kNoRelease) channelDesc->isFirstFrame = true;
  // The send's own frame failed: an end of stream it was is not in line.
  if (requeue == nullptr) channelDesc->eosInLine = false;
  const auto& queue = channelDesc->taskQueue;
  const bool eosQueued =
      std::any_of(queue.begin(), queue.end(), [](const CallbackInfoPtr& queued) { return queued && queued->eos; });
  const bool requeueEos = requeue != nullptr && !requeue->empty() && requeue->front() && requeue->front()->eos;
  if (left != GetWorkLeft::kNoRelease && requeue != nullptr && (requeueEos || eosQueued)) FailEosWork(channelDesc);
  if (left == GetWorkLeft::kNothing && requeue != nullptr) {
    channelDesc->taskQueue.splice(channelDesc->taskQueue.begin(), *requeue);
    return;
  }
  // Work queued for the callback's frame without its callback: the frame is
  // never called back (as a send's frame whose launch failed), so that a
  // later callback reading its result hands nothing out.
  if (requeue != nullptr && !requeue->empty() && (left == GetWorkLeft::kComplete || left == GetWorkLeft::kPartial)) {
    EraseFrameInfoOf(channelDesc, requeue->front());
  }
  if (left != GetWorkLeft::kComplete) channelDesc->isAbnormal = true;
}

tvlovraError CheckAndCopyVdecInfoData(tvlovraStreamDesc* input, tvlovraPicDesc* output, bool isSkipFlag) {
  if (input == nullptr || input->dataBuffer.data == 0) {
    LogNullParam(TVL_CALL_SITE, input == nullptr ? "input" : "input->dataBuffer.data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const bool eos = input->ovraStreamDesc.eos != 0;
  if (eos && isSkipFlag) {
    TVL_LOGE_INNER("%s[Check][Params]eos frame does not support skipping");
    return TVL_OVRA_ERROR_FEATURE_UNSUPPORTED;
  }
  const bool host = VideoProcessor::GetRunMode() == kRunModeHost;
  if (!eos && !isSkipFlag) {
    if (output == nullptr || output->dataBuffer.data == 0) {
      LogNullParam(TVL_CALL_SITE, output == nullptr ? "output" : "output->dataBuffer.data");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    if (host) {
      const rtError_t ret = rtMemcpy(AsPointer(output->dataBuffer.data), output->dataBuffer.length,
                                     &output->ovraPicDesc, kPicImageSize, kCopyHostToDevice);
      if (ret != RT_ERROR_NONE) {
        TVL_LOGE_CALL("%s[Copy][Mem]memcpy output pic desc to device memory failed, size = %zu, "
                      "runtime errorCode = %d.",
                      kPicImageSize, ret);
        return log::RuntimeStatus(ret);
      }
    }
  }
  TVL_LOGI("begin to send frame. frame size is %u.", input->ovraStreamDesc.size);
  if (host) {
    const rtError_t ret = rtMemcpy(AsPointer(input->dataBuffer.data), input->dataBuffer.length, &input->ovraStreamDesc,
                                   kStreamImageSize, kCopyHostToDevice);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Copy][Mem]memcpy input stream desc to device memory failed, size = %zu, "
                    "runtime errorCode = %d.",
                    kStreamImageSize, ret);
      return log::RuntimeStatus(ret);
    }
  }
  return TVL_OVRA_SUCCESS;
}

// `kernelQueued` tells a failure after the send-frame kernel was queued
// from one before it.
tvlovraError LaunchTaskForSendStream(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc,
                                     tvlovraStreamDesc* input, tvlovraPicDesc* output, bool eos, bool* kernelQueued) {
  const bool waits = channelDesc->needNotify;
  const char* kernelName = waits ? "OvraSendVdecFrame" : "OvraSendVdecFrameV2";
  const tvlovraError status = processor.LaunchSendFrameTask(channelDesc, input, output, eos, kernelName);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Launch][Task]launch send frame task failed, errorCode = %d", status);
    return status;
  }
  *kernelQueued = true;
  if (!waits) return TVL_OVRA_SUCCESS;
  static constexpr StreamWaitTexts kSendWait{
      "%s[Wait][Event]wait for a event to send frame stream failed," TVL_VDEC_BLANKS_24 "runtime errorCode = %d",
      "%s[Reset][Event]reset a event to send frame stream failed," TVL_VDEC_BLANKS_24 "runtime errorCode = %d",
      "%s[Wait][Notify]wait for a notify to send frame stream failed, runtime errorCode = %d"};
  return WaitOnStream(channelDesc->sendFrameStream, channelDesc->sendFrameNotify, WaitsOnEvent(channelDesc), kSendWait,
                      TVL_CALL_SITE);
}

// The frame callback on the get-frame stream, counted in flight from before
// its launch until it returns, and in the channel's record of get-frame work
// until it has passed the pipeline on (RunFrameCallback). Called with
// getLaunchMutex held.
rtError_t LaunchFrameCallback(tvlvdecChannelDesc* channelDesc, rtCallback_t callback) {
  {
    std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
    ++channelDesc->getWork.callbacks;
  }
  channelDesc->callbacksInFlight.Begin();
  const rtError_t ret = rtCallbackLaunch(callback, channelDesc, channelDesc->getFrameStream, true);
  if (ret != RT_ERROR_NONE) {
    channelDesc->callbacksInFlight.End();
    std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
    --channelDesc->getWork.callbacks;
  }
  return ret;
}

tvlovraError LaunchGetFrameTask(tvlvdecChannelDesc* channelDesc, const char* kernelName) {
  std::vector<uint8_t> block;
  if (!ChannelBlock(channelDesc, &block, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  const rtError_t ret = LaunchKernel(kernelName, block, channelDesc->getFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Launch][Task]vdec get frame task call rtCpuKernelLaunch failed, runtime errorCode = %d.", ret);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError LaunchVdecReleaseFrameTask(tvlvdecChannelDesc* channelDesc) {
  std::vector<uint8_t> block;
  if (!ChannelBlock(channelDesc, &block, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  const rtError_t ret = LaunchKernel("OvraReleaseVdecFrame", block, channelDesc->getFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Launch][Kernel]vdec release frame task call rtCpuKernelLaunch failed, runtime errorCode = %d.",
                  ret);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

// What a frame callback hands out.
struct CallInfo {
  tvlovraStreamDesc* input = nullptr;
  tvlovraPicDesc* output = nullptr;
  void* userData = nullptr;
  bool eos = false;
};

tvlovraError GetVdecCallInfo(tvlvdecChannelDesc* channelDesc, CallInfo* out) {
  // Everything below reads one host copy of the result, taken once by the
  // runtime's copy: a callback still running across a reset (one that meets
  // an id the reset dropped) may meet the device writing the next result
  // meanwhile. In device run mode the share buffer is the record's own frame
  // result, which only the device writes.
  tcore::ovra::OvraVdecFrameResult result{};
  const rtError_t ret = rtMemcpy(&result, kFrameResultSize, AsPointer(channelDesc->shareBuffer.data), kFrameResultSize,
                                 kCopyDeviceToHost);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Copy][Mem]memcpy frameId to host memory failed, dstSize = %zu, srcSize = %zu, "
                  "runtime errorCode = %d",
                  kFrameResultSize, kFrameResultSize, ret);
    return log::RuntimeStatus(ret);
  }
  CallbackInfoPtr info;
  {
    std::lock_guard<std::mutex> lock(channelDesc->frameInfoMutex);
    auto found = channelDesc->frameInfoMap.find(result.frameId);
    if (found != channelDesc->frameInfoMap.end()) {
      info = found->second;
      channelDesc->frameInfoMap.erase(found);
    }
  }
  if (!info) {
    TVL_LOGE_INNER("%s[Find][FrameId]the value of frameId[%lu] is invalid, channelId = %u",
                   static_cast<unsigned long>(result.frameId), ChannelId(channelDesc));
    return TVL_OVRA_ERROR_INTERNAL;
  }
  if (info->output != nullptr) std::memcpy(&info->output->ovraPicDesc, result.outPic, kPicImageSize);
  out->input = info->input;
  out->output = info->output;
  out->userData = info->userData;
  out->eos = info->eos;
  if (info->eos && result.status == kAbnormalEosStatus) channelDesc->isEosAbnormal = true;
  TVL_LOGI("vdec callback: channelId=%u, frameId = %lu, eos = %d", ChannelId(channelDesc),
           static_cast<unsigned long>(result.frameId), info->eos ? 1 : 0);
  return TVL_OVRA_SUCCESS;
}

// --- the two versions ---------------------------------------------------------------

// Version 100: the get-frame kernel (and its wait), then the callback. A
// failed callback launch leaves the device's side complete: the kernel's
// frame is taken by its wait. A failed wait leaves the kernel's request
// without it: the get-frame notify is out of line for good.
tvlovraError LaunchTaskForGetStream(tvlvdecChannelDesc* channelDesc, GetWorkLeft* left) {
  *left = GetWorkLeft::kNothing;
  if (channelDesc->needNotify) {
    const tvlovraError status = LaunchGetFrameTask(channelDesc, "OvraGetVdecFrame");
    if (status != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Launch][Task]launch get frame task failed, errorCode = %d", status);
      return status;
    }
    const rtError_t ret = rtNotifyWait(channelDesc->getFrameNotify, channelDesc->getFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Wait][Notify]wait for a notify to get frame stream failed," TVL_VDEC_BLANKS_20
                    "runtime errorCode = %d",
                    ret);
      *left = GetWorkLeft::kPartial;
      return log::RuntimeStatus(ret);
    }
  } else {
    const tvlovraError status = LaunchGetFrameTask(channelDesc, "OvraGetVdecFrameV2");
    if (status != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Get][FrameTask]launch get frame task failed, errorCode = %d", status);
      return status;
    }
  }
  const rtError_t ret = LaunchFrameCallback(channelDesc, GetVdecFrameCallback);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Launch][Callback]launch callback to get frame stream failed, runtime errorCode = %d", ret);
    *left = GetWorkLeft::kComplete;
    return log::RuntimeStatus(ret);
  }
  TVL_LOGI("Launch task for get stream success. launchTaskCount = %u, channelId = %u, getStreamId = %u.",
           Count(g_v100Launches, ChannelId(channelDesc)), ChannelId(channelDesc), channelDesc->getStreamId);
  return TVL_OVRA_SUCCESS;
}

// Versions 200 and 300: the wait, the callback, then (not for the end of
// stream) the release kernel. A failed callback launch still queues the
// release, so that the device's side is complete without the callback.
tvlovraError LaunchTaskForGetStream(tvlvdecChannelDesc* channelDesc, const CallbackInfoPtr& info, GetWorkLeft* left) {
  *left = GetWorkLeft::kNothing;
  static constexpr StreamWaitTexts kReleaseWait{
      "%s[Wait][Event]wait for a event to release frame stream failed, runtime errorCode = %d",
      "%s[Reset][Event]reset a event to release frame stream failed, runtime errorCode = %d",
      "%s[Wait][Notify]wait for a notify to release frame stream failed, runtime errorCode = %d"};
  bool waitQueued = false;
  const tvlovraError waited = WaitOnStream(channelDesc->getFrameStream, channelDesc->getFrameNotify,
                                           WaitsOnEvent(channelDesc), kReleaseWait, TVL_CALL_SITE, &waitQueued);
  if (waited != TVL_OVRA_SUCCESS) {
    // A wait without its reset lets the next wait pass on the same record.
    if (waitQueued) *left = GetWorkLeft::kPartial;
    return waited;
  }
  const rtError_t ret = LaunchFrameCallback(channelDesc, GetVdecFrameCallbackV200);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Launch][Callback]launch callback to release frame stream failed, runtime errorCode = %d", ret);
    // The queued wait takes the frame; its release gives the decoder back.
    const bool complete = info->eos || LaunchVdecReleaseFrameTask(channelDesc) == TVL_OVRA_SUCCESS;
    *left = complete ? GetWorkLeft::kComplete : GetWorkLeft::kPartial;
    return log::RuntimeStatus(ret);
  }
  if (!info->eos) {
    const tvlovraError status = LaunchVdecReleaseFrameTask(channelDesc);
    if (status != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Launch][Task]launch release frame task failed," TVL_VDEC_BLANKS_24 "errorCode = %d", status);
      *left = GetWorkLeft::kNoRelease;
      return status;
    }
  }
  if (log::Enabled(DLOG_INFO)) {
    TVL_LOGI("Launch task for get stream success. launchTaskCount = %u, channelId = %u, get streamId = %u.",
             Count(g_v200Launches, ChannelId(channelDesc)), ChannelId(channelDesc), channelDesc->getStreamId);
  }
  return TVL_OVRA_SUCCESS;
}

// The end-of-stream sender's wait, taskQueueMutex held by `lock`, its lines
// under the send's `site`: until the end of stream came back. `bounded`
// (versions 200 and 300; version 100 for the destruction's own end of
// stream) ends it after the wait limit with 507017 and the channel abnormal;
// `checkAbnormal` (versions 200 and 300) answers 507018 for an end of stream
// the device marked abnormal, and leaves the channel abnormal. An end of
// stream whose get-frame work failed on the report thread, or whose result
// could not be read there, answers the failed channel's code at once,
// whatever the version.
tvlovraError WaitEos(tvlvdecChannelDesc* channelDesc, std::unique_lock<std::mutex>& lock, const log::CallSite& site,
                     bool checkAbnormal, bool bounded) {
  for (;;) {
    // The destruction's end of stream after its reset was given no get-frame
    // work (LaunchGetStreamTask): nothing brings it back, and the destruction
    // reads the mark.
    if (channelDesc->getWork.eosWithoutWork) return TVL_OVRA_SUCCESS;
    if (channelDesc->eosBack && !(checkAbnormal && channelDesc->isEosAbnormal)) {
      TVL_LOGI_AT(site, "finish to synchronize get stream for eos, channelId = %u.", ChannelId(channelDesc));
      ClearCachedTasks(channelDesc);
      return TVL_OVRA_SUCCESS;
    }
    if (channelDesc->eosBack) {
      TVL_LOGE_INNER_AT(site, "%sget eos from abnormal channel, channelId = %u", ChannelId(channelDesc));
      channelDesc->isAbnormal = true;
      // It came back, so no get-frame work is outstanding: the end of stream
      // of the destruction launches its own.
      channelDesc->isFirstFrame = true;
      return TVL_OVRA_ERROR_EOS_ABNORMAL;
    }
    if (channelDesc->eosWorkFailed) {
      // The end of stream's get-frame work failed on the report thread, or
      // its result could not be read there: it is never seen to come back,
      // and the channel is failed.
      TVL_LOGE_INNER_AT(site, "%sthe get-frame work of the eos failed, channelId = %u", ChannelId(channelDesc));
      channelDesc->eosWorkFailed = false;
      channelDesc->isAbnormal = true;
      return kFailedChannelStatus;
    }
    TVL_LOGI_AT(site, "eos wait, channelId=%u.", ChannelId(channelDesc));
    if (!bounded) {
      // No limit: ended by the end-of-stream callback on the report thread.
      channelDesc->eosCond.wait(lock);
      continue;
    }
    // Ended by the end-of-stream callback or the limit; a wake-up without
    // the end of stream starts a full wait again.
    if (channelDesc->eosCond.wait_for(lock, EosWaitLimit()) == std::cv_status::timeout && !channelDesc->eosBack) {
      TVL_LOGE_INNER_AT(site, "%s[Wait][Eos]Wait eos frame is over 120 seconds, channelId = %u",
                        ChannelId(channelDesc));
      channelDesc->isAbnormal = true;
      return TVL_OVRA_ERROR_EOS_TIMEOUT;
    }
  }
}

// The destruction's end of stream after its reset, where one get-frame work
// was left without its callback and no callback hands on
// (EosWorkAfterReset): that work takes the end of stream, so only the
// callback is queued, behind it; the callback meets that work. A failed
// launch queued nothing of the end of stream's own.
tvlovraError LaunchEosCallbackOnLeftWork(tvlvdecChannelDesc* channelDesc, bool v200, GetWorkLeft* left) {
  *left = GetWorkLeft::kNothing;
  const rtError_t ret = LaunchFrameCallback(channelDesc, v200 ? GetVdecFrameCallbackV200 : GetVdecFrameCallback);
  if (ret != RT_ERROR_NONE) {
    if (v200) {
      TVL_LOGE_CALL("%s[Launch][Callback]launch callback to release frame stream failed, runtime errorCode = %d", ret);
    } else {
      TVL_LOGE_CALL("%s[Launch][Callback]launch callback to get frame stream failed, runtime errorCode = %d", ret);
    }
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

// A get-stream task is launched in several steps; once its callback is
// queued it may already run and launch the next task. The launch lock keeps
// the two tasks' steps apart on the stream, and keeps the record of
// get-frame work whole for a launch: a failure is filed in it
// (AfterFailedGetWork, with the send's `requeue` null, or the callback's
// frame and `handOn`) before the lock is let go. So the end of stream sent
// after the destruction's reset, which reads the record here, never meets a
// failed launch between its callback count and its filing. That end of
// stream takes its form from the record as it is now (EosWorkAfterReset);
// given none (kNone) it launches nothing and answers 0, and its sender's
// wait answers at once.
tvlovraError LaunchGetStreamTask(tvlvdecChannelDesc* channelDesc, const CallbackInfoPtr& info, const VersionForm& form,
                                 std::list<CallbackInfoPtr>* requeue, HandOn* handOn) {
  std::lock_guard<std::mutex> launching(channelDesc->getLaunchMutex);
  EosWork eosWork = EosWork::kOwn;
  if (info->eos) {
    std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
    VdecGetWork& work = channelDesc->getWork;
    if (work.eosAfterReset) eosWork = EosWorkAfterReset(work);
    work.eosAfterReset = false;
    if (eosWork == EosWork::kNone) {
      work.eosWithoutWork = true;
      channelDesc->eosInLine = false;
      channelDesc->eosCond.notify_all();
      return TVL_OVRA_SUCCESS;
    }
  }
  GetWorkLeft left = GetWorkLeft::kNothing;
  const tvlovraError status = eosWork == EosWork::kCallbackOnly
                                  ? LaunchEosCallbackOnLeftWork(channelDesc, form.v200, &left)
                                  : form.launchTaskForGetStream(channelDesc, info, &left);
  if (status != TVL_OVRA_SUCCESS) AfterFailedGetWork(channelDesc, left, requeue, handOn);
  return status;
}

constexpr VersionForm kV100Form{
    false,
    [](tvlvdecChannelDesc* channelDesc, const CallbackInfoPtr&, GetWorkLeft* left) {
      return LaunchTaskForGetStream(channelDesc, left);
    },
    [](tvlvdecChannelDesc* channelDesc, std::unique_lock<std::mutex>& lock, const log::CallSite& site) {
      return WaitEos(channelDesc, lock, site, false, channelDesc->destructionSend);
    }};
constexpr VersionForm kV200Form{
    true,
    static_cast<tvlovraError (*)(tvlvdecChannelDesc*, const CallbackInfoPtr&, GetWorkLeft*)>(LaunchTaskForGetStream),
    [](tvlvdecChannelDesc* channelDesc, std::unique_lock<std::mutex>& lock, const log::CallSite& site) {
      return WaitEos(channelDesc, lock, site, true, true);
    }};

// The frame callback of both versions, on the thread that processes the
// get-frame stream's reports; its lines under `site`, the version's callback.
// Running, it has met all the get-frame work queued ahead of it.
void RunFrameCallback(void* callbackData, const VersionForm& form, const log::CallSite& site) {
  auto* channelDesc = static_cast<tvlvdecChannelDesc*>(callbackData);
  if (channelDesc == nullptr || channelDesc->shareBuffer.data == 0) {
    if (form.v200) {
      TVL_LOGE_AT(site,
                  "%s[Check][Params]GetVdecFrameCallback callbackData = %p, but channelDesc or shareBuffer is null.",
                  callbackData);
      log::ReportNullParam("channelDesc or shareBuffer");
    } else {
      TVL_LOGE_INNER_AT(
          site, "%s[Check][Pointer]GetVdecFrameCallback callbackData = %p, but channelDesc or shareBuffer is null.",
          callbackData);
    }
    return;
  }
  // Ends the channel's count of callbacks in flight after everything else of
  // this callback, the user's call included.
  const CallbackEndOnReturn ended(&channelDesc->callbacksInFlight);
  HandOn handOn(channelDesc);
  const uint32_t channelId = ChannelId(channelDesc);
  CallInfo got;
  // A frame that cannot be handed out (its result unreadable, its id unknown)
  // still passes the pipeline on below, so that the frames behind it, and the
  // end of stream, come back; only the user is not called for it.
  const bool handOut = GetVdecCallInfo(channelDesc, &got) == TVL_OVRA_SUCCESS;
  if (!handOut) {
    TVL_LOGE_INNER_AT(site, "%s[Get][VdecCallInfo]get vdec callback info failed, channelId = %u.", channelId);
  }
  if (handOut && got.eos) {
    std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
    TVL_LOGI_AT(site, "Begin to process callback for eos, channelId = %u.", channelId);
    channelDesc->getWork.withoutCallback = 0;
    handOn.EndLocked();
    channelDesc->eosBack = true;
    channelDesc->eosCond.notify_one();
    TVL_LOGI_AT(site, "Finish to process callback for eos, channelId = %u.", channelId);
    return;
  }
  // The next queued frame, taken out of the queue in its entry.
  std::list<CallbackInfoPtr> next;
  {
    std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
    TVL_LOGI_AT(site, "task queue size is %zu, channelId = %u.", channelDesc->taskQueue.size(), channelId);
    channelDesc->getWork.withoutCallback = 0;
    if (channelDesc->taskQueue.empty()) {
      channelDesc->isFirstFrame = true;
      handOn.EndLocked();
      // Nothing is queued behind the end of stream: an unreadable result
      // with the end of stream in line is its own, and it is not seen to
      // come back.
      if (!handOut && channelDesc->eosInLine) FailEosWork(channelDesc);
    } else {
      next.splice(next.begin(), channelDesc->taskQueue, channelDesc->taskQueue.begin());
    }
  }
  if (!next.empty()) {
    // The next task is launched under the channel's context: this thread may
    // have another one current.
    rtContext_t current = nullptr;
    rtError_t ret = rtCtxGetCurrent(&current);
    if (ret != RT_ERROR_NONE) {
      if (form.v200) {
        TVL_LOGE_CALL_AT(site, "%s[Get][curContext]get ctx failed, runtime errorCode = %d, channelId = %u.", ret,
                         channelId);
      } else {
        TVL_LOGE_CALL_AT(site, "%s[Get][Context]get ctx failed, runtime errorCode = %d, channelId = %u.", ret,
                         channelId);
      }
      AfterFailedGetWork(channelDesc, GetWorkLeft::kNothing, &next, &handOn);
      return;
    }
    ret = rtCtxSetCurrent(channelDesc->savedContext);
    if (ret != RT_ERROR_NONE) {
      if (form.v200) {
        TVL_LOGE_CALL_AT(site, "%s[Set][curContext]set ctx failed, runtime errorCode = %d, channelId = %u.", ret,
                         channelId);
      } else {
        TVL_LOGE_CALL_AT(site, "%s[Set][Context]set ctx failed, runtime errorCode = %d, channelId = %u.", ret,
                         channelId);
      }
      AfterFailedGetWork(channelDesc, GetWorkLeft::kNothing, &next, &handOn);
      return;
    }
    // A failure is filed (the frame put back, or its work counted) in the
    // launch, and ends this callback's part in the record there.
    const tvlovraError status = LaunchGetStreamTask(channelDesc, next.front(), form, &next, &handOn);
    const rtError_t back = rtCtxSetCurrent(current);
    if (back != RT_ERROR_NONE) {
      if (form.v200) {
        TVL_LOGE_INNER_AT(site, "%s[Set][curContext]set ctx failed, runtime errorCode = %d, channelId = %u.", back,
                          channelId);
      } else {
        TVL_LOGE_INNER_AT(site, "%s[Set][Context]set ctx failed, runtime errorCode = %d, channelId = %u.", back,
                          channelId);
      }
    }
    if (status != TVL_OVRA_SUCCESS) {
      if (form.v200) {
        TVL_LOGE_INNER_AT(site, "%s[Launch][Task]launch task for get stream failed.");
      } else {
        TVL_LOGE_INNER_AT(site, "%s[Get][Context]launch task for get stream failed.");
      }
      // Work that took its frame without the callback ended that frame; with
      // nothing queued the frame waits for the next get-frame work; part of
      // it left the channel abnormal, as a send does.
      return;
    }
    handOn.End();
    if (back != RT_ERROR_NONE) return;
  }
  if (!handOut) return;
  if (channelDesc->callback == nullptr) {
    TVL_LOGE_INNER_AT(site, "%s[Check][Callback]call back func is null!");
    return;
  }
  channelDesc->callback(got.input, got.output, got.userData);
}

// The descriptor checks of a send, the lines under `site`, the send's.
bool SendChecksPass(const tvlvdecChannelDesc* channelDesc, const log::CallSite& site) {
  const char* missing = nullptr;
  if (channelDesc == nullptr) {
    missing = "channelDesc";
  } else if (!channelDesc->channelCreated) {
    TVL_LOGE_AT(site, "%splease execute tvlvdecCreateChannel before tvlvdecSendFrame");
    return false;
  } else if (channelDesc->callback == nullptr) {
    missing = "channelDesc->callback";
  } else if (channelDesc->dataBuffer.data == 0) {
    missing = "channelDesc->dataBuffer.data";
  } else if (channelDesc->sendFrameStream == nullptr) {
    missing = "channelDesc->sendFrameStream";
  } else if (channelDesc->getFrameStream == nullptr) {
    missing = "channelDesc->getFrameStream";
  }
  if (missing == nullptr) return true;
  LogNullParam(site, missing);
  return false;
}

}  // namespace

void GetVdecFrameCallback(void* callbackData) {
  const auto site = TVL_CALL_SITE;
  (void)RunCallbackGuarded(site, [&] { RunFrameCallback(callbackData, kV100Form, site); });
}
void GetVdecFrameCallbackV200(void* callbackData) {
  const auto site = TVL_CALL_SITE;
  (void)RunCallbackGuarded(site, [&] { RunFrameCallback(callbackData, kV200Form, site); });
}

std::chrono::milliseconds EosWaitLimit() { return std::chrono::milliseconds(g_eosWaitLimitMs.load()); }
void SetEosWaitLimit(std::chrono::milliseconds limit) { g_eosWaitLimitMs.store(limit.count()); }

const VersionForm& V100Form() { return kV100Form; }
const VersionForm& V200Form() { return kV200Form; }

tvlovraError SetVdecParamToVdecChannel(tvlvdecChannelDesc* channelDesc) {
  std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
  tcore::ovra::OvraVdecDesc& image = channelDesc->vdecDesc;
  if (channelDesc->params.empty()) {
    image.extendInfoLen = 0;
    return TVL_OVRA_SUCCESS;
  }
  // The first 8 bytes belong to the bit-depth record.
  uint32_t offset = kBitDepthRecordSize;
  const tvlovraError copied =
      CopyParamRecords(channelDesc->params, kBitDepthKind, image.extendInfo, offset, TVL_CALL_SITE);
  if (copied != TVL_OVRA_SUCCESS) return copied;
  image.extendInfoLen = offset;
  const auto held = channelDesc->params.find(kBitDepthKind);
  const OvraChannelParam* bitDepth = held == channelDesc->params.end() ? nullptr : &held->second;
  if (bitDepth != nullptr) {
    const size_t length = static_cast<size_t>(bitDepth->length);
    const errno_t ret = bitDepth->value == nullptr
                            ? EINVAL
                            : memcpy_s(image.extendInfo, kBitDepthRecordSize, bitDepth->value.get(), length);
    if (ret != EOK) {
      TVL_LOGE_INNER("%s[Copy][Mem]call memcpy_s failed, result = %d, srcLen = %zu, dstLen = %u", ret, length,
                     kBitDepthRecordSize);
      return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
    }
    return TVL_OVRA_SUCCESS;
  }
  if (offset == kBitDepthRecordSize) {
    image.extendInfoLen = 0;
    return TVL_OVRA_SUCCESS;
  }
  const tcore::ovra::OvraChannelParamRecord record{kBitDepthRecordType, static_cast<uint16_t>(sizeof(uint32_t)), 0};
  const errno_t ret = memcpy_s(image.extendInfo, kBitDepthRecordSize, &record, sizeof(record));
  if (ret != EOK) {
    TVL_LOGE_INNER("%s[Copy][Mem]call memcpy_s failed, result = %d, srcLen = %u, dstLen = %u", ret,
                   static_cast<uint32_t>(sizeof(record)), kBitDepthRecordSize);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlvdecCreateChannel(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc) {
  TVL_LOGI("start to execute tvlvdecCreateChannel");
  const char* missing = channelDesc == nullptr              ? "channelDesc"
                        : channelDesc->callback == nullptr   ? "channelDesc->callback"
                        : channelDesc->dataBuffer.data == 0 ? "channelDesc->dataBuffer.data"
                                                            : nullptr;
  if (missing != nullptr) {
    LogNullParam(TVL_CALL_SITE, missing);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (RefuseSecondCreation(channelDesc->channelCreated, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  const tvlovraError status = SetVdecParamToVdecChannel(channelDesc);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Set][VdecParam]set vdec parameter failed, errorCode = %d", status);
    return status;
  }
  const rtError_t ret = rtCtxGetCurrent(&channelDesc->savedContext);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Get][Ctx]get ctx failed, errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  // A descriptor whose earlier channel ended abnormally may still hold that
  // channel's frames and end-of-stream state: the new channel starts idle.
  {
    std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
    ClearCachedTasks(channelDesc);
    channelDesc->isEosAbnormal = false;
    // No callback of an earlier channel is in flight: its destruction
    // released it only once none was.
    channelDesc->getWork = VdecGetWork{};
  }
  channelDesc->isAbnormal = false;
  channelDesc->destructionSend = false;
  channelDesc->deviceChannelDestroyed = false;
  if (!channelDesc->needNotify) return VdecCreateChannel(channelDesc, false, "OvraCreateVdecChannelV2");
  processor.SetVdecWaitTaskType(channelDesc);
  return VdecCreateChannel(channelDesc, true, "OvraCreateVdecChannel");
}

tvlovraError tvlvdecDestroyChannel(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc) {
  if (channelDesc == nullptr || channelDesc->dataBuffer.data == 0) {
    LogNullParam(TVL_CALL_SITE, channelDesc == nullptr ? "channelDesc" : "channelDesc->dataBuffer.data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  TVL_LOGI("start to execute tvlvdecDestroyChannel, channelId = %u", ChannelId(channelDesc));
  return channelDesc->needNotify ? VdecDestroyChannel(processor, channelDesc, true, "OvraDestroyVdecChannel")
                                 : VdecDestroyChannel(processor, channelDesc, false, "OvraDestroyVdecChannelV2");
}

tvlovraError LaunchSendFrameTask(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input, tvlovraPicDesc* output,
                                 bool eos, const char* kernelName) {
  const uint64_t outputAddress = !eos && output != nullptr ? output->dataBuffer.data : 0;
  const uint64_t frameId = eos ? 0 : channelDesc->frameId;
  if (eos) {
    TVL_LOGI("vdec process eos frame: channelId = %u, frameId = %lu", ChannelId(channelDesc),
             static_cast<unsigned long>(frameId));
  }
  std::vector<uint8_t> block;
  if (!TryMakeKernelArgs({channelDesc->dataBuffer.data, input->dataBuffer.data, outputAddress}, sizeof(frameId),
                         &block, TVL_CALL_SITE)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  std::memcpy(block.data() + KernelArgsOperationOffset(3), &frameId, sizeof(frameId));
  const rtError_t ret = LaunchKernel(kernelName, block, channelDesc->sendFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Launch][Task]vdec send frame task call rtCpuKernelLaunch failed, runtime errorCode = %d.", ret);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlvdecSendFrame(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                              tvlovraPicDesc* output, void* userData, bool isSkipFlag, const VersionForm& form) {
  const auto site = TVL_CALL_SITE;
  if (!SendChecksPass(channelDesc, site)) return TVL_OVRA_ERROR_INVALID_PARAM;
  if (RefuseFailedChannel(channelDesc->isAbnormal && !channelDesc->destructionSend, site)) {
    return kFailedChannelStatus;
  }
  const uint32_t channelId = ChannelId(channelDesc);
  TVL_LOGI("start to execute tvlvdecSendFrame, channelId=%u, isSkipFlag=%d.", channelId, isSkipFlag ? 1 : 0);
  const uint32_t frameNumber = form.v200 ? Count(g_v200Frames, channelId) : 0;
  tvlovraError status = CheckAndCopyVdecInfoData(input, output, isSkipFlag);
  if (status != TVL_OVRA_SUCCESS) {
    if (form.v200) {
      TVL_LOGE_INNER("%s[CheckAndCopy][VdecInfoData]check and copy stream desc or pic desc failed, errorCode = %d",
                     status);
    } else {
      TVL_LOGE_INNER("%s[Check][Stream]check and copy stream desc or pic desc failed, result = %d.", status);
    }
    return status;
  }
  const bool eos = input->ovraStreamDesc.eos != 0;
  uint64_t frameId = 0;
  if (!eos) {
    frameId = ++channelDesc->frameId;
    if (form.v200) {
      TVL_LOGD("vdec process data frame: channelId = %u, frameId = %lu", channelId,
               static_cast<unsigned long>(frameId));
    } else {
      TVL_LOGD("vdec process data frame: channelId = %u, frameId = %lu.", channelId,
               static_cast<unsigned long>(frameId));
    }
  }
  // The host memory of the frame's bookkeeping is taken before its kernel:
  // once the device has the packet, the frame must reach its get-frame work.
  CallbackInfoPtr info;
  std::list<CallbackInfoPtr> queued;  // the frame's entry of the task queue
  try {
    info = std::make_shared<CallbackInfo>();
    info->input = input;
    info->output = eos ? nullptr : output;
    info->userData = userData;
    info->eos = eos;
    queued.push_back(info);
    StoreFrameInfo(channelDesc, frameId, info);
  } catch (const std::bad_alloc&) {
    TVL_LOGE_INNER("%s[Make][Shared]Make shared for get frame callback info failed.");
    return TVL_OVRA_ERROR_BAD_ALLOC;
  }

  bool kernelQueued = false;
  status = LaunchTaskForSendStream(processor, channelDesc, input, info->output, eos, &kernelQueued);
  if (status != TVL_OVRA_SUCCESS) {
    EraseFrameInfo(channelDesc, frameId);
    // The device has the packet, and no get-frame work matches it.
    if (kernelQueued) channelDesc->isAbnormal = true;
    if (form.v200) {
      TVL_LOGE_INNER("%s[Launch][Task]launch tasks for send stream failed, errorCode = %d", status);
    } else {
      TVL_LOGE_INNER("%s[Launch][Task]launch tasks for send stream failed, errorCode = %d.", status);
    }
    return status;
  }
  {
    std::unique_lock<std::mutex> lock(channelDesc->taskQueueMutex);
    if (eos) channelDesc->eosInLine = true;
    if (channelDesc->isFirstFrame) {
      channelDesc->isFirstFrame = false;
      lock.unlock();
      TVL_LOGI("launch tasks in get stream only for first frame, channelId=%u.", channelId);
      // The device has the packet: unless the get-frame work completes its
      // side without the callback, that work is missing or partly queued
      // (filed by the launch).
      status = LaunchGetStreamTask(channelDesc, info, form, nullptr, nullptr);
      if (status != TVL_OVRA_SUCCESS) {
        EraseFrameInfo(channelDesc, frameId);
        if (form.v200) {
          TVL_LOGE_INNER("%s[Launch][Tasks]launch tasks for get stream failed," TVL_VDEC_BLANKS_24 "errorCode = %d",
                         status);
        } else {
          TVL_LOGE_INNER("%s[Launch][Tasks]launch tasks for get stream failed, errorCode = %d.", status);
        }
        return status;
      }
    } else {
      channelDesc->taskQueue.splice(channelDesc->taskQueue.end(), queued);
      TVL_LOGI("channelId=%u, task queue size is %zu.", channelId, channelDesc->taskQueue.size());
    }
  }
  // The send-frame kernel and its wait have run: the device took the packet.
  const rtError_t ret = rtStreamSynchronize(channelDesc->sendFrameStream);
  if (ret != RT_ERROR_NONE) {
    EraseFrameInfo(channelDesc, frameId);
    if (form.v200) {
      TVL_LOGE_CALL("%s[Sync][Stream]vdec fail to synchronize sendFrameStream, runtime errorCode = %d, channelId = %u.",
                    ret, channelId);
    } else {
      TVL_LOGE_CALL("%s[Sync][Stream]fail to synchronize sendFrameStream, runtime errorCode = %d.", ret);
    }
    // Whether the device took the packet is unknown, while its get-frame
    // work is queued: on every version the channel is abnormal.
    channelDesc->isAbnormal = true;
    return log::RuntimeStatus(ret);
  }
  const tcore::ovra::OvraVdecDesc& image = channelDesc->vdecDesc;
  const auto sendStreamId = static_cast<int32_t>(channelDesc->sendStreamId);
  const auto getStreamId = static_cast<int32_t>(channelDesc->getStreamId);
  if (!eos) {
    if (form.v200) {
      TVL_LOGI("end to send frame. channelId = %u, frame number = %u, frameId is %lu, sendNtfId = %u, getNtfId = %u, "
               "sendStreamId = %d, getStreamId = %d.",
               channelId, frameNumber, static_cast<unsigned long>(frameId), image.sendFrameNotifyId,
               image.getFrameNotifyId, sendStreamId, getStreamId);
    } else if (channelDesc->needNotify) {
      TVL_LOGI("end to send frame. channelId=%u, frameId is %lu, sendFrameNotifyId=%u, getFrameNotifyId=%u, "
               "sendStreamId=%d, getStreamId=%d.",
               channelId, static_cast<unsigned long>(frameId), image.sendFrameNotifyId, image.getFrameNotifyId,
               sendStreamId, getStreamId);
    } else {
      TVL_LOGI("end to send frame. channelId=%u, frameId is %lu, sendStreamId=%d, getStreamId=%d.", channelId,
               static_cast<unsigned long>(frameId), sendStreamId, getStreamId);
    }
    return TVL_OVRA_SUCCESS;
  }
  TVL_LOGI("begin to synchronize get stream for eos, channelId = %u.", channelId);
  std::unique_lock<std::mutex> lock(channelDesc->taskQueueMutex);
  return form.waitEos(channelDesc, lock, site);
}

}  // namespace vdec
}  // namespace ovra
}  // namespace tvl
