/*
 * Carries PNG decode results from the receive thread to the fetching thread through one queue per
 * device and channel. PushFrame packs the device's return code with the payload into a record;
 * PopFrame unpacks the record and turns the queue's other endings into PNG error codes. The single
 * manager looks the queues up by device and channel.
 */
#include "hdc/pngd_chan_mgr_hdc.h"

#include <cstring>

#include "base/ovra_err_code.h"
#include "base/ovra_err_msg.h"

namespace ovra {
namespace {

const OvraChanMgrRow kPngdRow = {
    PngdChanMgr::kLastChnl,
    PngdChanMgr::kContextsPerDevice,
    "invalid device, devId: %d",
    "invalid channel id, must be [0, %d]",
    false,
    "not enough memory, create device context failed, devId: %d",
};

}  // namespace

void PngdQueueTraits::LogDropped(const log::CallSite& site, int32_t chnl, size_t size) {
  OVRA_TLOGW_AT(site, "WRAP", "pngd output queue is not empty, chnl: %d size: %zu", chnl, size);
}

void PngdQueueTraits::LogClose(const void* ctx, int32_t chnl) {
  OVRA_LOGI("Close Pngd Chan File\xEF\xBC\x9A" "ChanContext: %p, chnl:%d", ctx, chnl);
}

bool PngdChanContext::PushFrame(uint32_t retCode, const uint8_t* payload, uint32_t size) {
  return PushPayload(OVRA_CALL_SITE, size, sizeof(PngdOutputPayload), [retCode, payload] {
    PngdOutputRecord record;
    record.retCode = retCode;
    // Copied bytewise, so the message buffer needs no particular alignment; bytes past the 72 of
    // the payload stay unread.
    std::memcpy(&record.payload, payload, sizeof(record.payload));
    return record;
  });
}

uint32_t PngdChanContext::PopFrame(koPIC_INFO_S* pic, koIMAGE_STREAM_S* stream, int32_t timeoutMs) {
  PngdOutputRecord record;
  switch (PopRecord(&record, timeoutMs)) {
    case OvraPopResult::kGot:
      break;
    case OvraPopResult::kEmpty:
      // An ordinary time-out: neither logged nor reported here, unlike the two endings below.
      return ERR_PNGD_BUF_EMPTY;
    case OvraPopResult::kDevLost:
      OVRA_TLOGE_REPORT("WRAP", "system not ready, check hdc alive fail");
      return ERR_PNGD_SYS_NOTREADY;
    case OvraPopResult::kEnded:
      RefuseChannelResourceAt(OVRA_CALL_SITE, Chnl(), RefusalReason("%s", kPngdChnUnexist));
      return ERR_PNGD_UNEXIST;
  }
  // Copied before the code is looked at: a picture the device failed still fills both outputs.
  // Only kGot gets here, so the other endings leave them untouched.
  std::memcpy(pic, &record.payload.pic, sizeof(record.payload.pic));
  std::memcpy(stream, &record.payload.stream, sizeof(record.payload.stream));
  // The device's failure of this picture, reported for the fetch; channel 0
  // is what the fetch has always reported.
  if (record.retCode != 0 && ErrNoOf(record.retCode) != kErrBufEmpty) {
    OvraErrMsg::GetInstance().ReportInputErrFromErrCode(static_cast<int>(record.retCode), 0,
                                                        "ko_mpi_pngd_get_image_data");
  }
  return record.retCode;
}

PngdChanMgr::PngdChanMgr() : mgr_(kPngdRow) {}

PngdChanMgr& PngdChanMgr::GetInstance() {
  // Built on the first call, and once even when threads race to it.
  static PngdChanMgr instance;
  return instance;
}

PngdChanContext* PngdChanMgr::GetPngdChan(int32_t devId, int32_t chnl) {
  return mgr_.GetChan(OVRA_CALL_SITE, devId, chnl);
}

PngdChanContext* PngdChanMgr::FindPngdChan(int32_t devId, int32_t chnl) { return mgr_.FindChan(devId, chnl); }

}  // namespace ovra
