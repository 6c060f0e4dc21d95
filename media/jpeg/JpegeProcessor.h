// The JPEG encode processor: the process-wide owner of the JPEG encode
// channels of every device on chip types 5 and 7. The JPEG encode manager
// calls it once per API call: channel creation and destruction, the encoder
// parameters, the poll descriptor and status, the encode of a frame on the
// channel's own engine stream (LaunchTask, then GetResult and PutResult) or
// on a caller's stream followed by the size kernel (LaunchTaskForTvl). The
// task engine calls its completion handler (HandleCQNotify, stream type 1).
//
// Per device, Init makes the channel tables (JpegChnlTables). Every
// operation works on the calling thread's current device; channel numbers
// outside 0 to 255 answer 0xA0088002.
//
// Two variants, chosen by the run mode, write the header and read the
// hardware's length word: JpegeProcessorHost (run mode 1, through
// page-locked host copies) and JpegeProcessorDevice (run mode 0, in place).
//
// Memory of one encode: the 8192-byte host TLV list is freed before the
// launch call returns. The command list (8192 bytes of read-only device
// memory) is booked in the channel under the task's uid and freed when the
// result is fetched or drained; on a caller's stream it goes to the
// processor's deferred-release list, freed once the event recorded after the
// size kernel completed. A launch that the engine answers -2 after queuing
// its entry keeps its record out of the pool, with the record's output
// buffer and result area and the command list, until the event the engine
// recorded after the entry completed: the next launch or the destroy puts
// it back (DeferredRelease.h). A refused runtime launch queued nothing: its
// record and command list go back at once.
//
// Thread-safe. Lock order: a channel mutex (never two) -> the task engine's
// device lock (stream allocation and release) -> the channel context's leaf
// mutexes. The completion handler takes no processor mutex and holds its
// anchor's lock shared (the destructor takes it exclusively). Waits:
// LaunchTask up to its timeout for a free record, GetResult up to its timeout
// for a completion, both without the channel mutex and holding a channel
// reference; DestroyChn until no caller holds the channel (1 ms polls), then,
// under the channel mutex, until every task in flight or queued came back
// (ended by the completions, or by the engine's Stop), then until the device
// ran the entries of records kept after a -2 (their events); the processor's
// destructor until the caller-stream entries ran.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "base/ovra_log.h"
#include "engine/DeferredRelease.h"
#include "engine/LaunchRefusal.h"
#include "jpeg/JpegeTlvList.h"
#include "engine/Sqe.h"
#include "engine/NotifyAnchor.h"
#include "engine/WexaDevNotifyMgr.h"
#include "jpeg/JpegChnlTables.h"
#include "jpeg/JpegeChnlContext.h"
#include "jpeg/JpegeProtocolHeader.h"
#include "jpeg/JpegeTaskInfo.h"
#include "ko_mpi_venc.h"

namespace Ovra {
namespace Jpege {

// One launch's TLV list (8192 bytes of host memory) and entry.
struct JpegeTlvBuffer {
  void* tlvBuf;
  Sqe sqe;
};

class JpegeProcessor {
 public:
  static constexpr int32_t kChnNum = JpegChnlTables<JpegeChnlContext>::kChnNum;
  static constexpr uint32_t kTlvBufSize = 8192;
  static constexpr uint32_t kMaxTlvNodes = 256;
  static constexpr uint32_t kSizeKernelArgs = 40;

  // The processor of the run mode, made on the first call and kept until
  // process exit; empty for another run mode or when it cannot be made.
  static std::shared_ptr<JpegeProcessor> Instance();
  // A new processor of the current run mode (it replaces the completion
  // callback of stream type 1); empty as above.
  static std::shared_ptr<JpegeProcessor> CreateJpegeProcessor();

  // Waits for a completion callback in progress and for the caller-stream
  // entries whose command lists it holds, then drops the tables.
  virtual ~JpegeProcessor();
  JpegeProcessor(const JpegeProcessor&) = delete;
  JpegeProcessor& operator=(const JpegeProcessor&) = delete;

  // ---- the variants' operations -----------------------------------------------------
  // The hardware's length word of the result area at `addr`: 0 or a code.
  virtual uint32_t ReadEncodeLen(uint64_t addr, uint32_t& length) const = 0;
  // Writes the task's header at its buffer address: 0, the writer's code,
  // 0xA008800C (host memory) or 0xFFFFFFFF (the copy to the device failed).
  virtual uint32_t BuildJpegHeader(TaskInfo& task, JpegeProtocolHeader& header) const = 0;

  // ---- devices and channels ---------------------------------------------------------
  // Every channel operation answers 0xA0088015 without a current device or
  // when it is not initialised ("EN9999"), 0xA0088002 for a channel number
  // outside [0, 256) and 0xA0088005 ("EN0005") for a channel not created.
  uint32_t Init(int32_t devId);
  uint32_t CheckInit(int32_t devId) const;
  uint32_t CheckChanValid(int32_t devId, int32_t chn) const;
  bool GetChnl(int32_t devId, int32_t chn);
  void PutChnl(int32_t devId, int32_t chn);
  // 0; 0xA0088004 for an existing channel; 0xA0088010 without an engine
  // stream; the context's Create code (the stream freed). A failure leaves
  // the slot empty. `reserved` is not read.
  uint32_t CreateChn(int32_t chn, const ko_venc_chn_attr& attr, void* const* reserved, bool ownStream);
  // Takes back the fetched results not released, drains the tasks in
  // flight or queued, waits for the entries of kept records, frees the
  // channel's command lists, stream and device memory: 0; 0xA0088015 when
  // the stream cannot be given back (the channel stays).
  uint32_t DestroyChn(int32_t chn);
  void CleanUpRuningTask(int32_t chn, int32_t devId);
  uint32_t ReleaseChnStream(int32_t chn, int32_t devId);

  // ---- parameters -----------------------------------------------------------------------
  uint32_t GetChnAttr(int32_t chn, ko_venc_chn_attr& attr);
  uint32_t GetJpegeParam(int32_t chn, JpegeParam& param);
  uint32_t SetCompactParam(int32_t chn, uint32_t value, bool enable);
  uint32_t SetJpegeQuantParam(int32_t chn, const ko_venc_jpeg_param& param);
  uint32_t GetJpegeQuantParam(int32_t chn, ko_venc_jpeg_param& param);
  uint32_t SetHuffmanParam(int32_t chn, const ko_venc_jpeg_huffman_param& param);
  uint32_t GetHuffmanParam(int32_t chn, ko_venc_jpeg_huffman_param& param);
  // Interval 0: "EN0001", 0xA0088003 before any channel check.
  uint32_t SetPerfInterval(int32_t chn, uint32_t interval);
  // The descriptor, or a code (a missing channel is reported twice).
  int32_t GetFd(int32_t chn);
  uint32_t CloseFd(int32_t chn);
  // Writes only cur_packs: 1 when a finished encode waits.
  uint32_t QueryStatus(int32_t chn, ko_venc_chn_status& status);

  // ---- encode ------------------------------------------------------------------------------
  // 0; 0xA008800F when no record frees up in time; the preparation's codes;
  // the engine's -1 / -2 unchanged. The record comes back on failure, once
  // the device ran the entry when the engine answered -2 after queuing it.
  uint32_t LaunchTask(int32_t chn, const ko_jpege_frame_info& frame, int32_t timeoutMs);
  // Record, header, TLV list, command list and entry; on success the caller
  // frees tlv.tlvBuf and owns the command list (entry words 14-15).
  uint32_t CreateCmdListSafeMode(int32_t chn, const ko_jpege_frame_info& frame, JpegeParam& param, TaskInfo& task,
                                 JpegeTlvBuffer& tlv);
  // 0; 0xA0088003 for an output buffer no larger than the header, or for
  // Huffman tables whose code counts do not add up; 0xA008800C when the
  // header cannot be written; 0xA0088015.
  uint32_t PrepareTaskInfo(int32_t chn, const ko_jpege_frame_info& frame, TaskInfo& task, JpegeParam& param);
  // Numbers, books and launches the entry; the engine's code on failure.
  // `returned` says whether the record is still the caller's (a completion
  // delivered during a failed launch keeps it queued); `uid` is the task's;
  // `refusal` what the engine said about a -2 (the caller owns its event).
  int32_t LaunchWexa(int32_t chn, TaskInfo& task, Sqe& sqe, bool& returned, uint64_t& uid, LaunchRefusal& refusal);
  void HandleCQNotify(uint64_t uid, CQ_RESULT* result);
  // 0 with the first pack filled; 0xA008800E when nothing finished in time;
  // 0xA0088015 for a task that failed or whose device length runs past its
  // buffer (its record freed either way); ReadEncodeLen's code.
  uint32_t GetResult(int32_t chn, ko_venc_stream& stream, int32_t timeoutMs);
  // 0; 0xA0088003 for an address that is not a fetched, unreleased result.
  uint32_t PutResult(int32_t chn, ko_venc_stream& stream);
  // 0xA0088006 for a null stream (before the device is read); the runtime's
  // codes unchanged.
  uint32_t LaunchTaskForTvl(int32_t chn, const ko_jpege_frame_info& frame, void* stream);
  uint32_t CalJpegePicSize(uint64_t sizeAddr, uint32_t headSize, void* stream) const;

  std::shared_ptr<JpegeChnlContext> ChnlContextOf(int32_t devId, int32_t chn) const {
    return tables_.Load(devId, chn);
  }
  // Caller-stream command lists not yet released.
  size_t PendingCallerCmdLists() const { return callerCmdLists_.Pending(); }

 protected:
  // Registers the completion callback of stream type 1.
  JpegeProcessor();
  // The node count of a built list (a seam for the limit).
  virtual uint32_t TlvNodeNum(const JpegeTlvList& list) const;

 private:
  using ContextPtr = std::shared_ptr<JpegeChnlContext>;
  struct LockedChannel {
    std::unique_lock<std::mutex> lock;
    ContextPtr ctx;
  };

  uint32_t CurrentDevice(int32_t& devId) const;
  uint32_t LockChannel(int32_t devId, int32_t chn, LockedChannel& channel) const;
  // CurrentDevice, `before`, LockChannel, then `under` on the held channel.
  template <typename Before, typename Under>
  uint32_t ChannelAction(int32_t chn, Before before, Under under);
  template <typename Under>
  uint32_t ChannelAction(int32_t chn, Under under);
  // CurrentDevice (unless `checkInit` is false: then only the device id),
  // the range and GetChnl; reports a missing channel with `devText`. The
  // refusals name `site`, the operation that holds the channel.
  uint32_t HoldChannel(const ovra::log::CallSite& site, int32_t chn, bool checkInit, bool devText, int32_t& devId);
  // Frees a fetched or drained task's command list.
  static void ReleaseLaunch(JpegeChnlContext& ctx, const TaskInfo& task);

  JpegChnlTables<JpegeChnlContext> tables_;
  std::shared_ptr<NotifyAnchor<JpegeProcessor>> anchor_;
  DeferredRelease callerCmdLists_;
};

}  // namespace Jpege
}  // namespace Ovra
