/*
 * Queues decoded frames between the receive thread and the fetching threads, one queue per device
 * and channel, reached through the single manager. The device's message already has the layout of
 * the queued record, so PushFrame stores it whole and PopFrame splits it into frame and stream. No
 * return code travels with a record: a fetched one yields 0.
 */
#include "hdc/vdec_chan_mgr_hdc.h"

#include <cstring>
#include <new>

#include "base/ovra_err_code.h"

namespace ovra {
namespace {

// Channel numbers start at 0, so a last channel of 255 needs 256 contexts.
const OvraChanMgrRow kVdecRow = {
    VdecChanMgr::kLastChnl,
    VdecChanMgr::kLastChnl + 1,
    "invalid device, devId: %d.",
    "invalid vdec channel id, must be [0, %d]",
    false,
    "in GetVdecChan, create device context failed, devId: %d",
};

}  // namespace

void VdecQueueTraits::LogDropped(const log::CallSite& site, int32_t chnl, size_t size) {
  OVRA_TLOGW_AT(site, "WRAP", "vdec output queue is not empty, chnl: %d size: %zu", chnl, size);
}

void VdecQueueTraits::LogClose(const void* ctx, int32_t chnl) {
  OVRA_LOGI("Close Vdec Chan File: ChanContext: %p, chnl:%d", ctx, chnl);
}

bool VdecChanContext::PushFrame(const uint8_t* payload, uint32_t size) {
  return PushPayload(OVRA_CALL_SITE, size, sizeof(VdecOutputRecord), [payload] {
    VdecOutputRecord record;
    std::memcpy(&record, payload, sizeof(record));
    return record;
  });
}

uint32_t VdecChanContext::PopFrame(koVIDEO_FRAME_INFO_S* frame, koVDEC_STREAM_S* stream, int32_t timeoutMs) {
  VdecOutputRecord record;
  switch (PopRecord(&record, timeoutMs)) {
    case OvraPopResult::kGot:
      // Both outputs are written in this case only; the other endings leave them as the caller
      // passed them.
      std::memcpy(frame, &record.frame, sizeof(record.frame));
      std::memcpy(stream, &record.stream, sizeof(record.stream));
      return 0;
    case OvraPopResult::kEmpty:
      return ERR_VDEC_BUF_EMPTY;
    case OvraPopResult::kEnded:
      RefuseChannelResourceAt(OVRA_CALL_SITE, Chnl(), RefusalReason("%s", kVdecChnNotCreated));
      return ERR_VDEC_UNEXIST;
    case OvraPopResult::kDevLost:
      // Leaves the switch for the device-lost report below; the other endings have returned by
      // then.
      break;
  }
  OVRA_TLOGE_REPORT("WRAP", "check dev hdc alice failed.");
  return ERR_VDEC_SYS_NOTREADY;
}

VdecChanMgr::VdecChanMgr() : mgr_(kVdecRow) {}

VdecChanMgr& VdecChanMgr::GetInstance() {
  static VdecChanMgr instance;
  return instance;
}

VdecChanContext* VdecChanMgr::GetVdecChan(int32_t devId, int32_t chnl) {
  return mgr_.GetChan(OVRA_CALL_SITE, devId, chnl);
}

VdecChanContext* VdecChanMgr::FindVdecChan(int32_t devId, int32_t chnl) { return mgr_.FindChan(devId, chnl); }

}  // namespace ovra
