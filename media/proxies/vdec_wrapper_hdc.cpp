/*
 * Turns decode operations into requests to the device, and serves frames, poll descriptors and
 * sizes on the host. A plain control call goes through CallVdec, which finds the request's
 * catalogue row, checks a required record for null, makes the round trip with PostVdec and lets
 * FinishVdec map and report the result. Create, destroy and send run their own steps because they
 * bind the request to one connection generation, which keeps them apart from a later connection's
 * slot and queue. The output queue from VdecChanMgr links the send, which counts inputs, with the
 * frame fetch and the status query.
 */
#include "proxies/vdec_wrapper_hdc.h"

#include <cstring>
#include <string>

#include "base/ovra_err_code.h"
#include "base/ovra_err_msg.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "layout/jpegd_util.h"
#include "proxies/vdec_wrapper_hdc_msg.h"
#include "taven/tavencl.h"

namespace ovra {
namespace {

// Computes in 64 bits and narrows at the end, so the caller must know that the aligned value fits
// 32 bits. For 1080 and 16 this is 1095 / 16 = 68, times 16 = 1088; an exact multiple stays as it
// is. `align` must not be zero.
uint32_t AlignUp(uint64_t value, uint64_t align) {
  return static_cast<uint32_t>((value + align - 1) / align * align);
}
uint64_t AlignUp64(uint64_t value, uint64_t align) { return (value + align - 1) / align * align; }
// Counts a partly filled block as a whole one: 1080 by 16 gives 68, the last block being half
// used. A value of 0 gives 0, and `by` must not be zero.
uint64_t CeilDiv(uint64_t value, uint64_t by) { return (value + by - 1) / by; }

constexpr uint32_t kMaxSide = 100000;
// Sizes from here on are refused: they would not fit the size queries'
// contract (which reads such values as media codes) nor, soon after, 32 bits.
constexpr uint64_t kSizeLimit = 0xA0000000ull;

// The size query's (at `site`) result, refused beyond the limit.
uint32_t FitSize(const log::CallSite& site, uint64_t size, uint32_t width, uint32_t height) {
  // Compared while the size still has 64 bits: after the cast a size above 4 GiB would have
  // wrapped to a small, plausible number. A size equal to the limit is refused too.
  if (size >= kSizeLimit) {
    OVRA_TLOGW_AT(site, "WRAP", "buffer size overflow, resolution: (%u x %u)", width, height);
    return 0;
  }
  return static_cast<uint32_t>(size);
}

// The H.264 and H.265 picture buffer: luma and chroma rows of the height
// aligned to `heightAlign`, `perBlock` bytes per 512 pixels of the aligned
// width.
uint64_t VideoPicBufferSize(uint32_t width, uint32_t height, uint64_t heightAlign, uint64_t perBlock) {
  // For 1920 x 1080 with heightAlign 16 and perBlock 768: h = 1088, a = 128 * 1088 / 4 = 34816 and
  // b = 1920 * 1088 / 512 = 4080, so the result is 34816 + 768 * 4080 = 3168256. Both divisions
  // are exact, because the aligned width is a multiple of 64 and callers align the height to at
  // least 16.
  const uint64_t h = AlignUp64(height, heightAlign);
  const uint64_t a = AlignUp64(4 * CeilDiv(width, 64), 128) * h / 4;
  const uint64_t b = AlignUp64(width, 64) * h / 512;
  return a + perBlock * b;
}

// JPEG picture buffers by pixel format: planar formats as a fraction of
// align64(width) x align16(height), packed formats as align16(bytes per
// pixel x width) x align16(height).
struct JpegBufRow {
  uint32_t format;
  bool packed;
  // In a planar row the two numbers form the factor; in a packed row the numerator is the bytes
  // per pixel and the denominator is not read.
  uint32_t numerator;
  uint32_t denominator;
};
// GetPicBufferSizeJpeg takes the first row whose format matches, so each format needs just one
// row. A format without a row gets a warning and size 0.
constexpr JpegBufRow kJpegBufRows[] = {
    {0, false, 1, 1},    {1, false, 3, 2},    {2, false, 3, 2},    {3, false, 2, 1},   {4, false, 2, 1},
    {1000, false, 2, 1}, {1001, false, 2, 1}, {5, false, 3, 1},    {6, false, 3, 1},   {12, true, 3, 1},
    {13, true, 3, 1},    {14, true, 4, 1},    {15, true, 4, 1},
};

constexpr uint32_t kH265SemiPlanarFormat = 18;

// The missing output queue of the operation at `site` (two spellings).
void LogNoQueue(const log::CallSite& site, int32_t chn, int32_t devId) {
  OVRA_TLOGE_AT(site, "WRAP", "invalid device or channel, chnl: %d, devId: %d", chn, devId);
}

void LogNoQueueOfFetch(const log::CallSite& site, int32_t chn, int32_t devId) {
  OVRA_TLOGE_AT(site, "WRAP", "invalid device or channel, chnl: %d devId: %d", chn, devId);
}

void RefuseNotCreated(const log::CallSite& site, int32_t chn) {
  RefuseChannelResourceAt(site, chn, RefusalReason("%s", kVdecChnNotCreated));
}

// One request's round trip: writes the channel and `in`, copies the reply's
// record into `out`; a sender's under the connection of its flow control.
uint32_t PostVdec(OvraWrapperHdcBase& base, const VdecMsg& msg, int32_t devId, int32_t chn, const void* in,
                  void* out, uint64_t connection = OvraWrapperHdcBase::kSlotConnection) {
  // Payload size, reply size and time-out all come from the same catalogue row, so a request's
  // layout is changed there and not here. Create, destroy and send pass their own generation as
  // the connection; the other requests use the default.
  return base.PostMessage(OVRA_MODE_VDEC, devId, chn, msg.type, VdecPayloadWriter(msg, chn, in),
                          VdecReplyParser(msg, out), msg.timeoutMs, connection);
}

}  // namespace

uint32_t VdecWrapperHdc::WrapperError(int code) const { return ModuleWrapperError(OVRA_CALL_SITE, kModVdec, code); }

namespace {

// The end of every request: the mapped code, reported once unless the
// buffer was empty.
int32_t FinishVdec(const VdecWrapperHdc& proxy, const VdecMsg& msg, int32_t chn, uint32_t raw) {
  // Success takes this path as well, with a raw value of 0. Callers hand over the raw transport or
  // device code, since the mapping to a media code happens here.
  const uint32_t code = proxy.WrapperError(static_cast<int>(raw));
  OvraWrapperHdcBase::ReportResult(code, chn, msg.reportName);
  return static_cast<int32_t>(code);
}

// The common request path: the null-pointer refusal of `checked` (for the
// requests that take a record), the round trip and its end, for the
// operation at `site`.
int32_t CallVdec(const log::CallSite& site, VdecWrapperHdc& proxy, VdecMsgId id, int32_t chn, const void* checked,
                 const void* in, void* out) {
  const VdecMsg& msg = VdecMsgOf(id);
  const int32_t devId = OvraWrapperHdcBase::CurrentDevice();
  // Both conditions are needed: a request without a record, or one that sends a plain value, has
  // no null text and passes null for `checked` legitimately. Returning here also keeps a null
  // source or destination away from the payload and reply copies.
  if (msg.nullText != nullptr && checked == nullptr) {
    OVRA_TLOGE_AT(site, "WRAP", "%s", msg.nullText);
    return static_cast<int32_t>(ERR_VDEC_NULL_PTR);
  }
  return FinishVdec(proxy, msg, chn, PostVdec(proxy, msg, devId, chn, in, out));
}

}  // namespace

// Claims the slot first, then prepares the queue for that claim's generation, and only then asks
// the device. Each failure after the claim gives the slot back under the same generation, so the
// channel id can be used again.
int32_t VdecWrapperHdc::KO_MPI_VDEC_CreateChn(int32_t chn, const koVDEC_CHN_ATTR_S* attr) {
  const VdecMsg& msg = VdecMsgOf(kMsgCreateChn);
  const int32_t devId = CurrentDevice();
  OVRA_LOGD("enter KO_MPI_VDEC_CreateChn %d.\n", chn);
  if (attr == nullptr) {
    OVRA_LOGE("%s", msg.nullText);
    return static_cast<int32_t>(ERR_VDEC_NULL_PTR);
  }
  const ChannelClaim claim = ClaimChannel(OVRA_MODE_VDEC, devId, chn);
  if (!claim) {
    OVRA_LOGE("add channel fail, chnl: %d, devId: %d", chn, devId);
    // The claim's own code goes through the usual mapping and reporting. There is nothing to
    // release, because no slot was taken.
    return FinishVdec(*this, msg, chn, claim.code);
  }
  VdecChanContext* queue = VdecChanMgr::GetInstance().GetVdecChan(devId, chn);
  if (queue == nullptr) {
    ReleaseChannel(OVRA_MODE_VDEC, devId, chn, claim.generation);
    LogNoQueue(OVRA_CALL_SITE, chn, devId);
    return static_cast<int32_t>(ERR_VDEC_INVALID_CHNID);
  }
  // Refused for a create whose connection is gone: the queue is a later
  // connection's, and so is the device a post would reach.
  const uint32_t raw = queue->StartFor(claim.generation)
                           ? PostVdec(*this, msg, devId, chn, attr, nullptr, claim.generation)
                           : static_cast<uint32_t>(kHdcNotSent);
  OVRA_LOGD("create chn result: %d\n", static_cast<int32_t>(raw));
  // Covers a refusal by the device as well as a create that was not sent because StartFor failed.
  // Without it the slot would stay taken for a channel that was not created.
  if (raw != 0) ReleaseChannel(OVRA_MODE_VDEC, devId, chn, claim.generation);
  return FinishVdec(*this, msg, chn, raw);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_DestroyChn(int32_t chn) {
  const VdecMsg& msg = VdecMsgOf(kMsgDestroyChn);
  const int32_t devId = CurrentDevice();
  // Read before the post, which may take long enough for the connection to be replaced. Read
  // afterwards, it could name the new connection, and the clean-up below would then end a channel
  // created there.
  const uint64_t generation = hdcDev_->Generation(devId);
  const uint32_t raw = PostVdec(*this, msg, devId, chn, nullptr, nullptr, generation);
  // Freed whatever the device answered: the host side stays usable. Only
  // on the destroy's connection: a slot of a later one is another create's.
  // Its getters end first (the queue's records stay for the next create to
  // drop).
  VdecChanContext* queue = VdecChanMgr::GetInstance().FindVdecChan(devId, chn);
  // A missing queue is no error here: the slot is still released and the device's answer still
  // returned.
  if (queue != nullptr) (void)queue->EndFor(generation);
  ReleaseChannel(OVRA_MODE_VDEC, devId, chn, generation);
  return FinishVdec(*this, msg, chn, raw);
}

// The record is passed twice, as the pointer to check and as the input to send. The setters that
// take a record all follow this pattern.
int32_t VdecWrapperHdc::KO_MPI_VDEC_SetChnAttr(int32_t chn, const koVDEC_CHN_ATTR_S* attr) {
  return CallVdec(OVRA_CALL_SITE, *this, kMsgSetChnAttr, chn, attr, attr, nullptr);
}

// For a getter the record is the pointer to check and the place the reply is copied to; the
// request itself carries just the channel.
int32_t VdecWrapperHdc::KO_MPI_VDEC_GetChnAttr(int32_t chn, koVDEC_CHN_ATTR_S* attr) {
  return CallVdec(OVRA_CALL_SITE, *this, kMsgGetChnAttr, chn, attr, nullptr, attr);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_SetProtocolParam(int32_t chn, const koVDEC_PRTCL_PARAM_S* param) {
  return CallVdec(OVRA_CALL_SITE, *this, kMsgSetProtocolParam, chn, param, param, nullptr);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_GetProtocolParam(int32_t chn, koVDEC_PRTCL_PARAM_S* param) {
  return CallVdec(OVRA_CALL_SITE, *this, kMsgGetProtocolParam, chn, param, nullptr, param);
}

// No record in either direction, so all three pointers are null and the payload is the 4-byte
// channel id.
int32_t VdecWrapperHdc::KO_MPI_VDEC_StartRecvStream(int32_t chn) {
  return CallVdec(OVRA_CALL_SITE, *this, kMsgStartRecvStream, chn, nullptr, nullptr, nullptr);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_StopRecvStream(int32_t chn) {
  return CallVdec(OVRA_CALL_SITE, *this, kMsgStopRecvStream, chn, nullptr, nullptr, nullptr);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_QueryStatus(int32_t chn, koVDEC_CHN_STATUS_S* status) {
  const VdecMsg& msg = VdecMsgOf(kMsgQueryStatus);
  const int32_t devId = CurrentDevice();
  if (status == nullptr) {
    OVRA_LOGE("%s", msg.nullText);
    return static_cast<int32_t>(ERR_VDEC_NULL_PTR);
  }
  // Looked up before the post, so a channel id without a queue is refused without asking the
  // device.
  VdecChanContext* queue = VdecChanMgr::GetInstance().GetVdecChan(devId, chn);
  if (queue == nullptr) {
    LogNoQueue(OVRA_CALL_SITE, chn, devId);
    return static_cast<int32_t>(ERR_VDEC_INVALID_CHNID);
  }
  const uint32_t raw = PostVdec(*this, msg, devId, chn, nullptr, status);
  if (raw == 0) {
    // 12 / 4 - 1 = 2, the third element of u32Status. That is byte 12 only if the array starts at
    // byte 4, which the assertion below enforces at compile time.
    constexpr size_t kPendingWord = 12 / sizeof(uint32_t) - 1;  // status word at byte 12
    static_assert(offsetof(koVDEC_CHN_STATUS_S, u32Status) + kPendingWord * sizeof(uint32_t) == 12, "pending word");
    // Overwrites a word the reply parser has just filled, so it must come after the post. It runs
    // only on success; a failed query does not get the host's count.
    status->u32Status[kPendingWord] = static_cast<uint32_t>(queue->GetRemaining());
  }
  return FinishVdec(*this, msg, chn, raw);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_ResetChn(int32_t chn) {
  return CallVdec(OVRA_CALL_SITE, *this, kMsgResetChn, chn, nullptr, nullptr, nullptr);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_SetChnParam(int32_t chn, const koVDEC_CHN_PARAM_S* param) {
  return CallVdec(OVRA_CALL_SITE, *this, kMsgSetChnParam, chn, param, param, nullptr);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_GetChnParam(int32_t chn, koVDEC_CHN_PARAM_S* param) {
  return CallVdec(OVRA_CALL_SITE, *this, kMsgGetChnParam, chn, param, nullptr, param);
}

// Waits for room in the output queue, sends the stream with the time left, and counts the input
// once the device has accepted it. The ticket from the wait carries the generation for the post
// and the `clears` value for the count, so both refer to the state in which room was granted.
int32_t VdecWrapperHdc::KO_MPI_VDEC_SendStream(int32_t chn, const koVDEC_STREAM_S* stream,
                                               const koVDEC_PIC_INFO_S* picInfo, int32_t milliSec) {
  const VdecMsg& msg = VdecMsgOf(kMsgSendStream);
  const int32_t devId = CurrentDevice();
  if (stream == nullptr || picInfo == nullptr) {
    OVRA_LOGE("%s", msg.nullText);
    return static_cast<int32_t>(ERR_VDEC_NULL_PTR);
  }
  VdecChanContext* queue = VdecChanMgr::GetInstance().GetVdecChan(devId, chn);
  if (queue == nullptr) {
    LogNoQueue(OVRA_CALL_SITE, chn, devId);
    return static_cast<int32_t>(ERR_VDEC_INVALID_CHNID);
  }
  // Checked before the wait, so a refused value neither blocks nor takes a ticket. -1 itself is
  // valid and means no limit.
  if (milliSec < -1) {
    RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", std::to_string(milliSec).c_str(), "milli_sec", "%s",
                         "can only be -1, 0 or positive number");
    return static_cast<int32_t>(ERR_VDEC_ILLEGAL_PARAM);
  }
  int32_t waited = 0;
  const SendTicket ticket = queue->WaitForSend(milliSec, waited);
  // Lost and ended tickets are told apart before the general test below, which would otherwise
  // report them as a full buffer.
  if (ticket.Lost()) return FinishVdec(*this, msg, chn, kHdcNotSent);
  // The device's answer to a send on a channel it does not hold.
  if (ticket.Ended()) return FinishVdec(*this, msg, chn, kErrUnexist);
  // Still no room when the time was up. The code is already a complete media code, so it is
  // reported directly instead of going through FinishVdec.
  if (!ticket) {
    OvraErrMsg::GetInstance().ReportInputErrFromErrCode(static_cast<int>(ERR_VDEC_BUF_FULL), chn, msg.reportName);
    return static_cast<int32_t>(ERR_VDEC_BUF_FULL);
  }
  // The caller's time-out covers both the wait here and the device's own, so the time already
  // spent is taken off before the rest is sent.
  const int32_t remaining = TimeoutLeftAfterWait(milliSec, waited);
  // The parts are packed one after another without padding: stream and picture information fill
  // the first 88 of 92 bytes, and the remaining time takes the last 4. Copying bytewise avoids any
  // alignment demand on the buffer.
  uint8_t body[kVdecSendBodyBytes];
  std::memcpy(body, stream, sizeof(*stream));
  std::memcpy(body + sizeof(*stream), picInfo, sizeof(*picInfo));
  std::memcpy(body + sizeof(*stream) + sizeof(*picInfo), &remaining, sizeof(remaining));
  // Sent under the ticket's generation, not whichever connection is current by now. The input is
  // counted only after a result of 0, since a refused stream would leave the queue expecting a
  // frame that does not come.
  const uint32_t raw = PostVdec(*this, msg, devId, chn, body, nullptr, ticket.generation);
  // An end-of-stream marker without data brings no frame.
  if (raw == 0 && stream->u32Len != 0 && stream->u64Addr != 0) queue->IncreaseInput(ticket.clears);
  return FinishVdec(*this, msg, chn, raw);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_GetFrame(int32_t chn, koVIDEO_FRAME_INFO_S* frame, koVDEC_STREAM_S* stream,
                                             int32_t milliSec) {
  const int32_t devId = CurrentDevice();
  if (frame == nullptr || stream == nullptr) {
    OVRA_LOGE("pstFrameInfo or pstStream is null ptr");
    return static_cast<int32_t>(ERR_VDEC_NULL_PTR);
  }
  // A queue can be found for a channel id that has not been created, which is why the slot is
  // checked separately below.
  VdecChanContext* queue = VdecChanMgr::GetInstance().GetVdecChan(devId, chn);
  if (queue == nullptr) {
    LogNoQueueOfFetch(OVRA_CALL_SITE, chn, devId);
    return static_cast<int32_t>(ERR_VDEC_INVALID_CHNID);
  }
  if (!CheckChannelIsExist(OVRA_MODE_VDEC, devId, chn)) {
    RefuseNotCreated(OVRA_CALL_SITE, chn);
    return static_cast<int32_t>(ERR_VDEC_UNEXIST);
  }
  if (milliSec < -1) {
    RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", std::to_string(milliSec).c_str(), "milli_sec", "%s",
                         "can only be -1, 0 or positive number");
    return static_cast<int32_t>(ERR_VDEC_ILLEGAL_PARAM);
  }
  // No request is sent: PopFrame does the waiting and fills both records. Its code is returned
  // directly, so an empty queue is not reported as a failure.
  return static_cast<int32_t>(queue->PopFrame(frame, stream, milliSec));
}

// Only validates. The channel is checked before the pointer, so a null frame on a channel that was
// not created gives ERR_VDEC_UNEXIST, whereas the fetch checks its pointers first.
int32_t VdecWrapperHdc::KO_MPI_VDEC_ReleaseFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame) {
  const int32_t devId = CurrentDevice();
  if (VdecChanMgr::GetInstance().GetVdecChan(devId, chn) == nullptr) {
    LogNoQueueOfFetch(OVRA_CALL_SITE, chn, devId);
    return static_cast<int32_t>(ERR_VDEC_INVALID_CHNID);
  }
  if (!CheckChannelIsExist(OVRA_MODE_VDEC, devId, chn)) {
    RefuseNotCreated(OVRA_CALL_SITE, chn);
    return static_cast<int32_t>(ERR_VDEC_UNEXIST);
  }
  if (frame == nullptr) {
    OVRA_LOGE("pstFrameInfo is nullptr");
    return static_cast<int32_t>(ERR_VDEC_NULL_PTR);
  }
  // The frame's memory is the caller's output buffer: nothing to release.
  return 0;
}

namespace {

// The checks of both descriptor operations; the channel's queue, or null
// with *code set.
VdecChanContext* DescriptorQueue(OvraWrapperHdcBase& base, const log::CallSite& site, int32_t chn, int32_t* code) {
  const int32_t devId = OvraWrapperHdcBase::CurrentDevice();
  // The cast lets one comparison cover both ends of the range: -1 becomes 4294967295 and is
  // refused like an id that is too large.
  if (static_cast<uint32_t>(chn) > VdecChanMgr::kLastChnl) {
    RefuseChannelResourceAt(site, chn, RefusalReason("invalid channel id, must be [0, %d]", VdecChanMgr::kLastChnl));
    *code = static_cast<int32_t>(ERR_VDEC_INVALID_CHNID);
    return nullptr;
  }
  if (!base.CheckChannelIsExist(OVRA_MODE_VDEC, devId, chn)) {
    RefuseNotCreated(site, chn);
    *code = static_cast<int32_t>(ERR_VDEC_UNEXIST);
    return nullptr;
  }
  VdecChanContext* queue = VdecChanMgr::GetInstance().GetVdecChan(devId, chn);
  if (queue == nullptr) {
    LogNoQueueOfFetch(site, chn, devId);
    *code = static_cast<int32_t>(ERR_VDEC_INVALID_CHNID);
  }
  return queue;
}

}  // namespace

int32_t VdecWrapperHdc::KO_MPI_VDEC_GetFd(int32_t chn) {
  int32_t code = 0;
  VdecChanContext* queue = DescriptorQueue(*this, OVRA_CALL_SITE, chn, &code);
  // `code` is set whenever the queue is null, so a refusal does not come out as the initial 0,
  // which would be a valid descriptor.
  return queue == nullptr ? code : queue->GetFd();
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_CloseFd(int32_t chn) {
  int32_t code = 0;
  VdecChanContext* queue = DescriptorQueue(*this, OVRA_CALL_SITE, chn, &code);
  if (queue == nullptr) return code;
  queue->CloseFd();
  return 0;
}

int32_t VdecWrapperHdc::ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) {
  // Widened to a 32-bit local because the payload is 8 bytes, the channel and this word. The
  // payload writer reads it through the pointer, so it has to live until the call returns.
  const uint32_t value = static_cast<uint32_t>(mode);
  return CallVdec(OVRA_CALL_SITE, *this, kMsgSetPrecisionMode, chn, nullptr, &value, nullptr);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_SetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E mode) {
  const uint32_t value = static_cast<uint32_t>(mode);
  return CallVdec(OVRA_CALL_SITE, *this, kMsgSetDisplayMode, chn, nullptr, &value, nullptr);
}

int32_t VdecWrapperHdc::KO_MPI_VDEC_GetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E* mode) {
  return CallVdec(OVRA_CALL_SITE, *this, kMsgGetDisplayMode, chn, mode, nullptr, mode);
}

// ---------------------------------------------------------------------------
// Sizes and image information, computed on the host.

uint32_t VdecWrapperHdc::VDEC_GetPicBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height,
                                               koPIXEL_FORMAT_E pixelFormat, koDATA_BITWIDTH_E bitWidth, uint32_t) {
  // A side of exactly 100000 is still accepted. The limit also keeps the products below well
  // inside 64 bits. A side of 0 passes and gives size 0 without a warning.
  if (width > kMaxSide || height > kMaxSide) {
    OVRA_LOGW("limit exceeded, resolution: (%u x %u), limit: [%u x %u]", width, height, kMaxSide, kMaxSide);
    return 0;
  }
  const uint32_t typeValue = static_cast<uint32_t>(type);
  // Pixel format and bit width play no part for H.264.
  if (typeValue == PT_H264) return FitSize(OVRA_CALL_SITE, VideoPicBufferSize(width, height, 16, 768), width, height);
  if (typeValue == PT_H265) {
    // Tested before the bit width, which this format ignores. For 1920 x 1080 the size is 3 * 1080
    // * 1920 = 6220800 bytes.
    if (static_cast<uint32_t>(pixelFormat) == kH265SemiPlanarFormat) {
      return FitSize(OVRA_CALL_SITE, 3ull * AlignUp64(height, 2) * AlignUp64(width, 16), width, height);
    }
    const uint32_t bits = static_cast<uint32_t>(bitWidth);
    if (bits == DATA_BITWIDTH_8) {
      return FitSize(OVRA_CALL_SITE, VideoPicBufferSize(width, height, 64, 768), width, height);
    }
    // 1024 bytes per 512 pixels is 2 bytes per pixel, against 1.5 for 8 bits. For 1920 x 1080 this
    // gives 34816 + 1024 * 4080 = 4212736.
    if (bits == DATA_BITWIDTH_10) {
      return FitSize(OVRA_CALL_SITE, VideoPicBufferSize(width, height, 64, 1024), width, height);
    }
    OVRA_LOGW(" enBitWidth(%d) is not support!\n", static_cast<int32_t>(bits));
    return 0;
  }
  if (typeValue == PT_JPEG) return GetPicBufferSizeJpeg(width, height, pixelFormat);
  OVRA_LOGW(" enType(%d) is not support!\n", static_cast<int32_t>(typeValue));
  return 0;
}

uint32_t VdecWrapperHdc::GetPicBufferSizeJpeg(uint32_t width, uint32_t height, koPIXEL_FORMAT_E pixelFormat) const {
  const uint64_t w64 = AlignUp64(width, 64);
  const uint64_t h16 = AlignUp64(height, 16);
  for (const JpegBufRow& row : kJpegBufRows) {
    if (row.format != static_cast<uint32_t>(pixelFormat)) continue;
    // For 1920 x 1080, format 1 gives 3 * 1088 * 1920 / 2 = 3133440 and the packed format 12 gives
    // 5760 * 1088 = 6266880. The planar product is formed before the division, so no fraction is
    // lost.
    const uint64_t size = row.packed ? AlignUp64(static_cast<uint64_t>(row.numerator) * width, 16) * h16
                                     : row.numerator * h16 * w64 / row.denominator;
    return FitSize(OVRA_CALL_SITE, size, width, height);
  }
  OVRA_LOGW(" can't calculate unknown pic buffer size!\n");
  return 0;
}

uint32_t VdecWrapperHdc::VDEC_GetTmvBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height) {
  if (width > kMaxSide || height > kMaxSide) return 0;
  // Within the limit neither size reaches 32 bits.
  const uint32_t typeValue = static_cast<uint32_t>(type);
  // 1920 x 1080 has 120 x 68 blocks of 16 x 16 pixels, at 64 bytes each 522240, already a multiple
  // of 128. A single block needs 64 bytes and is rounded up to 128.
  if (typeValue == PT_H264) return AlignUp(CeilDiv(width, 16) * CeilDiv(height, 16) * 64, 128);
  // 1920 x 1080 gives 4 * 30 * 1088 = 130560. The largest accepted sides give 4 * 1563 * 100032 =
  // 625400064, which fits.
  if (typeValue == PT_H265) return static_cast<uint32_t>(4 * CeilDiv(width, 64) * AlignUp64(height, 64));
  return 0;
}

// Checks its arguments, parses the stream's header data on the host and derives strides and buffer
// size from it. `imgInfo` is written only after a successful parse, so on an error it keeps its
// old content.
int32_t VdecWrapperHdc::KO_MPI_OvraGetImageInfo(PAYLOAD_TYPE_E type, const koVDEC_STREAM_S* stream,
                                                koIMG_INFO_S* imgInfo) {
  if (stream == nullptr || stream->u64Addr == 0) {
    OVRA_LOGE("pstStream or pstStream->pu8Addr is null ptr");
    return static_cast<int32_t>(ERR_VDEC_NULL_PTR);
  }
  if (imgInfo == nullptr) {
    OVRA_LOGE("pstImgInfo is null ptr");
    return static_cast<int32_t>(ERR_VDEC_NULL_PTR);
  }
  if (static_cast<uint32_t>(type) != PT_JPEG) {
    RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", std::to_string(static_cast<uint32_t>(type)).c_str(), "img_type", "%s",
                         "img_type can only be PT_JPEG.");
    return static_cast<int32_t>(ERR_SYS_ILLEGAL_PARAM);
  }
  JpegImageInfo info{};
  // The stream must be readable by the host.
  const uint32_t parsed =
      JpegGetImageInfo(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(stream->u64Addr)), stream->u32Len, info);
  // Only this parser result is translated; any other non-zero result goes back to the caller as it
  // is.
  if (parsed == kJpegNotSupported) return static_cast<int32_t>(ERR_VDEC_NOT_SUPPORT);
  if (parsed != 0) return static_cast<int32_t>(parsed);
  imgInfo->u32Width = info.width;
  imgInfo->u32Height = info.height;
  // The same alignments as in the planar JPEG buffer size: 1900 x 1000 gives strides of 1920 and
  // 1008.
  imgInfo->u32WidthStride = AlignUp(info.width, 64);
  imgInfo->u32HeightStride = AlignUp(info.height, 16);
  // The size table is keyed by the converted pixel format, so the parser's raw format is
  // translated first. An unmatched format or an excessive size leaves 0 here while the call still
  // returns 0, so callers should look at the size as well.
  imgInfo->u32ImgBufSize =
      VDEC_GetPicBufferSize(PT_JPEG, info.width, info.height,
                            static_cast<koPIXEL_FORMAT_E>(JpegPixFmt2Ovra(static_cast<koJPEG_RAW_FORMAT_E>(info.rawFormat))),
                            DATA_BITWIDTH_8, 0);
  // The parser's raw format, not the converted value used for the size above.
  imgInfo->enPixelFormat = info.rawFormat;
  return 0;
}

}  // namespace ovra
