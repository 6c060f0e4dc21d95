#include "vdec_steps.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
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
// stays and the descriptor keeps refusing its destruction; a later
// destruction tries again. A channel never created has nothing subscribed.
// The lines are written under `site`, the destroying step's.
void ReleaseFailedChannel(tvlvdecChannelDesc* channelDesc, bool withWait, const log::CallSite& site) {
  if (!CallbacksDrained(channelDesc->callbacksInFlight, site)) return;
  if (channelDesc->channelCreated) {
    const rtError_t ret = rtUnSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL_AT(site, "%s[Unsubscribe][Report]fail to UnSubscribeReport thread, runtime errorCode = %d", ret);
    }
  }
  DestroyAllNotifyAndStreamForVdecChannel(channelDesc, withWait);
  channelDesc->channelCreated = false;
}

tvlovraError SendEosForVdec(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc) {
  tvlovraStreamDesc* eos = processor.tvlovraCreateStreamDesc();
  if (eos == nullptr) {
    TVL_LOGE_INNER("%s[Create][Stream]fail to create ovra stream desc for eos.");
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  tvlovraError ret = tvlovraSetStreamDescEos(eos, 1);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Set][Stream]fail to set eos for stream desc, errorCode = %d", ret);
    (void)VideoProcessor::tvlovraDestroyStreamDesc(eos);
    return ret;
  }
  // Returns once the end of stream came back, or (versions 200 and 300)
  // after the wait limit.
  ret = processor.tvlvdecSendFrame(channelDesc, eos, nullptr, nullptr, nullptr, false);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Send][Frame]fail to send eos, errorCode = %d", ret);
    (void)VideoProcessor::tvlovraDestroyStreamDesc(eos);
    return ret;
  }
  ret = VideoProcessor::tvlovraDestroyStreamDesc(eos);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Destroy][StreamDesc]fail to destory ovra stream desc for eos, errorCode = %d", ret);
    return ret;
  }
  return TVL_OVRA_SUCCESS;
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

tvlovraError WaitEosIsTimeout(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc) {
  if (!channelDesc->isAbnormal) {
    const tvlovraError ret = SendEosForVdec(processor, channelDesc);
    if (ret != TVL_OVRA_SUCCESS && !channelDesc->isAbnormal) {
      TVL_LOGE_INNER("%s[Send][Eos]send eos to sendFrameStream failed, errorCode = %d", ret);
      return ret;
    }
  }
  if (channelDesc->isAbnormal) {
    const tvlovraError ret = ResetVdecChannel(channelDesc);
    if (ret != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Reset][Channel]reset channel failed, errorCode = %d, channelId = %u", ret,
                     ChannelId(channelDesc));
      return ret;
    }
    // The reset dropped what the device held, with an end of stream that
    // went wrong: the one sent now is waited for afresh, and may be sent
    // although the channel refuses the application's sends.
    {
      std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
      // The device returns only what is sent from now on. With an end of
      // stream back already, or no callback of the channel in flight, no
      // get-frame work waits for it: this end of stream launches its own.
      // (The count's lock is taken last, under nothing else.)
      if (channelDesc->eosBack || channelDesc->callbacksInFlight.Count() == 0) channelDesc->isFirstFrame = true;
      channelDesc->eosBack = false;
      channelDesc->isEosAbnormal = false;
    }
    channelDesc->resetByDestruction = true;
    const tvlovraError sent = SendEosForVdec(processor, channelDesc);
    // One that did not come back leaves get-frame work that may never end:
    // the destruction fails rather than wait for it without a limit. An
    // abnormal one came back and is not looked at.
    if (sent != TVL_OVRA_SUCCESS && sent != TVL_OVRA_ERROR_EOS_ABNORMAL) {
      TVL_LOGE_INNER("%s[Send][Eos]the end of stream after the reset did not come back, errorCode = %d, channelId = %u",
                     sent, ChannelId(channelDesc));
      return sent;
    }
  }
  TVL_LOGI("Execute WaitEosIsTimeout success, channelId = %u", ChannelId(channelDesc));
  return TVL_OVRA_SUCCESS;
}

tvlovraError VdecDestroyChannel(VideoProcessor& processor, tvlvdecChannelDesc* channelDesc, bool withWait,
                                const char* kernelName) {
  const auto site = TVL_CALL_SITE;
  const tvlovraError status = WaitEosIsTimeout(processor, channelDesc);
  if (status != TVL_OVRA_SUCCESS) {
    ReleaseFailedChannel(channelDesc, withWait, site);
    TVL_LOGE_INNER("%s[Check][Timeout]execute WaitEosIsTimeout failed, errorCode = %d, channelId = %u", status,
                   ChannelId(channelDesc));
    return status;
  }
  // Every frame callback has run once the get-frame stream is synchronised.
  rtError_t ret = rtStreamSynchronize(channelDesc->getFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Sync][Stream]fail to synchronize getFrameStream, runtime errorCode = %d.", ret);
  }
  if (ret == RT_ERROR_NONE) {
    std::vector<uint8_t> block;
    // Nothing released yet: the destruction can be repeated.
    if (!ChannelBlock(channelDesc, &block, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
    ret = LaunchKernel(kernelName, block, channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Launch][Kernel]vdec destory channel call rtCpuKernelLaunch failed, runtime errorCode = %d.", ret);
    }
  }
  if (ret == RT_ERROR_NONE) {
    ret = rtStreamSynchronize(channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Sync][Stream]fail to synchronize sendFrameStream, runtime errorCode = %d", ret);
    }
  }
  if (ret != RT_ERROR_NONE) {
    ReleaseFailedChannel(channelDesc, withWait, site);
    return log::RuntimeStatus(ret);
  }
  TVL_LOGD("Begin to unsubscribe report.");
  ret = rtUnSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Unsubscribe][Report]fail to UnSubscribeReport thread, runtime errorCode = %d", ret);
  }
  TVL_LOGD("end to unsubscribe report.");
  DestroyAllNotifyAndStreamForVdecChannel(channelDesc, withWait);
  channelDesc->channelCreated = false;
  return TVL_OVRA_SUCCESS;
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

// taskQueueMutex held: the bookkeeping after a completed end of stream.
void ClearCachedTasks(tvlvdecChannelDesc* channelDesc) {
  TVL_LOGI("task queue size before clear is %zu.", channelDesc->taskQueue.size());
  channelDesc->taskQueue.clear();
  channelDesc->eosBack = false;
  channelDesc->isFirstFrame = true;
  {
    std::lock_guard<std::mutex> lock(channelDesc->frameInfoMutex);
    channelDesc->frameInfoMap.clear();
  }
  channelDesc->frameId = 0;
}

// After a failed launch of a frame's get-frame work: no get-frame task is
// outstanding any more, so the next send launches its own (the frames
// already queued follow it, each callback launching the next).
void NoTaskOutstanding(tvlvdecChannelDesc* channelDesc, const CallbackInfoPtr& requeue) {
  std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
  channelDesc->isFirstFrame = true;
  if (requeue) channelDesc->taskQueue.push_front(requeue);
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
        TVL_LOGE_CALL("%s[Copy][Mem]memcpy output pic desc to device memory failed, size = %zu, runtime errorCode = %d.",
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
      TVL_LOGE_CALL("%s[Copy][Mem]memcpy input stream desc to device memory failed, size = %zu, runtime errorCode = %d.",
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
  const tvlovraError status =
      processor.LaunchSendFrameTask(channelDesc, input, output, eos, waits ? "OvraSendVdecFrame" : "OvraSendVdecFrameV2");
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
// its launch until it returns.
rtError_t LaunchFrameCallback(tvlvdecChannelDesc* channelDesc, rtCallback_t callback) {
  channelDesc->callbacksInFlight.Begin();
  const rtError_t ret = rtCallbackLaunch(callback, channelDesc, channelDesc->getFrameStream, true);
  if (ret != RT_ERROR_NONE) channelDesc->callbacksInFlight.End();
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
  // In device run mode the share buffer is the record's own frame result:
  // the copy reads it onto itself.
  const rtError_t ret = rtMemcpy(&channelDesc->frameResult, kFrameResultSize, AsPointer(channelDesc->shareBuffer.data),
                                 kFrameResultSize, kCopyDeviceToHost);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Copy][Mem]memcpy frameId to host memory failed, dstSize = %zu, srcSize = %zu, runtime errorCode = "
                  "%d",
                  kFrameResultSize, kFrameResultSize, ret);
    return log::RuntimeStatus(ret);
  }
  const tcore::ovra::OvraVdecFrameResult& result = channelDesc->frameResult;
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
// frame is taken by its wait (`*inLine`, set on failures only).
tvlovraError LaunchTaskForGetStream(tvlvdecChannelDesc* channelDesc, bool* inLine) {
  *inLine = false;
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
    *inLine = true;
    return log::RuntimeStatus(ret);
  }
  TVL_LOGI("Launch task for get stream success. launchTaskCount = %u, channelId = %u, getStreamId = %u.",
           Count(g_v100Launches, ChannelId(channelDesc)), ChannelId(channelDesc), channelDesc->getStreamId);
  return TVL_OVRA_SUCCESS;
}

// Versions 200 and 300: the wait, the callback, then (not for the end of
// stream) the release kernel. A failed callback launch still queues the
// release, so that the device's side is complete without the callback
// (`*inLine`, set on failures only).
tvlovraError LaunchTaskForGetStream(tvlvdecChannelDesc* channelDesc, const CallbackInfoPtr& info, bool* inLine) {
  *inLine = false;
  static constexpr StreamWaitTexts kReleaseWait{
      "%s[Wait][Event]wait for a event to release frame stream failed, runtime errorCode = %d",
      "%s[Reset][Event]reset a event to release frame stream failed, runtime errorCode = %d",
      "%s[Wait][Notify]wait for a notify to release frame stream failed, runtime errorCode = %d"};
  const tvlovraError waited = WaitOnStream(channelDesc->getFrameStream, channelDesc->getFrameNotify,
                                           WaitsOnEvent(channelDesc), kReleaseWait, TVL_CALL_SITE);
  if (waited != TVL_OVRA_SUCCESS) return waited;
  const rtError_t ret = LaunchFrameCallback(channelDesc, GetVdecFrameCallbackV200);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Launch][Callback]launch callback to release frame stream failed, runtime errorCode = %d", ret);
    // The queued wait takes the frame; its release gives the decoder back.
    *inLine = info->eos || LaunchVdecReleaseFrameTask(channelDesc) == TVL_OVRA_SUCCESS;
    return log::RuntimeStatus(ret);
  }
  if (!info->eos) {
    const tvlovraError status = LaunchVdecReleaseFrameTask(channelDesc);
    if (status != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Launch][Task]launch release frame task failed," TVL_VDEC_BLANKS_24 "errorCode = %d", status);
      return status;
    }
  }
  if (log::Enabled(DLOG_INFO)) {
    TVL_LOGI("Launch task for get stream success. launchTaskCount = %u, channelId = %u, get streamId = %u.",
             Count(g_v200Launches, ChannelId(channelDesc)), ChannelId(channelDesc), channelDesc->getStreamId);
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError WaitEosV100(tvlvdecChannelDesc* channelDesc, std::unique_lock<std::mutex>& lock,
                         const log::CallSite& site) {
  // No limit: ended by the end-of-stream callback on the report thread.
  while (!channelDesc->eosBack) {
    TVL_LOGI_AT(site, "eos wait, channelId=%u.", ChannelId(channelDesc));
    channelDesc->eosCond.wait(lock);
  }
  TVL_LOGI_AT(site, "finish to synchronize get stream for eos, channelId = %u.", ChannelId(channelDesc));
  ClearCachedTasks(channelDesc);
  return TVL_OVRA_SUCCESS;
}

tvlovraError WaitEosV200(tvlvdecChannelDesc* channelDesc, std::unique_lock<std::mutex>& lock,
                         const log::CallSite& site) {
  for (;;) {
    if (channelDesc->eosBack && !channelDesc->isEosAbnormal) {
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
    TVL_LOGI_AT(site, "eos wait, channelId=%u.", ChannelId(channelDesc));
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

// A get-stream task is launched in several steps; once its callback is
// queued it may already run and launch the next task. The launch lock keeps
// the two tasks' steps apart on the stream.
tvlovraError LaunchGetStreamTask(tvlvdecChannelDesc* channelDesc, const CallbackInfoPtr& info, const VersionForm& form,
                                 bool* inLine) {
  std::lock_guard<std::mutex> lock(channelDesc->getLaunchMutex);
  return form.launchTaskForGetStream(channelDesc, info, inLine);
}

constexpr VersionForm kV100Form{false,
                                [](tvlvdecChannelDesc* channelDesc, const CallbackInfoPtr&, bool* inLine) {
                                  return LaunchTaskForGetStream(channelDesc, inLine);
                                },
                                WaitEosV100};
constexpr VersionForm kV200Form{
    true, static_cast<tvlovraError (*)(tvlvdecChannelDesc*, const CallbackInfoPtr&, bool*)>(LaunchTaskForGetStream),
    WaitEosV200};

// The frame callback of both versions, on the thread that processes the
// get-frame stream's reports; its lines under `site`, the version's callback.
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
  const uint32_t channelId = ChannelId(channelDesc);
  CallInfo got;
  // A frame that cannot be handed out (its result unreadable, its id unknown)
  // still passes the pipeline on below, so that the frames behind it, and the
  // end of stream, come back; only the user is not called for it.
  const bool handOut = GetVdecCallInfo(channelDesc, &got) == TVL_OVRA_SUCCESS;
  if (!handOut)
    TVL_LOGE_INNER_AT(site, "%s[Get][VdecCallInfo]get vdec callback info failed, channelId = %u.", channelId);
  if (handOut && got.eos) {
    std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
    TVL_LOGI_AT(site, "Begin to process callback for eos, channelId = %u.", channelId);
    channelDesc->eosBack = true;
    channelDesc->eosCond.notify_one();
    TVL_LOGI_AT(site, "Finish to process callback for eos, channelId = %u.", channelId);
    return;
  }
  CallbackInfoPtr next;
  {
    std::lock_guard<std::mutex> lock(channelDesc->taskQueueMutex);
    TVL_LOGI_AT(site, "task queue size is %zu, channelId = %u.", channelDesc->taskQueue.size(), channelId);
    if (channelDesc->taskQueue.empty()) {
      channelDesc->isFirstFrame = true;
    } else {
      next = channelDesc->taskQueue.front();
      channelDesc->taskQueue.pop_front();
    }
  }
  if (next) {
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
      NoTaskOutstanding(channelDesc, next);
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
      NoTaskOutstanding(channelDesc, next);
      return;
    }
    bool inLine = false;
    const tvlovraError status = LaunchGetStreamTask(channelDesc, next, form, &inLine);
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
      // Work that took its frame without the callback ends that frame;
      // otherwise the frame waits for the next get-frame work.
      NoTaskOutstanding(channelDesc, inLine ? nullptr : next);
      return;
    }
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
  }
  channelDesc->isAbnormal = false;
  channelDesc->resetByDestruction = false;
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
  if (RefuseFailedChannel(channelDesc->isAbnormal && !channelDesc->resetByDestruction, site)) {
    return kFailedChannelStatus;
  }
  const uint32_t channelId = ChannelId(channelDesc);
  TVL_LOGI("start to execute tvlvdecSendFrame, channelId=%u, isSkipFlag=%d.", channelId, isSkipFlag ? 1 : 0);
  const uint32_t frameNumber = form.v200 ? Count(g_v200Frames, channelId) : 0;
  tvlovraError status = CheckAndCopyVdecInfoData(input, output, isSkipFlag);
  if (status != TVL_OVRA_SUCCESS) {
    if (form.v200) {
      TVL_LOGE_INNER("%s[CheckAndCopy][VdecInfoData]check and copy stream desc or pic desc failed, "
                               "errorCode = %d",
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
  CallbackInfoPtr info;
  try {
    info = std::make_shared<CallbackInfo>();
  } catch (const std::bad_alloc&) {
    TVL_LOGE_INNER("%s[Make][Shared]Make shared for get frame callback info failed.");
    return TVL_OVRA_ERROR_BAD_ALLOC;
  }
  info->input = input;
  info->output = eos ? nullptr : output;
  info->userData = userData;
  info->eos = eos;
  StoreFrameInfo(channelDesc, frameId, info);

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
    if (channelDesc->isFirstFrame) {
      channelDesc->isFirstFrame = false;
      lock.unlock();
      TVL_LOGI("launch tasks in get stream only for first frame, channelId=%u.", channelId);
      bool inLine = false;
      status = LaunchGetStreamTask(channelDesc, info, form, &inLine);
      if (status != TVL_OVRA_SUCCESS) {
        EraseFrameInfo(channelDesc, frameId);
        NoTaskOutstanding(channelDesc, nullptr);
        // The device has the packet: unless the get-frame work completes its
        // side without the callback, that work is missing or partly queued.
        if (!inLine) channelDesc->isAbnormal = true;
        if (form.v200) {
          TVL_LOGE_INNER("%s[Launch][Tasks]launch tasks for get stream failed," TVL_VDEC_BLANKS_24
                                   "errorCode = %d",
                                   status);
        } else {
          TVL_LOGE_INNER("%s[Launch][Tasks]launch tasks for get stream failed, errorCode = %d.", status);
        }
        return status;
      }
    } else {
      channelDesc->taskQueue.push_back(info);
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
