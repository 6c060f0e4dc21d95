// VencWrapperHdc: the encode proxy over the host-device channel (chip types
// 2 and 4 in host run mode, and the delegate of the encode manager for its
// H.264 and H.265 channels in host run mode).
//
// Each control and parameter operation is one request of the encode module
// (catalogue in venc_wrapper_hdc_msg.h), posted and answered through
// OvraWrapperHdcBase::PostMessage. Creation allocates the channel's output
// buffer on the device (none for a JPEG channel created with output buffer
// size 0: its frames bring the caller's buffer). A frame send is held back
// first while the channel's output queue (venc_chan_mgr_hdc.h) holds more
// than 7 streams; streams come back as output messages into that queue and
// are fetched from it without a message. A fetched stream's pack-array
// pointer is the caller's again; the device's is kept in the channel's
// bookkeeping map, by the first pack's data address, until the release gives
// it back.
//
// Every operation works on the calling thread's current device (0 when the
// runtime cannot say). Results: 0, a media code of the encode module (a
// transport or device code 1 to 62 becomes its errno), or a complete code
// from the device passed unchanged; a failed request is reported once unless
// it found its buffer empty.
//
// Thread-safe. The per-channel tables (payload type, rate-control mode,
// output buffer, zero-copy flag) are relaxed atomics written by creation and
// destruction under the device's owner mutex (the mode also by a successful
// ko_mpi_venc_set_chn_attr, unless the channel's entries were cleared since
// it began); each channel's bookkeeping map has its own lock, a leaf taken
// for lookups and updates only. A channel must not be destroyed while other
// operations on it still run. A device's tables and bookkeeping are made by
// its first channel creation and kept until the proxy goes; a device
// without them answers the free values.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "hdc/ovra_wrapper_hdc_base.h"
#include "interfaces/ovra_venc_wrapper.h"
#include "proxies/venc_wrapper_hdc_msg.h"

namespace ovra {

class VencChanContext;

// 0 for a channel 0 to 255; otherwise the refusal "An error occurred on
// channel resource %d. Reason: invalid channel id, must be [0, 255]" with
// EN0005, and 0xA0088002.
uint32_t MpiVencCheckChn(uint32_t chn);

// The time-out a frame send leaves for the device after waiting `waited` ms
// for room: positive time-outs shrink, never below 0; -1 and 0 stay.
int32_t VencTimeLeft(int32_t milliSec, int32_t waited);

// Bytes of a channel's output buffer for buffer size `bufSize` and maximum
// picture width `width`, in 32-bit wrapping arithmetic as the device expects.
uint32_t VencOutputBufferSize(uint32_t bufSize, uint32_t width);

class VencWrapperHdc : public IVencWrapper, public OvraWrapperHdcBase {
 public:
  static constexpr uint32_t kFreePayloadType = 2001;
  static constexpr uint32_t kFreeRcMode = 18;

  // Builds the tables (every channel free) and the empty bookkeeping maps.
  VencWrapperHdc();
  ~VencWrapperHdc() override;

  // Parameters of the public records, passed unchanged.
  int32_t ko_mpi_venc_get_chn_param(int32_t chn, ko_venc_chn_param* chnParam) override;
  int32_t ko_mpi_venc_get_scene_mode(int32_t chn, ko_venc_scene_mode* sceneMode) override;
  int32_t ko_mpi_venc_set_roi_attr(int32_t chn, const ko_venc_roi_attr* roiAttr) override;
  int32_t ko_mpi_venc_get_roi_attr(int32_t chn, uint32_t index, ko_venc_roi_attr* roiAttr) override;
  int32_t ko_mpi_venc_set_ref_param(int32_t chn, const ko_venc_ref_param* refParam) override;
  int32_t ko_mpi_venc_get_ref_param(int32_t chn, ko_venc_ref_param* refParam) override;
  int32_t ko_mpi_venc_set_h264_vui(int32_t chn, const ko_venc_h264_vui* h264Vui) override;
  int32_t ko_mpi_venc_get_h264_vui(int32_t chn, ko_venc_h264_vui* h264Vui) override;
  int32_t ko_mpi_venc_set_h265_vui(int32_t chn, const ko_venc_h265_vui* h265Vui) override;
  int32_t ko_mpi_venc_get_h265_vui(int32_t chn, ko_venc_h265_vui* h265Vui) override;
  int32_t ko_mpi_venc_set_cu_pred(int32_t chn, const ko_venc_cu_prediction* cuPred) override;
  int32_t ko_mpi_venc_get_cu_pred(int32_t chn, ko_venc_cu_prediction* cuPred) override;
  int32_t ko_mpi_venc_set_intra_refresh(int32_t chn, const ko_venc_intra_refresh* intraRefresh) override;
  int32_t ko_mpi_venc_get_intra_refresh(int32_t chn, ko_venc_intra_refresh* intraRefresh) override;
  int32_t ko_mpi_venc_set_chn_attr(int32_t chn, const ko_venc_chn_attr* chnAttr) override;
  int32_t ko_mpi_venc_get_chn_attr(int32_t chn, ko_venc_chn_attr* chnAttr) override;
  // The values recorded when the channel of the current device was created:
  // 2001 and 18 for a free channel, a channel outside 0 to 255, or a device
  // outside 0 to 1123 ("invalid device id %d").
  int32_t VencWrapperGetPayloadType(int32_t chn) override;
  int32_t VencWrapperGetRcMode(int32_t chn) override;

  // Claims the channel slot, empties the channel's output queue, allocates
  // the output buffer (none for zero copy) and creates the channel on the
  // device of the claim's connection; any failure after the claim releases
  // slot and buffer again (a buffer the device may have taken, when the
  // reply never came and the device is not known to have ended, is kept).
  // A create whose connection went meanwhile answers 0xA0088010.
  int32_t KO_MPI_VENC_CreateChn(int32_t chn, const koVENC_CHN_ATTR_S* attr) override;
  // Destroys the channel on the device; only an accepted destruction, or
  // the device's answer that it holds no such channel (0xA0088005, still
  // answered) for a channel whose create finished, frees the slot, the
  // buffer, the tables' entries and the channel's bookkeeping.
  int32_t KO_MPI_VENC_DestroyChn(int32_t chn) override;
  int32_t KO_MPI_VENC_StartRecvFrame(int32_t chn, const koVENC_RECV_PIC_PARAM_S* recvParam) override;
  int32_t KO_MPI_VENC_StopRecvFrame(int32_t chn) override;
  // The device's status with, on success, the host's counters merged in:
  // +12 the packs of the newest queued stream, +8 and +4 increased by the
  // streams and bytes still waiting on the host. Not reported.
  int32_t KO_MPI_VENC_QueryStatus(int32_t chn, koVENC_CHN_STATUS_S* status) override;
  // The oldest stream: the record with the caller's own pack array, filled;
  // the queue's codes (0xA0088003, 0xA008800E, 0xA0088010) unreported.
  int32_t KO_MPI_VENC_GetStream(int32_t chn, koVENC_STREAM_S* stream, int32_t milliSec) override;
  // Gives a fetched stream back to the device under the device's pack
  // pointer; the bookkeeping entry goes whatever the device answers.
  int32_t KO_MPI_VENC_ReleaseStream(int32_t chn, koVENC_STREAM_S* stream) override;
  // Waits up to `milliSec` (-1 without limit, 0 not at all) for room in the
  // output queue (0xA008800D when none), then sends the frame with the rest
  // of the time-out; a zero-copy JPEG channel refuses it (0xA0088008).
  int32_t KO_MPI_VENC_SendFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame, int32_t milliSec) override;
  // The frame of a zero-copy JPEG channel with the caller's output buffer.
  int32_t KO_MPI_VENC_SendJpegeFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame, const koIMAGE_STREAM_S* stream,
                                     int32_t milliSec) override;
  int32_t KO_MPI_VENC_RequestIDR(int32_t chn, KO_BOOL instant) override;
  int32_t KO_MPI_VENC_SetModParam(const koVENC_MODPARAM_S* modParam) override;
  int32_t KO_MPI_VENC_GetModParam(koVENC_MODPARAM_S* modParam) override;
  // The channel's poll descriptor (opened once), -1 when the descriptor
  // table refused, or a media code.
  int32_t KO_MPI_VENC_GetFd(int32_t chn) override;
  int32_t KO_MPI_VENC_CloseFd(int32_t chn) override;
  int32_t KO_MPI_VENC_SetChnParam(int32_t chn, const koVENC_CHN_PARAM_S* chnParam) override;
  int32_t KO_MPI_VENC_SetJpegParam(int32_t chn, const koVENC_JPEG_PARAM_S* jpegParam) override;
  int32_t KO_MPI_VENC_GetJpegParam(int32_t chn, koVENC_JPEG_PARAM_S* jpegParam) override;
  int32_t KO_MPI_VENC_SetJpegHuffmanParam(int32_t chn, const koVENC_JPEG_HUFFMAN_PARAM_S* param) override;
  int32_t KO_MPI_VENC_GetJpegHuffmanParam(int32_t chn, koVENC_JPEG_HUFFMAN_PARAM_S* param) override;
  // Table type 0 and enable 0 or 1 only (else 0xA0088003, nothing sent).
  int32_t KO_MPI_VENC_CompactJpegTables(int32_t chn, uint32_t tableType, KO_BOOL enable) override;
  int32_t KO_MPI_VENC_SetSceneMode(int32_t chn, koVENC_SCENE_MODE_E sceneMode) override;
  int32_t KO_MPI_VENC_SetRcParam(int32_t chn, const koVENC_RC_PARAM_S* rcParam) override;
  int32_t KO_MPI_VENC_GetRcParam(int32_t chn, koVENC_RC_PARAM_S* rcParam) override;

  // A transport or device code to the result of a request: 1 to 62 become
  // 0xA0088000 | code (16 logs "device not connected, ..."); any other
  // value is returned unchanged.
  virtual uint32_t WrapperError(int code) const;
  // A failed creation's raw code 21 (no reply in time, device lost) on a
  // channel above 127 becomes 0xA0088002.
  virtual void ProcessCompatibility(int32_t chn, int32_t& code);

  // Streams handed out and not yet given back on (device, channel) (tests).
  size_t PendingStreamsForTest(int32_t devId, int32_t chn);
  // The size of one device's tables, as allocated (tests).
  static size_t DeviceTablesBytesForTest();
  // Tests: `hook(context)` runs in each KO_MPI_VENC_CreateChn right after
  // the create published its buffer and before it posts its request, with
  // no lock held (null: none). Set while no create runs.
  void SetAfterPublishForTest(void (*hook)(void*), void* context) {
    afterPublishForTest_ = hook;
    afterPublishContext_ = context;
  }

 private:
  static constexpr uint32_t kChannels = 256;
  // A channel's streams handed out: first pack's data address -> the
  // device's pack-array pointer of that stream.
  struct PackBook {
    // A leaf: nothing else is taken under it. A fetch files its stream
    // under the channel's output-queue mutex (UnlessResetSince).
    std::mutex mutex;
    std::map<uint64_t, koVENC_PACK_S*> packs;
  };
  // A channel's output buffer as an entry held it, with the connection of
  // the create that owned the entry.
  struct HeldBuffer {
    uint64_t address = 0;
    uint64_t owner = 0;
  };
  // One device's tables: per channel a relaxed atomic entry of each table,
  // holding its free value until a creation writes it, and the bookkeeping.
  // A channel's entries are owned by the connection of the create that
  // started them (ovra_dev_hdc.h): the creates and destroys write them
  // under `ownerMutex` (a leaf but for the packs' mutexes, which a clear
  // takes under it), and a create of an older connection writes nothing.
  struct DeviceTables {
    DeviceTables();
    // The create's output buffer (or zero-copy flag) into the entries, with
    // `create` until the create ends; false when a create of a later
    // connection owns them now.
    bool Publish(int32_t chn, uint64_t generation, uint64_t address, uint32_t size, bool zeroCopyChannel,
                 PublishedBuffer* create);
    // What a create that made its channel commits.
    struct Created {
      uint32_t type;  // payload type
      uint32_t mode;  // rate-control mode
    };
    // A create's end with what it published (`address`, `create`): the
    // entries no longer point to `create`; while they are still the
    // create's, a created channel's payload type and mode are committed
    // (`made`), or a failed create's entries cleared again (`made` null).
    // Where the buffer stands: still the create's, handed back to it by a
    // create of a later connection, or let go by a destroy.
    PublishedEnd End(int32_t chn, uint64_t generation, uint64_t address, PublishedBuffer* create,
                     const Created* made) noexcept;
    // The entries no longer point to `create` (a create left by an
    // exception), nothing else changed.
    void Unpublish(int32_t chn, PublishedBuffer* create) noexcept;
    // A create's start of connection `generation`: the buffer held and the
    // entries cleared, and they become its; refused (nothing changed,
    // *ownStart false) when a later connection owns them. The buffer of a
    // create that has not ended is handed back to it, not held.
    HeldBuffer Take(int32_t chn, uint64_t generation, bool* ownStart);
    // A destroy's take on connection `generation`: the buffer held into
    // *held and the entries cleared; with `createdOnly` only once a create
    // of the channel finished (its payload type committed). False, nothing
    // changed, otherwise and when a create of a later connection owns them.
    bool TakeDestroyed(int32_t chn, uint64_t generation, bool createdOnly, HeldBuffer* held);
    // The clears of a channel's entries so far, and a mode set only when
    // there was none since `clearsBefore`.
    uint32_t ClearsOf(int32_t chn);
    void SetRcModeUnlessCleared(int32_t chn, uint32_t clearsBefore, uint32_t mode);

    std::atomic<uint64_t> bufAddr[kChannels];
    std::atomic<uint32_t> bufSize[kChannels];
    std::atomic<uint32_t> payloadType[kChannels];
    std::atomic<uint32_t> rcMode[kChannels];
    std::atomic<uint8_t> zeroCopy[kChannels];
    PackBook packBooks[kChannels];
    std::mutex ownerMutex;
    uint64_t owner[kChannels];   // 0: no create yet
    uint32_t clears[kChannels];  // clears of the entries so far
    PublishedBuffer* published[kChannels];  // of the owner's create until it ends
  };

  // The tables of a device; null when it has none yet or is outside 0 to
  // 1123.
  DeviceTables* TablesOf(int32_t devId) const;
  // The tables of a device 0 to 1123, made when it has none; null when they
  // cannot be allocated (logged; the next call tries again) or the device is
  // outside 0 to 1123.
  DeviceTables* UseTablesOf(const log::CallSite& site, int32_t devId);
  // Entries of (device 0 to 1123, channel 0 to 255); the free value for a
  // device without tables.
  uint32_t PayloadTypeOf(int32_t devId, int32_t chn) const;
  uint32_t RcModeOf(int32_t devId, int32_t chn) const;
  uint8_t ZeroCopyOf(int32_t devId, int32_t chn) const;
  // The payload type or rate-control mode of `chn` on the current device;
  // the free value for a channel outside 0 to 255 or a device outside 0 to
  // 1123 (logged).
  uint32_t OfCurrent(const log::CallSite& site, uint32_t (VencWrapperHdc::*entry)(int32_t, int32_t) const, int32_t chn,
                     uint32_t freeValue) const;

  // The common request pattern of a catalogue row (entry line, channel
  // check, null check of `checked`, post, result line, code, report).
  int32_t Request(const log::CallSite& site, VencMsgId id, int32_t chn, const void* checked, const VencPieces& body,
                  void* out);
  // The code of a posted request, reported by the report rule.
  int32_t Finish(const log::CallSite& site, const VencMsg& msg, int32_t chn, uint32_t raw);
  // The checks SendFrame and SendJpegeFrame share after their null checks.
  int32_t CheckFrameSend(const log::CallSite& site, int32_t chn, int32_t milliSec, int32_t devId,
                         VencChanContext** queue);
  // Flow control and the post of a frame send.
  int32_t SendFrameBody(const log::CallSite& site, VencMsgId id, int32_t chn, int32_t devId, VencChanContext* queue,
                        const koVIDEO_FRAME_INFO_S* frame, const koIMAGE_STREAM_S* output, int32_t milliSec);
  // Frees what a channel created on the host and marks it free (entries
  // and bookkeeping), after a destroy on connection `generation`: a buffer
  // of an earlier connection's create is settled by its device. With
  // `createdOnly` (the device answered that it holds no such channel) only
  // a channel whose create finished. False when nothing was freed: for
  // that reason, or since a create of a later connection owns the entries.
  bool FreeChannel(const log::CallSite& site, int32_t devId, int32_t chn, uint64_t generation, bool createdOnly);
  // The free values into the channel's entries and its bookkeeping emptied
  // (nothing freed); the owner mutex held.
  static void ClearChannel(DeviceTables* tables, int32_t chn);
  static void FreeBuffer(uint64_t address);
  // A buffer the device may still use is kept for good, with one line.
  static void KeepBuffer(const log::CallSite& site, int32_t devId, int32_t chn);
  // A buffer no channel holds any more: freed once the device of its
  // create's connection ended, kept for good otherwise.
  void SettleBuffer(const log::CallSite& site, int32_t devId, int32_t chn, const HeldBuffer& held);
  // A channel just claimed on connection `generation` starts clean: the
  // entries become the create's, a buffer still recorded in them (of an
  // earlier connection) settled. False, nothing changed, when a create of a
  // later connection owns them.
  bool StartClean(const log::CallSite& site, int32_t devId, int32_t chn, DeviceTables* tables, uint64_t generation);

  // Per device, its tables once made (published with release order);
  // tablesMutex_ serialises their making only, a leaf.
  std::unique_ptr<std::atomic<DeviceTables*>[]> devices_;
  std::mutex tablesMutex_;
  void (*afterPublishForTest_)(void*) = nullptr;
  void* afterPublishContext_ = nullptr;
};

}  // namespace ovra
