/*
 * Allocates message buffers from the driver and records them in one list per model id, so that a
 * model's release can free what it still holds. A buffer passes from MallocBuf to GuardBuf, and
 * leaves the list through UnGuardBuf, FreeGuarded or FreeBuf. Allocation itself takes no lock;
 * only the list of the model concerned is locked. In chain mode the first buffer alone enters the
 * list and the later ones are attached to it. InitBufManager fills the zone table that MallocBuf
 * passes to the driver, so it has to run before the first allocation.
 */
#include "managers/tcoresd_buf_manager.h"

#include <algorithm>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_scope_guard.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_meminfo_process.h"

namespace TcoreSchedule {

namespace {
constexpr uint32_t kMbufAlign = 64;
constexpr uint64_t kMbufAllocFlag = 1;
}  // namespace

BufManager& BufManager::GetInstance() {
  static BufManager manager;
  return manager;
}

// The array is allocated once and never resized, so picking lists_[modelId] needs no lock; only
// the list inside the element does.
BufManager::BufManager() : lists_(new GuardList[kMaxModelNum]) {}

void BufManager::InitBufManager(const std::string& hostProcName) {
  TCORE_LOGI("Tcore schedule Init BufManager!");
  const uint32_t ret = TcoreMemInfoProcess::GetMemZoneInfo(buffConfig_, hostProcName);
  if (ret != TCORE_OK) {
    TCORE_EVENT("Tcore schedule SetBuffCfg retCode=[%u], buffConfig_ will use default value!", ret);
    // The failed read may have filled part of the table, so it is reset to zeros. The caller gets
    // no code: allocation goes on with the zero table.
    buffConfig_ = BuffCfg{};
    return;
  }
  TCORE_EVENT("Tcore schedule SetBuffCfg successed!");
}

void BufManager::FreeUnguarded(Mbuf* mbuf, const log::LogSite& site) {
  const drvError_t ret = halMbufFree(mbuf);
  if (ret != 0) TCORE_LOGE_AT(site, "free by driver failed, ret[%d].", ret);
}

Mbuf* BufManager::MallocBuf(uint32_t size) {
  drvError_t ret = halBuffInit(&buffConfig_);
  // This call is repeated for every buffer, so the driver's repeat-init code counts as success.
  if (ret != 0 && ret != DRV_ERROR_BUFF_REPEAT_INIT) {
    TCORE_LOGE("halBuffInit execute failed. ret[%d]", ret);
    return nullptr;
  }
  uint64_t flag = kMbufAllocFlag;
  tcore::tcoreContext_t ctx{};
  // The device id goes into the upper 32 bits: device 2 gives 0x200000001. It is widened before
  // the shift so that its bits are kept. Without a context the upper half stays 0.
  if (tcore::tcoreGetContext(&ctx) == 0) flag |= static_cast<uint64_t>(ctx.deviceId) << 32;
  Mbuf* mbuf = nullptr;
  ret = halMbufAllocEx(size, kMbufAlign, flag, 0, &mbuf);
  if (ret != 0 || mbuf == nullptr) {
    TCORE_LOGE("Failed to alloc mbuf, size[%u], ret[%d].", size, ret);
    return nullptr;
  }
  ret = halMbufSetDataLen(mbuf, size);
  if (ret != 0) {
    TCORE_LOGE("Failed to set mbuf data len, ret[%d].", ret);
    // The caller sees only null, so the buffer has to be freed here or nobody would hold its
    // handle.
    const drvError_t freeRet = halMbufFree(mbuf);
    if (freeRet != 0) TCORE_LOGE("UnGuard Mbuf success but free by driver failed, ret[%d].", freeRet);
    return nullptr;
  }
  return mbuf;
}

// Duplicates are not looked for: a handle guarded twice has two entries, and FreeBuf calls the
// driver once per entry. Guard each buffer once.
uint32_t BufManager::GuardBuf(Mbuf* mbuf, uint32_t modelId) {
  if (mbuf == nullptr) {
    TCORE_LOGE("Guard buf failed as mbuf is null, modelId[%u].", modelId);
    return TCORE_PARAM_INVALID;
  }
  if (modelId >= kMaxModelNum) {
    TCORE_LOGE("modelId[%u] over limit [%u].", modelId, kMaxModelNum);
    return TCORE_INNER_ERROR;
  }
  GuardList& list = lists_[modelId];
  std::lock_guard<std::mutex> lock(list.mutex);
  list.bufs.push_back(mbuf);
  return TCORE_OK;
}

uint32_t BufManager::UnGuardBuf(uint32_t modelId, Mbuf* mbuf) {
  if (mbuf == nullptr) {
    TCORE_LOGE("UnGuard buf failed as mbuf is null.");
    return TCORE_PARAM_INVALID;
  }
  if (modelId >= kMaxModelNum) {
    TCORE_LOGE("modelId[%u] over limit [%u].", modelId, kMaxModelNum);
    return TCORE_INNER_ERROR;
  }
  GuardList& list = lists_[modelId];
  std::lock_guard<std::mutex> lock(list.mutex);
  for (auto it = list.bufs.begin(); it != list.bufs.end(); ++it) {
    if (*it == mbuf) {
      list.bufs.erase(it);
      break;
    }
  }
  return TCORE_OK;
}

// The erase under the lock decides who frees: of two threads passing the same singly guarded
// handle, one finds the entry and the other gets TCORE_PARAM_INVALID. The driver call follows
// after the lock is released.
uint32_t BufManager::FreeGuarded(uint32_t modelId, Mbuf* mbuf) {
  if (mbuf == nullptr) return TCORE_PARAM_INVALID;
  if (modelId >= kMaxModelNum) {
    TCORE_LOGE("modelId[%u] over limit [%u].", modelId, kMaxModelNum);
    return TCORE_INNER_ERROR;
  }
  {
    GuardList& list = lists_[modelId];
    std::lock_guard<std::mutex> lock(list.mutex);
    const auto it = std::find(list.bufs.begin(), list.bufs.end(), mbuf);
    if (it == list.bufs.end()) return TCORE_PARAM_INVALID;
    list.bufs.erase(it);
  }
  FreeUnguarded(mbuf, TCORE_LOG_SITE);
  return TCORE_OK;
}

Mbuf* BufManager::MallocAndGuardBuf(uint32_t size, uint32_t modelId) {
  Mbuf* mbuf = MallocBuf(size);
  if (mbuf == nullptr) {
    TCORE_LOGE("Failed to alloc mbuf for model[%u], size[%u].", modelId, size);
    return nullptr;
  }
  // The buffer is not null here, so this fails only for a model id of 1024 or more, which is
  // noticed after the allocation.
  const uint32_t ret = GuardBuf(mbuf, modelId);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Failed to guard mbuf for model[%u], size[%u], ret[%d].", modelId, size, static_cast<int>(ret));
    FreeUnguarded(mbuf, TCORE_LOG_SITE);
    return nullptr;
  }
  TCORE_LOGI("Malloc and guard mbuf for model[%u], size[%u].", modelId, size);
  return mbuf;
}

// Builds a chain one step per call, with `head` carried between calls and null before the first.
// For sizes {100, 200, 300} the first call guards the 100-byte buffer and makes it the head; the
// next two append to it. Driver failures also send the kill message, a failed guard does not.
uint32_t BufManager::MallocAndAppend(const uint32_t* sizes, uint32_t index, uint32_t modelId, Mbuf*& current,
                                     Mbuf*& head) {
  current = MallocBuf(sizes[index]);
  if (current == nullptr) {
    TCORE_LOGE("Failed to alloc mbuf for model[%u], size[%u].", modelId, sizes[index]);
    TcoreMonitor::GetInstance().SendKillMsgToHvd();
    return TCORE_DRV_CALL_FAILED;
  }
  if (head == nullptr) {
    const uint32_t ret = GuardBuf(current, modelId);
    if (ret != TCORE_OK) {
      TCORE_LOGE("Failed to guard mbuf for model[%u], ret[%d].", modelId, static_cast<int>(ret));
      FreeUnguarded(current, TCORE_LOG_SITE);
      current = nullptr;
      return TCORE_INNER_ERROR;
    }
    head = current;
    return TCORE_OK;
  }
  const drvError_t ret = halMbufChainAppend(head, current);
  if (ret != 0) {
    TCORE_LOGE("halMbufChainAppend mbuf error.ret:%d", ret);
    FreeUnguarded(current, TCORE_LOG_SITE);
    // The caller's scope guard frees whatever `current` still holds, so it must be null once the
    // buffer is freed or it would be freed twice.
    current = nullptr;
    TcoreMonitor::GetInstance().SendKillMsgToHvd();
    return TCORE_DRV_CALL_FAILED;
  }
  return TCORE_OK;
}

uint32_t BufManager::MallocAndGuardBufList(const uint32_t* sizes, uint32_t count, uint32_t modelId, bool chain,
                                           Mbuf** out) {
  if (sizes == nullptr) {
    TCORE_LOGE("malloc sizeList is nullptr.");
    return TCORE_INNER_ERROR;
  }
  if (count > 0 && out == nullptr) {
    TCORE_LOGE("malloc output list is nullptr.");
    return TCORE_INNER_ERROR;
  }
  uint32_t ret = TCORE_OK;
  Mbuf* current = nullptr;  // the buffer of the current step while it is not yet handed out
  Mbuf* head = nullptr;
  // The guard's lines are this function's. Kept static, the site needs no
  // capture: two references fit the guard's function without an allocation.
  static const log::LogSite site = TCORE_LOG_SITE;
  // Both captures are references, so the guard sees the values at the moment of return, not those
  // at its creation.
  ScopeGuard release([&ret, &current]() {
    if (current == nullptr) return;
    TCORE_LOGI_AT(site, "MallocAndGuardBufList guard release. error occur, ret:[%d]", static_cast<int>(ret));
    FreeUnguarded(current, site);
  });
  for (uint32_t i = 0; i < count; ++i) {
    if (chain) {
      ret = MallocAndAppend(sizes, i, modelId, current, head);
      // Entries of `out` before index i are already filled and from i on untouched. With three
      // sizes and a failure at i = 2, out[0] and out[1] are valid and remain the model's until
      // FreeBuf.
      if (ret != TCORE_OK) return ret;
    } else {
      current = MallocAndGuardBuf(sizes[i], modelId);
      if (current == nullptr) {
        TCORE_LOGE("Failed to alloc mbuf, dataSize[%u], modelId[%u].", sizes[i], modelId);
        ret = TCORE_DRV_CALL_FAILED;
        return ret;
      }
    }
    out[i] = current;
    // The buffer now belongs to the caller and the model's list; clearing `current` keeps the
    // scope guard from freeing it on return.
    current = nullptr;
  }
  return TCORE_OK;
}

// The lock is held across the driver calls, so a concurrent FreeGuarded waits and then finds its
// entry gone. A buffer the driver refuses to free is logged and dropped from the list like the
// others.
void BufManager::FreeBuf(uint32_t modelId) {
  if (modelId >= kMaxModelNum) {
    TCORE_LOGE("modelId[%u] over limit [%u].", modelId, kMaxModelNum);
    return;
  }
  GuardList& list = lists_[modelId];
  std::lock_guard<std::mutex> lock(list.mutex);
  if (list.bufs.empty()) return;
  for (Mbuf* mbuf : list.bufs) {
    const drvError_t ret = halMbufFree(mbuf);
    if (ret != 0) {
      TCORE_LOGW("Free Mbuf for model[%u] by driver failed, ret[%d].", modelId, ret);
    } else {
      TCORE_LOGI("Free Mbuf for model[%u] success.", modelId);
    }
  }
  list.bufs.clear();
  TCORE_LOGI("Free Mbuf for model[%u] end.", modelId);
}

void BufManager::FreeAllBuf() {
  TCORE_LOGI("Free all buff begin.");
  // Locks one list at a time, so a buffer guarded meanwhile for an id already passed stays in its
  // list.
  for (uint32_t modelId = 0; modelId < kMaxModelNum; ++modelId) FreeBuf(modelId);
  TCORE_LOGI("Free all buff end.");
}

}  // namespace TcoreSchedule
