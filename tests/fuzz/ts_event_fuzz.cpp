// Fuzz target of the task-scheduler events: a driver event built from the
// input goes through the event manager on this thread, kernel and control
// events (3, 5) through ExecuteProcessSyc, the others (4, 6, 7, 8) through
// ProcessEvent.
//
// Input: byte 0 picks the event id (3 to 8), bytes 1-2 the sub-event id,
// bytes 3 to 130 the message. Every address the handlers follow is an offset
// inside the input, turned into an address of a copy (or 0 when it does not
// fit; a kernel library at offset 0 is none, so that built-in kernels run),
// nested ones too: the kernel name, library name and parameter block of
// a kernel event, the queue-id address of "CreateQueue", the arrays and
// library fields of the custom-library kernels, the "DumpDataInfo"
// addresses, the model record of a load with its arrays and names, the
// operator-mapping record. The "CfgLogAddr" buffer, which later task reports
// write into, is the harness's own 4096 bytes.
//
// Every input ends in a status code; a non-zero one comes with a log line.
// The custom-library kernels write into a cache directory of the harness's
// own; a request that offered a library name with a NUL byte among its
// length's bytes is never acknowledged with 0. Models loaded by an input are
// destroyed after it, the cache directory is removed and the simulated
// driver is reset (queues, groups, queued sub-events), so inputs do not see
// each other.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/tcoresd_ts_msg.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_interface_process.h"
#include "fuzz_copy.h"
#include "managers/tcoresd_cust_so_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model.h"
#include "model/tcoresd_model_err_process.h"
#include "taven_sim/esched.h"
#include "taven_sim/sim.h"
#include "tcore_model_info.h"

namespace {

using ovra_fuzz::Copy;
using TcoreSchedule::LoadOpFromBufArgs;
using TcoreSchedule::TCORE_EVENT_TS_CTRL;
using TcoreSchedule::TCORE_EVENT_TS_TQSK;

constexpr size_t kMsgAt = 3;
constexpr size_t kHead = kMsgAt + EVENT_MAX_MSG_LEN;
constexpr uint32_t kMaxLibraries = 1024;

// The error-log buffer a "CfgLogAddr" kernel names.
alignas(8) uint8_t g_logBuffer[4096];
// Whether the input's custom-library request offered the cache a name with
// a NUL.
bool g_nulName = false;

template <typename T>
T ReadMsg(const event_info& event, size_t offset) {
  T value;
  std::memcpy(&value, event.msg + offset, sizeof(value));
  return value;
}

template <typename T>
void WriteMsg(event_info& event, size_t offset, const T& value) {
  std::memcpy(event.msg + offset, &value, sizeof(value));
}

void PatchLibrary(Copy& copy, size_t at) {
  LoadOpFromBufArgs args = copy.Read<LoadOpFromBufArgs>(at);
  args.soBuf = copy.Within(args.soBuf, args.soBufLen);
  args.soName = copy.Within(args.soName, args.soNameLen);
  if (args.soName != 0 &&
      std::memchr(reinterpret_cast<const void*>(static_cast<uintptr_t>(args.soName)), 0, args.soNameLen) != nullptr) {
    g_nulName = true;
  }
  copy.Write(at, args);
}

// The result of the input's last acknowledgement; -1 without one.
int64_t LastAckResult() {
  const std::vector<taven_sim::Call> acks = taven_sim::Calls("halEschedAckEvent");
  if (acks.empty() || acks.back().bytes.size() < sizeof(uint32_t)) return -1;
  uint32_t result = 0;
  std::memcpy(&result, acks.back().bytes.data(), sizeof(result));
  return result;
}

std::string& CacheRoot() {
  static std::string root;
  return root;
}

// The parameter block of a logic kernel, by its name; its nested addresses.
uint64_t PatchBlock(Copy& copy, const char* name, uint64_t offset) {
  struct Row {
    const char* name;
    uint64_t bytes;
  };
  static const Row rows[] = {
      {"endGraph", 4},          {"recordNotify", 4},       {"activeEntryStream", 4},
      {"DumpDataInfo", 36},     {"loadOpFromBuf", 24},     {"batchLoadsoFrombuf", 12},
      {"deleteCustOp", 12},     {"CreateQueue", 160},      {"DestroyQueue", 24},
      {"CfgLogAddr", 24},       {"TcoreCfgExtInfo", 12},   {"TcoreModelConfig", 84},
      {"TcoreModelEschedPriority", 30},
  };
  const std::string kernel = name == nullptr ? std::string() : std::string(name);
  uint64_t bytes = 160;
  for (const Row& row : rows) {
    if (kernel == row.name) bytes = row.bytes;
  }
  const uint64_t block = copy.Array(offset, bytes);
  if (block == 0) return 0;
  const size_t at = static_cast<size_t>(offset);
  if (kernel == "CreateQueue") {
    // The driver writes the new id through a uint32_t pointer: aligned.
    const uint64_t idAt = copy.Read<uint64_t>(at + 20);
    copy.Write<uint64_t>(at + 20, idAt % alignof(uint32_t) == 0 ? copy.Within(idAt, sizeof(uint32_t)) : 0);
  } else if (kernel == "DumpDataInfo") {
    const uint64_t lenAddr = copy.Within(copy.Read<uint64_t>(at + 28), sizeof(uint64_t));
    uint64_t recordLen = 0;
    if (lenAddr != 0) std::memcpy(&recordLen, reinterpret_cast<const void*>(static_cast<uintptr_t>(lenAddr)), 8);
    copy.Write<uint64_t>(at + 20, copy.Within(copy.Read<uint64_t>(at + 20), recordLen));
    copy.Write<uint64_t>(at + 28, lenAddr);
  } else if (kernel == "loadOpFromBuf") {
    PatchLibrary(copy, at);
  } else if (kernel == "batchLoadsoFrombuf" || kernel == "deleteCustOp") {
    const uint32_t count = copy.Read<uint32_t>(at);
    const uint64_t arrayOffset = copy.Read<uint64_t>(at + 4);
    const uint64_t array =
        count <= kMaxLibraries ? copy.Array(arrayOffset, uint64_t{count} * sizeof(LoadOpFromBufArgs)) : 0;
    copy.Write<uint64_t>(at + 4, array);
    for (uint32_t i = 0; array != 0 && i < count; ++i) {
      PatchLibrary(copy, static_cast<size_t>(arrayOffset) + i * sizeof(LoadOpFromBufArgs));
    }
  } else if (kernel == "CfgLogAddr") {
    tcore::TcoreConfigMsg msg = copy.Read<tcore::TcoreConfigMsg>(at);
    if (msg.addr != 0) msg.addr = reinterpret_cast<uintptr_t>(g_logBuffer);
    copy.Write(at, msg);
  }
  return block;
}

void PatchKernelEvent(Copy& copy, event_info& event) {
  namespace q = TcoreSchedule::tqsk;
  const uint64_t name = copy.Within(ReadMsg<uint64_t>(event, q::kKernelName), 1);
  WriteMsg(event, q::kKernelName, name);
  // Offset 0 of the library stays 0: a built-in kernel names no library.
  const uint64_t so = ReadMsg<uint64_t>(event, q::kKernelSo);
  WriteMsg(event, q::kKernelSo, so == 0 ? 0 : copy.Within(so, 1));
  const uint64_t param = ReadMsg<uint64_t>(event, q::kParamBase);
  // Type 1 hands the block to the engine as its name; logic kernels read it
  // by their own layout.
  const char* text = name == 0 ? nullptr : reinterpret_cast<const char*>(static_cast<uintptr_t>(name));
  WriteMsg(event, q::kParamBase, PatchBlock(copy, text, param));
  WriteMsg<uint64_t>(event, q::kExtAddr, 0);
  // Only a built-in kernel (type 0 or 2, no library) reaches the cache; the
  // engine may answer anything.
  const uint8_t type = ReadMsg<uint8_t>(event, q::kKernelType);
  if ((type != 0 && type != 2) || ReadMsg<uint64_t>(event, q::kKernelSo) != 0) g_nulName = false;
}

// An array of `count` records T: claimed and aligned as the TS's records are
// (the copy itself is aligned for any record), else 0.
template <typename T>
uint64_t Records(Copy& copy, uint64_t offset, uint64_t count) {
  return offset % alignof(T) == 0 ? copy.Array(offset, count * sizeof(T)) : 0;
}

// The model record of a load: its arrays and the tasks' names and blocks.
uint64_t PatchModel(Copy& copy, uint64_t offset) {
  if (Records<tagTcoreModelInfo>(copy, offset, 1) == 0) return 0;
  const size_t at = static_cast<size_t>(offset);
  tagTcoreModelInfo info = copy.Read<tagTcoreModelInfo>(at);
  info.streamInfoPtr = Records<tagModelStreamInfo>(copy, info.streamInfoPtr, info.streamInfoNum);
  info.queueInfoPtr = Records<tagModelQueueInfo>(copy, info.queueInfoPtr, info.queueSize);
  const uint64_t tasksOffset = info.tcoreTaskPtr;
  info.tcoreTaskPtr = Records<tagTcoreTaskInfo>(copy, tasksOffset, info.tcoreTaskNum);
  copy.Write(at, info);
  for (uint16_t i = 0; info.tcoreTaskPtr != 0 && i < info.tcoreTaskNum; ++i) {
    const size_t taskAt = static_cast<size_t>(tasksOffset) + i * sizeof(tagTcoreTaskInfo);
    tagTcoreTaskInfo task = copy.Read<tagTcoreTaskInfo>(taskAt);
    task.kernelName = copy.Within(task.kernelName, 1);
    task.kernelSo = copy.Within(task.kernelSo, 1);
    task.paraBase = copy.Within(task.paraBase, sizeof(uint32_t));
    copy.Write(taskAt, task);
  }
  return copy.Addr(at);
}

// Returns the model id a load may have used, or -1.
int64_t PatchControlEvent(Copy& copy, event_info& event) {
  tag_ts_tcore_sqe msg;
  std::memcpy(&msg, event.msg, sizeof(msg));
  int64_t loaded = -1;
  if (msg.cmd_type == 1) {
    tag_ts_tcore_model_operate op;
    std::memcpy(&op, msg.u.raw, sizeof(op));
    const uint64_t offset = op.model_info_addr;
    op.model_info_addr = op.sub_cmd_type == 1 ? PatchModel(copy, offset) : 0;
    if (op.model_info_addr != 0) loaded = copy.Read<tagTcoreModelInfo>(static_cast<size_t>(offset)).modelId;
    std::memcpy(msg.u.raw, &op, sizeof(op));
  } else if (msg.cmd_type == 7) {
    tag_ts_tcore_load_op_mapping load;
    std::memcpy(&load, msg.u.raw, sizeof(load));
    load.addr = copy.Within(load.addr, load.len);
    std::memcpy(msg.u.raw, &load, sizeof(load));
  }
  std::memcpy(event.msg, &msg, sizeof(msg));
  return loaded;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  taven_sim::SetLogCapacity(1 << 14);
  TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  // The custom-library cache of thread mode, under a directory of its own.
  char dir[] = "/tmp/tcore_event_fuzz_XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  CacheRoot() = dir;
  (void)setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", dir, 1);
  (void)TcoreSchedule::TcoreCustSoManager::GetInstance().InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE);
  if (TcoreSchedule::TcoreCustSoManager::GetInstance().CustSoDirName().empty()) std::abort();
  std::atexit([] {
    (void)TcoreSchedule::TcoreCustSoManager::GetInstance().DeleteCustSoDir();
    (void)rmdir(CacheRoot().c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Copy copy(data, size, kHead);
  g_nulName = false;
  event_info event{};
  event.event_id = 3 + copy.Read<uint8_t>(0) % 6;
  event.subevent_id = copy.Read<uint16_t>(1);
  event.msg_len = static_cast<uint32_t>(std::min<size_t>(size > kMsgAt ? size - kMsgAt : 0, EVENT_MAX_MSG_LEN));
  std::memcpy(event.msg, copy.At(kMsgAt), EVENT_MAX_MSG_LEN);
  int64_t loaded = -1;
  if (event.event_id == TCORE_EVENT_TS_TQSK) PatchKernelEvent(copy, event);
  if (event.event_id == TCORE_EVENT_TS_CTRL) loaded = PatchControlEvent(copy, event);

  taven_sim::ClearLogs();
  taven_sim::ClearCalls();
  TcoreSchedule::TcoreEventManager& events = TcoreSchedule::TcoreEventManager::GetInstance();
  int32_t status = 0;
  if (event.event_id == TCORE_EVENT_TS_TQSK || event.event_id == TCORE_EVENT_TS_CTRL) {
    event_ack ack{};
    status = events.ExecuteProcessSyc(&event, &ack);
    Check(ack.event_id == event.event_id);
  } else {
    status = events.ProcessEvent(event, 0);
  }
  if (status != 0) Check(!taven_sim::FindLogs("").empty());
  // A library name is taken whole: one with a NUL is refused.
  if (g_nulName) Check(LastAckResult() != 0);

  // Nothing of this input stays for the next.
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  if (loaded >= 0 && TcoreSchedule::TcoreModelManager::GetInstance().GetModel(static_cast<uint32_t>(loaded))) {
    (void)TcoreSchedule::TcoreScheduleInterface::GetInstance().Destroy(static_cast<uint32_t>(loaded));
  }
  (void)TcoreSchedule::TcoreCustSoManager::GetInstance().DeleteCustSoDir();
  // Queues, groups and queued sub-events of the simulated driver.
  taven_sim::esched::Reset();
  return 0;
}
