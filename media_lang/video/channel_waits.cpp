/*
 * Wraps the runtime's notifies and events behind one `events` switch, so that decode and encode
 * channels can share the code. A channel first creates its send and get handles, then queues waits
 * on them on its streams, and finally destroys them; the switch must have the same value
 * throughout, as each kind has its own runtime calls. Failures are logged with the caller's text
 * and site.
 */
#include "channel_waits.h"

#include "taven/runtime.h"

namespace tvl {
namespace ovra {
namespace {

constexpr uint32_t kEventFlag = 11;

}  // namespace

tvlovraError WaitOnStream(void* stream, void* handle, bool events, const StreamWaitTexts& texts,
                          const log::CallSite& site, bool* waitQueued) {
  // Cleared first so that any early return reads as not queued. The notify path leaves it false
  // even on success, so it tells something only about events.
  if (waitQueued != nullptr) *waitQueued = false;
  if (!events) {
    const rtError_t ret = rtNotifyWait(handle, stream);
    if (ret != RT_ERROR_NONE) {
      log::LogCallCode(site, texts.waitNotify, ret);
      return log::RuntimeStatus(ret);
    }
    return TVL_OVRA_SUCCESS;
  }
  rtError_t ret = rtStreamWaitEvent(stream, handle);
  if (ret != RT_ERROR_NONE) {
    log::LogCallCode(site, texts.waitEvent, ret);
    return log::RuntimeStatus(ret);
  }
  // Set between the two steps: if the reset below fails, the caller learns that a wait without its
  // reset is on the stream, and decode then marks its get-frame work as partial.
  if (waitQueued != nullptr) *waitQueued = true;
  // Queued on the same stream, so it runs after the wait. Without it the event would stay recorded
  // and the next wait would pass at once.
  ret = rtEventReset(handle, stream);
  if (ret != RT_ERROR_NONE) {
    log::LogCallCode(site, texts.resetEvent, ret);
    return log::RuntimeStatus(ret);
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError CreateChannelWaits(bool events, const WaitCreateTexts& texts, const ChannelWaits& waits,
                                void (*release)(void* context), void* context, const log::CallSite& site) {
  int32_t device = 0;
  // Only rtNotifyCreate needs the device. The decode texts for events leave getDevice null, so
  // this step must not run for them.
  if (!events) {
    const rtError_t ret = rtGetDevice(&device);
    if (ret != RT_ERROR_NONE) {
      log::LogCallCode(site, texts.getDevice, ret);
      return log::RuntimeStatus(ret);
    }
  }
  auto create = [&](void** handle) {
    return events ? rtEventCreateWithFlag(handle, kEventFlag) : rtNotifyCreate(device, handle);
  };
  auto idOf = [&](void* handle, uint32_t* id) { return events ? rtGetEventID(handle, id) : rtGetNotifyID(handle, id); };
  // Nothing exists yet if this fails, so `release` isn't called.
  rtError_t ret = create(waits.send);
  if (ret != RT_ERROR_NONE) {
    log::LogCallCode(site, texts.createSend, ret);
    return log::RuntimeStatus(ret);
  }
  const char* failed = nullptr;
  ret = create(waits.get);
  if (ret != RT_ERROR_NONE) failed = texts.createGet;
  if (failed == nullptr) {
    ret = idOf(*waits.send, waits.sendId);
    if (ret != RT_ERROR_NONE) failed = texts.getSendId;
  }
  if (failed == nullptr) {
    ret = idOf(*waits.get, waits.getId);
    if (ret != RT_ERROR_NONE) failed = texts.getGetId;
  }
  // `failed` holds the text of the first step that failed and the later ones were skipped, so
  // `ret` is still that step's code. The send handle exists here, perhaps alone, and `release`
  // must cope with a get handle that was never made.
  if (failed != nullptr) {
    log::LogCallCode(site, failed, ret);
    release(context);
    return log::RuntimeStatus(ret);
  }
  TVL_LOGI_AT(site, "%s%u", texts.sendIdIs, *waits.sendId);
  TVL_LOGI_AT(site, "%s%u", texts.getIdIs, *waits.getId);
  return TVL_OVRA_SUCCESS;
}

void DestroyWaitHandle(void** handle, bool event, const char* text, const log::CallSite& site) {
  // Lets a half-made pair be released: when the get handle's creation failed, just the send handle
  // is destroyed.
  if (*handle == nullptr) return;
  const rtError_t ret = event ? rtEventDestroy(*handle) : rtNotifyDestroy(*handle);
  if (ret != RT_ERROR_NONE) log::LogCallCode(site, text, ret);
  *handle = nullptr;
}

void DestroyStreamHandle(void** stream, const char* text, const log::CallSite& site) {
  // Also makes a second call harmless, as the first one cleared the handle.
  if (*stream == nullptr) return;
  const rtError_t ret = rtStreamDestroy(*stream);
  if (ret != RT_ERROR_NONE) log::LogCallCode(site, text, ret);
  *stream = nullptr;
}

}  // namespace ovra
}  // namespace tvl
