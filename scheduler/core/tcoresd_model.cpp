/*
 * Releases a model's guarded buffer under that model's own lock and starts the manager with every
 * extModelIds entry set to kInvalidId.
 */
#include "core/tcoresd_model.h"

#include "core/tcoresd_buf_manager.h"

namespace TcoreSchedule {

uint32_t TcoreModel::UnGardModelBuf(Mbuf* mbuf) {
  std::lock_guard<std::mutex> lock(bufMutex);
  return BufManager::GetInstance().UnGuardBuf(modelId, mbuf);
}

TcoreModelManager::TcoreModelManager() {
  for (uint32_t& id : extModelIds) id = kInvalidId;
}

}  // namespace TcoreSchedule
