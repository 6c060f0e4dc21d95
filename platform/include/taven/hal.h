// Driver layer: device and platform information.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t drvError_t;
#define DRV_ERROR_NONE 0
#define DRV_ERROR_INVALID_VALUE 1      // null pointer, size 0, unknown address or info type
#define DRV_ERROR_OUT_OF_MEMORY 6
#define DRV_ERROR_NOT_DEVICE_MEMORY 13 // halMemGetInfo: a range outside device memory
#define DRV_ERROR_HDC_NO_DATA 17       // host-device channel: nothing arrived within the time-out
#define DRV_ERROR_HDC_SESSION_CLOSED 25  // host-device channel: the peer closed the session
#define DRV_ERROR_NO_AGENT 40          // drvHdcSessionConnect: no media agent runs on the device

// halMemGetInfo information type 5: whether addresses lie in one block of
// device memory of the device.
#define HAL_MEM_INFO_TYPE_ADDR_CHECK 5

// Request of the address check (264 bytes; zero but its head). The vision
// task checker asks with two addresses (the first and the last byte of a
// picture) and the type mask 10.
typedef struct halMemAddrCheckInfo {
  uint64_t* addrs;       // the addresses to check
  uint32_t count;        // how many
  uint32_t memTypeMask;  // memory types accepted
  uint8_t reserved[248];
} halMemAddrCheckInfo;
static_assert(sizeof(halMemAddrCheckInfo) == 264, "address-check request is 264 bytes");
static_assert(offsetof(halMemAddrCheckInfo, count) == 8, "address-check request layout");
static_assert(offsetof(halMemAddrCheckInfo, memTypeMask) == 12, "address-check request layout");
static_assert(offsetof(halMemAddrCheckInfo, reserved) == 16, "address-check request layout");

// ---------------------------------------------------------------------------
// Host-device channel (HDC). A client of a service type connects sessions to
// the peer on a device; a driver message carries buffer entries {address,
// length}: the sender adds its bytes, a receive fills the first entry with a
// buffer the driver owns, valid until the message is reused or freed. An
// epoll watches sessions: a returned event carries the ready bits within the
// registered mask and the data registered with the session.
typedef void* HDC_CLIENT;
typedef void* HDC_SESSION;
typedef void* HDC_EPOLL;

// Ready bits of an epoll event.
#define HDC_EPOLL_DATA_IN 0x2        // a receive has bytes to return
#define HDC_EPOLL_SESSION_CLOSE 0x8  // the session was closed by its peer
#define HDC_EPOLL_CTL_ADD 0

typedef struct drvHdcMsgBuf {
  char* pBuf;
  int32_t len;
} drvHdcMsgBuf;

typedef struct drvHdcMsg {
  int32_t count;          // entries in use
  int32_t capacity;       // entries allocated
  drvHdcMsgBuf* bufList;  // `capacity` entries, owned by the message
} drvHdcMsg;

typedef struct drvHdcEvent {
  uint32_t events;
  uint32_t reserved;
  uint64_t data;
} drvHdcEvent;
static_assert(sizeof(drvHdcEvent) == 16, "epoll event is 16 bytes");
static_assert(offsetof(drvHdcEvent, data) == 8, "epoll event layout");

// Configuration of halHdcRecvEx: 32 bytes, zero but `mode` (the host passes 1).
typedef struct halHdcRecvConfig {
  uint32_t reserved0[3];
  uint32_t mode;
  uint32_t reserved1[4];
} halHdcRecvConfig;
static_assert(sizeof(halHdcRecvConfig) == 32, "receive configuration is 32 bytes");
static_assert(offsetof(halHdcRecvConfig, mode) == 12, "receive configuration layout");

extern "C" {
drvError_t drvHdcClientCreate(HDC_CLIENT* client, int32_t maxSessionNum, int32_t serviceType, int32_t flag);
drvError_t drvHdcClientDestroy(HDC_CLIENT client);
// DRV_ERROR_NO_AGENT when no media agent runs on the device.
drvError_t drvHdcSessionConnect(int32_t peerNode, int32_t peerDevId, HDC_CLIENT client, HDC_SESSION* session);
drvError_t drvHdcSetSessionReference(HDC_SESSION session);
drvError_t drvHdcSessionClose(HDC_SESSION session);
drvError_t drvHdcAllocMsg(HDC_SESSION session, drvHdcMsg** msg, int32_t count);
drvError_t drvHdcFreeMsg(drvHdcMsg* msg);
drvError_t drvHdcAddMsgBuffer(drvHdcMsg* msg, char* pBuf, int32_t len);
drvError_t drvHdcReuseMsg(drvHdcMsg* msg);
drvError_t drvHdcEpollCreate(int32_t size, HDC_EPOLL* epoll);
drvError_t drvHdcEpollCtl(HDC_EPOLL epoll, int32_t op, void* target, drvHdcEvent* event);
// Waits up to `timeout` ms (negative: without limit) until a watched session
// is ready; *eventNum gets how many events were written (0 on time-out).
drvError_t drvHdcEpollWait(HDC_EPOLL epoll, drvHdcEvent* events, int32_t maxEvents, int32_t timeout,
                           int32_t* eventNum);
drvError_t drvHdcEpollClose(HDC_EPOLL epoll);
// Sends the bytes of the message's entries as one buffer.
drvError_t halHdcSend(HDC_SESSION session, drvHdcMsg* msg, uint64_t flag, uint32_t timeout);
// Receives one buffer of at most bufLen bytes into the message's first entry;
// DRV_ERROR_HDC_SESSION_CLOSED once the peer closed the session and nothing
// is left to receive.
drvError_t halHdcRecv(HDC_SESSION session, drvHdcMsg* msg, int32_t bufLen, uint64_t flag, int32_t* recvBufCount,
                      uint32_t timeout);
// The same with a configuration. Offered only by drivers that have it: the
// declaration is weak, so the address is null in a process that does not
// load libtaven_hal_recv_ex.
drvError_t halHdcRecvEx(HDC_SESSION session, drvHdcMsg* msg, int32_t bufLen, int32_t* recvBufCount,
                        halHdcRecvConfig* config) __attribute__((weak));

// Device information; module type 0 with info type 1 answers the chip value
// (chip type in bits 8 to 15, sub-type in bits 0 to 7).
drvError_t halGetDeviceInfo(uint32_t devId, int32_t moduleType, int32_t infoType, int64_t* value);
// Run mode: 1 when the caller runs on the host, 0 on the device.
drvError_t drvGetPlatformInfo(uint32_t* info);
// Driver API version.
drvError_t halGetAPIVersion(int32_t* version);

// Device memory of the driver. The flag word carries the device id in its low
// 10 bits; the other bits select the kind of memory (read-only memory for
// command lists and the like).
drvError_t halMemAlloc(void** pp, uint64_t size, uint64_t flag);
drvError_t halMemFree(void* pp);
// Memory information; type HAL_MEM_INFO_TYPE_ADDR_CHECK takes a
// halMemAddrCheckInfo and answers 0 when every address lies in one block of
// device memory of `devId`, DRV_ERROR_NOT_DEVICE_MEMORY otherwise.
drvError_t halMemGetInfo(uint32_t devId, uint32_t type, void* info);
// Physical id of the device with runtime index `devIndex`.
drvError_t drvDeviceGetPhyIdByIndex(uint32_t devIndex, uint32_t* phyId);
}
