// Driver layer: event scheduling, queue event subscriptions, process groups,
// the message-buffer service and the process's bare thread-group id, as the
// task scheduler uses them.
//
// Answers are driver codes: 0 success, DRV_ERROR_* otherwise. Every function
// may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t drvError_t;

// The attach answer for a device that is already attached.
#define DRV_ERROR_ESCHED_ALREADY_ATTACHED 71
// halBuffInit's answer when the service was initialised before (a success).
#define DRV_ERROR_BUFF_REPEAT_INIT 10

// Event ids and their scheduling priorities (smaller is higher).
typedef uint32_t event_id;
typedef int32_t schedule_priority;

// One memory zone of the message-buffer service (88 bytes); the driver reads
// the named fields and ignores the reserved bytes.
typedef struct MemZoneCfg {
  uint32_t cfg_id;
  uint8_t reserved0[4];
  uint64_t total_size;
  uint32_t blk_size;
  uint8_t reserved1[4];
  uint64_t max_buf_size;
  uint32_t page_type;
  uint8_t reserved2[52];
} MemZoneCfg;
static_assert(sizeof(MemZoneCfg) == 88, "a zone entry is 88 bytes");
static_assert(offsetof(MemZoneCfg, total_size) == 8, "zone entry layout");
static_assert(offsetof(MemZoneCfg, blk_size) == 16, "zone entry layout");
static_assert(offsetof(MemZoneCfg, max_buf_size) == 24, "zone entry layout");
static_assert(offsetof(MemZoneCfg, page_type) == 32, "zone entry layout");

#define BUFF_MAX_CFG_NUM 64
// The zone table handed to halBuffInit: 64 entries, 5632 bytes.
typedef struct BuffCfg {
  MemZoneCfg cfg[BUFF_MAX_CFG_NUM];
} BuffCfg;
static_assert(sizeof(BuffCfg) == 5632, "the zone table is 5632 bytes");

// Shared-buffer attributes of a process in one group (4 bytes).
typedef struct GroupShareAttr {
  uint32_t admin : 1;
  uint32_t read : 1;
  uint32_t write : 1;
  uint32_t alloc : 1;
  uint32_t rsv : 28;
} GroupShareAttr;
static_assert(sizeof(GroupShareAttr) == 4, "group attributes are 4 bytes");

// halGrpQuery command: the groups of a process (input: its u32 pid; output:
// 36-byte entries, a 32-byte group name and its GroupShareAttr).
#define GRP_QUERY_GROUPS_OF_PROCESS 1
#define GRP_QUERY_ENTRY_BYTES 36

// The driver's message buffer; opaque, used only through halMbuf*.
typedef struct Mbuf Mbuf;

extern "C" {

// --- event scheduling --------------------------------------------------------
// Attaches the calling process to a device's event scheduling;
// DRV_ERROR_ESCHED_ALREADY_ATTACHED when it is attached already.
drvError_t halEschedAttachDevice(uint32_t devId);
drvError_t halEschedDettachDevice(uint32_t devId);
// Creates event group `grpId` of `type` on an attached device.
drvError_t halEschedCreateGrp(uint32_t devId, uint32_t grpId, uint32_t type);
drvError_t halEschedSetEventPriority(uint32_t devId, event_id eventId, schedule_priority priority);
// Scheduling priority of the calling process's events on a device.
drvError_t halEschedSetPidPriority(uint32_t devId, schedule_priority priority);

// --- queue event subscriptions -------------------------------------------------
// Not-empty events of queue `qid` go to group `groupId` (`type` as the driver
// numbers it); not-full events likewise. Kept per queue.
drvError_t halQueueSubscribe(uint32_t devId, uint32_t qid, uint32_t groupId, int32_t type);
drvError_t halQueueUnsubscribe(uint32_t devId, uint32_t qid);
drvError_t halQueueSubF2NFEvent(uint32_t devId, uint32_t qid, uint32_t groupId);
drvError_t halQueueUnsubF2NFEvent(uint32_t devId, uint32_t qid);

// --- process groups ------------------------------------------------------------
// Query `cmd` with `inBuff` of `inLen` bytes; `*outLen` holds the room in
// `outBuff` on entry and the bytes written on return.
drvError_t halGrpQuery(uint32_t cmd, void* inBuff, uint32_t inLen, void* outBuff, uint32_t* outLen);

// --- message buffers -------------------------------------------------------------
// Initialises the buffer service with a zone table (the record is copied);
// DRV_ERROR_BUFF_REPEAT_INIT after the first call.
drvError_t halBuffInit(BuffCfg* cfg);
// A buffer of `size` data bytes aligned to `align`; `flag` carries the device
// id in its upper 32 bits. The caller owns *mbuf until halMbufFree.
drvError_t halMbufAllocEx(uint64_t size, uint32_t align, uint64_t flag, int32_t grpId, Mbuf** mbuf);
// Frees a buffer, or a whole chain when given its head.
drvError_t halMbufFree(Mbuf* mbuf);
drvError_t halMbufSetDataLen(Mbuf* mbuf, uint64_t len);
drvError_t halMbufGetDataLen(Mbuf* mbuf, uint64_t* len);
// The private area of a buffer (owned by the buffer) and its size.
drvError_t halMbufGetPrivInfo(Mbuf* mbuf, void** priv, uint32_t* size);
drvError_t halMbufGetBuffAddr(Mbuf* mbuf, void** addr);
drvError_t halMbufGetBuffSize(Mbuf* mbuf, uint64_t* size);
// Appends `mbuf` (which must not be in a chain) to the chain of `head`.
drvError_t halMbufChainAppend(Mbuf* head, Mbuf* mbuf);
drvError_t halMbufChainGetMbufNum(Mbuf* head, uint32_t* num);
drvError_t halMbufChainGetMbuf(Mbuf* head, uint32_t index, Mbuf** mbuf);

// --- processes ---------------------------------------------------------------------
// Thread-group id of the calling process as the driver knows it.
int drvDeviceGetBareTgid(void);

}  // extern "C"
