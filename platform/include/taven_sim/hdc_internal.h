// The simulated host-device channel's entry points for the driver stand-ins
// (not for tests: they use taven_sim/hdc.h). Each mirrors one driver call
// after the stand-in has counted it, applied its armed fault and recorded its
// arguments; the answers are the driver's codes (DRV_ERROR_*).
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "taven/hal.h"
#include "taven_sim/hdc.h"

namespace taven_sim {
namespace hdc {

drvError_t ClientCreate(HDC_CLIENT* client, int32_t maxSessionNum, int32_t serviceType, int32_t flag);
drvError_t ClientDestroy(HDC_CLIENT client);
drvError_t SessionConnect(int32_t peerNode, int32_t peerDevId, HDC_CLIENT client, HDC_SESSION* session);
drvError_t SetSessionReference(HDC_SESSION session);
drvError_t SessionClose(HDC_SESSION session);
drvError_t AllocMsg(HDC_SESSION session, drvHdcMsg** msg, int32_t count);
drvError_t FreeMsg(drvHdcMsg* msg);
drvError_t AddMsgBuffer(drvHdcMsg* msg, char* pBuf, int32_t len);
drvError_t ReuseMsg(drvHdcMsg* msg);
drvError_t EpollCreate(int32_t size, HDC_EPOLL* epoll);
drvError_t EpollCtl(HDC_EPOLL epoll, int32_t op, void* target, drvHdcEvent* event);
drvError_t EpollWait(HDC_EPOLL epoll, drvHdcEvent* events, int32_t maxEvents, int32_t timeout, int32_t* eventNum);
drvError_t EpollClose(HDC_EPOLL epoll);
drvError_t Send(HDC_SESSION session, drvHdcMsg* msg);
// Both receive calls: at most bufLen bytes (and never more than 524,224) of
// packed messages, or one raw buffer as pushed.
drvError_t Recv(HDC_SESSION session, drvHdcMsg* msg, int32_t bufLen, int32_t* recvBufCount, uint32_t timeout);

// What a module answers by default to one of its requests: the answer record
// that starts the reply payload and the output messages that follow the
// reply. False when the module gives nothing for the request (an empty
// payload, no output). Each module adds its rows to the table behind it
// (hdc_modules.cpp).
struct ModuleAnswer {
  std::vector<uint8_t> answer;
  std::vector<HdcOutput> outputs;
  int output_delay_ms = 0;  // the outputs become receivable this much after the reply
  uint32_t ret_code = 0;    // the reply's code unless a script gives one
};
bool DefaultModuleAnswer(const HdcRequest& request, ModuleAnswer* answer);
// Back to the modules' defaults (ResetHdc); drops what they hold.
void ResetVdecAgent();
void ResetSysAgent();
void ResetPngdAgent();
void ResetVencAgent();

}  // namespace hdc
}  // namespace taven_sim
