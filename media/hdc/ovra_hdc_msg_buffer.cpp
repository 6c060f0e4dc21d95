/*
 * Gathers the requests of several posting threads into shared batches, each sent as a whole. The
 * manager makes a device's batches on first use and gets a poster its slice through Reserve; the
 * poster fills it without the mutex, then calls FinishSlice. The call that finds one pending
 * writer sends and empties the batch, so each reserved slice needs exactly one FinishSlice.
 */
#include "hdc/ovra_hdc_msg_buffer.h"

#include <unistd.h>

#include <new>

#include "base/ovra_log.h"

namespace ovra {

OvraHdcMsgBuffer::OvraHdcMsgBuffer() : data_(new uint8_t[kBufferBytes]()) {}

uint8_t* OvraHdcMsgBuffer::Reserve(uint32_t n, const HdcSliceOwner& owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  // total_ never exceeds kMaxUsedBytes, so the subtraction can not wrap: with 262,100 bytes used,
  // 11 more fit and 12 do not.
  if (count_ >= kMaxMsgs || n > kMaxUsedBytes - total_) {
    OVRA_LOGD("ReservedBufferSpace msg num reach to max, num: %u", count_);
    return nullptr;
  }
  // Its writers finish and empty it soon; the other batch may take the
  // slice meanwhile.
  if (count_ > 0 && owner.generation != generation_) return nullptr;
  generation_ = owner.generation;
  uint8_t* slice = data_.get() + total_;
  owners_[count_] = owner;
  ++pending_;
  ++count_;
  total_ += n;
  return slice;
}

void OvraHdcMsgBuffer::Reset() {
  total_ = 0;
  count_ = 0;
}

bool OvraHdcMsgBuffer::FinishSlice(const SendFn& send, const LostFn& lost) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With three writers pending, the first two calls lower the count to 2 and 1 and return; the
  // third finds 1 and sends. A lone writer sends at once, however little the batch holds.
  if (pending_ != 1) {
    if (pending_ > 0) --pending_;
    return true;
  }
  sending_.store(true, std::memory_order_release);
  const bool sent = send(data_.get(), total_);
  sending_.store(false, std::memory_order_release);
  if (!sent && lost) {
    for (uint32_t i = 0; i < count_; ++i) {
      if (owners_[i].mode != OVRA_MODE_BUTT) lost(owners_[i]);
    }
  }
  pending_ = 0;
  Reset();
  return sent;
}

uint32_t OvraHdcMsgBuffer::UsedBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

uint32_t OvraHdcMsgBuffer::MsgCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

uint32_t OvraHdcMsgBuffer::PendingWriters() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

OvraHdcMsgBufferManager& OvraHdcMsgBufferManager::GetInstance() {
  static OvraHdcMsgBufferManager instance;
  return instance;
}

OvraHdcMsgBufferManager::OvraHdcMsgBufferManager() {
  for (std::atomic<bool>& created : created_) created.store(false, std::memory_order_relaxed);
}

OvraHdcMsgBufferManager::~OvraHdcMsgBufferManager() = default;

void OvraHdcMsgBufferManager::CheckAndCreateHdcMsgBuffer(int32_t devId) {
  if (static_cast<uint32_t>(devId) >= kHdcMaxDevices) return;
  if (created_[devId].load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(createMutex_);
  // Another thread may have made the list while this one waited for the mutex; a second fill would
  // leave four batches.
  if (created_[devId].load(std::memory_order_acquire)) return;
  std::vector<std::shared_ptr<OvraHdcMsgBuffer>>& list = buffers_[devId];
  for (uint32_t made = 0; made < kBuffersPerDevice; ++made) {
    try {
      list.push_back(std::make_shared<OvraHdcMsgBuffer>());
    } catch (const std::bad_alloc&) {
      OVRA_LOGE("Make shared failed, buffer_num = %u", made);
      // A batch left here would stay in front of the two that the next attempt adds.
      list.clear();
      return;
    }
  }
  created_[devId].store(true, std::memory_order_release);
}

std::pair<uint8_t*, std::shared_ptr<OvraHdcMsgBuffer>> OvraHdcMsgBufferManager::AllocHdcMsgBuffer(
    int32_t devId, uint32_t n, const HdcSliceOwner& owner) {
  CheckAndCreateHdcMsgBuffer(devId);
  // A size above kMaxUsedBytes has to be refused here: Reserve would answer null each time and the
  // loop below would never end.
  if (static_cast<uint32_t>(devId) >= kHdcMaxDevices || !created_[devId].load(std::memory_order_acquire) ||
      n > OvraHdcMsgBuffer::kMaxUsedBytes) {
    return {nullptr, nullptr};
  }
  const std::vector<std::shared_ptr<OvraHdcMsgBuffer>>& list = buffers_[devId];
  for (;;) {
    for (const std::shared_ptr<OvraHdcMsgBuffer>& buffer : list) {
      if (buffer->IsSending()) continue;
      uint8_t* slice = buffer->Reserve(n, owner);
      if (slice != nullptr) return {slice, buffer};
    }
    // Both batches full or being sent: a batch is busy only for one driver
    // send, so the poster yields instead of sleeping on a condition.
    usleep(0);
  }
}

std::vector<std::shared_ptr<OvraHdcMsgBuffer>> OvraHdcMsgBufferManager::BuffersOf(int32_t devId) const {
  if (static_cast<uint32_t>(devId) >= kHdcMaxDevices || !created_[devId].load(std::memory_order_acquire)) return {};
  return buffers_[devId];
}

}  // namespace ovra
