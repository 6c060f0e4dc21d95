/*
 * Keeps one entry per stream id and lets models claim and release entries. Reg checks the whole
 * list before it writes, and UnReg releases only what the model owns; both run under regMutex_.
 * Look-ups go through Find without the lock and rest on the atomics, with the model id deciding
 * whether an entry is in use.
 */
#include "managers/tcoresd_model_stream_manager.h"

#include "base/tcore_log.h"
#include "base/tcore_status.h"

namespace TcoreSchedule {

namespace {
constexpr int32_t kFreeModel = -1;
constexpr uint32_t kFreeFlag = 0xFFFFFFFFu;
}  // namespace

ModelStreamManager& ModelStreamManager::GetInstance() {
  static ModelStreamManager manager;
  return manager;
}

// Sized once for all ids and not resized afterwards, so look-ups can index it without the lock.
ModelStreamManager::ModelStreamManager() : entries_(kMaxStreamNum) {}

uint32_t ModelStreamManager::CheckStreamId(uint32_t streamId) const {
  if (streamId >= kMaxStreamNum) {
    TCORE_LOGE("Check streamId failed, streamId[%u] must be less than [%u].", streamId, kMaxStreamNum);
    return TCORE_STREAM_INVALID;
  }
  return TCORE_OK;
}

const ModelStreamManager::Entry* ModelStreamManager::Find(uint32_t streamId, const log::LogSite& site) const {
  if (CheckStreamId(streamId) != TCORE_OK) return nullptr;
  const Entry& entry = entries_[streamId];
  if (entry.modelId.load() == kFreeModel) {
    TCORE_LOGE_AT(site, "%s failed as stream[%u] not found.", site.func, streamId);
    return nullptr;
  }
  return &entry;
}

uint32_t ModelStreamManager::GetStreamFlag(uint32_t streamId, uint32_t& streamFlag) const {
  const Entry* entry = Find(streamId, TCORE_LOG_SITE);
  if (entry == nullptr) return TCORE_STREAM_INVALID;
  streamFlag = entry->streamFlag.load();
  return TCORE_OK;
}

uint32_t ModelStreamManager::GetStreamModelId(uint32_t streamId, uint32_t& modelId) const {
  const Entry* entry = Find(streamId, TCORE_LOG_SITE);
  if (entry == nullptr) return TCORE_STREAM_INVALID;
  modelId = static_cast<uint32_t>(entry->modelId.load());
  return TCORE_OK;
}

uint32_t ModelStreamManager::Reg(uint32_t modelId, const std::vector<tagModelStreamInfo>& streams) {
  std::lock_guard<std::mutex> lock(regMutex_);
  // This pass writes nothing. One lock spans both passes, so no other load can claim a stream
  // between check and store. A stream the model already holds passes and gets its flag
  // overwritten.
  for (const tagModelStreamInfo& stream : streams) {
    if (stream.streamId >= kMaxStreamNum) continue;
    const int32_t owner = entries_[stream.streamId].modelId.load();
    if (owner != kFreeModel && owner != static_cast<int32_t>(modelId)) {
      TCORE_LOGE("Reg stream[%u] for model[%u] failed, as it belongs to model[%u].", stream.streamId, modelId,
                 static_cast<uint32_t>(owner));
      return TCORE_STREAM_INVALID;
    }
  }
  for (const tagModelStreamInfo& stream : streams) {
    if (CheckStreamId(stream.streamId) != TCORE_OK) continue;
    Entry& entry = entries_[stream.streamId];
    // Flag before id: a look-up that sees the entry become taken also finds the new flag.
    entry.streamFlag.store(stream.streamFlag);
    entry.modelId.store(static_cast<int32_t>(modelId));
  }
  return TCORE_OK;
}

void ModelStreamManager::UnReg(uint32_t modelId, const std::vector<tagModelStreamInfo>& streams) {
  std::lock_guard<std::mutex> lock(regMutex_);
  for (const tagModelStreamInfo& stream : streams) {
    if (CheckStreamId(stream.streamId) != TCORE_OK) continue;
    Entry& entry = entries_[stream.streamId];
    const int32_t owner = entry.modelId.load();
    // A stream listed twice is released the first time; the second time the owner is -1, which the
    // log prints as 4294967295.
    if (owner != static_cast<int32_t>(modelId)) {
      TCORE_LOGE("UnReg stream[%u] failed, as param modelId[%u] but stream modelId[%u].", stream.streamId, modelId,
                 static_cast<uint32_t>(owner));
      continue;
    }
    entry.modelId.store(kFreeModel);
    entry.streamFlag.store(kFreeFlag);
  }
}

}  // namespace TcoreSchedule
