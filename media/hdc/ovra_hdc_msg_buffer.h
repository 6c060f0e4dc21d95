// Send batches of the host-device channel. Requests that several threads post
// to one device at about the same time travel together: each poster reserves
// a slice of one of the device's two batches, writes its request into it
// without a lock, and the last poster to finish writing sends the whole batch
// with one driver send while it holds the batch's mutex (lock order: a
// batch's mutex before the transport's device mutex).
//
// OvraHdcMsgBuffer: one batch of at most 8 requests and 262,111 bytes.
// Thread-safe: the counters are guarded by the batch's mutex; a slice is
// written by its own writer only.
//
// OvraHdcMsgBufferManager: the two batches of every device, made at the
// device's first post and kept until unload (they survive disconnects).
// Thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/ovra_noncopyable.h"
#include "hdc/ovra_hdc_msg.h"

namespace ovra {

// Whose request a slice carries: the poster waiting for its reply on
// (module, device, channel slot) under `sequence`, in the slot table of the
// device's connection `generation`. When the send of a batch fails, its
// sender ends every such wait that is still in that table (the requests are
// lost with it); the numbers alone could name a post of a later connection.
struct HdcSliceOwner {
  OvraModeType mode = OVRA_MODE_BUTT;  // OVRA_MODE_BUTT: nobody waits
  int32_t devId = -1;
  int32_t chnl = -1;
  uint32_t sequence = 0;
  uint64_t generation = 0;
};

class OvraHdcMsgBuffer {
 public:
  // Bytes of the buffer (0x3ffe0); a batch uses at most one byte less.
  static constexpr uint32_t kBufferBytes = 262112;
  static constexpr uint32_t kMaxUsedBytes = kBufferBytes - 1;
  static constexpr uint32_t kMaxMsgs = 8;

  // An empty batch whose buffer is zero-filled once; throws std::bad_alloc
  // when memory is exhausted.
  OvraHdcMsgBuffer();
  virtual ~OvraHdcMsgBuffer() = default;
  OvraHdcMsgBuffer(const OvraHdcMsgBuffer&) = delete;
  OvraHdcMsgBuffer& operator=(const OvraHdcMsgBuffer&) = delete;

  // Reserves n bytes at the end of the batch for one more writer, under the
  // batch's mutex. Null (with a debug line) when the batch holds 8 requests
  // already or n does not fit in the bytes left, and null (silently) while
  // it holds requests of another connection than the owner's: a batch goes
  // to one connection. The slice stays the caller's until it calls
  // FinishSlice. `owner` is kept with the slice until the batch is emptied.
  uint8_t* Reserve(uint32_t n, const HdcSliceOwner& owner = HdcSliceOwner());

  // Empties the batch (bytes and requests; the pending writers are left to
  // the writers). Called with the batch's mutex held.
  void Reset();

  // Ends one writer's slice under the batch's mutex. The last pending writer
  // sets the sending flag, calls send(first byte, used length), clears the
  // flag and empties the batch, all before the mutex is released; it answers
  // send's result. Any other writer answers true: a later writer sends.
  // When the send fails, `lost` (if given) is called for the owner of every
  // slice of the batch, the caller's own included, still under the mutex
  // (lock order: the batch's mutex before the slot's and the wait's).
  // Neither `send` nor `lost` may take this batch's mutex.
  using SendFn = std::function<bool(const uint8_t* data, uint32_t length)>;
  using LostFn = std::function<void(const HdcSliceOwner& owner)>;
  bool FinishSlice(const SendFn& send, const LostFn& lost = LostFn());

  // Read without the mutex by the manager: a batch being sent is skipped.
  bool IsSending() const { return sending_.load(std::memory_order_acquire); }

  // Snapshots for tests and diagnostics (taken under the mutex).
  uint32_t UsedBytes();
  uint32_t MsgCount();
  uint32_t PendingWriters();
  const uint8_t* Data() const { return data_.get(); }

 private:
  uint32_t total_ = 0;
  uint32_t count_ = 0;
  uint32_t pending_ = 0;
  uint64_t generation_ = 0;  // of the owners of the requests in the batch
  std::atomic<bool> sending_{false};
  std::mutex mutex_;
  std::unique_ptr<uint8_t[]> data_;
  std::array<HdcSliceOwner, kMaxMsgs> owners_;
};

class OvraHdcMsgBufferManager : public Noncopyable {
 public:
  // The process-wide manager (function-local static), created by the
  // library's load-time initialiser before the transport's other objects.
  static OvraHdcMsgBufferManager& GetInstance();

  // Tests may build their own; the batches of every device start unmade.
  OvraHdcMsgBufferManager();
  virtual ~OvraHdcMsgBufferManager();

  // Makes the device's two batches once. When memory is exhausted it logs
  // "Make shared failed, buffer_num = %u", keeps no batch and leaves the
  // device unmade (a later call tries again). A device outside 0 to 1123
  // is ignored.
  void CheckAndCreateHdcMsgBuffer(int32_t devId);

  // A slice of n bytes in one of the device's batches, with its batch. Empty
  // at once when the device is outside 0 to 1123, its batches could not be
  // made or n is larger than any batch takes; otherwise it walks the
  // batches, skipping one being sent, and yields the processor between
  // passes until a slice is had.
  // `owner` is kept with the slice (see OvraHdcMsgBuffer::FinishSlice).
  std::pair<uint8_t*, std::shared_ptr<OvraHdcMsgBuffer>> AllocHdcMsgBuffer(int32_t devId, uint32_t n,
                                                                           const HdcSliceOwner& owner = HdcSliceOwner());

  // The device's batches (empty until they are made).
  std::vector<std::shared_ptr<OvraHdcMsgBuffer>> BuffersOf(int32_t devId) const;

 private:
  static constexpr uint32_t kBuffersPerDevice = 2;

  std::array<std::vector<std::shared_ptr<OvraHdcMsgBuffer>>, kHdcMaxDevices> buffers_;
  std::mutex createMutex_;
  // Set with release once a device's list is complete; the list is then
  // read without the mutex.
  std::array<std::atomic<bool>, kHdcMaxDevices> created_;
};

}  // namespace ovra
