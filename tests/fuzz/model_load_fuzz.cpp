// Fuzz target of the packed model description: the input is the description
// itself. Its address fields are offsets inside the input, turned into
// addresses of a copy (an array that does not fit, or overlaps another
// array, becomes 0; a string starting inside ends inside, since the copy ends
// with a NUL); the configuration's text addresses likewise, its list
// addresses 0. The description goes through TransModelInfo, ModelLoad and,
// after a successful load, ModelDestroy. Every input loads and destroys
// cleanly or fails with a status code and an error line; afterwards the slot
// is "UNINIT", none of its streams is registered, no buffer is live, and only
// the description's own id (below 1024) changed the manager's arrays.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "fuzz_copy.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "model/tcoresd_model.h"
#include "taven_sim/esched.h"
#include "taven_sim/sim.h"
#include "tcore_model_info.h"

namespace {

using TcoreSchedule::TcoreModelManager;

using ovra_fuzz::Copy;

// Turns the offsets of the description in `copy` into addresses.
void Patch(Copy& copy) {
  PackedModelDesc desc = copy.Read<PackedModelDesc>(0);
  const uint64_t streamsOffset = desc.streams;
  desc.streams = copy.Array(desc.streams, uint64_t{desc.streamNum} * sizeof(PackedStreamDesc));
  desc.queues = copy.Array(desc.queues, uint64_t{desc.queueNum} * sizeof(tagModelQueueInfo));
  const uint64_t cfgOffset = desc.cfg;
  desc.cfg = copy.Array(desc.cfg, sizeof(ModelCfgInfo));
  copy.Write(0, desc);
  if (desc.cfg != 0) {
    ModelCfgInfo cfg = copy.Read<ModelCfgInfo>(static_cast<size_t>(cfgOffset));
    cfg.rankTable = copy.Within(cfg.rankTable, 1);
    cfg.roleTable = copy.Within(cfg.roleTable, 1);
    cfg.commOps = 0;
    cfg.groupList = 0;
    copy.Write(static_cast<size_t>(cfgOffset), cfg);
  }
  if (desc.streams == 0) return;
  for (uint16_t i = 0; i < desc.streamNum; ++i) {
    const size_t at = static_cast<size_t>(streamsOffset) + i * sizeof(PackedStreamDesc);
    PackedStreamDesc stream = copy.Read<PackedStreamDesc>(at);
    const uint64_t tasksOffset = stream.tasks;
    stream.tasks = copy.Array(stream.tasks, uint64_t{stream.taskNum} * sizeof(PackedTaskDesc));
    copy.Write(at, stream);
    if (stream.tasks == 0) continue;
    for (uint16_t t = 0; t < stream.taskNum; ++t) {
      const size_t taskAt = static_cast<size_t>(tasksOffset) + t * sizeof(PackedTaskDesc);
      PackedTaskDesc task = copy.Read<PackedTaskDesc>(taskAt);
      task.kernelName = copy.Within(task.kernelName, 1);
      task.paraBase = copy.Within(task.paraBase, sizeof(uint32_t));
      copy.Write(taskAt, task);
    }
  }
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Room for every line of one input (at most 4096 bytes, so a few hundred
  // streams and tasks): the error line of a failure must still be there
  // after the rollback's progress lines.
  taven_sim::SetLogCapacity(1 << 16);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetCallRecording(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Copy copy(data, size, sizeof(PackedModelDesc));
  Patch(copy);
  const PackedModelDesc desc = copy.Read<PackedModelDesc>(0);
  taven_sim::ClearLogs();
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  tagTcoreModelInfo info{};
  std::vector<tagTcoreTaskInfo> tasks;
  std::vector<tagModelStreamInfo> streams;
  std::vector<tagModelQueueInfo> queues;
  std::vector<ModelCfgInfo> cfgs;
  uint32_t ret = manager.TransModelInfo(copy.Addr(0), info, tasks, streams, queues, &cfgs);
  if (ret == 0) {
    ret = manager.ModelLoad(&info, cfgs.empty() ? nullptr : &cfgs[0]);
    if (ret == 0) Check(manager.models[info.modelId].ModelDestroy() == 0);
  }
  if (ret != 0) Check(!taven_sim::FindLogs("", taven_sim::kError).empty());

  const uint32_t id = desc.modelId;
  for (uint32_t other = 0; other < TcoreSchedule::kMaxModelNum; ++other) {
    if (other == id) continue;
    Check(manager.abnormalBreaks[other] == 0 && manager.abnormalEnqueues[other] == 0 &&
          manager.abnormalEnables[other] == 0 && manager.extModelIds[other] == TcoreSchedule::kInvalidId);
  }
  if (id < TcoreSchedule::kMaxModelNum) {
    Check(manager.GetModelStatus(id) == 0);
    Check(!manager.models[id].isValid.load());
    manager.abnormalBreaks[id] = 0;
    manager.abnormalEnqueues[id] = 0;
    manager.abnormalEnables[id] = 0;
  }
  for (const tagModelStreamInfo& stream : streams) {
    uint32_t owner = 0;
    if (stream.streamId < TcoreSchedule::ModelStreamManager::kMaxStreamNum) {
      Check(TcoreSchedule::ModelStreamManager::GetInstance().GetStreamModelId(stream.streamId, owner) != 0);
    }
  }
  Check(taven_sim::esched::LiveMbufCount() == 0);
  return 0;
}
