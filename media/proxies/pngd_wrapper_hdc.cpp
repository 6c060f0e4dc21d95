#include "proxies/pngd_wrapper_hdc.h"

#include <cstring>
#include <string>

#include "base/ovra_err_code.h"
#include "base/ovra_err_msg.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "hdc/pngd_chan_mgr_hdc.h"
#include "layout/pngd_util.h"
#include "proxies/vdec_wrapper_hdc_msg.h"

namespace ovra {
namespace {

// The PNG module's requests have the decode module's shape (the channel,
// then the caller's bytes; replies read nothing), so they are rows of the
// same catalogue record and go through its writer and parser. Every one is
// waited on without limit.
constexpr int32_t kNoTimeout = -1;
constexpr uint32_t kPngdSendBodyBytes = sizeof(koIMAGE_STREAM_S) + sizeof(koPIC_INFO_S) + sizeof(int32_t);
constexpr VdecMsg kPngdCreateMsg = {6001, 4 + sizeof(koPNGD_CHN_ATTR_S), 0, kNoTimeout, "ko_mpi_pngd_create_chn",
                                    nullptr};
constexpr VdecMsg kPngdDestroyMsg = {6002, 4, 0, kNoTimeout, "ko_mpi_pngd_destroy_chn", nullptr};
constexpr VdecMsg kPngdSendMsg = {6003, 4 + kPngdSendBodyBytes, 0, kNoTimeout, "ko_mpi_pngd_send_stream", nullptr};
static_assert(kPngdCreateMsg.payloadBytes == 44, "create payload is 44 bytes");
static_assert(kPngdSendMsg.payloadBytes == 80, "stream send payload is 80 bytes");

// A sender's request goes under the connection of its flow control.
uint32_t PostPngd(OvraWrapperHdcBase& base, const VdecMsg& msg, int32_t devId, int32_t chn, const void* in,
                  uint64_t connection = OvraWrapperHdcBase::kSlotConnection) {
  return base.PostMessage(OVRA_MODE_PNGD, devId, chn, msg.type, VdecPayloadWriter(msg, chn, in),
                          VdecReplyParser(msg, nullptr), msg.timeoutMs, connection);
}

// The end of every request: the mapped code, reported once unless the
// buffer was empty.
uint32_t FinishPngd(const PngdWrapperHdc& proxy, const VdecMsg& msg, int32_t chn, uint32_t raw) {
  const uint32_t code = proxy.WrapperError(static_cast<int>(raw));
  if (code != 0 && ErrNoOf(code) != kErrBufEmpty) {
    OvraErrMsg::GetInstance().ReportInputErrFromErrCode(static_cast<int>(code), chn, msg.reportName);
  }
  return code;
}

// "param[%s] is nullptr" and EN0003 at `site`.
uint32_t RefuseNull(const log::CallSite& site, const char* param) {
  OVRA_TLOGE_AT(site, "WRAP", "param[%s] is nullptr", param);
  ReportNullPointer(param);
  return ERR_PNGD_NULL_PTR;
}

// "value [<ms>] for [milli_sec] is invalid. ..." and EN0001 for a time-out
// below -1; 0 for one that passes.
uint32_t RefuseTimeout(const log::CallSite& site, int32_t milliSec) {
  if (milliSec >= -1) return 0;
  RefuseInvalidValueAt(site, "WRAP", std::to_string(milliSec).c_str(), "milli_sec", "%s",
                       "must only be -1, 0 or positive number");
  return ERR_PNGD_ILLEGAL_PARAM;
}

}  // namespace

uint32_t PngdWrapperHdc::WrapperError(int code) const { return ModuleWrapperError(OVRA_CALL_SITE, kModPngd, code); }

uint32_t PngdWrapperHdc::KO_MPI_PNGD_CreateChn(int32_t chn, const koPNGD_CHN_ATTR_S* attr) {
  const int32_t devId = CurrentDevice();
  OVRA_LOGD("enter KO_MPI_PNGD_CreateChn %d.\n", chn);
  if (attr == nullptr) {
    OVRA_LOGE("pstAttr is null ptr");
    return ERR_PNGD_NULL_PTR;
  }
  if (static_cast<uint32_t>(chn) > PngdChanMgr::kLastChnl) {
    OVRA_LOGE("invalid parameter, chnl: %d", chn);
    OvraErrMsg::GetInstance().ReportInputErrFromErrCode(static_cast<int>(ERR_PNGD_INVALID_CHNID), chn,
                                                        kPngdCreateMsg.reportName);
    return ERR_PNGD_INVALID_CHNID;
  }
  const ChannelClaim claim = ClaimChannel(OVRA_MODE_PNGD, devId, chn);
  if (!claim) {
    OVRA_LOGE("add pngd channel fail, chnl: %d, devId: %d", chn, devId);
    return FinishPngd(*this, kPngdCreateMsg, chn, claim.code);
  }
  PngdChanContext* queue = PngdChanMgr::GetInstance().GetPngdChan(devId, chn);
  if (queue == nullptr) {
    ReleaseChannel(OVRA_MODE_PNGD, devId, chn, claim.generation);
    OVRA_LOGE("invalid device or channel, chnl: %d, devId: %d", chn, devId);
    return ERR_PNGD_INVALID_CHNID;
  }
  // Refused for a create whose connection is gone: the queue is a later
  // connection's, and so is the device a post would reach.
  const uint32_t raw = queue->StartFor(claim.generation)
                           ? PostPngd(*this, kPngdCreateMsg, devId, chn, attr, claim.generation)
                           : static_cast<uint32_t>(kHdcNotSent);
  OVRA_LOGD("create chn result: %d\n", static_cast<int32_t>(raw));
  if (raw != 0) ReleaseChannel(OVRA_MODE_PNGD, devId, chn, claim.generation);
  return FinishPngd(*this, kPngdCreateMsg, chn, raw);
}

uint32_t PngdWrapperHdc::KO_MPI_PNGD_DestroyChn(int32_t chn) {
  OVRA_LOGD("enter KO_MPI_PNGD_DestroyChn %d.\n", chn);
  const int32_t devId = CurrentDevice();
  const uint64_t generation = hdcDev_->Generation(devId);
  const uint32_t raw = PostPngd(*this, kPngdDestroyMsg, devId, chn, nullptr, generation);
  // Freed whatever the device answered: the channel can be created again.
  // Only on the destroy's connection: a slot of a later one is another
  // create's. Its getters end first (the queue's records stay for the next
  // create to drop).
  PngdChanContext* queue = PngdChanMgr::GetInstance().FindPngdChan(devId, chn);
  if (queue != nullptr) (void)queue->EndFor(generation);
  ReleaseChannel(OVRA_MODE_PNGD, devId, chn, generation);
  return FinishPngd(*this, kPngdDestroyMsg, chn, raw);
}

uint32_t PngdWrapperHdc::KO_MPI_PNGD_SendStream(int32_t chn, const koIMAGE_STREAM_S* stream, koPIC_INFO_S* picInfo,
                                                int32_t milliSec) {
  if (stream == nullptr) return RefuseNull(OVRA_CALL_SITE, "stream");
  if (picInfo == nullptr) return RefuseNull(OVRA_CALL_SITE, "png_pic_info");
  const int32_t devId = CurrentDevice();
  PngdChanContext* queue = PngdChanMgr::GetInstance().GetPngdChan(devId, chn);
  if (queue == nullptr) {
    OVRA_LOGE("invalid device or channel, chnl: %d, devId: %d", chn, devId);
    return ERR_PNGD_INVALID_CHNID;
  }
  const uint32_t refused = RefuseTimeout(OVRA_CALL_SITE, milliSec);
  if (refused != 0) return refused;
  int32_t waited = 0;
  const SendTicket ticket = queue->WaitForSend(milliSec, waited);
  if (ticket.Lost()) return FinishPngd(*this, kPngdSendMsg, chn, kHdcNotSent);
  // The device's answer to a send on a channel it does not hold.
  if (ticket.Ended()) return FinishPngd(*this, kPngdSendMsg, chn, kErrUnexist);
  if (!ticket) {
    OvraErrMsg::GetInstance().ReportInputErrFromErrCode(static_cast<int>(ERR_PNGD_BUF_FULL), chn,
                                                        kPngdSendMsg.reportName);
    return ERR_PNGD_BUF_FULL;
  }
  const int32_t remaining = TimeoutLeftAfterWait(milliSec, waited);
  uint8_t body[kPngdSendBodyBytes];
  std::memcpy(body, stream, sizeof(*stream));
  std::memcpy(body + sizeof(*stream), picInfo, sizeof(*picInfo));
  std::memcpy(body + sizeof(*stream) + sizeof(*picInfo), &remaining, sizeof(remaining));
  const uint32_t raw = PostPngd(*this, kPngdSendMsg, devId, chn, body, ticket.generation);
  // A stream without data brings no picture.
  if (raw == 0 && stream->u64Addr != 0 && stream->u32Len != 0) queue->IncreaseInput(ticket.clears);
  return FinishPngd(*this, kPngdSendMsg, chn, raw);
}

uint32_t PngdWrapperHdc::KO_MPI_PNGD_GetImageData(int32_t chn, koPIC_INFO_S* picInfo, koIMAGE_STREAM_S* stream,
                                                  int32_t milliSec) {
  const int32_t devId = CurrentDevice();
  if (picInfo == nullptr) return RefuseNull(OVRA_CALL_SITE, "png_pic_info");
  if (stream == nullptr) return RefuseNull(OVRA_CALL_SITE, "stream");
  PngdChanContext* queue = PngdChanMgr::GetInstance().GetPngdChan(devId, chn);
  if (queue == nullptr) {
    OVRA_LOGE("invalid device or channel, chnl: %d devId: %d", chn, devId);
    return ERR_PNGD_INVALID_CHNID;
  }
  if (!CheckChannelIsExist(OVRA_MODE_PNGD, devId, chn)) {
    RefuseChannelResourceAt(OVRA_CALL_SITE, chn, RefusalReason("%s", kPngdChnUnexist));
    return ERR_PNGD_UNEXIST;
  }
  const uint32_t refused = RefuseTimeout(OVRA_CALL_SITE, milliSec);
  if (refused != 0) return refused;
  return queue->PopFrame(picInfo, stream, milliSec);
}

uint32_t PngdWrapperHdc::KO_MPI_PNG_GetImageInfo(const koIMAGE_STREAM_S* stream, koIMG_INFO_S* imgInfo) {
  if (stream == nullptr) return RefuseNull(OVRA_CALL_SITE, "png_stream");
  if (stream->u64Addr == 0) return RefuseNull(OVRA_CALL_SITE, "png_stream->addr");
  if (imgInfo == nullptr) return RefuseNull(OVRA_CALL_SITE, "img_info");
  // The stream must be readable by the host.
  const uint32_t parsed =
      Png::PngGetImageInfo(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(stream->u64Addr)), stream->u32Len,
                           imgInfo);
  return parsed == 0 ? 0 : (MakeErrCode(kModPngd, kErrNone) | parsed);
}

}  // namespace ovra
