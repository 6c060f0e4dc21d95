// The driver layer's optional receive with a configuration, in a library of
// its own: the media library binds it weakly, so it is offered only to
// processes linked with libtaven_hal_recv_ex. Faulted and recorded under its
// own name; receives as halHdcRecv does (flag 0, no time-out).
#include "taven/hal.h"
#include "taven_sim/hdc_internal.h"
#include "taven_sim/internal.h"

extern "C" drvError_t halHdcRecvEx(HDC_SESSION session, drvHdcMsg* msg, int32_t bufLen, int32_t* recvBufCount,
                                   halHdcRecvConfig* config) {
  TAVEN_SIM_RETURN_IF_FAULTED("halHdcRecvEx");
  // Recorded: session, message, length, then the configuration's eight words
  // (zeros when it is null).
  halHdcRecvConfig seen = {};
  if (config != nullptr) seen = *config;
  const uint32_t* w = reinterpret_cast<const uint32_t*>(&seen);
  taven_sim::internal::RecordArgs("halHdcRecvEx", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(session)),
                                                   static_cast<int64_t>(reinterpret_cast<uintptr_t>(msg)), bufLen, w[0],
                                                   w[1], w[2], w[3], w[4], w[5], w[6], w[7]});
  if (config == nullptr) return DRV_ERROR_INVALID_VALUE;
  return taven_sim::hdc::Recv(session, msg, bufLen, recvBufCount, 0);
}
