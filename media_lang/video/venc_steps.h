// The steps of video-encode channels shared by the engine versions: the
// process-wide store of frame callback records, the serialisation of the
// channel's parameters, channel creation and destruction, the send of a
// picture or an end of stream in both forms, the release kernel, the
// version-200 output memory and the frame callback that the runtime runs on
// the application's report thread.
//
// Thread-safety: CallbackInfoManager's mutex is the only lock of the frame
// path (senders insert and erase, report threads take); the parameter
// mutex of a descriptor guards its parameter map. A channel has one sending
// thread; creation, destruction and sends on one descriptor do not overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "VideoProcessor.h"
#include "ovra_channel_descs.h"
#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {
namespace venc {

using CallbackInfo = tcore::ovra::VencGetFrameCallbackInfo;
using CallbackInfoPtr = std::shared_ptr<CallbackInfo>;

// The records of the frames sent and not yet called back, process-wide,
// keyed by a process-unique sequence number that travels as the callback's
// data: a callback whose record was erased or dropped (or never stored)
// finds none, even when another frame's record now lives at the same
// address. A dropped record still names its channel for the callback, which
// ends its count of callbacks in flight.
// Thread-safe: every operation holds the one mutex, across no other call.
class CallbackInfoManager {
 public:
  static CallbackInfoManager& Instance();
  // A key no earlier frame of the process had (never 0).
  uint64_t NextKey();
  // Stores or replaces the key's record of a frame sent on `channel`, whose
  // callbacks in flight count it.
  void Insert(uint64_t key, CallbackInfoPtr info, tvlvencChannelDesc* channel);
  // What a callback takes: its record (empty when dropped or unknown), the
  // channel it was sent on (null when unknown) and, for a dropped record of
  // version 100's system mode, the frame's output descriptor, which the
  // callback destroys; removed.
  struct Taken {
    CallbackInfoPtr info;
    tvlvencChannelDesc* channel = nullptr;
    tvlovraStreamDesc* orphanOutput = nullptr;
  };
  Taken Take(uint64_t key);
  // A record whose callback will never run (its launch failed), removed.
  void Erase(uint64_t key);
  // A record whose callback still runs but must call nobody: only its
  // channel (and the output it ends) stays for the callback.
  void Drop(uint64_t key);
  // Records kept for their callbacks (dropped ones not counted).
  size_t Size();

 private:
  struct Entry {
    CallbackInfoPtr info;
    tvlvencChannelDesc* channel = nullptr;
    bool dropped = false;
  };
  std::mutex mutex_;
  uint64_t nextKey_ = 0;
  std::unordered_map<uint64_t, Entry> entries_;
};

// The callback data of a key, and back.
inline void* KeyData(uint64_t key) { return reinterpret_cast<void*>(static_cast<uintptr_t>(key)); }
inline uint64_t DataKey(void* data) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)); }

// Copies the parameter records into the image's extension area in rising
// kind order under paramMutex; extendInfoLen 0 when there is none. 100000
// for a stored null record, 500001 when the area overflows or a copy fails
// (extendInfoLen keeps its earlier value then).
tvlovraError SetVencParamToVencChannel(tvlvencChannelDesc* channelDesc);

// The rate-control fields (record kind 1, 16 bytes) and the I/P proportion
// (kind 2, 8 bytes): null descriptor 100000 after the line under `site`;
// a missing record is made with its value fields 0.
enum class VencField : uint8_t { kRcMode, kSrcRate, kMaxBitRate, kIpProp };
tvlovraError StoreVencField(tvlvencChannelDesc* channelDesc, VencField field, uint32_t value,
                            const log::CallSite& site);
// The field's value (0 when unset); `isSupport` is set true. A null
// descriptor or stored null record answers 0 after its line.
uint32_t ReadVencField(const tvlvencChannelDesc* channelDesc, VencField field, const log::CallSite& site);

// Channel creation and destruction (every engine version; the version shows
// through the processor's operations).
tvlovraError tvlvencCreateChannel(VideoProcessor& processor, tvlvencChannelDesc* channelDesc);
tvlovraError tvlvencDestroyChannel(VideoProcessor& processor, tvlvencChannelDesc* channelDesc);

// The entry checks of a send, then the end of stream or one picture.
tvlovraError tvlvencSendFrame(VideoProcessor& processor, tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input,
                              tvlvencFrameConfig* config, void* userData);
// One picture: version 100 (size check, a fresh output descriptor per frame)
// or version 200 (the channel's output descriptor for every frame).
tvlovraError tvlvencSendNomalFrame(VideoProcessor& processor, tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input,
                                   tvlvencFrameConfig* config, void* userData, bool v200);
// The end of stream: version 100 sends the mark and waits for both streams;
// version 200 waits for the pending callbacks only.
tvlovraError tvlvencSendEosFrame(tvlvencChannelDesc* channelDesc, tvlvencFrameConfig* config, bool v200);
// The end of stream of a destruction (version 100 makes its own
// configuration).
tvlovraError SendEosForVenc(VideoProcessor& processor, tvlvencChannelDesc* channelDesc, bool v200);
// The release block on the get-frame stream: 29 bytes with outputMemMode
// (version 100), 28 bytes (version 200).
tvlovraError LaunchReleaseFrameTask(tvlvencChannelDesc* channelDesc, bool v200);
// Version 200: the channel's output stream descriptor and, when the user set
// no buffer, an 8388608-byte output buffer; and their release.
tvlovraError tvlvencMallocOutMemory(VideoProcessor& processor, tvlvencChannelDesc* channelDesc);
void tvlvencFreeOutMemory(tvlvencChannelDesc* channelDesc);

// The frame callbacks the runtime runs on the report thread with a key's
// data: version 100 and versions 200 and 300.
void GetVencFrameCallback(void* callbackData);
void GetVencFrameCallbackV200(void* callbackData);

}  // namespace venc
}  // namespace ovra
}  // namespace tvl
