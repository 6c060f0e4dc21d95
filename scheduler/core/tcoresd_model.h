// The in-memory records of loaded models: the run context handed to every
// task, a control-CPU stream, the preparation kernels' progress, one model
// slot and the model manager's slots and tables. The operations on them come
// with the model manager; locking is described with each member (outer
// before inner: operateMutex, rwLock, a stream's mutex, statusMutex; the
// notify, queue and buffer mutexes are leaves).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernels/mbuffer_pool.h"
#include "taven/hal_esched.h"
#include "tcore_model_info.h"

namespace TcoreSchedule {

constexpr uint32_t kMaxModelNum = 1024;
constexpr uint32_t kInvalidId = 0xFFFFFFFFu;

// The execution context of one stream run, passed by reference to every
// task. A kernel may write streamId, pending and nextIndex.
struct RunContext {
  uint32_t modelId = 0;
  uint32_t modelTsId = 0;
  uint32_t streamId = 0;
  bool pending = false;           // park the stream on its current task
  bool runActivatedHere = false;  // run activated streams on this thread
  int32_t nextIndex = -1;         // continue at this task when set
};

// One control-CPU stream of a loaded model.
struct TcoreStream {
  std::mutex mutex;  // guards streamId and nextTaskIndex during one task step
  uint32_t streamId = 0;
  uint64_t nextTaskIndex = 0;
  std::vector<tagTcoreTaskInfo> tasks;  // load order
};

// Progress of the input and output preparation kernels across parked steps.
struct ModelPrepareData {
  uint32_t inputQueueIndex = 0;
  Mbuf* lastDequeued = nullptr;
  uint32_t outputQueueIndex = 0;
};

// Gather store of one transaction and route (filled by stream execution).
struct QueueMbufStore {
  std::vector<Mbuf*> mbufs;
};

// Collective-communication initialisation of a model.
enum XcommInitType : uint32_t { XCOMM_INIT_EMBEDDING = 0, XCOMM_INIT_SYNC_EVENT = 1, XCOMM_INIT_NONE = 2 };

// One model slot.
class TcoreModel {
 public:
  // UnGuardBuf of the buffer under bufMutex; its result.
  uint32_t UnGardModelBuf(Mbuf* mbuf);

  ModelPrepareData prepareData;
  bool isValid = false;
  std::mutex operateMutex;  // try-locked by whole-model operations
  uint32_t modelId = kInvalidId;
  uint32_t tsId = kInvalidId;
  uint32_t s0StreamId = kInvalidId;
  uint32_t reportStreamId = kInvalidId;
  std::atomic<uint32_t> status{0};  // written under statusMutex; 0 "UNINIT"
  std::mutex statusMutex;
  std::vector<tagModelStreamInfo> streamInfos;
  std::unordered_map<uint32_t, TcoreStream> streams;
  std::shared_mutex rwLock;  // read by stream runs; written by load, reset, clear, abort
  std::unordered_set<uint64_t> notifyIds;
  std::mutex notifyMutex;
  std::vector<tagModelQueueInfo> queueInfos;
  std::unordered_set<uint64_t> inputQueueIds;
  std::vector<bool> inputDequeued;
  std::unordered_set<uint64_t> outputQueueIds;
  std::mutex queueMutex;  // guards the three queue members
  std::vector<uintptr_t> inputDataPtrs;
  std::mutex bufMutex;  // serialises the guarded-buffer list
  std::atomic<bool> endOfSequence{false};
  std::atomic<int32_t> retCode{0};
  bool abnormalBreak = false;
  bool abnormalEnqueue = false;
  bool abnormalEnabled = false;
  uint64_t iteratorCount = 0;
  int32_t extModelId = -1;
  uint32_t xcommInitType = XCOMM_INIT_NONE;
  MBufferPool inputBufPool;
  MBufferPool outputBufPool;
  uint32_t xcommTag = 0;
  std::atomic<uint32_t> releaseThreadCount{0};
  std::vector<uint32_t> otherStreamIds;
  std::atomic<bool> nullData{false};
  std::vector<std::string> groupNames;
  std::unordered_map<uint64_t, std::unordered_map<uint32_t, QueueMbufStore>> gatheredMbufs;
};

// The model manager's slots and per-model tables.
class TcoreModelManager {
 public:
  TcoreModel models[kMaxModelNum];
  uint32_t extModelIds[kMaxModelNum];
  uint32_t abnormalBreaks[kMaxModelNum] = {};
  uint32_t abnormalEnqueues[kMaxModelNum] = {};
  uint32_t abnormalEnables[kMaxModelNum] = {};
  int32_t pidPriority = -1;
  int32_t eventPriority = -1;
  std::mutex pidPriorityMutex;
  std::mutex eventPriorityMutex;
  void* xcommComm = nullptr;
  bool xcommEmbInited = false;
  bool xcommSyncInited = false;
  std::mutex xcommMutex;
  int32_t xcommCommEmbRefs = 0;
  int32_t xcommCommSyncRefs = 0;
  std::vector<uint64_t> registeredAddrs;

 protected:
  TcoreModelManager();
};

}  // namespace TcoreSchedule
