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
// halEschedWaitEvent: nothing arrived within the time-out.
#define DRV_ERROR_ESCHED_WAIT_TIMEOUT 16
// halEschedGetEvent: no event pending.
#define DRV_ERROR_ESCHED_NO_EVENT 73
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

// halGrpQuery command: the memory blocks of a group on a device (input: a
// 36-byte record, the 32-byte group name and the u32 device id; output:
// 16-byte entries whose first 8 bytes are a block address).
#define GRP_QUERY_GROUP_ADDR_INFO 3
#define GRP_QUERY_ADDR_ENTRY_BYTES 16

// halQueueInit's answer when the queue service was initialised before (a
// success).
#define DRV_ERROR_QUEUE_REPEAT_INIT 10

// Attributes of a queue handed to halQueueCreate (152 bytes): the name, the
// depth and the work mode; the rest is zero.
#define QUEUE_NAME_LEN 128
typedef struct QueueAttr {
  char name[QUEUE_NAME_LEN];
  uint32_t depth;
  uint32_t workMode;
  uint8_t reserved[16];
} QueueAttr;
static_assert(sizeof(QueueAttr) == 152, "queue attributes are 152 bytes");
static_assert(offsetof(QueueAttr, depth) == 128, "queue attribute layout");
static_assert(offsetof(QueueAttr, workMode) == 132, "queue attribute layout");

// The configuration of a new process group (136 bytes): zero but for the
// marker word the group interface checks.
typedef struct GroupCfg {
  uint8_t reserved0[12];
  uint32_t marker;
  uint8_t reserved1[120];
} GroupCfg;
static_assert(sizeof(GroupCfg) == 136, "group configuration is 136 bytes");
static_assert(offsetof(GroupCfg, marker) == 12, "group configuration layout");

// The input of halQueueSet: a block of `inLen` bytes.
typedef struct QueueSetInputPara {
  void* inBuff;
  uint32_t inLen;
} QueueSetInputPara;

// Attributes of a fixed-block buffer pool (192 bytes); the driver reads the
// named fields and ignores the reserved bytes.
typedef struct BuffPoolAttr {
  uint8_t reserved0[8];
  uint32_t blkSize;
  uint32_t blkNum;
  uint32_t align;
  uint8_t reserved1[172];
} BuffPoolAttr;
static_assert(sizeof(BuffPoolAttr) == 192, "pool attributes are 192 bytes");
static_assert(offsetof(BuffPoolAttr, blkSize) == 8, "pool attribute layout");
static_assert(offsetof(BuffPoolAttr, blkNum) == 12, "pool attribute layout");
static_assert(offsetof(BuffPoolAttr, align) == 16, "pool attribute layout");

// The driver's message buffer; opaque, used only through halMbuf*.
typedef struct Mbuf Mbuf;
// A fixed-block buffer pool; opaque.
typedef struct BuffPool BuffPool;

// The event id of the scheduler's own events between its workers.
#define EVENT_TCORE_SUB 4u
// Room of the message area of an event record.
#define EVENT_MAX_MSG_LEN 128u

// What a sender hands to halEschedSubmitEvent (56 bytes, zero-filled by the
// sender first). The message is copied by the driver before the call returns.
typedef struct event_summary {
  int32_t pid;           // sending process
  uint32_t grp_id;       // event group of the receivers
  uint32_t event_id;
  uint32_t subevent_id;
  uint32_t msg_len;
  uint8_t reserved0[4];
  char* msg;             // msg_len bytes, at most EVENT_MAX_MSG_LEN
  uint32_t dst_engine;   // engine that receives the event
  uint8_t reserved1[20];
} event_summary;
static_assert(sizeof(event_summary) == 56, "event_summary is 56 bytes");
static_assert(offsetof(event_summary, grp_id) == 4, "event_summary layout");
static_assert(offsetof(event_summary, event_id) == 8, "event_summary layout");
static_assert(offsetof(event_summary, subevent_id) == 12, "event_summary layout");
static_assert(offsetof(event_summary, msg_len) == 16, "event_summary layout");
static_assert(offsetof(event_summary, msg) == 24, "event_summary layout");
static_assert(offsetof(event_summary, dst_engine) == 32, "event_summary layout");

// The event record a waiting worker receives.
typedef struct event_info {
  uint32_t event_id;
  uint32_t subevent_id;
  int32_t pid;           // sending process
  uint32_t reserved0;
  uint32_t grp_id;
  uint32_t reserved1;
  uint64_t tick0;        // driver ticks handed on to profiling
  uint64_t tick1;
  uint32_t msg_len;
  char msg[EVENT_MAX_MSG_LEN];
  uint8_t reserved2[4];
} event_info;
static_assert(sizeof(event_info) == 176, "event_info is 176 bytes");
static_assert(offsetof(event_info, subevent_id) == 4, "event_info layout");
static_assert(offsetof(event_info, grp_id) == 16, "event_info layout");
static_assert(offsetof(event_info, tick0) == 24, "event_info layout");
static_assert(offsetof(event_info, tick1) == 32, "event_info layout");
static_assert(offsetof(event_info, msg_len) == 40, "event_info layout");
static_assert(offsetof(event_info, msg) == 44, "event_info layout");

// The process sign the driver keeps for the calling process (56 bytes).
#define PROCESS_SIGN_LENGTH 49
struct process_sign {
  int32_t tgid;
  char sign[PROCESS_SIGN_LENGTH];
  uint8_t reserved[3];
};
static_assert(sizeof(process_sign) == 56, "process_sign is 56 bytes");

// The acknowledgement record handed back with a synchronously handled event
// (24 bytes): the handler writes the event id.
typedef struct event_ack {
  uint32_t device_id;
  uint32_t event_id;
  uint32_t subevent_id;
  uint32_t msg_len;
  char* msg;
} event_ack;
static_assert(sizeof(event_ack) == 24, "event_ack is 24 bytes");
static_assert(offsetof(event_ack, event_id) == 4, "event_ack layout");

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
// Submits an event on a device: the driver copies the summary's message and
// queues an event record for the receivers of the group.
drvError_t halEschedSubmitEvent(uint32_t devId, event_summary* event);
// Submits the one summary `count` times (`flag` 0); *succCount receives how
// many were queued, which may be fewer than asked.
drvError_t halEschedSubmitEventBatch(uint32_t devId, uint32_t flag, event_summary* event, uint32_t count,
                                     uint32_t* succCount);
// Thread `threadId` of group `grpId` receives the events whose ids are set in
// `eventBitmap` (bit n = event id n); a later call replaces the bitmap.
drvError_t halEschedSubscribeEvent(uint32_t devId, uint32_t grpId, uint32_t threadId, uint64_t eventBitmap);
// Waits up to `timeout` ms (0: only looks, negative: no limit) for the next
// event of the group that the thread's bitmap holds; each event reaches one
// waiter. DRV_ERROR_ESCHED_WAIT_TIMEOUT when none came.
drvError_t halEschedWaitEvent(uint32_t devId, uint32_t grpId, uint32_t threadId, int32_t timeout,
                              event_info* event);
// Takes a pending event of id `eventId` of the group without waiting;
// DRV_ERROR_ESCHED_NO_EVENT when there is none.
drvError_t halEschedGetEvent(uint32_t devId, uint32_t grpId, uint32_t threadId, event_id eventId,
                             event_info* event);
// Acknowledges an event of id `eventId` to its sender with the `len`-byte
// answer `msg`; the driver copies the answer (and any reply it names) before
// the call returns.
drvError_t halEschedAckEvent(uint32_t devId, event_id eventId, uint32_t subeventId, char* msg, uint32_t len);

// --- queue event subscriptions -------------------------------------------------
// Not-empty events of queue `qid` go to group `groupId` (`type` as the driver
// numbers it); not-full events likewise. Kept per queue.
drvError_t halQueueSubscribe(uint32_t devId, uint32_t qid, uint32_t groupId, int32_t type);
drvError_t halQueueUnsubscribe(uint32_t devId, uint32_t qid);
drvError_t halQueueSubF2NFEvent(uint32_t devId, uint32_t qid, uint32_t groupId);
drvError_t halQueueUnsubF2NFEvent(uint32_t devId, uint32_t qid);

// --- queues ----------------------------------------------------------------------
// Initialises the queue service of a device; DRV_ERROR_QUEUE_REPEAT_INIT
// after the first call.
drvError_t halQueueInit(uint32_t devId);
// Creates a queue with the attributes (copied); *qid receives its id.
drvError_t halQueueCreate(uint32_t devId, const QueueAttr* attr, uint32_t* qid);
drvError_t halQueueDestroy(uint32_t devId, uint32_t qid);
// Attaches the calling process to queue `qid`, waiting up to `timeout` ms.
drvError_t halQueueAttach(uint32_t devId, uint32_t qid, int32_t timeout);
// Queue setting `cmd` with the caller's input block.
drvError_t halQueueSet(uint32_t devId, uint32_t cmd, QueueSetInputPara* input);

// --- queue data path ---------------------------------------------------------------
// Queue answers of the data path.
#define DRV_ERROR_QUEUE_EMPTY 75
#define DRV_ERROR_QUEUE_FULL 76
// Queue events raised into a subscribed group, the queue id as sub-event.
#define EVENT_QUEUE_F2NF 7u
#define EVENT_QUEUE_E2NE 8u
// Puts a buffer at the tail of queue `qid`: DRV_ERROR_QUEUE_FULL at its
// depth. The queue owns the buffer until it is dequeued.
drvError_t halQueueEnQueue(uint32_t devId, uint32_t qid, void* mbuf);
// Takes the buffer at the head of queue `qid` into *mbuf (the caller owns
// it): DRV_ERROR_QUEUE_EMPTY when the queue holds none.
drvError_t halQueueDeQueue(uint32_t devId, uint32_t qid, void** mbuf);

// --- process groups ------------------------------------------------------------
// Query `cmd` with `inBuff` of `inLen` bytes; `*outLen` holds the room in
// `outBuff` on entry and the bytes written on return.
drvError_t halGrpQuery(uint32_t cmd, void* inBuff, uint32_t inLen, void* outBuff, uint32_t* outLen);
// Creates group `name` with the configuration (copied).
drvError_t halGrpCreate(const char* name, GroupCfg* cfg);
// Adds process `pid` to group `name` with the share attributes.
drvError_t halGrpAddProc(const char* name, int pid, GroupShareAttr attr);
// Attaches the calling process to group `name`, waiting up to `timeout` ms
// (negative: no limit).
drvError_t halGrpAttach(const char* name, int32_t timeout);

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
// Creates a pool of attr->blkNum blocks of attr->blkSize bytes; the caller
// owns *pool until halBuffDeletePool.
drvError_t halBuffCreatePool(BuffPoolAttr* attr, BuffPool** pool);
drvError_t halBuffDeletePool(BuffPool* pool);
// One block of the pool (freed with halMbufFree); refused when every block
// is out.
drvError_t halMbufAllocByPool(BuffPool* pool, Mbuf** mbuf);

// --- processes ---------------------------------------------------------------------
// Thread-group id of the calling process as the driver knows it.
int drvDeviceGetBareTgid(void);
// The calling process's sign: its pid and a NUL-terminated text.
drvError_t drvGetProcessSign(struct process_sign* sign);

}  // extern "C"
