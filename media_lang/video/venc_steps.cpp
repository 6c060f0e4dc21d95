/*
 * Creates, feeds and tears down video-encode channels on the device for both engine forms. A
 * channel owns two runtime streams: the send-frame stream carries the create, send and destroy
 * kernels, and the get-frame stream carries the wait for a result, the host callback and the
 * release kernel. The callback gets a numeric key as its data and uses it to take the frame's
 * record from a process-wide store. A channel must be created before it accepts pictures, and a
 * failure after a send kernel is queued marks it failed until it is destroyed. Destruction
 * normally drains the streams with an end of stream; a failed channel skips that and goes by its
 * count of callbacks in flight.
 */
#include "venc_steps.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>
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
#define TVL_VENC_BLANKS_16 "                "
// Adjacent string literals join, so this is the 16 blanks above plus 8 more, and a message built
// with it is still one format string.
#define TVL_VENC_BLANKS_24 TVL_VENC_BLANKS_16 "        "

namespace tvl {
namespace ovra {
namespace venc {
namespace {

// The fixed part that creation hands to UsedSize, beside extendInfoLen, to get how many bytes of
// the channel image are copied to the device.
constexpr uint32_t kImageHead = 48;
// 8 * 1024 * 1024 bytes: the output buffer tvlvencMallocOutMemory allocates when the channel has
// neither an address nor a size of its own.
constexpr uint32_t kV200OutputSize = 8388608;
constexpr size_t kPicImageSize = sizeof(tcore::ovra::OvraPicDesc);
constexpr size_t kStreamImageSize = sizeof(tcore::ovra::OvraStreamDesc);
constexpr size_t kFrameConfigSize = sizeof(tcore::ovra::OvraVencFrameConfig);
// The kinds are keys of the channel's parameter map. StoreVencField also passes them on narrowed
// to 16 bits, so a new kind has to fit uint16_t.
constexpr int kRateControlKind = 1;
constexpr int kIpPropKind = 2;
// These sizes serve as byte counts for copies between host and device, so a change of layout or
// packing has to stop the build here instead of shifting fields. An odd size such as 45 is
// possible for a record with multi-byte fields only while it is packed.
static_assert(kPicImageSize == 48 && kStreamImageSize == 45 && kFrameConfigSize == 6, "encode records");

// The value 1 selects events and every other value notifies. The answer has to stay the same from
// creation to destruction, because it also picks how the handles are waited on and destroyed.
bool WaitsOnEvent(const tvlvencChannelDesc* channelDesc) { return channelDesc->waitTaskType == 1; }

// --- waits and streams ----------------------------------------------------------

void DestroyVencAllNotifyAndStream(tvlvencChannelDesc* channelDesc) {
  // Also reached on a half-built channel: when creating sendFrameStream fails, it runs before that
  // creation has made getFrameStream.
  TVL_LOGD("begin to destroy all notify and stream.");
  if (channelDesc == nullptr) {
    TVL_LOGE("%s[Check][ChannelDesc]venc channel desc is null.");
    log::ReportNullParam("channelDesc");
    return;
  }
  // Taken once here, so that the lines of the shared destroy helpers are written under this
  // function.
  const auto site = TVL_CALL_SITE;
  // Both kinds of handle live in the same two fields, so the flag given to the helper is the one
  // thing that tells an event from a notify.
  if (WaitsOnEvent(channelDesc)) {
    DestroyWaitHandle(&channelDesc->sendFrameNotify, true,
                      "%s[Destroy][Event]fail to destroy sendFrameNotify, runtime errorCode = %d", site);
    DestroyWaitHandle(&channelDesc->getFrameNotify, true,
                      "%s[Destroy][Event]fail to destroy getFrameNotify, runtime errorCode = %d", site);
  } else {
    DestroyWaitHandle(&channelDesc->sendFrameNotify, false,
                      "%s[Destroy][Notify]fail to destroy sendFrameNotify, runtime errorCode = %d", site);
    DestroyWaitHandle(&channelDesc->getFrameNotify, false,
                      "%s[Destroy][Notify]fail to destroy getFrameNotify, runtime errorCode = %d", site);
  }
  // The streams do not depend on the wait kind, so both branches share their destruction.
  DestroyStreamHandle(&channelDesc->sendFrameStream,
                      "%s[Destroy][Stream]fail to destroy sendFrameStream, runtime errorCode = %d", site);
  DestroyStreamHandle(&channelDesc->getFrameStream,
                      "%s[Destroy][Stream]fail to destroy getFrameStream, runtime errorCode = %d", site);
  TVL_LOGD("success to destroy all notify and stream.");
}

// Gives the destruction the untyped signature CreateChannelWaits takes, which lets the shared step
// release a channel without knowing its type.
void ReleaseWaits(void* channelDesc) { DestroyVencAllNotifyAndStream(static_cast<tvlvencChannelDesc*>(channelDesc)); }

// Filled by position: the order must stay device id, the two creations, the two id lookups, then
// the two success lines, with the send-frame text ahead of the get-frame one in every pair.
constexpr WaitCreateTexts kNotifyTexts{"%s[Get][Device]fail to get deviceId when create venc channel, errorCode = %d",
                                       "%s[Create][Notify]fail to create sendFrameNotify, runtime errorCode = %d",
                                       "%s[Create][Notify]fail to create getFrameNotify, runtime errorCode = %d",
                                       "%s[Get][NotifyID]fail to get sendFrameNotifyId, runtime errorCode = %d",
                                       "%s[Get][NotifyID]fail to get getFrameNotifyId, runtime errorCode = %d",
                                       "venc channel rtGetNotifyID success, send notify id:",
                                       "venc channel rtGetNotifyID success, get notify id:"};
// The first entry is null because the event table has no text for the device-id lookup, the step
// that the first notify text reports.
constexpr WaitCreateTexts kEventTexts{nullptr,
                                      "%s[Create][Event]fail to create sendFrameEvent, runtime errorCode = %d",
                                      "%s[Create][Event]fail to create getFrameEvent, runtime errorCode = %d",
                                      "%s[Get][Event]fail to get sendFrameEventId, runtime errorCode = %d",
                                      "%s[Get][EventID]fail to get getFrameEventId, runtime errorCode = %d",
                                      "sendFrameEventId is ",
                                      "getFrameEventId is "};

// Both notifies or both events and their ids, the lines under `site` (the
// creating step's); a failure after the first handle releases what the
// channel holds and answers the converted code.
tvlovraError CreateWaits(tvlvencChannelDesc* channelDesc, bool events, const log::CallSite& site) {
  // The ids are written straight into the channel image. Creation copies that image to the device
  // later, so the waits have to exist before the copy.
  tcore::ovra::OvraVencDesc& image = channelDesc->vencDesc;
  return CreateChannelWaits(events, events ? kEventTexts : kNotifyTexts,
                            ChannelWaits{&channelDesc->sendFrameNotify, &channelDesc->getFrameNotify,
                                         &image.sendFrameNotifyId, &image.getFrameNotifyId},
                            ReleaseWaits, channelDesc, site);
}

// The call site is taken in this wrapper rather than in CreateWaits, so the shared step logs under
// the operation that was really asked for.
tvlovraError CreateNotifyForVencChannel(tvlvencChannelDesc* channelDesc) {
  return CreateWaits(channelDesc, false, TVL_CALL_SITE);
}

// The event counterpart: it differs in the flag, which switches both the handle kind and the table
// of texts.
tvlovraError CreateEventForVencChannel(tvlvencChannelDesc* channelDesc) {
  return CreateWaits(channelDesc, true, TVL_CALL_SITE);
}

// Makes the waits first and the two streams after them. CreateWaits releases what it made when it
// fails, so its error is returned as it is; a stream failure is cleaned up here.
tvlovraError CreateNotifyAndStremForVencChannel(tvlvencChannelDesc* channelDesc) {
  if (channelDesc == nullptr) {
    TVL_LOGE("%s[Check][ChannelDesc]venc channel desc is null.");
    log::ReportNullParam("channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const tvlovraError status =
      WaitsOnEvent(channelDesc) ? CreateEventForVencChannel(channelDesc) : CreateNotifyForVencChannel(channelDesc);
  if (status != TVL_OVRA_SUCCESS) return status;
  rtError_t ret = rtStreamCreate(&channelDesc->sendFrameStream, 0);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Create][Stream]fail to create sendFrameStream, runtime errorCode = %d", ret);
  } else {
    // Tried only when the first stream exists, so ret holds the first failure when it reaches the
    // shared exit below.
    ret = rtStreamCreate(&channelDesc->getFrameStream, 0);
    if (ret != RT_ERROR_NONE) TVL_LOGE_CALL("%s[Create][Stream]fail to create getFrameStream, errorCode = %d", ret);
  }
  if (ret != RT_ERROR_NONE) {
    // Takes down the waits as well as whichever stream was made, so a failed creation leaves the
    // channel without handles.
    DestroyVencAllNotifyAndStream(channelDesc);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

// The stream's wait on the channel's send-frame or get-frame notify or event.
constexpr StreamWaitTexts kSendWait{
    "%s[Wait][Event]wait for a event to send frame stream failed," TVL_VENC_BLANKS_24 "runtime errorCode = %d",
    "%s[Reset][Event]reset a event to send frame stream failed," TVL_VENC_BLANKS_24 "runtime errorCode = %d",
    "%s[Wait][Notify]wait for a notify to send frame stream failed, runtime errorCode = %d"};
// The get-frame twin of kSendWait, in the same order: wait for an event, reset it, wait for a
// notify.
constexpr StreamWaitTexts kGetWait{
    "%s[Wait][Event]wait for a event to get frame stream failed," TVL_VENC_BLANKS_24 "runtime errorCode = %d",
    "%s[Reset][Event]reset a event to get frame stream failed," TVL_VENC_BLANKS_24 "runtime errorCode = %d",
    "%s[Wait][Notify]wait for a notify to get frame stream failed, runtime errorCode = %d"};

// Queued after the send kernel. The wait on the send-frame stream holds up the synchronisation at
// the end of tvlvencSendNomalFrame until the device signals, and the wait on the get-frame stream
// holds back the callback and the release queued behind it.
tvlovraError LaunchVencWaitTask(tvlvencChannelDesc* channelDesc) {
  const bool events = WaitsOnEvent(channelDesc);
  const tvlovraError status =
      WaitOnStream(channelDesc->sendFrameStream, channelDesc->sendFrameNotify, events, kSendWait, TVL_CALL_SITE);
  // With the first wait missing the second is not queued either; the caller then fails the
  // channel, since the picture's kernel is already on its way.
  if (status != TVL_OVRA_SUCCESS) return status;
  return WaitOnStream(channelDesc->getFrameStream, channelDesc->getFrameNotify, events, kGetWait, TVL_CALL_SITE);
}

// --- destruction ----------------------------------------------------------------

// A destruction that fails releases everything the channel holds once none
// of its frame callbacks is in flight: its subscription (while the get-frame
// stream still exists), the waits and streams and the library's output
// memory, and forgets that the channel exists, so that the descriptor can be
// destroyed. While callbacks may still use them, everything stays, the
// descriptor keeps refusing its destruction and the channel every send (it
// is failed from now on); a later destruction tries again. A channel never
// created has nothing subscribed. The lines are written under `site`, the
// destruction's. True when it released the channel.
bool ReleaseFailedChannel(VideoProcessor& processor, tvlvencChannelDesc* channelDesc, const log::CallSite& site) {
  if (!CallbacksDrained(channelDesc->callbacksInFlight, site)) {
    // Needed even though most routes arrive with the flag set: when the end of stream succeeded
    // and the destroy kernel then failed, tvlvencDestroyChannel comes here with it still clear.
    channelDesc->channelFailed = true;
    return false;
  }
  if (channelDesc->channelCreated) {
    const rtError_t ret = rtUnSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
    // A failed unsubscription is logged and the release goes on, because stopping here would leave
    // the streams and the buffer held.
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL_AT(site, "%s[Unsub][Report]fail to UnSubscribeReport thread, runtime errorCode = %d", ret);
    }
  }
  DestroyVencAllNotifyAndStream(channelDesc);
  (void)processor.tvlvencFreeOutMemory(channelDesc);
  // Still set only when DestroyDeviceChannel did not succeed, as that step destroys the descriptor
  // and clears the field itself.
  if (channelDesc->failedOutput != nullptr) {
    // The device channel was not ended: it may still write that output.
    TVL_LOGW_AT(site,
                "the output stream descriptor of a failed send is left allocated: the device may still write it.");
    // Forgetting the pointer gives the descriptor up on purpose: freeing it could let the device
    // write into memory that has since been reused.
    channelDesc->failedOutput = nullptr;
  }
  // The three flags go back together, which returns the descriptor to its state before creation: a
  // further destruction is refused and a new creation is accepted.
  channelDesc->channelFailed = false;
  channelDesc->channelCreated = false;
  channelDesc->deviceChannelDestroyed = false;
  return true;
}

// The destroy kernel on the send-frame stream and the stream's
// synchronisation, the lines under `site`: once this answers 0 the device
// channel is gone, and with it everything it might still write, a failed
// send's output included (destroyed here). 100000 after the "args" line when
// the block cannot be made: nothing was launched.
tvlovraError DestroyDeviceChannel(tvlvencChannelDesc* channelDesc, const log::CallSite& site) {
  // The kernel takes one argument, the address of the device's copy of the channel image, so
  // dataBuffer has to outlive this call.
  std::vector<uint8_t> block;
  if (!TryMakeKernelArgs({channelDesc->dataBuffer.data}, 0, &block, site)) return TVL_OVRA_ERROR_INVALID_PARAM;
  rtError_t ret = LaunchKernel("OvraDestroyVencChannel", block, channelDesc->sendFrameStream);
  // A launch that fails leaves failedOutput in place, because the device channel still exists and
  // may write to it.
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL_AT(site,
                     "%s[Destroy][Venc]destroy venc call rtCpuKernelLaunch failed," TVL_VENC_BLANKS_16
                     "runtime errorCode = %d",
                     ret);
    return log::RuntimeStatus(ret);
  }
  // A successful launch says only that the kernel is queued. The descriptor below may be freed
  // once the stream has run dry, so this wait must come before it.
  ret = rtStreamSynchronize(channelDesc->sendFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL_AT(site, "%s[Sync][Stream]fail to synchronize sendFrameStream, errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  (void)VideoProcessor::tvlovraDestroyStreamDesc(channelDesc->failedOutput);
  channelDesc->failedOutput = nullptr;
  return TVL_OVRA_SUCCESS;
}

// The destruction of a failed channel. Work it queued may wait for a signal
// the device never sends (the picture of a send that failed after its kernel
// was queued, which the device may have refused), and an end of stream waits
// for all of it without a limit. So none is sent: the channel's callbacks
// get up to the drain limit to come back, the device channel is destroyed
// whatever they do, and the rest is released once none is in flight (within
// the drain limit again). While one still is, the rest is kept, the answer
// is 507017, and a later destruction releases it. The lines are written
// under `site`.
tvlovraError DestroyFailedChannel(VideoProcessor& processor, tvlvencChannelDesc* channelDesc,
                                  const log::CallSite& site) {
  // Logged because this route gives up what the end of stream would have delivered: frames still
  // waiting for a signal may not reach the user.
  TVL_LOGI_AT(site, "the channel failed: it is destroyed without an end of stream.");
  (void)channelDesc->callbacksInFlight.WaitNone(CallbackDrainLimit());
  const tvlovraError status = DestroyDeviceChannel(channelDesc, site);
  // Nothing launched and nothing released: a later destruction tries again.
  if (status == TVL_OVRA_ERROR_INVALID_PARAM) return status;
  // Remembers how far the destruction got. If callbacks are still in flight after a successful
  // kernel, this call answers 507017 and the next one goes straight to the release; after a
  // runtime error the flag stays false and the next call launches the destroy kernel again.
  channelDesc->deviceChannelDestroyed = status == TVL_OVRA_SUCCESS;
  if (!ReleaseFailedChannel(processor, channelDesc, site)) {
    // An error from the device step is more telling than the timeout, so the timeout code is used
    // only when that step succeeded.
    return status == TVL_OVRA_SUCCESS ? TVL_OVRA_ERROR_EOS_TIMEOUT : status;
  }
  return status;
}

// A send failed after its kernel was queued: the channel refuses every
// further send until it is destroyed; a version-100 output descriptor the
// device may still write is kept until then.
void MarkChannelFailed(tvlvencChannelDesc* channelDesc, tvlovraStreamDesc* keptOutput) {
  // One slot for a kept output is enough, because tvlvencSendFrame refuses pictures from the first
  // failure on. A null keptOutput leaves the slot untouched rather than clearing it.
  channelDesc->channelFailed = true;
  if (keptOutput != nullptr) channelDesc->failedOutput = keptOutput;
}

// --- frames ---------------------------------------------------------------------

// The version-specific texts and callback of a picture's send.
struct VersionForm {
  // Selects the shape of the send-frame block, who ends the output descriptor and which log lines
  // appear; the remaining members hold the callback and the texts.
  bool v200;
  // The function the runtime calls for a finished frame. It must be the one of the same version,
  // since it decides whether the output descriptor is destroyed after use.
  rtCallback_t callback;
  // Each text takes the call-site prefix first and then one integer code; a text with other
  // placeholders would not match the shared logging calls.
  const char* launchCallbackFailed;
  const char* releaseFailed;
  const char* syncFailed;
  const char* sendLaunchFailed;
  const char* copyConfigFailed;
};

// Filled by position, like kV200Form below: a new member of VersionForm has to be added at the
// same place in both.
constexpr VersionForm kV100Form{
    false,
    GetVencFrameCallback,
    "%s[Launch][Task]launch callback to get frame stream failed, runtime errorCode = %d",
    "%s[Launch][Task]launch release frame task failed, errorCode = %d",
    "%s[Sync][Stream]fail to synchronize sendFrameStream, runtime errorCode = %d",
    "%s[Launch][Task]venc send frame task call rtCpuKernelLaunch failed, runtime errorCode = %d.",
    "%s[Copy][Frame]copy venc frame config to args failed, result = %d."};
constexpr VersionForm kV200Form{
    true,
    GetVencFrameCallbackV200,
    "%s[Launch][Callback]launch venc callback to get frame stream failed, runtime errorCode = %d",
    "%s[Launch][Venc]launch venc release frame task failed, result = %d",
    "%s[Sync][Stream]fail to synchronize venc sendFrameStream, runtime errorCode = %d",
    "%s[Launch][Kernel]venc send frame task call rtCpuKernelLaunch failed, runtime errorCode = %d.",
    "%s[Copy][FrameConfig]copy venc frame config to args failed, result = %d."};

// Both forms are constants of static storage, so the reference stays valid for as long as the
// program runs.
const VersionForm& FormOf(bool v200) { return v200 ? kV200Form : kV100Form; }

// The send-frame block on the send-frame stream: the channel's image, the
// input picture's (and, on version 100, the output stream's) image, 0 for an
// end of stream, then the frame configuration.
tvlovraError LaunchVencSendFrameTask(tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input,
                                     tvlovraStreamDesc* output, const tvlvencFrameConfig* config,
                                     const VersionForm& form) {
  // An end of stream wins over the pointers: with eos set both addresses become 0, even if a
  // caller passed descriptors.
  const bool eos = config->config.eos != 0;
  const uint64_t inputAddress = eos || input == nullptr ? 0 : input->dataBuffer.data;
  const uint64_t outputAddress = eos || output == nullptr ? 0 : output->dataBuffer.data;
  // The configuration has a 6-byte head and may carry extension data after it, so the length comes
  // from extendInfoLen and is used both to size the block and to copy.
  const size_t configSize =
      static_cast<size_t>(UsedSize("tcore::ovra::OvraVencFrameConfig", kFrameConfigSize, config->config.extendInfoLen));
  std::vector<uint8_t> block;
  // Version 200 passes two addresses, because its single output descriptor was already given to
  // the create kernel. Version 100 makes a descriptor for every picture and has to pass it as a
  // third.
  const bool made =
      form.v200
          ? TryMakeKernelArgs({channelDesc->dataBuffer.data, inputAddress}, configSize, &block, TVL_CALL_SITE)
          : TryMakeKernelArgs({channelDesc->dataBuffer.data, inputAddress, outputAddress}, configSize, &block,
                              TVL_CALL_SITE);
  if (!made) return TVL_OVRA_ERROR_INVALID_PARAM;
  // The count must match the address list above: 2 for version 200, 3 for version 100. With a
  // wrong count the configuration would land on an address or leave a gap. The copy is bounded by
  // what remains of the block after this offset.
  const size_t offset = KernelArgsOperationOffset(form.v200 ? 2 : 3);
  const errno_t copied = memcpy_s(block.data() + offset, block.size() - offset, &config->config, configSize);
  if (copied != EOK) {
    log::LogInnerCode(TVL_CALL_SITE, form.copyConfigFailed, copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  TVL_LOGI("begin to send frame to device, eos = %d.", eos ? 1 : 0);
  const rtError_t ret = LaunchKernel("OvraSendVencFrame", block, channelDesc->sendFrameStream);
  TVL_LOGI("end to send frame to device.");
  // An error up to this point means that no kernel was queued, which is why the callers may drop
  // the frame's record and output at once.
  if (ret != RT_ERROR_NONE) {
    log::LogCallCode(TVL_CALL_SITE, form.sendLaunchFailed, ret);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

// Version 100: the input's size must lie in [1.5, 3) times the pixel count.
tvlovraError CheckVencParameter(const tvlvencChannelDesc* channelDesc, const tvlovraPicDesc* input) {
  // Sizes are 32-bit, so both products are first formed in 64 bits and compared with this limit
  // before the 32-bit arithmetic below is trusted to be exact.
  constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
  const uint32_t width = channelDesc->vencDesc.picWidth;
  const uint32_t height = channelDesc->vencDesc.picHeight;
  const uint32_t size = input->ovraPicDesc.size;
  if (width != 0 && height != 0 && static_cast<uint64_t>(width) * height > kLimit) {
    TVL_LOGE("%s[Check][Overflow]%u multiplies %u overflow", width, height);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  // Cannot wrap after the check above. If either side is 0 the area is 0, the range becomes [0,
  // 0), which is empty, and any picture is refused as an invalid parameter.
  const uint32_t area = width * height;
  uint32_t low = 0;
  uint32_t high = 0;
  if (area != 0) {
    // The largest area that passes is 1431655765, since three times that is exactly 4294967295.
    if (static_cast<uint64_t>(area) * 3 > kLimit) {
      TVL_LOGE("%s[Check][Overflow]%u multiplies %u overflow", area, 3u);
      return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
    }
    // For 1920 x 1080 the area is 2073600, so low is 6220800 / 2 = 3110400 and high is 6220800: a
    // size of 3110400 is accepted and 6220800 is refused.
    low = area * 3 / 2;
    // Clearing the last bit keeps the upper bound even, so it is twice the rounded-down lower one:
    // an area of 9 gives 27, hence low 13 and high 26.
    high = (area * 3) & ~1u;
  }
  // The lower bound belongs to the range and the upper one does not, as the bracket and
  // parenthesis in the message show.
  if (size < low || size >= high) {
    TVL_LOGE_INNER("%s[Check][Params]invalid picture size %u by user setting, it must be in range [%u, %u)", size, low,
                   high);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return TVL_OVRA_SUCCESS;
}

// Brings the device's copy of a stream descriptor up to date with the host's. Without it, fields
// set on the host side after the descriptor was made would not reach the kernels, which are given
// the device address.
tvlovraError MemcpyDataToDevice(tvlovraStreamDesc* streamDesc) {
  const rtError_t ret = rtMemcpy(AsPointer(streamDesc->dataBuffer.data), streamDesc->dataBuffer.length,
                                 &streamDesc->ovraStreamDesc, kStreamImageSize, kCopyHostToDevice);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Copy][Mem]memcpy to device memory failed, size = %zu, runtime errorCode = %d", kStreamImageSize,
                  ret);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

// Version 100: system memory mode, and the frame's own output descriptor
// over the channel's output buffer.
tvlovraError ChooseMemMode(VideoProcessor& processor, tvlvencChannelDesc* channelDesc, tvlovraStreamDesc** output) {
  // An unset mode 0 becomes 1 and stays so for the channel. Mode 1 makes the callback destroy the
  // frame's descriptor after use; with any other value the callback leaves it alive.
  if (channelDesc->outputMemMode == 0) channelDesc->outputMemMode = 1;
  tvlovraStreamDesc* made = processor.tvlovraCreateStreamDesc();
  if (made == nullptr) {
    LogNullParam(TVL_CALL_SITE, "output");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The kernel is handed this address, and 0 is what an end of stream passes, so a descriptor
  // without device memory is rejected before anything is queued.
  if (made->dataBuffer.data == 0) {
    TVL_LOGE_INNER("%s[Check][DataBuffer]output ovra stream desc dataBuffer data is null.");
    (void)VideoProcessor::tvlovraDestroyStreamDesc(made);
    return TVL_OVRA_ERROR_ENCODE_OUTPUT_BUFFER;
  }
  // Every frame's descriptor points at the same channel buffer, with the whole buffer size as its
  // capacity; what is new for each frame is the descriptor, not the memory behind it.
  made->ovraStreamDesc.data = channelDesc->bufAddr;
  made->ovraStreamDesc.size = channelDesc->bufSize;
  if (VideoProcessor::GetRunMode() == kRunModeHost) {
    const tvlovraError status = MemcpyDataToDevice(made);
    if (status != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Copy][Mem]MemcpyDataToDevice failed, errorCode = %d.", status);
      (void)VideoProcessor::tvlovraDestroyStreamDesc(made);
      // The descriptor was destroyed just above and *output was not set, so on an error the caller
      // has nothing to free.
      return status;
    }
  }
  TVL_LOGI("choose memory mode successfully.");
  *output = made;
  return TVL_OVRA_SUCCESS;
}

// The frame callback of both versions, its lines under `site`, the version's
// callback.
void RunFrameCallback(void* callbackData, const VersionForm& form, const log::CallSite& site) {
  if (form.v200) {
    TVL_LOGI_AT(site, "GetVencFrameCallbackV200 begin");
  } else {
    TVL_LOGI_AT(site, "start to execute GetVencFrameCallback");
  }
  // The data is a key in pointer form and must not be dereferenced. Take removes the entry, so a
  // key yields its record once.
  const CallbackInfoManager::Taken taken = CallbackInfoManager::Instance().Take(DataKey(callbackData));
  // The channel's count of callbacks in flight ends with this callback,
  // after its last use of the frame's descriptors.
  const CallbackEndOnReturn ended(taken.channel == nullptr ? nullptr : &taken.channel->callbacksInFlight);
  // A reference into taken, which lives until this function returns, so the record stays valid
  // through the user's callback.
  const CallbackInfoPtr& info = taken.info;
  // A dropped frame's version-100 output: written by the device before this
  // callback runs, and nobody else's.
  if (taken.orphanOutput != nullptr) (void)VideoProcessor::tvlovraDestroyStreamDesc(taken.orphanOutput);
  // Empty for an unknown key and for a dropped frame. After a failed synchronisation, for example,
  // the send marks the entry dropped, this callback still runs, and it ends here without calling
  // the user.
  if (!info) {
    if (form.v200) {
      TVL_LOGE_INNER_AT(
          site, "%s[Check][Info]GetVencFrameCallbackV200 callbackData = %p, but no info found in CallbackInfoManager.",
          callbackData);
    } else {
      TVL_LOGE_CALL_AT(
          site, "%s[Check][Info]GetVencFrameCallback callbackData = %p, but no info found in CallbackInfoManager.",
          callbackData);
    }
    return;
  }
  tvlovraStreamDesc* output = info->output;
  bool called = false;
  // Starts true so that the user is still called when no copy is needed: outside host mode, or for
  // a frame without an output descriptor.
  bool copied = true;
  if (VideoProcessor::GetRunMode() == kRunModeHost && output != nullptr) {
    const uint64_t count = form.v200 ? output->dataBuffer.length : kStreamImageSize;
    const rtError_t ret = rtMemcpy(&output->ovraStreamDesc, kStreamImageSize, AsPointer(output->dataBuffer.data),
                                   count, kCopyDeviceToHost);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_INNER_AT(site,
                        "%s[Copy][Mem]memcpy output stream desc to host memory failed, size = %zu, errorCode = %d",
                        kStreamImageSize, ret);
      // The host's fields would be out of date, so the user is not called. The clean-up at the end
      // still applies, which keeps a version-100 descriptor from being lost.
      copied = false;
    } else {
      const tcore::ovra::OvraStreamDesc& image = output->ovraStreamDesc;
      const auto timestamp = static_cast<unsigned long>(image.timestamp);
      const uint32_t size = image.size;
      const uint32_t format = image.format;
      // The device's result code is logged and does not decide anything here: the user's callback
      // runs for any value and can read it from the descriptor.
      const uint32_t retCode = image.retCode;
      if (form.v200) {
        TVL_LOGI_AT(site, "rtMemcpy success, timestamp:%lu, data:%lu, size:%u, format:%u, retCode:%u.", timestamp,
                    static_cast<unsigned long>(image.data), size, format, retCode);
      } else {
        TVL_LOGI_AT(site, "rtMemcpy success, timestamp:%lu, size:%u, format:%u, eos:%d, retCode:%u.", timestamp, size,
                    format, static_cast<int>(image.eos), retCode);
      }
    }
  }
  if (copied) {
    if (info->callback == nullptr) {
      if (form.v200) {
        TVL_LOGE_INNER_AT(site, "%s[Check][callbackFunc]call back func is null!");
      } else {
        TVL_LOGE_INNER_AT(site, "%s[Check][Callback]call back func is null!");
      }
    } else {
      // The guard's result affects nothing but the success line; the descriptor below is ended
      // whether or not the user's function went well.
      called = RunCallbackGuarded(site, [&] { info->callback(info->input, output, info->userData); });
    }
  }
  // Version 200 leaves here because its output is the channel's shared descriptor, which
  // tvlvencFreeOutMemory ends; destroying it now would break the next frame.
  if (form.v200) {
    if (called) TVL_LOGI_AT(site, "GetVencFrameCallbackV200 success");
    return;
  }
  // In system mode the output descriptor lives for the callback only.
  if (info->outputMemMode == 1) (void)VideoProcessor::tvlovraDestroyStreamDesc(output);
  if (called) TVL_LOGI_AT(site, "successfully execute GetVencFrameCallback");
}

}  // namespace

// --- the callback records ---------------------------------------------------------

CallbackInfoManager& CallbackInfoManager::Instance() {
  // One store for all channels, built on first use. The language makes that initialisation safe
  // when several threads arrive together.
  static CallbackInfoManager manager;
  return manager;
}

// Keys count upwards and are not given out again after an entry is erased, so a late callback with
// an old key finds nothing instead of another frame's record.
uint64_t CallbackInfoManager::NextKey() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ++nextKey_;
}

// The channel is kept beside the record rather than in it, so that the callback can still lower
// the channel's count when the record itself has been dropped.
void CallbackInfoManager::Insert(uint64_t key, CallbackInfoPtr info, tvlvencChannelDesc* channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[key] = Entry{std::move(info), channel, false};
}

// Moves the record out and erases the entry under the lock, then returns it by value. The user's
// callback therefore runs without the lock and may send further work that needs the store.
CallbackInfoManager::Taken CallbackInfoManager::Take(uint64_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(key);
  if (found == entries_.end()) return Taken{};
  Taken taken{std::move(found->second.info), found->second.channel, nullptr};
  if (found->second.dropped) {
    // Saved before the record is reset below, as the pointer would be lost with it. Modes other
    // than 1 do not leave the descriptor to the callback, so nothing is handed over for them.
    if (taken.info && taken.info->outputMemMode == 1) taken.orphanOutput = taken.info->output;
    taken.info.reset();
  }
  entries_.erase(found);
  return taken;
}

// For a frame whose callback was not queued: nobody will come for the entry, so it goes at once.
// Where the callback is already queued, Drop is the right call.
void CallbackInfoManager::Erase(uint64_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(key);
}

// Marks the entry instead of removing it, because the queued callback still needs the channel to
// lower its count and the output to destroy. If the callback has already taken the entry, there is
// nothing to mark.
void CallbackInfoManager::Drop(uint64_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(key);
  if (found != entries_.end()) found->second.dropped = true;
}

// Counts frames the user will still hear of: with three entries of which one is dropped, the
// answer is 2.
size_t CallbackInfoManager::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t kept = 0;
  for (const auto& entry : entries_) kept += entry.second.info && !entry.second.dropped ? 1 : 0;
  return kept;
}

void GetVencFrameCallback(void* callbackData) {
  // The guard here covers the lookup, the copy and the clean-up, so that an exception does not
  // pass into the runtime's thread. The one inside RunFrameCallback covers just the user's
  // function, so that the steps after it still run.
  const auto site = TVL_CALL_SITE;
  (void)RunCallbackGuarded(site, [&] { RunFrameCallback(callbackData, kV100Form, site); });
}
void GetVencFrameCallbackV200(void* callbackData) {
  const auto site = TVL_CALL_SITE;
  (void)RunCallbackGuarded(site, [&] { RunFrameCallback(callbackData, kV200Form, site); });
}

// --- parameters -------------------------------------------------------------------

tvlovraError SetVencParamToVencChannel(tvlvencChannelDesc* channelDesc) {
  // Held for the whole copy, so that a StoreVencField on another thread cannot change a record
  // while it is being serialised.
  std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
  tcore::ovra::OvraVencDesc& image = channelDesc->vencDesc;
  if (channelDesc->params.empty()) {
    // Must be written even with no parameters: the image may still hold the length of an earlier
    // creation, and that many bytes would be sent along.
    image.extendInfoLen = 0;
    return TVL_OVRA_SUCCESS;
  }
  uint32_t offset = 0;
  // The offset starts at 0 and comes back as the total length of the records written. On an error
  // extendInfoLen keeps its former value, which does no harm because creation stops there.
  const tvlovraError ret = CopyParamRecords(channelDesc->params, kNoHeldKind, image.extendInfo, offset, TVL_CALL_SITE);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  image.extendInfoLen = offset;
  return TVL_OVRA_SUCCESS;
}

namespace {

// Where a setting lives: its key in the parameter map, the size of the whole record, the byte
// offset of the value in it, and the name that log lines use.
struct FieldPlace {
  int kind;
  size_t recordSize;
  size_t offset;
  const char* recordName;
};

// The three rate-control settings map to one record of kind 1 at different offsets, so setting one
// of them has to leave the other two as they are. The proportion has a record of its own.
FieldPlace PlaceOf(VencField field) {
  using tcore::ovra::VencRateControl;
  constexpr size_t kIpOffset = offsetof(tcore::ovra::VencIpProportion, value);
  switch (field) {
    case VencField::kRcMode:
      return {kRateControlKind, sizeof(VencRateControl), offsetof(VencRateControl, rcMode), "vencRateControlPtr"};
    case VencField::kSrcRate:
      return {kRateControlKind, sizeof(VencRateControl), offsetof(VencRateControl, srcRate), "vencRateControlPtr"};
    case VencField::kMaxBitRate:
      return {kRateControlKind, sizeof(VencRateControl), offsetof(VencRateControl, maxBitRate),
              "vencRateControlPtr"};
    case VencField::kIpProp:
      // Leaves the switch for the final return, which is thus also the answer for a value outside
      // the enumeration. Without a default branch, compilers that check enum switches can point
      // out a newly added field.
      break;
  }
  return {kIpPropKind, sizeof(tcore::ovra::VencIpProportion), kIpOffset, "ipProportion"};
}

}  // namespace

tvlovraError StoreVencField(tvlvencChannelDesc* channelDesc, VencField field, uint32_t value,
                            const log::CallSite& site) {
  if (channelDesc == nullptr) {
    LogNullParam(site, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Worked out before the lock is taken, since it depends on nothing but the field.
  const FieldPlace place = PlaceOf(field);
  std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
  // Changes the parameter map alone. The value gets into the channel image when
  // SetVencParamToVencChannel runs, which creation does before it copies the image to the device.
  return StoreParamFieldLocked(channelDesc->params, place.kind, static_cast<uint16_t>(place.kind), place.recordSize,
                               place.offset, value, place.recordName, site);
}

// Answers 0 for a null descriptor and for a record that was not set, so a caller cannot tell these
// from a stored 0 except by the log.
uint32_t ReadVencField(const tvlvencChannelDesc* channelDesc, VencField field, const log::CallSite& site) {
  // The proportion has message texts of its own, and its null descriptor is reported as an invalid
  // value rather than a null parameter.
  const bool ip = field == VencField::kIpProp;
  if (channelDesc == nullptr) {
    if (ip) {
      TVL_LOGE_AT(site, "%svenc channelDesc is null.");
      log::ReportInvalidValue("channelDesc", "", "");
    } else {
      TVL_LOGE_AT(site, "%s[Check][ChannelDesc]venc channelDesc is null.");
      log::ReportNullParam("channelDesc");
    }
    return 0;
  }
  const FieldPlace place = PlaceOf(field);
  // The parameter map is guarded even for a reader of a const descriptor.
  auto& desc = const_cast<tvlvencChannelDesc&>(*channelDesc);
  uint32_t value = 0;
  std::lock_guard<std::mutex> lock(desc.paramMutex);
  // False means that the record does not exist, in which case value is not used.
  if (!ReadParamFieldLocked(desc.params, place.kind, place.offset, &value)) {
    if (ip) {
      TVL_LOGE_AT(site, "%sipProportion ptr is null.");
    } else {
      TVL_LOGE_INNER_AT(site, "%s[Check][VencRateControl]vencRateControlPtr ptr is null.");
    }
    return 0;
  }
  return value;
}

// --- channels ---------------------------------------------------------------------

tvlovraError tvlvencCreateChannel(VideoProcessor& processor, tvlvencChannelDesc* channelDesc) {
  TVL_LOGI("tvlvencCreateChannel begin");
  if (channelDesc == nullptr || channelDesc->dataBuffer.data == 0) {
    LogNullParam(TVL_CALL_SITE, channelDesc == nullptr ? "channelDesc" : "channelDesc->dataBuffer.data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // A second creation would overwrite the handles of streams and waits that are still in use, and
  // nothing could release them afterwards.
  if (RefuseSecondCreation(channelDesc->channelCreated, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  // Comes first because it fills the extension area and its length, both of which the copy to the
  // device depends on.
  tvlovraError status = SetVencParamToVencChannel(channelDesc);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Set][VencParam]set venc parameter failed, errorCode = %d", status);
    return status;
  }
  // Has to run before the waits are made, as it settles whether they are events or notifies.
  processor.SetVencWaitTaskType(channelDesc);
  status = CreateNotifyAndStremForVencChannel(channelDesc);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Create][Notify]create notify and stream for venc channel failed, result = %d", status);
    return status;
  }
  // Ties the get-frame stream's callbacks to the application's report thread. It needs the stream,
  // so it follows its creation, and it must be in place before the first picture queues a
  // callback.
  rtError_t ret = rtSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Subscribe][Report]subscribe report failed, runtime errorCode = %d", ret);
    DestroyVencAllNotifyAndStream(channelDesc);
    return log::RuntimeStatus(ret);
  }
  // Done before the image is copied, because this step may write the output buffer's address and
  // size into it.
  status = processor.tvlvencMallocOutMemory(channelDesc);
  if (status != TVL_OVRA_SUCCESS) {
    (void)rtUnSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
    // The subscription was ended just above while the stream still existed; the stream itself may
    // go only now.
    DestroyVencAllNotifyAndStream(channelDesc);
    TVL_LOGE_INNER("%s[Malloc][Mem]malloc out buffer for venc channel failed, errorCode = %d", status);
    return status;
  }
  tcore::ovra::OvraVencDesc& image = channelDesc->vencDesc;
  const bool host = VideoProcessor::GetRunMode() == kRunModeHost;
  if (host) {
    // Copies just the used part of the image: the 48-byte head and the parameter records, not the
    // whole extension area.
    const uint64_t count = UsedSize("tcore::ovra::OvraVencDesc", kImageHead, image.extendInfoLen);
    // Asynchronous, on the stream that also gets the create kernel: stream order makes the image
    // arrive before the kernel reads it. The host's image must stay unchanged until the stream is
    // synchronised.
    ret = rtMemcpyAsync(AsPointer(channelDesc->dataBuffer.data), channelDesc->dataBuffer.length, &image, count,
                        kCopyHostToDevice, channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Copy][Mem]memcpy to device memory failed, dst size = %lu,src size = %zu, "
                    "runtime errorCode = %d",
                    static_cast<unsigned long>(channelDesc->dataBuffer.length), static_cast<size_t>(count), ret);
    }
  }
  // Usable from here on, since the streams, the subscription and the output memory all exist by
  // now. The unsubscription goes first because it needs the get-frame stream.
  auto undo = [&processor, channelDesc] {
    (void)rtUnSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
    DestroyVencAllNotifyAndStream(channelDesc);
    (void)processor.tvlvencFreeOutMemory(channelDesc);
  };
  // Also entered outside host mode, where no copy was made and ret still holds the success of the
  // subscription.
  if (ret == RT_ERROR_NONE) {
    const tvlovraStreamDesc* output = channelDesc->outputStreamDesc;
    std::vector<uint8_t> block;
    // The output address is 0 when the channel has no shared output descriptor. Both addresses
    // refer to device memory, not to the host's descriptors.
    if (!TryMakeKernelArgs({channelDesc->dataBuffer.data, output == nullptr ? 0 : output->dataBuffer.data}, 0, &block,
                           TVL_CALL_SITE)) {
      undo();
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    ret = LaunchKernel("OvraCreateVencChannel", block, channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Launch][Task]create venc channel call rtCpuKernelLaunch failed, runtime errorCode = %d", ret);
    }
  }
  if (ret == RT_ERROR_NONE && host) {
    // Brings back what the kernel wrote, such as the channelId logged below. It is queued behind
    // the kernel on the same stream and takes the whole image, not just its used part.
    ret = rtMemcpyAsync(&image, sizeof(image), AsPointer(channelDesc->dataBuffer.data), channelDesc->dataBuffer.length,
                        kCopyDeviceToHost, channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Copy][Mem]memcpy to host memory failed, size = %zu, runtime errorCode = %d",
                    static_cast<size_t>(channelDesc->dataBuffer.length), ret);
    }
  }
  if (ret == RT_ERROR_NONE) {
    // The copies and the kernel have only been queued so far; this waits for them and is where a
    // failure during their execution shows up.
    ret = rtStreamSynchronize(channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Sync][Stream]fail to synchronize sendFrameStream, errorCode = %d", ret);
    }
  }
  // A runtime error from any of the steps above ends here, because the later steps are skipped
  // once ret is set; one call of undo serves them all.
  if (ret != RT_ERROR_NONE) {
    undo();
    return log::RuntimeStatus(ret);
  }
  TVL_LOGI("success to call tvlvencCreateChannel, channelId = %u, sendFrameNotifyId = %u, getFrameNotifyId = %u, "
           "bufAddr = %lu, bufSize = %u.",
           image.channelId, image.sendFrameNotifyId, image.getFrameNotifyId,
           static_cast<unsigned long>(channelDesc->bufAddr), channelDesc->bufSize);
  // Set last, so that sends and destructions are refused until everything the channel needs
  // exists.
  channelDesc->channelCreated = true;
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlvencDestroyChannel(VideoProcessor& processor, tvlvencChannelDesc* channelDesc) {
  const auto site = TVL_CALL_SITE;
  TVL_LOGI("start to execute tvlvencDestroyChannel");
  // The device address is tested before any state flag, because every kernel below needs it as its
  // argument.
  if (channelDesc == nullptr || channelDesc->dataBuffer.data == 0) {
    LogNullParam(TVL_CALL_SITE, channelDesc == nullptr ? "channelDesc" : "channelDesc->dataBuffer.data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // A channel never created, or destroyed already: nothing of it exists on
  // the device, and nothing is launched.
  if (!channelDesc->channelCreated) {
    TVL_LOGE("%splease execute tvlvencCreateChannel before tvlvencDestroyChannel");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // An earlier destruction destroyed the device channel and kept the rest
  // for its callbacks in flight: now only that rest goes.
  if (channelDesc->deviceChannelDestroyed) {
    // Nothing is launched on this route. It answers 507017 for as long as callbacks stay in flight
    // and 0 once the rest has been released.
    return ReleaseFailedChannel(processor, channelDesc, site) ? TVL_OVRA_SUCCESS : TVL_OVRA_ERROR_EOS_TIMEOUT;
  }
  if (channelDesc->channelFailed) return DestroyFailedChannel(processor, channelDesc, site);
  // Every pending callback has run once the end of stream returns.
  tvlovraError status = processor.SendEosForVenc(channelDesc);
  // Both versions reach this point with the callbacks possibly unfinished on an error, so the
  // ordinary release further down would be too early.
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Send][Eos]fail to send eos to sendFrameStream, errorCode = %d", status);
    // An end of stream that failed after its mark was queued failed the
    // channel: the device channel still exists and is destroyed like any
    // failed channel's, rather than only released.
    if (channelDesc->channelFailed) return DestroyFailedChannel(processor, channelDesc, site);
    // Any other failure leaves the device channel too: it is destroyed
    // before the output memory it writes (version 200) is freed, and the
    // destruction answers the end of stream's code.
    channelDesc->channelFailed = true;
    (void)DestroyFailedChannel(processor, channelDesc, site);
    return status;
  }
  status = DestroyDeviceChannel(channelDesc, site);
  if (status == TVL_OVRA_ERROR_INVALID_PARAM) {
    // Nothing released: the channel can be destroyed again, and meanwhile
    // refuses sends.
    channelDesc->channelFailed = true;
    return status;
  }
  // The end of stream succeeded but the destroy kernel did not. Its error is what the caller gets,
  // whether or not the release below goes through.
  if (status != TVL_OVRA_SUCCESS) {
    (void)ReleaseFailedChannel(processor, channelDesc, site);
    return status;
  }
  (void)processor.tvlvencFreeOutMemory(channelDesc);
  // The device channel is gone and the callbacks have run, so the report thread can be let go.
  // This must precede the destruction of the get-frame stream it refers to.
  const rtError_t ret = rtUnSubscribeReport(channelDesc->threadId, channelDesc->getFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Unsub][Report]fail to UnSubscribeReport thread, runtime errorCode = %d", ret);
  }
  DestroyVencAllNotifyAndStream(channelDesc);
  // Leaves the descriptor ready for a new creation. deviceChannelDestroyed needs no reset, as this
  // route is not taken when it is set.
  channelDesc->channelFailed = false;
  channelDesc->channelCreated = false;
  return TVL_OVRA_SUCCESS;
}

tvlovraError tvlvencMallocOutMemory(VideoProcessor& processor, tvlvencChannelDesc* channelDesc) {
  TVL_LOGI("tvlvencMallocOutMemory begin.");
  tvlovraStreamDesc* output = processor.tvlovraCreateStreamDesc();
  if (output == nullptr) {
    LogNullParam(TVL_CALL_SITE, "output");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Stored in the channel before the checks, since dropOutput works on the channel's field; each
  // error exit from here on calls it so that no half-made output stays behind.
  channelDesc->outputStreamDesc = output;
  auto dropOutput = [channelDesc] {
    (void)VideoProcessor::tvlovraDestroyStreamDesc(channelDesc->outputStreamDesc);
    channelDesc->outputStreamDesc = nullptr;
  };
  if (output->dataBuffer.data == 0) {
    TVL_LOGE_INNER("%s[Check][DataBuffer]output ovra stream desc dataBuffer data is null.");
    dropOutput();
    return TVL_OVRA_ERROR_ENCODE_OUTPUT_BUFFER;
  }
  // Three cases: with both set the channel keeps its buffer, with neither one is allocated, and
  // with just one, such as an address and a size of 0, the call is refused.
  const bool hasAddr = channelDesc->bufAddr != 0;
  const bool hasSize = channelDesc->bufSize != 0;
  if (hasAddr && hasSize) {
    TVL_LOGI("bufAddr is already set, bufAddr = %lu", static_cast<unsigned long>(channelDesc->bufAddr));
    return TVL_OVRA_SUCCESS;
  }
  if (hasAddr || hasSize) {
    TVL_LOGE_INNER("%s[Check][DataBuffer]bufAddr and bufSize should be set together.");
    dropOutput();
    return TVL_OVRA_ERROR_ENCODE_OUTPUT_BUFFER;
  }
  // Media memory: released by tvlovraFree in tvlvencFreeOutMemory.
  void* buffer = nullptr;
  const tvlovraError status = tvlovraMalloc(&buffer, kV200OutputSize);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_CALL("%s[Malloc][Mem]alloc device memory failed, size = %u, runtime errorCode = %d", kV200OutputSize,
                  status);
    dropOutput();
    return status;
  }
  // Address and size are kept twice: the channel's fields serve the host code, and the image's
  // fields travel to the device when creation copies it.
  channelDesc->bufAddr = AsAddress(buffer);
  channelDesc->vencDesc.bufAddr = channelDesc->bufAddr;
  channelDesc->bufSize = kV200OutputSize;
  channelDesc->vencDesc.bufSize = kV200OutputSize;
  TVL_LOGI("tvlvencMallocOutMemory end");
  return TVL_OVRA_SUCCESS;
}

void tvlvencFreeOutMemory(tvlvencChannelDesc* channelDesc) {
  TVL_LOGI("tvlvencFreeOutMemory begin");
  // A buffer in mode 2 is not freed and its address stays in the channel, so it is found again if
  // the channel is created once more.
  if (channelDesc->bufAddr != 0 && channelDesc->outputMemMode != 2) {
    TVL_LOGI("tvlrtFree begin");
    const tvlovraError status = tvlovraFree(AsPointer(channelDesc->bufAddr));
    TVL_LOGI("tvlrtFree end");
    // A failed free is logged and the fields are cleared all the same, so a second call does not
    // free the same address again.
    if (status != TVL_OVRA_SUCCESS) TVL_LOGE_CALL("%s[Free][Mem]free device mem failed, errorCode = %d", status);
    channelDesc->bufAddr = 0;
    channelDesc->vencDesc.bufAddr = 0;
    channelDesc->bufSize = 0;
    channelDesc->vencDesc.bufSize = 0;
  }
  (void)VideoProcessor::tvlovraDestroyStreamDesc(channelDesc->outputStreamDesc);
  // Cleared after the destruction so that a repeated call or a new creation does not meet a
  // dangling pointer.
  channelDesc->outputStreamDesc = nullptr;
  TVL_LOGI("tvlvencFreeOutMemory end");
}

// --- frames -----------------------------------------------------------------------

tvlovraError tvlvencSendFrame(VideoProcessor& processor, tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input,
                              tvlvencFrameConfig* config, void* userData) {
  TVL_LOGI("start to execute tvlvencSendFrame");
  // The tests build on one another: channelDesc is checked before its members are read, and config
  // before its eos is looked at, so their order matters.
  const char* missing = nullptr;
  if (channelDesc == nullptr) {
    missing = "channelDesc";
  } else if (!channelDesc->channelCreated) {
    TVL_LOGE("%splease execute tvlvenccCreateChannel before tvlvencSendFrame");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  } else if (channelDesc->dataBuffer.data == 0) {
    missing = "channelDesc->dataBuffer.data";
  } else if (channelDesc->sendFrameStream == nullptr) {
    missing = "channelDesc->sendFrameStream";
  } else if (channelDesc->getFrameStream == nullptr) {
    missing = "channelDesc->getFrameStream";
  } else if (config == nullptr) {
    missing = "config";
  }
  if (missing != nullptr) {
    LogNullParam(TVL_CALL_SITE, missing);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Comes after the argument checks and before anything is queued. The refusal also applies to an
  // end of stream, since a failed channel is destroyed without one.
  if (RefuseFailedChannel(channelDesc->channelFailed, TVL_CALL_SITE)) return kFailedChannelStatus;
  // Any value but 0 means end of stream; input and userData are then ignored, so input may be
  // null.
  if (config->config.eos != 0) return processor.tvlvencSendEosFrame(channelDesc, config);
  // No output is passed along, because the version-specific step picks the output descriptor
  // itself.
  return processor.tvlvencSendNomalFrame(channelDesc, input, nullptr, config, userData);
}

tvlovraError tvlvencSendNomalFrame(VideoProcessor& processor, tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input,
                                   tvlvencFrameConfig* config, void* userData, bool v200) {
  // The channel and the configuration are used from here on without a null check of their own;
  // tvlvencSendFrame has made those checks.
  const VersionForm& form = FormOf(v200);
  if (input == nullptr || input->dataBuffer.data == 0) {
    LogNullParam(TVL_CALL_SITE, input == nullptr ? "input" : "input->dataBuffer.data");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Version 200 uses this one descriptor for all pictures. Version 100 replaces it below with a
  // new one for this picture.
  tvlovraStreamDesc* output = channelDesc->outputStreamDesc;
  tvlovraError status = TVL_OVRA_SUCCESS;
  if (!v200) {
    status = CheckVencParameter(channelDesc, input);
    if (status != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Check][VencParameter]check venc parameter failed, errorCode = %d", status);
      return status;
    }
    status = ChooseMemMode(processor, channelDesc, &output);
    if (status != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Choose][MemMode]choose memory mode failed, errorCode = %d", status);
      return status;
    }
  }
  // Version 100 owns the frame's output descriptor until the callback does.
  auto dropOutput = [&] {
    if (!v200) (void)VideoProcessor::tvlovraDestroyStreamDesc(output);
  };
  if (VideoProcessor::GetRunMode() == kRunModeHost) {
    // Sends the 48-byte descriptor, not the picture. The kernel is given the device address of
    // that descriptor and would otherwise read old values.
    const rtError_t ret = rtMemcpy(AsPointer(input->dataBuffer.data), input->dataBuffer.length, &input->ovraPicDesc,
                                   kPicImageSize, kCopyHostToDevice);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Copy][Mem]memcpy input pic desc to device memory failed, size = %zu, runtime errorCode = %d",
                    kPicImageSize, ret);
      dropOutput();
      return log::RuntimeStatus(ret);
    }
  }
  // The frame's callback record, with its entry in the manager, is made
  // before the kernel: once the device has the frame, its callback and
  // release must follow. Every failure before the callback's launch erases
  // the entry.
  CallbackInfoManager& manager = CallbackInfoManager::Instance();
  // Taken before the try block, so that every failure path below can name the entry.
  const uint64_t key = manager.NextKey();
  // Covers both allocations, the record and its place in the store.
  try {
    CallbackInfoPtr info = std::make_shared<CallbackInfo>();
    info->callback = channelDesc->callback;
    info->input = input;
    info->output = output;
    // Copied into the record so that the callback follows the mode that was valid at the send,
    // without reading the channel's field from another thread.
    info->outputMemMode = channelDesc->outputMemMode;
    info->userData = userData;
    manager.Insert(key, std::move(info), channelDesc);
  } catch (const std::bad_alloc&) {
    // Nothing was inserted: the store is as it was.
    TVL_LOGE_INNER("%s[Make][Shared]Make shared for get frame callback info failed.");
    dropOutput();
    return TVL_OVRA_ERROR_BAD_ALLOC;
  }
  status = LaunchVencSendFrameTask(channelDesc, input, output, config, form);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Launch][Task]launch send frame task failed, errorCode = %d", status);
    // The kernel was not queued, so neither the device nor a callback will use the entry or the
    // output, and both can go at once.
    manager.Erase(key);
    dropOutput();
    return status;
  }
  // From here the device has the frame and will write its output: a failure
  // keeps that output (version 100) and fails the channel, whose sends are
  // refused until it is destroyed, so that no later frame waits for a result
  // or a release that never comes.
  tvlovraStreamDesc* const frameOutput = v200 ? nullptr : output;
  status = LaunchVencWaitTask(channelDesc);
  if (status != TVL_OVRA_SUCCESS) {
    if (v200) TVL_LOGE_INNER("%s[Launch][Task]launch wait task failed, errorCode = %d", status);
    // The callback is not queued yet, so the entry is removed outright. The output is different:
    // the device may already be writing it, and it stays with the channel.
    manager.Erase(key);
    MarkChannelFailed(channelDesc, frameOutput);
    return status;
  }
  // Counted before the launch, because the callback may run on the report thread before
  // rtCallbackLaunch returns, and its decrement must not come first.
  channelDesc->callbacksInFlight.Begin();
  // Takes its place on the get-frame stream between the wait and the release: the device signals a
  // result, the user reads it, and then the frame is handed back.
  rtError_t ret = rtCallbackLaunch(form.callback, KeyData(key), channelDesc->getFrameStream, true);
  if (ret != RT_ERROR_NONE) {
    log::LogCallCode(TVL_CALL_SITE, form.launchCallbackFailed, ret);
    manager.Erase(key);
    // Balances the Begin above. Otherwise a destruction would wait for a callback that was not
    // launched until the drain limit ran out.
    channelDesc->callbacksInFlight.End();
    MarkChannelFailed(channelDesc, frameOutput);
    return log::RuntimeStatus(ret);
  }
  status = processor.LaunchReleaseFrameTask(channelDesc);
  // Without the release the device does not get the frame back, so the channel cannot go on,
  // although this picture's callback may still deliver it.
  if (status != TVL_OVRA_SUCCESS) {
    log::LogInnerCode(TVL_CALL_SITE, form.releaseFailed, status);
    // The callback is queued with the record and ends the output itself.
    MarkChannelFailed(channelDesc, nullptr);
    return status;
  }
  // The device has taken the frame once the send-frame stream is through.
  ret = rtStreamSynchronize(channelDesc->sendFrameStream);
  if (ret != RT_ERROR_NONE) {
    log::LogCallCode(TVL_CALL_SITE, form.syncFailed, ret);
    // The callback is queued: it finds no record and calls nobody, and ends
    // a version-100 output. Whether the device took the frame is unknown.
    manager.Drop(key);
    MarkChannelFailed(channelDesc, nullptr);
    return log::RuntimeStatus(ret);
  }
  if (v200) TVL_LOGI("tvlvencSendFrame success.");
  return TVL_OVRA_SUCCESS;
}

// For version 200 this queues nothing and just waits for the get-frame stream, so config is not
// read and may be null. Version 100 first sends an end-of-stream kernel and waits until the
// send-frame stream has run dry.
tvlovraError tvlvencSendEosFrame(tvlvencChannelDesc* channelDesc, tvlvencFrameConfig* config, bool v200) {
  if (!v200) {
    // An error here needs no mark on the channel, since nothing was queued; tvlvencDestroyChannel
    // deals with the code it gets.
    const tvlovraError status = LaunchVencSendFrameTask(channelDesc, nullptr, nullptr, config, kV100Form);
    if (status != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Launch][Task]launch send frame task failed, errorCode = %d", status);
      return status;
    }
    // The mark is queued: a failure from here fails the channel.
    rtError_t ret = rtNotifyWait(channelDesc->sendFrameNotify, channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      log::LogCallCode(TVL_CALL_SITE, kSendWait.waitNotify, ret);
      MarkChannelFailed(channelDesc, nullptr);
      return log::RuntimeStatus(ret);
    }
    TVL_LOGI("rtStreamSynchronize send frame begin.");
    // Returns when the kernel and the wait queued behind it are through, that is, once the device
    // has signalled that it took the mark.
    ret = rtStreamSynchronize(channelDesc->sendFrameStream);
    if (ret != RT_ERROR_NONE) {
      TVL_LOGE_CALL("%s[Sync][Stream]fail to synchronize sendFrameStream, runtime errorCode = %d", ret);
      MarkChannelFailed(channelDesc, nullptr);
      // The callbacks already queued still run before this returns.
      (void)rtStreamSynchronize(channelDesc->getFrameStream);
      return log::RuntimeStatus(ret);
    }
    TVL_LOGI("rtStreamSynchronize send frame end.");
  }
  TVL_LOGI("rtStreamSynchronize get frame begin.");
  // Common to both versions: when it succeeds, the waits, callbacks and releases queued so far
  // have all run. Destruction relies on this before it frees the output.
  const rtError_t ret = rtStreamSynchronize(channelDesc->getFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Sync][Stream]fail to synchronize getFrameStream, errorCode = %d", ret);
    // Unlike the errors above, this one leaves the channel unmarked; tvlvencDestroyChannel sets
    // the flag itself before it takes the failed route.
    return log::RuntimeStatus(ret);
  }
  TVL_LOGI("rtStreamSynchronize get frame end.");
  return TVL_OVRA_SUCCESS;
}

tvlovraError SendEosForVenc(VideoProcessor& processor, tvlvencChannelDesc* channelDesc, bool v200) {
  if (v200) {
    // Version 200 passes no configuration, because its end of stream launches no kernel to put one
    // in.
    const tvlovraError status = processor.tvlvencSendEosFrame(channelDesc, nullptr);
    if (status != TVL_OVRA_SUCCESS) TVL_LOGE_INNER("%s[Send][EosFrame]fail to send eos, errorCode = %d", status);
    return status;
  }
  // Exists for this one kernel. Every exit below has to destroy it by hand, including the error
  // exits.
  tvlvencFrameConfig* config = processor.tvlvencCreateFrameConfig();
  if (config == nullptr) {
    TVL_LOGE_INNER("%s[Send][Eos]fail to create ovra config desc for eos.");
    return TVL_OVRA_ERROR_BAD_ALLOC;
  }
  tvlovraError status = tvlvencSetFrameConfigEos(config, 1);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Set][FrameConfig]fail to set eos, errorCode = %d", status);
    (void)processor.tvlvencDestroyFrameConfig(config);
    return status;
  }
  status = processor.tvlvencSendEosFrame(channelDesc, config);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Send][EosFrame]fail to send eos, errorCode = %d", status);
    (void)processor.tvlvencDestroyFrameConfig(config);
    return status;
  }
  // An error here is returned although the end of stream went through, so tvlvencDestroyChannel
  // then treats the channel like one whose end of stream failed.
  status = processor.tvlvencDestroyFrameConfig(config);
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Destroy][FrameConfig]fail to destory ovra config desc for eos, errorCode = %d", status);
    return status;
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError LaunchReleaseFrameTask(tvlvencChannelDesc* channelDesc, bool v200) {
  std::vector<uint8_t> block;
  // The block holds the channel address and, on version 100, one more byte for the memory mode;
  // version 200 sends the address alone.
  if (!TryMakeKernelArgs({channelDesc->dataBuffer.data}, v200 ? 0 : 1, &block, TVL_CALL_SITE)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (!v200) {
    // The argument is the number of addresses in the block, 1 here, so the mode byte lands
    // directly in the space reserved after them.
    const size_t offset = KernelArgsOperationOffset(1);
    const errno_t copied = memcpy_s(block.data() + offset, block.size() - offset, &channelDesc->outputMemMode, 1);
    if (copied != EOK) {
      TVL_LOGE_INNER("%s[Copy][Mem]copy output memory mode to args failed, result = %d.", copied);
      return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
    }
  }
  // Goes on the get-frame stream behind the callback, so the device does not reuse the output
  // before the frame's turn at the callback has come.
  const rtError_t ret = LaunchKernel("OvraReleaseVencFrame", block, channelDesc->getFrameStream);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Launch][Task]release venc frame task call rtCpuKernelLaunch failed, runtime errorCode = %d.",
                  ret);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

}  // namespace venc
}  // namespace ovra
}  // namespace tvl
