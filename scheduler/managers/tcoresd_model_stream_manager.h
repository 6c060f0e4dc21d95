// Maps a stream id (0 to 3071) to the id of the model that loaded it and the
// stream's load-time flag word, so that events naming only a stream find
// their model.
//
// Thread-safe: registration and removal hold the registry's mutex (a leaf),
// so that two loads never both take one stream id; each entry's fields are
// atomics read by look-ups without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/tcore_log.h"
#include "tcore_model_info.h"

namespace TcoreSchedule {

class ModelStreamManager {
 public:
  static constexpr uint32_t kMaxStreamNum = 3072;

  static ModelStreamManager& GetInstance();

  // 21102 (with an error line) for an id of 3072 or more, else 0.
  uint32_t CheckStreamId(uint32_t streamId) const;
  // 21102 for a bad id or a free entry; else the flag and 0.
  uint32_t GetStreamFlag(uint32_t streamId, uint32_t& streamFlag) const;
  // 21102 for a bad id or a free entry; else the model id and 0.
  uint32_t GetStreamModelId(uint32_t streamId, uint32_t& modelId) const;
  // Each valid stream becomes {modelId, streamFlag}; invalid ids are
  // skipped. A stream registered to another model refuses the whole list:
  // 21102 (logged), nothing registered.
  uint32_t Reg(uint32_t modelId, const std::vector<tagModelStreamInfo>& streams);
  // Frees each valid stream's entry that belongs to `modelId`; an entry of
  // another model is logged and kept.
  void UnReg(uint32_t modelId, const std::vector<tagModelStreamInfo>& streams);

 private:
  ModelStreamManager();

  struct Entry {
    std::atomic<int32_t> modelId{-1};  // -1 = free
    std::atomic<uint32_t> streamFlag{0xFFFFFFFFu};
  };
  // Looks up a registered entry; null otherwise, with the error line written
  // under the look-up's `site` and naming the look-up by its function.
  const Entry* Find(uint32_t streamId, const log::LogSite& site) const;

  std::mutex regMutex_;  // held by Reg and UnReg
  std::vector<Entry> entries_;
};

}  // namespace TcoreSchedule
