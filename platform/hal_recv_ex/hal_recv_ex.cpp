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
  // (none when it is null).
  taven_sim::Call call;
  call.function = "halHdcRecvEx";
  call.args = {static_cast<int64_t>(reinterpret_cast<uintptr_t>(session)),
               static_cast<int64_t>(reinterpret_cast<uintptr_t>(msg)), bufLen};
  if (config != nullptr) {
    const uint32_t* words = reinterpret_cast<const uint32_t*>(config);
    for (size_t i = 0; i < sizeof(halHdcRecvConfig) / sizeof(uint32_t); ++i) call.args.push_back(words[i]);
  }
  taven_sim::RecordCall(call);
  if (config == nullptr) return DRV_ERROR_INVALID_VALUE;
  return taven_sim::hdc::Recv(session, msg, bufLen, recvBufCount, 0);
}
