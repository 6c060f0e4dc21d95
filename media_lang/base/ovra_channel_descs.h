// The records behind the three channel descriptors (tvlovraChannelDesc,
// tvlvdecChannelDesc, tvlvencChannelDesc) and their device images. The
// host record holds the application's settings, the runtime objects of the
// channel and, last, the host copy of the device image with its extension
// area; the device kernels read the image at dataBuffer.data.
//
// Not thread-safe by themselves: the mutexes inside guard the maps they name.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "callbacks_in_flight.h"
#include "ovra_descs.h"
#include "tvl_ovra_base.h"

namespace tcore {
namespace ovra {

constexpr size_t kExtendInfoCapacity = 1024;

// Image channel device image: 20 bytes, then the extension area.
struct OvraChannelDesc {
  uint32_t notifyId;
  uint32_t channelMode;  // tvlovraChannelMode bits
  uint32_t retCode;
  uint32_t reserved;
  uint32_t extendInfoLen;
  uint8_t extendInfo[kExtendInfoCapacity];
};
static_assert(offsetof(OvraChannelDesc, channelMode) == 4 && offsetof(OvraChannelDesc, retCode) == 8 &&
                  offsetof(OvraChannelDesc, extendInfoLen) == 16 && offsetof(OvraChannelDesc, extendInfo) == 20 &&
                  sizeof(OvraChannelDesc) == 1044,
              "image channel device image layout");

// One parameter record of an image channel's extension area (8 bytes): the
// header {type, payload length 4} stored as one u32, then the value.
struct OvraChannelParamRecord {
  uint16_t type;
  uint16_t length;
  uint32_t value;
};
static_assert(sizeof(OvraChannelParamRecord) == 8 && offsetof(OvraChannelParamRecord, value) == 4,
              "channel parameter record layout");
using OvraCscMatrixConfig = OvraChannelParamRecord;           // type 3
using OvraChannelHeightConfig = OvraChannelParamRecord;       // type 5
using OvraChannelWidthConfig = OvraChannelParamRecord;        // type 4
using OvraJpegdPrecisionModeConfig = OvraChannelParamRecord;  // type 7
// A decode channel's output bit depth (type 1): always the extension area's
// first 8 bytes.
using OvraVdecBitDepthConfig = OvraChannelParamRecord;

// Video-decode channel device image: 40 bytes, then the extension area.
struct OvraVdecDesc {
  uint32_t channelId;
  uint32_t enType;
  uint32_t outPicFormat;
  uint32_t outPicWidth;
  uint32_t outPicHeight;
  uint32_t outMode;
  uint32_t refFrameNum;
  uint32_t sendFrameNotifyId;
  uint32_t getFrameNotifyId;
  uint32_t extendInfoLen;
  uint8_t extendInfo[kExtendInfoCapacity];
};
static_assert(offsetof(OvraVdecDesc, refFrameNum) == 24 && offsetof(OvraVdecDesc, extendInfoLen) == 36 &&
                  offsetof(OvraVdecDesc, extendInfo) == 40 && sizeof(OvraVdecDesc) == 1064,
              "decode channel device image layout");

// The record the device writes for every decoded frame (64 bytes).
struct OvraVdecFrameResult {
  uint64_t frameId;
  uint8_t outPic[48];
  uint64_t status;
};
static_assert(sizeof(OvraVdecFrameResult) == 64 && offsetof(OvraVdecFrameResult, status) == 56,
              "decode frame result layout");

// Video-encode channel device image: 48 bytes, then the extension area.
#pragma pack(push, 4)
struct OvraVencDesc {
  uint32_t channelId;
  uint32_t enType;
  uint32_t picFormat;
  uint32_t picWidth;
  uint32_t picHeight;
  uint32_t keyFrameInterval;
  uint32_t sendFrameNotifyId;
  uint32_t getFrameNotifyId;
  uint64_t bufAddr;
  uint32_t bufSize;
  uint32_t extendInfoLen;
  uint8_t extendInfo[kExtendInfoCapacity];
};
#pragma pack(pop)
static_assert(offsetof(OvraVencDesc, bufAddr) == 32 && offsetof(OvraVencDesc, bufSize) == 40 &&
                  offsetof(OvraVencDesc, extendInfoLen) == 44 && offsetof(OvraVencDesc, extendInfo) == 48 &&
                  sizeof(OvraVencDesc) == 1072,
              "encode channel device image layout");

// The rate-control record of an encode channel's extension area (type 1).
struct VencRateControl {
  uint16_t type;
  uint16_t length;
  uint32_t rcMode;
  uint32_t srcRate;
  uint32_t maxBitRate;
};
static_assert(sizeof(VencRateControl) == 16 && offsetof(VencRateControl, rcMode) == 4 &&
                  offsetof(VencRateControl, srcRate) == 8 && offsetof(VencRateControl, maxBitRate) == 12,
              "encode rate-control record layout");
// The I/P proportion record (type 2).
using VencIpProportion = OvraChannelParamRecord;

// The options of one encode frame, copied into every send-frame block.
#pragma pack(push, 1)
struct OvraVencFrameConfig {
  uint8_t forceIFrame;
  uint8_t eos;
  uint32_t extendInfoLen;  // always 0
};
#pragma pack(pop)
static_assert(sizeof(OvraVencFrameConfig) == 6 && offsetof(OvraVencFrameConfig, extendInfoLen) == 2,
              "encode frame configuration layout");

// One frame sent on a decode channel and not yet called back.
struct VdecGetFrameCallbackInfo {
  tvlovraStreamDesc* input = nullptr;
  tvlovraPicDesc* output = nullptr;
  void* userData = nullptr;
  bool eos = false;
};

// One picture sent on an encode channel and not yet called back; names the
// descriptors, owns none of them.
struct VencGetFrameCallbackInfo {
  tvlvencCallback callback = nullptr;
  tvlovraPicDesc* input = nullptr;
  tvlovraStreamDesc* output = nullptr;
  uint8_t outputMemMode = 0;
  void* userData = nullptr;
};

}  // namespace ovra
}  // namespace tcore

namespace tvl {
namespace ovra {

// An optional channel parameter: the serialised record and its length.
struct OvraChannelParam {
  uint64_t length = 0;
  std::shared_ptr<uint8_t> value;
};

// The get-frame work a decode channel queued on the device that no frame
// callback has met yet (see VideoProcessor.h), under the channel's
// taskQueueMutex. The get-frame stream runs its work in order, so a callback
// that runs has met all the work queued ahead of it.
struct VdecGetWork {
  // Work queued whole but for its callback, whose launch failed: its wait
  // takes a frame, and the next callback to run meets it.
  uint32_t withoutCallback = 0;
  // Callbacks launched that have not yet passed the pipeline on (launched
  // the next queued frame's work, or found none to launch): while one has
  // not, more work may follow it.
  uint32_t callbacks = 0;
  // Part of a frame's work was queued (version 100: a get-frame kernel
  // without its wait; versions 200 and 300: a wait without its reset or its
  // release): the get-frame signal is out of line for the channel's life.
  bool outOfLine = false;
  // Set by the destruction's reset for the end of stream it sends next: the
  // launch of that end of stream's work reads this record again, in the
  // launch lock, and takes its form from it (vdec_steps.cpp,
  // EosWorkAfterReset), since a callback still handing on may leave its work
  // without its callback after the reset.
  bool eosAfterReset = false;
  // That launch found work that would take the end of stream ahead of its
  // own and queued none: the end-of-stream sender answers at once, and the
  // destruction takes the end of stream as not come back.
  bool eosWithoutWork = false;
};

}  // namespace ovra
}  // namespace tvl

struct tvlovraChannelDesc {
  uint32_t waitTaskType = 0;  // 0 notify, 1 event
  void* notify = nullptr;
  bool needNotify = true;  // false: "V2" kernels without a wait
  bool channelCreated = false;
  // An operation's wait failed after its kernel was queued: the notify or
  // event is out of line with the kernels, so every later operation is
  // refused until the channel is destroyed. Operations of several threads
  // read it.
  std::atomic<bool> channelFailed{false};
  uint64_t channelIndex = 0;
  tvl::ovra::OvraDataBuffer dataBuffer;
  tvl::ovra::OvraDataBuffer cmdListBuffer;
  // Made by the first PNG decode that needs it, under cmdListWriteMutex (two
  // threads may decode on one channel); set once, kept until the descriptor
  // goes.
  std::mutex cmdListWriteMutex;
  tvl::ovra::OvraDataBuffer cmdListWriteBuffer;
  tvl::ovra::OvraDataBuffer shareBuffer;
  std::mutex paramMutex;
  std::map<int, tvl::ovra::OvraChannelParam> params;
  std::mutex mediaChannelMutex;
  std::map<uint32_t, int32_t> mediaChannels;  // tvlovraChannelMode -> media channel id
  tcore::ovra::OvraChannelDesc ovraDesc{};    // ends the record with its extension area
};

struct tvlvdecChannelDesc {
  tvlvdecCallback callback = nullptr;
  uint64_t threadId = 0;
  uint32_t waitTaskType = 0;  // 0 notify, 1 event
  void* sendFrameNotify = nullptr;
  void* getFrameNotify = nullptr;
  void* sendFrameStream = nullptr;
  void* getFrameStream = nullptr;
  bool needNotify = true;
  bool channelCreated = false;
  uint32_t getStreamId = 0;
  uint32_t sendStreamId = 0;
  std::atomic<bool> isFirstFrame{true};  // written under taskQueueMutex as well
  // The device may be out of line with the host (a send or a report-thread
  // launch that failed after part of its work was queued, an end of stream
  // that timed out or came back abnormal, a failed destruction that kept the
  // channel): sends are refused, the destruction resets the device channel.
  // Written by the sending, destroying and report threads.
  std::atomic<bool> isAbnormal{false};
  // Set by the destruction around its own end-of-stream sends only: they
  // pass an abnormal channel's refusal, and version 100 waits for them with
  // the end-of-stream limit.
  bool destructionSend = false;
  // A failed destruction destroyed the device channel but kept the host's
  // side for callbacks still in flight: a later destruction only releases it.
  bool deviceChannelDestroyed = false;
  std::atomic<bool> isEosAbnormal{false};
  // Lock order: getLaunchMutex, then taskQueueMutex, then frameInfoMutex
  // (the clearing after an end of stream holds the last two; the filing of
  // a failed get-frame launch, AfterFailedGetWork under getLaunchMutex, may
  // hold all three). Guards taskQueue, getWork, isFirstFrame and eosBack.
  std::mutex taskQueueMutex;
  // The end-of-stream sender waits on it; the end-of-stream callback signals
  // it (version 100 without a limit, 200 and 300 up to the wait limit).
  std::condition_variable eosCond;
  std::atomic<bool> eosBack{false};
  // Guarded by taskQueueMutex: the end of stream's get-frame work, launched
  // by the previous frame's callback, failed so that no callback of it runs,
  // or its callback could not read its result, so that it cannot tell the
  // end of stream came back. The end-of-stream sender's wait takes it and
  // answers the channel failed.
  bool eosWorkFailed = false;
  // Guarded by taskQueueMutex: the end of stream sent is in the get-frame
  // pipeline (its work launched or queued), from the send's choice until the
  // end of stream is cleared. Get-frame work runs one frame at a time, so
  // that a callback finding the queue empty then is the end of stream's.
  bool eosInLine = false;
  // A list, so that an entry is made before its send kernel and moves in and
  // out of the queue without taking host memory.
  std::list<std::shared_ptr<tcore::ovra::VdecGetFrameCallbackInfo>> taskQueue;
  tvl::ovra::VdecGetWork getWork;  // guarded by taskQueueMutex
  // Held across each launch of a get-stream task (wait, callback, release),
  // so that a callback that launches the next task queues it behind the whole
  // of the task a sender is still launching. Never taken under
  // taskQueueMutex; the launch takes taskQueueMutex under it to keep getWork.
  std::mutex getLaunchMutex;
  void* savedContext = nullptr;
  tcore::ovra::OvraVdecFrameResult frameResult{};
  std::mutex frameInfoMutex;  // guards frameInfoMap; held across no runtime call
  uint64_t frameId = 0;
  std::unordered_map<uint64_t, std::shared_ptr<tcore::ovra::VdecGetFrameCallbackInfo>> frameInfoMap;
  // The frame callbacks launched on the get-frame stream and not returned.
  tvl::ovra::CallbacksInFlight callbacksInFlight;
  std::mutex paramMutex;
  std::map<int32_t, tvl::ovra::OvraChannelParam> params;
  tvl::ovra::OvraDataBuffer dataBuffer;
  tvl::ovra::OvraDataBuffer shareBuffer;
  tcore::ovra::OvraVdecDesc vdecDesc{};  // ends the record with its extension area
};

// The frame configuration of a decode send: accepted and read by none.
struct tvlvdecFrameConfig {
  uint8_t reserved[8];
};
static_assert(sizeof(tvlvdecFrameConfig) == 8, "decode frame configuration layout");

struct tvlvencChannelDesc {
  tvlvencCallback callback = nullptr;
  tvlovraStreamDesc* outputStreamDesc = nullptr;
  uint64_t threadId = 0;
  uint32_t waitTaskType = 0;  // 0 notify, 1 event
  void* sendFrameNotify = nullptr;
  void* getFrameNotify = nullptr;
  void* sendFrameStream = nullptr;
  void* getFrameStream = nullptr;
  uint8_t outputMemMode = 0;  // 0 not chosen, 1 system, 2 user
  uint64_t bufAddr = 0;
  uint32_t bufSize = 0;
  bool channelCreated = false;
  // A send failed after its kernel was queued, or a failed destruction kept
  // the channel: the device may be out of line with the host, so sends are
  // refused until the channel is destroyed.
  bool channelFailed = false;
  // A failed destruction destroyed the device channel but kept the host's
  // side for callbacks still in flight: a later destruction only releases it.
  bool deviceChannelDestroyed = false;
  // Version 100: the output stream descriptor of that send, which the device
  // may still write; destroyed once the device channel is.
  tvlovraStreamDesc* failedOutput = nullptr;
  // The frame callbacks launched on the get-frame stream and not returned.
  tvl::ovra::CallbacksInFlight callbacksInFlight;
  std::mutex paramMutex;  // guards params
  std::map<int, tvl::ovra::OvraChannelParam> params;
  tvl::ovra::OvraDataBuffer dataBuffer;
  tcore::ovra::OvraVencDesc vencDesc{};  // ends the record with its extension area
};

struct tvlvencFrameConfig {
  tcore::ovra::OvraVencFrameConfig config;
};
static_assert(sizeof(tvlvencFrameConfig) == 6, "encode frame configuration layout");
