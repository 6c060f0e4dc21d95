// Operator error logs: a TS lends the control CPU one 4096-byte buffer of
// sixteen 256-byte units per TS id (0 and 1). A failing compute-core operator
// (from a task report) or schedule kernel is written into the first free
// unit, and the TS is sent a 24-byte report naming the unit; the TS frees the
// unit with a configuration message.
//
// Thread-safe: a spin lock makes choosing a unit and writing it one step;
// reports are sent outside it. Every failure ends in a log line; nothing is
// returned to the model.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/tcore_kernel_bytes.h"
#include "model/tcoresd_model.h"

struct tag_ts_to_tcore_task_report {
  uint16_t modelId;
  uint16_t streamId;
  uint16_t taskId;
  uint16_t result;  // 0 success
};
static_assert(sizeof(tag_ts_to_tcore_task_report) == 8, "task report is 8 bytes");

namespace tcore {

// A failed operator of the compute cores (256 bytes).
struct McoreErrMsgInfo {
  uint8_t type;  // 1
  uint8_t reserved0[3];
  uint32_t errorCode;
  uint32_t modelId;
  uint32_t taskId;
  uint32_t streamId;
  uint8_t reserved1[236];
};
static_assert(sizeof(McoreErrMsgInfo) == 256, "McoreErrMsgInfo is 256 bytes");
static_assert(offsetof(McoreErrMsgInfo, streamId) == 16, "McoreErrMsgInfo layout");

// A failed schedule kernel (256 bytes).
struct TcoreErrMsgInfo {
  uint8_t type;  // 2
  uint8_t reserved0[3];
  uint32_t errorCode;
  uint32_t modelId;
  uint32_t streamId;
  uint8_t reserved1[8];
  char opName[64];
  char errDesc[128];
  uint8_t reserved2[40];
};
static_assert(sizeof(TcoreErrMsgInfo) == 256, "TcoreErrMsgInfo is 256 bytes");
static_assert(offsetof(TcoreErrMsgInfo, opName) == 24, "TcoreErrMsgInfo layout");
static_assert(offsetof(TcoreErrMsgInfo, errDesc) == 88, "TcoreErrMsgInfo layout");

// A configuration message of the error-log buffer, the block of the
// "CfgLogAddr" logic kernel. The block ends with the TS id: the record's
// last 4 bytes are not the block's.
struct TcoreConfigMsg {
  uint8_t msgType;  // 0 withdraw, 1 a unit is free again, 2 set the address
  uint8_t reserved0;
  uint16_t value;
  uint32_t offset;
  uint64_t addr;
  uint32_t tsId;
  uint8_t reserved1[4];
};
static_assert(sizeof(TcoreConfigMsg) == 24, "TcoreConfigMsg is 24 bytes");
static_assert(offsetof(TcoreConfigMsg, offset) == 4, "TcoreConfigMsg layout");
static_assert(offsetof(TcoreConfigMsg, addr) == 8, "TcoreConfigMsg layout");
static_assert(offsetof(TcoreConfigMsg, tsId) == 16, "TcoreConfigMsg layout");

}  // namespace tcore

TCORE_BLOCK_ENDS_AT(tcore::TcoreConfigMsg, tsId, 20);

namespace TcoreSchedule {

struct ErrLogRptInfo {
  uint32_t offset;
  uint32_t errorCode;
  uint32_t streamId;
  uint32_t taskId;
  uint32_t modelId;
  uint32_t tsId;
};

constexpr uint32_t kErrLogBuffSize = 4096;
constexpr uint32_t kErrLogUnitSize = 256;
constexpr uint32_t kErrLogNoOffset = 0xFFFFFFFFu;
constexpr uint32_t kErrLogTsNum = 2;

class TcoreModelErrProc {
 public:
  static TcoreModelErrProc& GetInstance();

  void ProcessLogBuffCfgMsg(const tcore::TcoreConfigMsg& msg);
  void SetLogBuffAddr(uint32_t tsId, uint64_t addr, uint16_t value);
  void SetUnitLogEmpy(uint32_t tsId, uint32_t offset);
  void SetLogBuffInvalid(uint32_t tsId);
  bool CheckLogIsEmpt(uint32_t tsId, uint32_t offset) const;
  // The first free unit; 0xFFFFFFFF for no valid buffer or none free.
  uint32_t GetEmptLogOffset(uint32_t tsId) const;
  // Writes the record into a free unit: 0, 21008 (none) or 21208; `offset`
  // gets the unit or 0xFFFFFFFF.
  uint32_t AddErrLog(const tcore::McoreErrMsgInfo& info, uint32_t tsId, uint32_t& offset);
  uint32_t AddErrLog(const tcore::TcoreErrMsgInfo& info, uint32_t tsId, uint32_t& offset);
  // Sends the 24-byte report: 0 or 21008.
  uint32_t ReportErrLog(const ErrLogRptInfo& info) const;
  void RecordMcoreOpErrLog(const tag_ts_to_tcore_task_report& report);
  void RecordTcoreOpErrLog(const RunContext& ctx, const tagTcoreTaskInfo& task, uint32_t ret);

 private:
  TcoreModelErrProc() = default;
  // The body of both AddErrLog forms; a failed copy is logged under their
  // `site`.
  uint32_t AddRecord(const void* record, uint32_t tsId, uint32_t& offset, const log::LogSite& site);
  // The spin lock: taken by exchange (acquire), released by a release store
  // and a full fence.
  void Lock();
  void Unlock();

  std::atomic<uint8_t> spinLock_{0};
  uint64_t buffAddr_[kErrLogTsNum] = {};
  uint8_t buffValid_[kErrLogTsNum] = {};
};

}  // namespace TcoreSchedule
