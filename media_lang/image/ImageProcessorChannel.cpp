// Image channels on the kernel path: the command-list buffer, the
// serialised parameters, the notify or event and the create and destroy
// kernels, each run synchronously on a private stream; and the launch of
// every operation kernel on the caller's stream.
#include <mutex>
#include <string>

#include "ImageProcessor.h"
#include "extend_info.h"
#include "kernel_args.h"
#include "ovra_channel_descs.h"
#include "ovra_desc_registry.h"
#include "ovra_util.h"
#include "taven/runtime.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

constexpr uint32_t kEventFlag = 11;
// Bit 20 (1 << 20), passed to rtOvraMallocWithFlag only when IsSupportReadOnlyCmdlist() answers
// true; otherwise the flag is 0.
constexpr uint64_t kReadOnlyCmdlistFlag = 1048576;
// Key in channelDesc->params under which the colour matrix is looked up when the parameters are
// serialised; its absence triggers the compatibility matrix.
constexpr int kMatrixKind = 1;

// A waitTaskType of 0 means a notify and any other value an event. The handle in
// channelDesc->notify does not say which it is, so waitTaskType must keep its value from the
// creation of the handle until its destruction.
bool WaitsOnEvent(const tvlovraChannelDesc* channelDesc) { return channelDesc->waitTaskType != 0; }

// Hands back the raw runtime code and leaves channelDesc->notify set, so the caller decides
// whether to forget the handle or keep it for another attempt. The handle must not be null;
// callers check that first.
rtError_t DestroyWaitObject(const tvlovraChannelDesc* channelDesc) {
  return WaitsOnEvent(channelDesc) ? rtEventDestroy(channelDesc->notify) : rtNotifyDestroy(channelDesc->notify);
}

// Destroys the channel's notify or event (a failure is not reported: the
// caller is already failing) and forgets it.
void ReleaseWaitObject(tvlovraChannelDesc* channelDesc) {
  if (channelDesc->notify != nullptr) (void)DestroyWaitObject(channelDesc);
  channelDesc->notify = nullptr;
}

// Steps 5 to 8 of a creation: the image to the device (host run mode), the
// create kernel, the image back. The failing step's line and call-error
// report are written under `site`, the creating operation's; its converted
// runtime code is answered, or 100000 when the argument block could not be
// allocated.
tvlovraError RunCreateKernel(tvlovraChannelDesc* channelDesc, const char* kernelName, uint32_t runMode, void* stream,
                             const log::CallSite& site) {
  // Only the used part of the image travels, in both directions. The size is taken once, after the
  // parameters were serialised, so that both copies cover the same bytes.
  const uint64_t used = GetOvraChannelDescUsedSize(channelDesc);
  void* image = AsPointer(channelDesc->dataBuffer.data);
  if (runMode == kRunModeHost) {
    // This only queues the copy. ovraDesc must stay alive and unchanged until the caller has
    // synchronised the stream, and stream order puts the copy ahead of the kernel that reads the
    // image.
    const rtError_t ret = rtMemcpyAsync(image, channelDesc->dataBuffer.length, &channelDesc->ovraDesc, used,
                                        kCopyHostToDevice, stream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL_AT(site, "%s[Copy][Mem]memcpy to device memory failed, size = %zu, runtime errorCode = %d",
                       static_cast<size_t>(used), ret);
      return log::RuntimeStatus(ret);
    }
  }
  std::vector<uint8_t> block;
  // The kernel gets two device addresses, the command list first and the image second. The first
  // is whatever cmdListBuffer holds, which stays 0 if the channel needs no command list and none
  // was set.
  if (!TryMakeKernelArgs({channelDesc->cmdListBuffer.data, channelDesc->dataBuffer.data}, 0, &block, site)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The block is a local that is gone before the caller synchronises the stream, so the launch has
  // to take its bytes during the call.
  rtError_t ret = LaunchKernel(kernelName, block, stream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL_AT(
        site, "%s[Create][Channel]ovra create channel call rtCpuKernelLaunch failed, runtime errorCode = %d.", ret);
    return log::RuntimeStatus(ret);
  }
  if (runMode == kRunModeHost) {
    // Brings the kernel's answer, retCode included, back into ovraDesc. The values are there only
    // after the caller's rtStreamSynchronize, so nothing may read them here.
    ret = rtMemcpyAsync(&channelDesc->ovraDesc, channelDesc->dataBuffer.length, image, used, kCopyDeviceToHost,
                        stream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL_AT(site, "%s[Copy][Mem]memcpy to host memory failed, size = %zu, runtime errorCode = %d",
                       static_cast<size_t>(used), ret);
      return log::RuntimeStatus(ret);
    }
  }
  return TVL_OVRA_SUCCESS;
}

}  // namespace

// Prepares everything the create kernel reads before launching it: the command-list buffer, whose
// address is a kernel argument, then the parameters, which are part of the image. needNotify then
// selects the variant, which also writes the notify id into the image and sets channelCreated as
// its last step. A failure on the way leaves channelCreated unset, so creation can be tried again.
tvlovraError ImageProcessor::OvraImageCreateChannel(tvlovraChannelDesc* channelDesc) {
  TVL_LOGI("start to execute tvlovraCreateChannel");
  if (channelDesc == nullptr || channelDesc->dataBuffer.data == 0) {
    LogNullParam(TVL_CALL_SITE, channelDesc == nullptr ? "channelDesc" : "channelDesc->dataBuffer.data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (RefuseSecondCreation(channelDesc->channelCreated, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  tvlovraError ret = OvraMallocCmdlistBuffer(channelDesc);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  ret = SetOvraParamToOvraChannel(channelDesc);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Set][OvraParam]set ovra parameter failed, errorCode = %d", ret);
    // The step's own code goes to the log only; the caller gets the invalid-parameter status
    // whatever went wrong in the serialisation.
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return channelDesc->needNotify ? OvraCreateChannelWithNotify(channelDesc)
                                 : OvraCreateChannelWithoutNotify(channelDesc);
}

// Asks the version hooks whether a buffer is needed, how large it is and whether it may be
// read-only. A buffer that is already there is kept, so repeating a creation that failed later
// does not allocate a second one.
tvlovraError ImageProcessor::OvraMallocCmdlistBuffer(tvlovraChannelDesc* channelDesc) {
  TVL_LOGI("start to execute OvraMallocCmdlistBuffer");
  if (!IsNeedCmdlistBuffer(channelDesc)) {
    TVL_LOGI("no need set cmdlist buffer");
    return TVL_OVRA_SUCCESS;
  }
  if (channelDesc->cmdListBuffer.data != 0) {
    TVL_LOGI("cmdlist buffer is not nullptr");
    return TVL_OVRA_SUCCESS;
  }
  const uint64_t size = GetCmdlistBufferSize();
  const uint64_t flag = IsSupportReadOnlyCmdlist() ? kReadOnlyCmdlistFlag : 0;
  void* address = nullptr;
  const tvlovraError ret = OvraMallocInternal(&address, size, flag);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_CALL("%s[Ovra][Malloc]malloc cmdlistReadOnly memory for channel failed, size = %zu",
                  static_cast<size_t>(size));
    // Converted again: the factory maps a converted code to itself.
    return log::RuntimeStatus(ret);
  }
  // Stored only after a successful allocation. A failed one leaves data at 0, which makes the next
  // attempt allocate again instead of taking the early return above.
  channelDesc->cmdListBuffer = OvraDataBuffer{AsAddress(address), size};
  return TVL_OVRA_SUCCESS;
}

// Returns the converted status, not the raw runtime code. The memory is charged to kDescModuleId,
// and the caller owns the address on success.
tvlovraError ImageProcessor::OvraMallocInternal(void** address, uint64_t size, uint64_t flag) {
  const rtError_t ret = rtOvraMallocWithFlag(address, size, flag, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Alloc][Mem]alloc device memory for channel tmp buffer failed, size = %zu, runtime errorCode = %d",
                  static_cast<size_t>(size), ret);
    return log::RuntimeStatus(ret);
  }
  TVL_LOGI("execute OvraMallocInternal success, flag is %u", static_cast<uint32_t>(flag));
  return TVL_OVRA_SUCCESS;
}

tvlovraError ImageProcessor::SetOvraParamToOvraChannel(tvlovraChannelDesc* channelDesc) {
  // Held to the end of the function, so the parameter map cannot change under this lock between
  // counting, copying and the matrix check. The call to SetCscMatrixForCompatibility runs with it
  // held too; since std::mutex is not recursive, an override must not lock paramMutex again.
  std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
  tcore::ovra::OvraChannelDesc& image = channelDesc->ovraDesc;
  if (channelDesc->params.empty()) {
    // The length has to be reset explicitly: a descriptor serialised earlier with parameters would
    // otherwise still announce its old extension area.
    image.extendInfoLen = 0;
    return TVL_OVRA_SUCCESS;
  }
  uint32_t offset = 0;
  const tvlovraError ret = CopyParamRecords(channelDesc->params, kNoHeldKind, image.extendInfo, offset, TVL_CALL_SITE);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  // Written only once all records were copied, so a failed copy leaves the previous length in
  // place.
  image.extendInfoLen = offset;
  // The default matrix is added only when some other parameter was serialised and none was stored
  // under kind 1. With an empty map the function has already returned, and with an explicit matrix
  // the caller's choice stands.
  if (offset != 0 && channelDesc->params.count(kMatrixKind) == 0) return SetCscMatrixForCompatibility(channelDesc);
  return TVL_OVRA_SUCCESS;
}

// Creates an event or a notify according to waitTaskType, which must be set beforehand, and writes
// its id into the image for the create kernel. Both kinds share the notify handle field and the
// notifyId field.
tvlovraError ImageProcessor::CreateNotifyForOvraChannel(tvlovraChannelDesc* channelDesc) {
  uint32_t id = 0;
  if (WaitsOnEvent(channelDesc)) {
    rtEvent_t event = nullptr;
    rtError_t ret = rtEventCreateWithFlag(&event, kEventFlag);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Create][Event]fail to create sendFrameEvent, runtime errorCode = %d", ret);
      return log::RuntimeStatus(ret);
    }
    // Stored before the id is queried, because ReleaseWaitObject finds the handle through the
    // descriptor when that query fails.
    channelDesc->notify = event;
    ret = rtGetEventID(event, &id);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Get][EventID]fail to get eventId, runtime errorCode = %d", ret);
      ReleaseWaitObject(channelDesc);
      return log::RuntimeStatus(ret);
    }
    channelDesc->ovraDesc.notifyId = id;
    TVL_LOGI("eventId is %u", id);
    return TVL_OVRA_SUCCESS;
  }
  int32_t device = 0;
  // A notify is created for a particular device, so the calling thread's current device has to be
  // known first; the event branch needs none.
  rtError_t ret = rtGetDevice(&device);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Get][DeviceId]fail to get deviceId when create ovra channel, errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  rtNotify_t notify = nullptr;
  ret = rtNotifyCreate(device, &notify);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Create][Notify]fail to create notify, errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  channelDesc->notify = notify;
  ret = rtGetNotifyID(notify, &id);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Get][Notify]fail to get NotifyId, errorCode = %d", ret);
    ReleaseWaitObject(channelDesc);
    return log::RuntimeStatus(ret);
  }
  channelDesc->ovraDesc.notifyId = id;
  TVL_LOGI("notifyId is %u", id);
  return TVL_OVRA_SUCCESS;
}

// Order matters here: the wait type decides which object is created, and the object's id must be
// in the image before RunCreateKernel copies it to the device. The private stream is synchronised
// before the result is read, and each failure after the object exists releases it again.
tvlovraError ImageProcessor::OvraCreateChannelWithNotify(tvlovraChannelDesc* channelDesc) {
  SetOvraWaitTaskType(channelDesc->waitTaskType);
  const tvlovraError status = CreateNotifyForOvraChannel(channelDesc);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Create][Notify]create notify for ovra channel failed, errorCode = %d", status);
    return status;
  }
  rtStream_t stream = nullptr;
  rtError_t ret = rtStreamCreate(&stream, 0);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Create][Stream]create stream failed, errorCode = %d", ret);
    ReleaseWaitObject(channelDesc);
    return log::RuntimeStatus(ret);
  }
  // Queued ahead of the create kernel on the same stream, so the reset takes effect first. Its
  // result is dropped: a reset that cannot be queued does not stop the creation.
  if (WaitsOnEvent(channelDesc)) (void)rtEventReset(channelDesc->notify, stream);
  tvlovraError created = RunCreateKernel(channelDesc, "OvraCreateChannel", GetRunMode(), stream, TVL_CALL_SITE);
  if (created == TVL_OVRA_SUCCESS) {
    // RunCreateKernel only queued its work. In host run mode the image copied back, and with it
    // retCode, is complete only after this wait.
    ret = rtStreamSynchronize(stream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Copy][Stream]synchronize stream failed, errorCode = %d", ret);
      created = log::RuntimeStatus(ret);
    }
  }
  // Catches a failed queueing step and a failed synchronisation alike. The cleanup logs its own
  // failures, so the caller still receives the first error.
  if (created != TVL_OVRA_SUCCESS) {
    DestroyNotifyAndStream(channelDesc, stream);
    return created;
  }
  // A good synchronisation says only that the stream ran through; whether the kernel accepted the
  // channel is told by retCode. Its value goes to the log, and the caller gets the internal-error
  // status.
  if (channelDesc->ovraDesc.retCode != 0) {
    TVL_LOGE_INNER("%s[Create][Channel]create channel failed, errorCode = %d", channelDesc->ovraDesc.retCode);
    DestroyNotifyAndStream(channelDesc, stream);
    return TVL_OVRA_ERROR_INTERNAL;
  }
  ret = rtStreamDestroy(stream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Destroy][Stream]destroy stream failed, runtime errorCode = %d", ret);
    ReleaseWaitObject(channelDesc);
    return log::RuntimeStatus(ret);
  }
  // Set last, so that none of the failure returns above leaves the channel marked as created.
  // Clearing channelFailed fits the new notify or event, which has no unmatched signal from
  // earlier operations.
  channelDesc->channelCreated = true;
  channelDesc->channelFailed = false;
  TVL_LOGI("create ovra channel with notify success, notifyId = %u", channelDesc->ovraDesc.notifyId);
  return TVL_OVRA_SUCCESS;
}

// The same sequence for a channel that never waits: no wait object is made, notifyId is not
// written, and the V2 kernel is launched. On failure the private stream is the one thing to
// release.
tvlovraError ImageProcessor::OvraCreateChannelWithoutNotify(tvlovraChannelDesc* channelDesc) {
  rtStream_t stream = nullptr;
  rtError_t ret = rtStreamCreate(&stream, 0);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Create][Stream]create stream failed, errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  tvlovraError created = RunCreateKernel(channelDesc, "OvraCreateChannelV2", GetRunMode(), stream, TVL_CALL_SITE);
  if (created == TVL_OVRA_SUCCESS) {
    ret = rtStreamSynchronize(stream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Sync][Stream]synchronize stream failed, runtime errorCode = %d", ret);
      created = log::RuntimeStatus(ret);
    }
  }
  if (created != TVL_OVRA_SUCCESS) {
    DestroyStream(stream);
    return created;
  }
  if (channelDesc->ovraDesc.retCode != 0) {
    TVL_LOGE_INNER("%s[Create][Channel]create channel failed, errorCode = %d", channelDesc->ovraDesc.retCode);
    DestroyStream(stream);
    return TVL_OVRA_ERROR_INTERNAL;
  }
  ret = rtStreamDestroy(stream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Destroy][Stream]destroy stream failed, runtime errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  channelDesc->channelCreated = true;
  channelDesc->channelFailed = false;
  TVL_LOGI("create ovra channel without notify success");
  return TVL_OVRA_SUCCESS;
}

// Chooses the variant by needNotify, which must therefore still have the value it had at creation;
// otherwise the wrong kernel form would run and the wait object would be missed. The descriptor,
// its image buffer and the command-list buffer are not freed here.
tvlovraError ImageProcessor::OvraImageDestroyChannel(tvlovraChannelDesc* channelDesc) {
  TVL_LOGI("start to execute tvlovraDestroyChannel");
  if (channelDesc == nullptr || channelDesc->dataBuffer.data == 0) {
    LogNullParam(TVL_CALL_SITE, channelDesc == nullptr ? "channelDesc" : "channelDesc->dataBuffer.data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return channelDesc->needNotify ? OvraDestroyChannelWithNotify(channelDesc)
                                 : OvraDestroyChannelWithoutNotify(channelDesc);
}

// Runs the destroy kernel to completion before the wait object is destroyed, since the device
// channel refers to that object by its id until then. Failures differ in what they leave behind:
// some release the notify or event, others keep it for the next attempt.
tvlovraError ImageProcessor::OvraDestroyChannelWithNotify(tvlovraChannelDesc* channelDesc) {
  rtStream_t stream = nullptr;
  rtError_t ret = rtStreamCreate(&stream, 0);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Create][Stream]create stream failed, runtime errorCode = %d", ret);
    ReleaseWaitObject(channelDesc);
    return log::RuntimeStatus(ret);
  }
  std::vector<uint8_t> block;
  // The kernel needs the image address alone. Nothing is copied to the device, because it works on
  // the image that creation left there.
  if (!TryMakeKernelArgs({channelDesc->dataBuffer.data}, 0, &block, TVL_CALL_SITE)) {
    // Only the private stream goes: the destruction can be repeated.
    DestroyStream(stream);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  ret = LaunchKernel("OvraDestroyChannel", block, stream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Destroy][Channel]ovra destroy channel call rtCpuKernelLaunch failed, runtime errorCode = %d.",
                  ret);
  } else {
    // Synchronised only after a good launch. Both outcomes share ret, so a single check below
    // cleans up after either failure.
    ret = rtStreamSynchronize(stream);
    if (ret != RT_ERROR_NONE) TVL_LOGE_CALL("%s[Sync][Stream]synchronize stream failed, runtime errorCode = %d.", ret);
  }
  if (ret != RT_ERROR_NONE) {
    DestroyNotifyAndStream(channelDesc, stream);
    return log::RuntimeStatus(ret);
  }
  ret = rtStreamDestroy(stream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Destroy][Stream]destroy stream failed, runtime errorCode = %d.", ret);
    ReleaseWaitObject(channelDesc);
    return log::RuntimeStatus(ret);
  }
  // A destruction that failed before left no notify or event: nothing to
  // destroy, so that the retry completes.
  if (channelDesc->notify != nullptr) {
    ret = DestroyWaitObject(channelDesc);
    // On failure the handle and channelCreated stay as they are. A repeated call then runs the
    // destroy kernel again and makes another attempt at this handle.
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Destroy][Notify]fail to destroy Notify, runtime errorCode = %d.", ret);
      return log::RuntimeStatus(ret);
    }
  }
  channelDesc->notify = nullptr;
  // Both flags are cleared only when everything has succeeded: the channel may then be created
  // again, and a failed mark does not outlive the channel it was set on.
  channelDesc->channelCreated = false;
  channelDesc->channelFailed = false;
  TVL_LOGI("destroy ovra channel with notify success, notifyId = %u.", channelDesc->ovraDesc.notifyId);
  return TVL_OVRA_SUCCESS;
}

// Counterpart of OvraCreateChannelWithoutNotify, with no wait object to release. Any failure
// returns before the flags are cleared, so channelCreated stays set until a destruction runs
// through.
tvlovraError ImageProcessor::OvraDestroyChannelWithoutNotify(tvlovraChannelDesc* channelDesc) {
  rtStream_t stream = nullptr;
  rtError_t ret = rtStreamCreate(&stream, 0);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Create][Stream]create stream failed, errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  std::vector<uint8_t> block;
  if (!TryMakeKernelArgs({channelDesc->dataBuffer.data}, 0, &block, TVL_CALL_SITE)) {
    DestroyStream(stream);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  ret = LaunchKernel("OvraDestroyChannelV2", block, stream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Destroy][Channel]ovra destroy channel call rtCpuKernelLaunch failed, ret=%d.", ret);
  } else {
    ret = rtStreamSynchronize(stream);
    if (ret != RT_ERROR_NONE) TVL_LOGE_CALL("%s[Sync][Stream]synchronize stream failed, errorCode = %d", ret);
  }
  if (ret != RT_ERROR_NONE) {
    DestroyStream(stream);
    return log::RuntimeStatus(ret);
  }
  ret = rtStreamDestroy(stream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Destroy][Stream]destroy stream failed, errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  channelDesc->channelCreated = false;
  channelDesc->channelFailed = false;
  TVL_LOGI("destroy ovra channel without notify success");
  return TVL_OVRA_SUCCESS;
}

// Cleanup for paths that already have an error to return, so runtime failures are logged and not
// answered. A null stream or a null handle is skipped.
void ImageProcessor::DestroyNotifyAndStream(tvlovraChannelDesc* channelDesc, void* stream) {
  TVL_LOGD("begin to destroy notify and stream.");
  if (channelDesc == nullptr) {
    TVL_LOGE("%s[Check][ChannelDesc]ovra channel desc is null.");
    log::ReportNullParam("channelDesc");
    return;
  }
  if (stream != nullptr) {
    const rtError_t ret = rtStreamDestroy(stream);
    if (ret != RT_ERROR_NONE) TVL_LOGE_CALL("%s[Destroy][Stream]fail to destroy stream, runtime errorCode = %d", ret);
  }
  if (channelDesc->notify != nullptr) {
    const rtError_t ret = DestroyWaitObject(channelDesc);
    if (ret != RT_ERROR_NONE) {
      if (WaitsOnEvent(channelDesc)) {
        TVL_LOGE_CALL("%s[Destroy][Event]fail to destroy event, runtime errorCode = %d", ret);
      } else {
        TVL_LOGE_CALL("%s[Destroy][Notify]fail to destroy notify, runtime errorCode = %d", ret);
      }
    }
    // Forgotten even if the destruction failed, so that no later path destroys the same handle
    // twice.
    channelDesc->notify = nullptr;
  }
  TVL_LOGD("success to destroy notify and stream.");
}

// Counterpart of DestroyNotifyAndStream for channels without a wait object, and for the notify
// path that must keep its object. A null stream is accepted.
void ImageProcessor::DestroyStream(void* stream) {
  TVL_LOGD("begin to destroy stream.");
  if (stream != nullptr) {
    const rtError_t ret = rtStreamDestroy(stream);
    if (ret != RT_ERROR_NONE) TVL_LOGE_CALL("%s[Destroy][Stream]fail to destroy stream, runtime errorCode = %d", ret);
  }
  TVL_LOGD("success to destroy stream.");
}

// Queues work and returns without waiting for the device, so success means that the kernel and its
// wait were queued, not that the operation is done.
tvlovraError ImageProcessor::LaunchOvraTask(tvlovraChannelDesc* channelDesc, const void* args, uint32_t argsSize,
                                            const char* kernelName, void* stream) {
  if (channelDesc == nullptr || kernelName == nullptr) {
    LogNullParam(TVL_CALL_SITE, channelDesc == nullptr ? "channelDesc" : "kernelName");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Checked before anything is queued, so a refused operation leaves the stream untouched. The
  // flag is read through load() because operations of several threads may share the channel.
  if (RefuseFailedChannel(channelDesc->channelFailed.load(), TVL_CALL_SITE)) return kFailedChannelStatus;
  if (channelDesc->needNotify) {
    const rtError_t ret = LaunchKernelArgs(kernelName, args, argsSize, stream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_INNER("%s[Call][KernelLaunch]ovra call rtCpuKernelLaunch failed, runtime errorCode = %d.", ret);
      // Nothing was queued for this operation, so no signal is outstanding; the channel is not
      // marked failed and later operations may go on.
      return log::RuntimeStatus(ret);
    }
    // Must go on the same stream as the kernel and directly after it, so that whatever the caller
    // queues next starts only once the kernel has signalled.
    const tvlovraError status = LaunchOvraWaitTask(channelDesc, stream);
    if (status != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Launch][WaitTask]launch ovra wait task failed, errorCode = %d.", status);
      // The kernel stays queued and signals with nobody, or nobody resets,
      // waiting: a later operation would pass its wait before its own kernel
      // is done.
      channelDesc->channelFailed = true;
      return status;
    }
    TVL_LOGI("Launch ovra tasks success, notifyId = %u", channelDesc->ovraDesc.notifyId);
    return TVL_OVRA_SUCCESS;
  }
  // The suffix follows the naming of the channel kernels: as OvraCreateChannel becomes
  // OvraCreateChannelV2, each operation kernel is expected under its name plus V2. No wait
  // follows, and channelFailed is not touched on this path.
  const std::string name = std::string(kernelName) + "V2";
  const rtError_t ret = LaunchKernelArgs(name.c_str(), args, argsSize, stream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Call][Kernel]ovra call rtCpuKernelLaunch failed, runtime errorCode = %d.", ret);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

// Queues the wait that matches one kernel signal. The channel must have been created with its
// notify or event; neither pointer is checked here. Any failure is returned to LaunchOvraTask,
// which marks the channel failed.
tvlovraError ImageProcessor::LaunchOvraWaitTask(tvlovraChannelDesc* channelDesc, void* stream) {
  if (WaitsOnEvent(channelDesc)) {
    rtError_t ret = rtStreamWaitEvent(stream, channelDesc->notify);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Wait][Event]wait for a event to stream failed, runtime errorCode = %d", ret);
      return log::RuntimeStatus(ret);
    }
    // An event stays recorded after a wait, so without this reset the next operation's wait would
    // pass at once. It has to be queued after the wait: placed before it, the reset could wipe out
    // the signal and leave the stream waiting.
    ret = rtEventReset(channelDesc->notify, stream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Reset][Event]reset a event to stream failed, runtime errorCode = %d", ret);
      return log::RuntimeStatus(ret);
    }
    return TVL_OVRA_SUCCESS;
  }
  // One queued wait is the whole step for a notify; unlike the event branch, no reset follows.
  const rtError_t ret = rtNotifyWait(channelDesc->notify, stream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Wait][Notify]wait for a notify to stream failed, runtime errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

}  // namespace ovra
}  // namespace tvl
