// Writes TLV lists: the host-memory description of a hardware task that the
// kernel driver turns into a command list and that a submission entry points
// at. The encoder writes into a buffer its user supplies, tests the remaining
// room before every element and keeps the header counters (batches, nodes of
// the whole list, nodes per batch) up to date as the list grows.
//
// Byte format (little-endian, every count and length unsigned 16-bit). An
// element is a type, a length and `length` bytes of value, with no padding:
//   offset  0  version element: type 0, length 6, value 01 00 00 00 00 00
//   offset 10  header element: type 1, length 38, value:
//                +0 list kind (0 vision, 1 JPEG decode, 2 JPEG encode)
//                +2 batch count
//                +4 node count of the whole list
//                +6 .. +37 node count of batch 1 .. batch 16 (batch b at +4 + 2b)
//   offset 52  the nodes: each is one or more elements followed by the node
//              end flag (type 2, length 2, value 0).
// Batches are not marked in the bytes; the list has no end marker. The size
// handed on is the bytes written plus one (GetActualSizeUsed), and the room
// test counts that extra byte: an element fits when
// written + 4 + length + 1 <= capacity.
//
// Building a list: SetTlvBuf, InitTlvBuf with the kind, then for each batch
// AddTlvBatch and for each of its nodes AddTlvNode, the node's elements
// (PushData) and PushNodeEndFlag.
//
// The header counts at most 16 batches. AddTlvBatch refuses a 17th: it
// answers false, records the overflow (BatchOverflow stays true until the
// encoder is bound again) and leaves the header as it was, so that no node
// is counted past the header; the list build must then fail. The counter
// operations and GetTlvNodeNum act only once the header element has been
// written (a successful InitTlvBuf); before that they do nothing and read 0.
//
// The encoder owns nothing: the buffer is its user's and must outlive the
// encoder's use of it. Not thread-safe: an encoder and its buffer belong to
// one thread.
#pragma once

#include <cstdint>

namespace Ovra {

enum TlvType : uint16_t {
  TLV_TYPE_VERSION = 0,
  TLV_TYPE_HEADER = 1,
  TLV_TYPE_NODE_END = 2,
};

class OvraTlvEncoder {
 public:
  static constexpr uint16_t kMaxBatches = 16;

  OvraTlvEncoder() = default;
  ~OvraTlvEncoder() = default;

  // Binds the encoder to `buf` of `capacity` bytes and starts a new list at
  // its first byte.
  void SetTlvBuf(void* buf, uint32_t capacity);

  // Bytes written plus one.
  uint32_t GetActualSizeUsed() const;
  // Whether an element with a value of `len` bytes fits.
  bool CheckBuffSize(uint16_t len) const;

  // Write at the write position and advance; no room test of their own.
  void AppendType(const uint16_t& type);
  void AppendLen(const uint16_t& len);
  // Bounds-checked copy of `len` bytes; false (nothing advanced) when the
  // copy is refused.
  bool AppendVal(const void* value, uint16_t len);

  // One element. No room: nothing written, false. A refused value copy:
  // the type and length are written, the value is not, false.
  bool PushData(const uint16_t& type, const uint16_t& len, const void* value);
  bool PushVersionData();
  // Points the header at the header element's value, then pushes it.
  bool PushHeadData(const uint16_t& kind);
  bool PushNodeEndFlag();
  // The version and header elements; false when either does not fit, and
  // the list must not be used then.
  bool InitTlvBuf(const uint16_t& kind);

  // Batch count + 1; false and BatchOverflow for a 17th batch.
  bool AddTlvBatch();
  // Node count of the whole list + 1 and of the current batch + 1 (before
  // any batch both land on the whole-list count).
  void AddTlvNode() const;
  uint16_t GetTlvNodeNum() const;
  // Whether a batch beyond the 16th was asked for since SetTlvBuf.
  bool BatchOverflow() const { return batchOverflow_; }

 private:
  bool HeaderWritten() const;
  uint16_t HeaderField(uint32_t offset) const;
  void IncHeaderField(uint32_t offset) const;

  uint8_t* begin_ = nullptr;
  uint8_t* pos_ = nullptr;
  uint32_t capacity_ = 0;
  uint8_t* header_ = nullptr;  // the header element's value, in the buffer
  bool batchOverflow_ = false;
};

}  // namespace Ovra
