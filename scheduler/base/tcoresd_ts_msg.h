// The records exchanged with the accelerator's task scheduler (TS): the
// 24-byte control message and reply head, the kernel record every kernel run
// goes through, and the parameter block of a notify or event-wait completion.
// Their byte layout is binding. The payloads of the control message are
// added by the code that reads them.
#pragma once

#include <cstddef>
#include <cstdint>

// The 24-byte message to and from a TS: head, then a 16-byte payload.
struct tag_ts_tcore_sqe {
  uint32_t pid;
  uint8_t cmd_type;
  uint8_t vf_id;
  uint8_t tid;
  uint8_t ts_id;
  union {
    uint8_t raw[16];
  } u;
};
static_assert(sizeof(tag_ts_tcore_sqe) == 24, "tag_ts_tcore_sqe is 24 bytes");
static_assert(offsetof(tag_ts_tcore_sqe, cmd_type) == 4, "tag_ts_tcore_sqe layout");
static_assert(offsetof(tag_ts_tcore_sqe, ts_id) == 7, "tag_ts_tcore_sqe layout");
static_assert(offsetof(tag_ts_tcore_sqe, u) == 8, "tag_ts_tcore_sqe layout");

namespace tcore {

// The kernel record handed to the kernel engine (56 bytes). Kernel type 1
// carries the parameter block address in the name field and nothing else.
struct TqskTsKernel {
  uint32_t kernelType;
  uint32_t reserved0;
  uint64_t kernelName;  // NUL-terminated name (type 1: the parameter block)
  uint64_t kernelSo;    // NUL-terminated library name
  uint64_t paramBase;
  uint64_t extAddr;     // passed on unchanged
  uint32_t extWord0;    // passed on unchanged
  uint32_t extWord1;    // passed on unchanged
  uint32_t reserved1;
  uint32_t extWord2;    // passed on unchanged
};
static_assert(sizeof(TqskTsKernel) == 56, "TqskTsKernel is 56 bytes");
static_assert(offsetof(TqskTsKernel, kernelName) == 8, "TqskTsKernel layout");
static_assert(offsetof(TqskTsKernel, kernelSo) == 16, "TqskTsKernel layout");
static_assert(offsetof(TqskTsKernel, paramBase) == 24, "TqskTsKernel layout");
static_assert(offsetof(TqskTsKernel, extAddr) == 32, "TqskTsKernel layout");
static_assert(offsetof(TqskTsKernel, extWord0) == 40, "TqskTsKernel layout");
static_assert(offsetof(TqskTsKernel, extWord2) == 52, "TqskTsKernel layout");

// The parameter block of a notify report or an event-wait completion
// (40 bytes).
struct AsyncNotifyInfo {
  uint8_t wait_type;
  uint8_t reserved0[3];
  uint32_t wait_id;
  uint64_t task_id;
  uint32_t stream_id;
  uint32_t ret_code;  // 0 and 201 are the successes of an event wait
  uint32_t dev_id;
  uint32_t ts_id;
  uint8_t reserved1[8];
};
static_assert(sizeof(AsyncNotifyInfo) == 40, "AsyncNotifyInfo is 40 bytes");
static_assert(offsetof(AsyncNotifyInfo, wait_id) == 4, "AsyncNotifyInfo layout");
static_assert(offsetof(AsyncNotifyInfo, task_id) == 8, "AsyncNotifyInfo layout");
static_assert(offsetof(AsyncNotifyInfo, stream_id) == 16, "AsyncNotifyInfo layout");
static_assert(offsetof(AsyncNotifyInfo, ret_code) == 20, "AsyncNotifyInfo layout");
static_assert(offsetof(AsyncNotifyInfo, dev_id) == 24, "AsyncNotifyInfo layout");
static_assert(offsetof(AsyncNotifyInfo, ts_id) == 28, "AsyncNotifyInfo layout");

}  // namespace tcore

// The payloads of the 24-byte message, read with memcpy from its bytes 8 to
// 23 (u.raw). Model operate (command 1; reply command 2).
#pragma pack(push, 1)
struct tag_ts_tcore_model_operate {
  uint64_t model_info_addr;  // command 1: the tagTcoreModelInfo to load
  uint16_t sq_id;
  uint16_t task_id;
  uint16_t model_id;
  uint8_t sub_cmd_type;  // 1 load, 2 execute, 3 destroy, 4 abort
  uint8_t reserved;
};
// Dump (command 6) and ZephPlus dump (command 17): the last two ids are the
// reply's stream and task ids, or the context and thread ids.
struct tag_ts_tcore_dump_info {
  uint16_t model_id;
  uint16_t stream_id;
  uint16_t task_id;
  uint16_t stream_id1;
  uint16_t task_id1;
  uint16_t word5;  // reply stream id (6) or context id (17)
  uint16_t word6;  // reply task id (6) or thread id (17)
  uint8_t reserved;
  uint8_t pad;
};
// Operator-mapping load (command 7).
struct tag_ts_tcore_load_op_mapping {
  uint64_t addr;
  uint32_t len;
  uint16_t stream_id;
  uint16_t task_id;
};
// Time-out configuration (command 13).
struct tag_ts_tcore_timeout_cfg {
  uint8_t flags;  // bit 0 wait time-out, bit 1 operator time-out
  uint8_t pad[3];
  uint32_t wait_timeout;
  uint32_t op_timeout;
  uint32_t reserved;
};
// The dump and load reply (command 8).
struct tag_tcore_ts_dump_reply {
  uint16_t task_id;
  uint16_t result;
  uint16_t stream_id;
  uint8_t answered;  // 6 dumps, 7 operator-mapping load
  uint8_t reserved;
  uint8_t zero[8];
};
// The model-operation answer (command 2).
struct tag_tcore_ts_model_reply {
  uint8_t cmd_type;  // 1, the request's command
  uint8_t sub_cmd_type;
  uint16_t model_id;
  uint16_t task_id;
  uint16_t result_code;
  uint16_t sq_id;
  uint8_t zero[6];
};
#pragma pack(pop)
static_assert(sizeof(tag_ts_tcore_model_operate) == 16, "model operate payload is 16 bytes");
static_assert(offsetof(tag_ts_tcore_model_operate, sq_id) == 8, "model operate layout");
static_assert(offsetof(tag_ts_tcore_model_operate, model_id) == 12, "model operate layout");
static_assert(offsetof(tag_ts_tcore_model_operate, sub_cmd_type) == 14, "model operate layout");
static_assert(sizeof(tag_ts_tcore_dump_info) == 16, "dump payload is 16 bytes");
static_assert(offsetof(tag_ts_tcore_dump_info, stream_id1) == 6, "dump payload layout");
static_assert(offsetof(tag_ts_tcore_dump_info, reserved) == 14, "dump payload layout");
static_assert(sizeof(tag_ts_tcore_load_op_mapping) == 16, "op mapping payload is 16 bytes");
static_assert(offsetof(tag_ts_tcore_load_op_mapping, stream_id) == 12, "op mapping payload layout");
static_assert(sizeof(tag_ts_tcore_timeout_cfg) == 16, "time-out payload is 16 bytes");
static_assert(offsetof(tag_ts_tcore_timeout_cfg, wait_timeout) == 4, "time-out payload layout");
static_assert(offsetof(tag_ts_tcore_timeout_cfg, op_timeout) == 8, "time-out payload layout");
static_assert(sizeof(tag_tcore_ts_dump_reply) == 16, "dump reply payload is 16 bytes");
static_assert(offsetof(tag_tcore_ts_dump_reply, answered) == 6, "dump reply layout");
static_assert(sizeof(tag_tcore_ts_model_reply) == 16, "model reply payload is 16 bytes");
static_assert(offsetof(tag_tcore_ts_model_reply, result_code) == 6, "model reply layout");
static_assert(offsetof(tag_tcore_ts_model_reply, sq_id) == 8, "model reply layout");

// The acknowledgement of a kernel or control event (48 bytes).
struct tqsk_response {
  uint32_t result;
  uint32_t mailbox_id;
  uint64_t serial_no;
  uint32_t status;  // 1 when the task failed
  uint8_t reserved0[12];
  uint64_t reply_addr;  // an attached 24-byte reply, or 0
  uint32_t reply_len;
  uint8_t reserved1[4];
};
static_assert(sizeof(tqsk_response) == 48, "tqsk_response is 48 bytes");
static_assert(offsetof(tqsk_response, serial_no) == 8, "tqsk_response layout");
static_assert(offsetof(tqsk_response, status) == 16, "tqsk_response layout");
static_assert(offsetof(tqsk_response, reply_addr) == 32, "tqsk_response layout");
static_assert(offsetof(tqsk_response, reply_len) == 40, "tqsk_response layout");

namespace TcoreSchedule {

// Control commands of a TS (the message's cmd_type, a raw byte).
constexpr uint8_t kTsCtrlModelOperate = 1;
constexpr uint8_t kTsCtrlTaskReport = 3;
constexpr uint8_t kTsCtrlIgnored = 5;
constexpr uint8_t kTsCtrlDump = 6;
constexpr uint8_t kTsCtrlLoadOpMapping = 7;
constexpr uint8_t kTsCtrlTimeout = 13;
constexpr uint8_t kTsCtrlZephPlusDump = 17;

// Positions of a kernel event (event 3) inside the event's message, which
// starts at byte 44 of event_info.
namespace tqsk {
constexpr size_t kMailboxId = 0;     // u32
constexpr size_t kSerialNo = 8;      // u64
constexpr size_t kKernelType = 20;   // u8
constexpr size_t kModeFlags = 21;    // u8: bit 1 satMode, bit 2 rspMode
constexpr size_t kStreamId = 22;     // u16
constexpr size_t kKernelName = 24;   // u64
constexpr size_t kKernelSo = 32;     // u64
constexpr size_t kParamBase = 40;    // u64
constexpr size_t kExtAddr = 48;      // u64
constexpr size_t kExtension = 56;    // u64: bits 48 to 50 the enable modes
constexpr size_t kExtWord0 = 64;     // u16
constexpr size_t kExtWord1 = 66;     // u16
constexpr size_t kExtWord2 = 68;     // u32
constexpr size_t kTaskId = 72;       // u64
constexpr size_t kEnd = 80;
// The sub-event whose kernels carry no task id.
constexpr uint32_t kSubEventNoTaskId = 23;
// The addresses of a kernel event keep their low 48 bits.
constexpr uint64_t kAddrMask = 0xFFFFFFFFFFFFull;
}  // namespace tqsk

// The block a service-kernel event (1, 2) hands its kernel: the block length
// 28, 16 zero bytes, the address of the event record.
#pragma pack(push, 1)
struct ServiceKernelBlock {
  uint32_t len;
  uint8_t reserved[16];
  uint64_t eventAddr;
};
#pragma pack(pop)
static_assert(sizeof(ServiceKernelBlock) == 28, "the service-kernel block is 28 bytes");
static_assert(offsetof(ServiceKernelBlock, eventAddr) == 20, "service-kernel block layout");

// Commands of the messages the scheduler sends to a TS.
constexpr uint8_t kTsCmdModelReply = 2;
constexpr uint8_t kTsCmdDumpReply = 8;
constexpr uint8_t kTsCmdTimeoutReply = 14;
constexpr uint8_t kTsCmdActiveStream = 4;
constexpr uint8_t kTsCmdNotify = 12;
constexpr uint8_t kTsCmdErrLogReport = 16;
constexpr uint32_t kTsMsgLen = sizeof(tag_ts_tcore_sqe);

}  // namespace TcoreSchedule
