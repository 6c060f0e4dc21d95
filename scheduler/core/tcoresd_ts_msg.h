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

namespace TcoreSchedule {

// Commands of the messages the scheduler sends to a TS.
constexpr uint8_t kTsCmdActiveStream = 4;
constexpr uint8_t kTsCmdNotify = 12;
constexpr uint8_t kTsCmdErrLogReport = 16;
constexpr uint32_t kTsMsgLen = sizeof(tag_ts_tcore_sqe);

// A message head for a TS: the host pid (the bound one when set, else the
// driver's bare tgid), `cmd`, the driver manager's vf id, tid 0, `tsId`; the
// payload zero.
tag_ts_tcore_sqe MakeTsMsgHead(uint8_t cmd, uint32_t tsId);

}  // namespace TcoreSchedule
