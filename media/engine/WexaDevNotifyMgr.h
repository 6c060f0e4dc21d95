// The process-wide registry of completion callbacks, one per stream type
// (0 vision, 1 JPEG encode, 2 JPEG decode, 3 none): the processor of a type
// registers its callback once, in its constructor; the task engine calls it
// for every completed task of that type with the task's uid and result.
//
// Thread-safe: RegisterNotify may run at any time, also while completions are
// delivered; a call in progress keeps the callback it started with, and a
// replaced callback is destroyed when the last such call has returned.
// Callbacks run on a device's completion thread, on a launching thread (a
// report that came before its launch was recorded) or on the thread that
// stops a device (tasks still in flight, result 0x100); they must not block
// for long and must not stop the device they are called for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/StreamType.h"

namespace Ovra {

// Result handed to a completion callback; valid during the call only.
struct CQ_RESULT {
  uint32_t result;  // the report's error byte widened without sign (0 success);
                    // 0x100 when the device was stopped with the task in flight
  uint32_t devId;   // the device the report names
};
static_assert(sizeof(CQ_RESULT) == 8, "two 32-bit fields");

class WexaDevNotifyMgr {
 public:
  using NotifyCallback = std::function<void(uint64_t uid, CQ_RESULT* result)>;

  // Made on first use, destroyed at process exit.
  static WexaDevNotifyMgr& Instance();

  // Moves the callback into the type's entry, replacing the previous one.
  // Types above 3 are ignored.
  void RegisterNotify(StreamType type, NotifyCallback notify);
  // Calls the type's callback, if one is registered, with the uid and the
  // result; answers whether one was.
  bool Notify(StreamType type, uint64_t uid, CQ_RESULT* result) const;

 private:
  WexaDevNotifyMgr() = default;
  // Entries destroyed 3 down to 0 at process exit.
  std::shared_ptr<const NotifyCallback> notifies_[kStreamTypeCount];
};

}  // namespace Ovra
