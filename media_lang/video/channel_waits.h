// The waits and private streams that video-decode and video-encode channels
// share in form: creating the pair of notifies or events a channel's device
// kernels signal, a stream's wait on one of them, and the release of a wait
// or stream handle. The channels name their own texts.
//
// Thread-safe (no state); the caller owns the handles.
#pragma once

#include <cstdint>

#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

// A stream's wait: on an event (wait, then reset it on the same stream) or
// on a notify.
struct StreamWaitTexts {
  const char* waitEvent;
  const char* resetEvent;
  const char* waitNotify;
};
// The first failure is logged as a call error with its text under `site`
// and answers the converted runtime code; `*waitQueued` (when given) tells
// whether the wait itself was queued before it.
tvlovraError WaitOnStream(void* stream, void* handle, bool events, const StreamWaitTexts& texts,
                          const log::CallSite& site, bool* waitQueued = nullptr);

// The texts of a channel's wait creation (each a call error with the
// runtime code), and the starts of the two info lines that show the ids.
struct WaitCreateTexts {
  const char* getDevice;  // notifies only
  const char* createSend;
  const char* createGet;
  const char* getSendId;
  const char* getGetId;
  const char* sendIdIs;
  const char* getIdIs;
};
// Where the handles and their ids go.
struct ChannelWaits {
  void** send;
  void** get;
  uint32_t* sendId;
  uint32_t* getId;
};
// Both notifies (rtNotifyCreate on the current device) or both events
// (flag 11) and their ids, each id shown in an info line. A failure once the
// first handle exists calls `release(context)` before answering the
// converted code. Every line is written under `site`.
tvlovraError CreateChannelWaits(bool events, const WaitCreateTexts& texts, const ChannelWaits& waits,
                                void (*release)(void* context), void* context, const log::CallSite& site);

// Destroys a non-null notify, event or stream and clears the handle whether
// or not that succeeded; a failure is logged as a call error with `text`.
void DestroyWaitHandle(void** handle, bool event, const char* text, const log::CallSite& site);
void DestroyStreamHandle(void** stream, const char* text, const log::CallSite& site);

}  // namespace ovra
}  // namespace tvl
