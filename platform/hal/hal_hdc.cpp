// Driver layer stand-in: the host-device channel calls, answered by the
// simulated channel and its media agents (taven_sim/hdc.h). Every call can be
// made to fail, wait or block through a fault of its own name, and is
// recorded with its arguments (handles and addresses as integers).
#include "taven/hal.h"
#include "taven_sim/hdc_internal.h"
#include "taven_sim/internal.h"

namespace {

// Goes through uintptr_t so that a handle, message or buffer pointer becomes a plain integer; a
// record then never keeps a pointer that could dangle. The pointer is not read, and an address
// that is freed and handed out again gives the same number.
int64_t Addr(const void* pointer) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace

extern "C" {

drvError_t drvHdcClientCreate(HDC_CLIENT* client, int32_t maxSessionNum, int32_t serviceType, int32_t flag) {
  // Comes first so that a fault that returns here skips the RecordArgs line and the simulated
  // channel below, leaving *client as the caller had it.
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcClientCreate");
  // The out pointer is left out of the record because nothing has been written through it yet; the
  // new handle first shows up in the records of calls that take it.
  taven_sim::internal::RecordArgs("drvHdcClientCreate", {maxSessionNum, serviceType, flag});
  return taven_sim::hdc::ClientCreate(client, maxSessionNum, serviceType, flag);
}

drvError_t drvHdcClientDestroy(HDC_CLIENT client) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcClientDestroy");
  taven_sim::internal::RecordArgs("drvHdcClientDestroy", {Addr(client)});
  return taven_sim::hdc::ClientDestroy(client);
}

drvError_t drvHdcSessionConnect(int32_t peerNode, int32_t peerDevId, HDC_CLIENT client, HDC_SESSION* session) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcSessionConnect");
  taven_sim::internal::RecordArgs("drvHdcSessionConnect", {peerNode, peerDevId, Addr(client)});
  return taven_sim::hdc::SessionConnect(peerNode, peerDevId, client, session);
}

drvError_t drvHdcSetSessionReference(HDC_SESSION session) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcSetSessionReference");
  taven_sim::internal::RecordArgs("drvHdcSetSessionReference", {Addr(session)});
  return taven_sim::hdc::SetSessionReference(session);
}

drvError_t drvHdcSessionClose(HDC_SESSION session) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcSessionClose");
  taven_sim::internal::RecordArgs("drvHdcSessionClose", {Addr(session)});
  return taven_sim::hdc::SessionClose(session);
}

drvError_t drvHdcAllocMsg(HDC_SESSION session, drvHdcMsg** msg, int32_t count) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcAllocMsg");
  // The record skips msg, the out parameter, so count is its second entry although it is the third
  // parameter.
  taven_sim::internal::RecordArgs("drvHdcAllocMsg", {Addr(session), count});
  return taven_sim::hdc::AllocMsg(session, msg, count);
}

drvError_t drvHdcFreeMsg(drvHdcMsg* msg) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcFreeMsg");
  // Recorded before the message is freed, so the entry exists whatever FreeMsg answers.
  taven_sim::internal::RecordArgs("drvHdcFreeMsg", {Addr(msg)});
  return taven_sim::hdc::FreeMsg(msg);
}

drvError_t drvHdcAddMsgBuffer(drvHdcMsg* msg, char* pBuf, int32_t len) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcAddMsgBuffer");
  // Takes down where the bytes lie and how many there are, not the bytes themselves.
  taven_sim::internal::RecordArgs("drvHdcAddMsgBuffer", {Addr(msg), Addr(pBuf), len});
  return taven_sim::hdc::AddMsgBuffer(msg, pBuf, len);
}

drvError_t drvHdcReuseMsg(drvHdcMsg* msg) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcReuseMsg");
  taven_sim::internal::RecordArgs("drvHdcReuseMsg", {Addr(msg)});
  return taven_sim::hdc::ReuseMsg(msg);
}

drvError_t drvHdcEpollCreate(int32_t size, HDC_EPOLL* epoll) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcEpollCreate");
  taven_sim::internal::RecordArgs("drvHdcEpollCreate", {size});
  return taven_sim::hdc::EpollCreate(size, epoll);
}

// Recorded: epoll, op, target, then the event's bits, reserved word and data.
drvError_t drvHdcEpollCtl(HDC_EPOLL epoll, int32_t op, void* target, drvHdcEvent* event) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcEpollCtl");
  // A null event records -1 in its three places and is still passed on to EpollCtl. As events and
  // reserved are unsigned 32-bit words, widening keeps them at 0 or above, so -1 there can only
  // mean null; data is 64 bits wide, and a value with all bits set also reads as -1.
  taven_sim::internal::RecordArgs(
      "drvHdcEpollCtl", {Addr(epoll), op, Addr(target), event == nullptr ? -1 : static_cast<int64_t>(event->events),
                         event == nullptr ? -1 : static_cast<int64_t>(event->reserved),
                         event == nullptr ? -1 : static_cast<int64_t>(event->data)});
  return taven_sim::hdc::EpollCtl(epoll, op, target, event);
}

drvError_t drvHdcEpollWait(HDC_EPOLL epoll, drvHdcEvent* events, int32_t maxEvents, int32_t timeout,
                           int32_t* eventNum) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcEpollWait");
  // Recorded ahead of the wait, so the entry does not depend on a session becoming ready; events
  // and eventNum are outputs and are left out.
  taven_sim::internal::RecordArgs("drvHdcEpollWait", {Addr(epoll), maxEvents, timeout});
  return taven_sim::hdc::EpollWait(epoll, events, maxEvents, timeout, eventNum);
}

drvError_t drvHdcEpollClose(HDC_EPOLL epoll) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcEpollClose");
  taven_sim::internal::RecordArgs("drvHdcEpollClose", {Addr(epoll)});
  return taven_sim::hdc::EpollClose(epoll);
}

drvError_t halHdcSend(HDC_SESSION session, drvHdcMsg* msg, uint64_t flag, uint32_t timeout) {
  TAVEN_SIM_RETURN_IF_FAULTED("halHdcSend");
  // A timeout of 0xFFFFFFFF is recorded as 4294967295, not -1, whereas a flag with its top bit set
  // turns negative.
  taven_sim::internal::RecordArgs(
      "halHdcSend", {Addr(session), Addr(msg), static_cast<int64_t>(flag), static_cast<int64_t>(timeout)});
  // Only the session and message reach the channel; flag and timeout end in the record and do not
  // alter the send.
  return taven_sim::hdc::Send(session, msg);
}

drvError_t halHdcRecv(HDC_SESSION session, drvHdcMsg* msg, int32_t bufLen, uint64_t flag, int32_t* recvBufCount,
                      uint32_t timeout) {
  TAVEN_SIM_RETURN_IF_FAULTED("halHdcRecv");
  taven_sim::internal::RecordArgs(
      "halHdcRecv", {Addr(session), Addr(msg), bufLen, static_cast<int64_t>(flag), static_cast<int64_t>(timeout)});
  // Unlike the send, the timeout is passed on here, while flag is only recorded.
  return taven_sim::hdc::Recv(session, msg, bufLen, recvBufCount, timeout);
}

}  // extern "C"
