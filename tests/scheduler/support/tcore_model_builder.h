// Model descriptions for the scheduler's tests: a structured description
// with its arrays kept alive, a packed one built in one byte block, and a
// fixture that destroys every model a test left loaded.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_xcomm_api.h"
#include "model/tcoresd_model.h"
#include "tcore_fixture.h"
#include "tcore_model_info.h"

namespace tcore_test {

constexpr uint32_t kHeadFlag = TCORE_STREAM_FLAG_TCORE | TCORE_STREAM_FLAG_HEAD;

inline uint64_t AddrOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A structured description: by default one head stream (id 2 * model id)
// with one task.
struct ModelDesc {
  explicit ModelDesc(uint32_t id) {
    info.modelId = id;
    info.tsId = 7;
    streams.push_back({2 * id, kHeadFlag});
    tasks.push_back(Task(1, 2 * id, "endGraph"));
  }
  // `name` must outlive the model (a literal): destroy reads it.
  static tagTcoreTaskInfo Task(uint32_t taskId, uint32_t streamId, const char* name, uint64_t para = 0) {
    tagTcoreTaskInfo task{};
    task.taskID = taskId;
    task.streamID = streamId;
    task.kernelName = AddrOf(name);
    task.paraBase = para;
    return task;
  }
  const tagTcoreModelInfo* Get() {
    info.streamInfoNum = static_cast<uint16_t>(streams.size());
    info.streamInfoPtr = streams.empty() ? 0 : AddrOf(streams.data());
    info.tcoreTaskNum = static_cast<uint16_t>(tasks.size());
    info.tcoreTaskPtr = tasks.empty() ? 0 : AddrOf(tasks.data());
    info.queueSize = static_cast<uint16_t>(queues.size());
    info.queueInfoPtr = queues.empty() ? 0 : AddrOf(queues.data());
    return &info;
  }

  tagTcoreModelInfo info{};
  std::vector<tagModelStreamInfo> streams;
  std::vector<tagTcoreTaskInfo> tasks;
  std::vector<tagModelQueueInfo> queues;
  ModelDesc(const ModelDesc&) = delete;
  ModelDesc& operator=(const ModelDesc&) = delete;
};

// A configuration of model type `type` with the pool sizes given.
inline ModelCfgInfo Cfg(uint32_t type, uint16_t inBlocks = 0, uint64_t inSize = 0, uint16_t outBlocks = 0,
                        uint64_t outSize = 0) {
  ModelCfgInfo cfg{};
  cfg.modelType = type;
  cfg.inBuffPoolSize = inBlocks;
  cfg.inBuffSize = inSize;
  cfg.outBuffPoolSize = outBlocks;
  cfg.outBuffSize = outSize;
  cfg.tagId = 9;
  cfg.rankId = 1;
  static const char kRankTable[] = "rank-table";
  static const char kRoleTable[] = "role-table";
  cfg.rankTable = AddrOf(kRankTable);
  cfg.roleTable = AddrOf(kRoleTable);
  return cfg;
}

// A configuration of a sync-event model with two groups and two operations.
struct SyncCfg {
  SyncCfg() {
    cfg = Cfg(1);
    std::memset(ops, 0, sizeof(ops));
    ops[0].opType = XCOL_OP_BROADCAST;
    std::strcpy(ops[0].group, "g0");
    ops[1].opType = XCOL_OP_GATHER;
    std::strcpy(ops[1].group, "g1");
    const uint64_t opsAddr = AddrOf(ops);
    const uint32_t opCount = 2;
    std::memcpy(opList, &opsAddr, 8);
    std::memcpy(opList + 8, &opCount, 4);
    for (int i = 0; i < 2; ++i) {
      const uint64_t name = AddrOf(names[i]);
      const uint32_t rankNum = 2;
      const uint64_t rankIds = AddrOf(ranks);
      std::memcpy(groupEntries + 20 * i, &name, 8);
      std::memcpy(groupEntries + 20 * i + 8, &rankNum, 4);
      std::memcpy(groupEntries + 20 * i + 12, &rankIds, 8);
    }
    const uint32_t groupCount = 2;
    const uint64_t groupsAddr = AddrOf(groupEntries);
    std::memcpy(groupList, &groupCount, 4);
    std::memcpy(groupList + 4, &groupsAddr, 8);
    cfg.commOps = AddrOf(opList);
    cfg.groupList = AddrOf(groupList);
  }
  ModelCfgInfo cfg{};
  XcolOpDesc ops[2];
  uint8_t opList[12] = {};
  uint8_t groupList[12] = {};
  uint8_t groupEntries[40] = {};
  const char names[2][3] = {"g0", "g1"};
  uint32_t ranks[2] = {4, 5};
};

// A packed description in one byte block: the header at 0, then the streams,
// the tasks and the names.
struct Packed {
  explicit Packed(uint32_t id, uint16_t tasksPerStream = 1) {
    bytes.resize(4096);
    PackedModelDesc desc{};
    desc.modelId = id;
    desc.streamNum = 2;
    desc.streams = Addr(64);
    desc.abnormalBreak = 1;
    desc.abnormalEnqueue = 1;
    desc.abnormalEnabled = 1;
    desc.priority.checkCode = TCORE_PRI_CHECK_CODE + 1;  // ignored
    const PackedStreamDesc streams[2] = {{2 * id, kHeadFlag, tasksPerStream, Addr(128)},
                                         {2 * id + 1, TCORE_STREAM_FLAG_TCORE, tasksPerStream, Addr(192)}};
    const PackedTaskDesc tasks[2] = {{1, Addr(256), Addr(300)}, {2, Addr(270), 0}};
    std::memcpy(&bytes[0], &desc, sizeof(desc));
    std::memcpy(&bytes[64], streams, sizeof(streams));
    std::memcpy(&bytes[128], &tasks[0], sizeof(tasks[0]));
    std::memcpy(&bytes[192], &tasks[1], sizeof(tasks[1]));
    std::strcpy(reinterpret_cast<char*>(&bytes[256]), "endGraph");
    std::strcpy(reinterpret_cast<char*>(&bytes[270]), "activeStream");
  }
  uint64_t Addr(size_t offset) { return AddrOf(bytes.data() + offset); }
  PackedModelDesc& Desc() { return *reinterpret_cast<PackedModelDesc*>(bytes.data()); }
  std::vector<uint8_t> bytes;
};

// Destroys whatever a test left loaded and clears the per-id settings it set.
class ModelTest : public TcoreTest {
 protected:
  void SetUp() override {
    TcoreTest::SetUp();
    TcoreSchedule::TcoreDrvManager::GetInstance().deviceVec.clear();
    manager.pidPriority = -1;
    manager.eventPriority = -1;
  }
  void TearDown() override {
    TcoreSchedule::TcoreModelManager& manager = TcoreSchedule::TcoreModelManager::GetInstance();
    for (uint32_t id = 0; id < TcoreSchedule::kMaxModelNum; ++id) {
      if (manager.models[id].status.load() != 0) (void)manager.models[id].ModelDestroy();
      manager.abnormalBreaks[id] = 0;
      manager.abnormalEnqueues[id] = 0;
      manager.abnormalEnables[id] = 0;
      manager.extModelIds[id] = TcoreSchedule::kInvalidId;
    }
    TcoreTest::TearDown();
  }
  TcoreSchedule::TcoreModelManager& manager = TcoreSchedule::TcoreModelManager::GetInstance();
};

}  // namespace tcore_test
