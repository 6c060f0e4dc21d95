/*
 * Serialises typed elements into a caller's buffer through one moving write position. Elements go
 * through PushData, which tests the room for head, value and spare byte before the appends move
 * the position. The header starts with zeroed counters, and header_ keeps pointing at its value so
 * that the batch and node calls can patch the counts in place while the list grows. The copies go
 * through memcpy, since an element with an odd length leaves the position unaligned.
 */
#include "engine/OvraTlvEncoder.h"

#include <cstring>

#include "taven/ovra_dev_nodes.h"
#include "taven/secstr.h"

namespace Ovra {
namespace {

// The room test also keeps the extra byte of the size used.
constexpr uint64_t kSizeUsedExtra = 1;
constexpr uint16_t kNodeEndValue = 0;
constexpr uint32_t kHeaderCounterBytes = 2;
static_assert(OvraTlvEncoder::kMaxBatches == OVRA_TLV_MAX_BATCHES, "the header counts 16 batches");
static_assert(TLV_TYPE_VERSION == OVRA_TLV_TYPE_VERSION && TLV_TYPE_HEADER == OVRA_TLV_TYPE_HEADER &&
                  TLV_TYPE_NODE_END == OVRA_TLV_TYPE_NODE_END,
              "element types of the driver's framing");

}  // namespace

void OvraTlvEncoder::SetTlvBuf(void* buf, uint32_t capacity) {
  begin_ = static_cast<uint8_t*>(buf);
  pos_ = begin_;
  capacity_ = capacity;
  header_ = nullptr;
  batchOverflow_ = false;
}

uint32_t OvraTlvEncoder::GetActualSizeUsed() const { return static_cast<uint32_t>(pos_ - begin_) + 1; }

// Sums in 64 bits, so a large length cannot wrap past the test. With 10 bytes written, the 38-byte
// header needs a capacity of 10 + 4 + 1 + 38 = 53; 52 is refused.
bool OvraTlvEncoder::CheckBuffSize(uint16_t len) const {
  const uint64_t written = static_cast<uint64_t>(pos_ - begin_);
  return written + OVRA_TLV_ELEMENT_HEAD + kSizeUsedExtra + len <= capacity_;
}

void OvraTlvEncoder::AppendType(const uint16_t& type) {
  std::memcpy(pos_, &type, sizeof(type));
  pos_ += sizeof(type);
}

void OvraTlvEncoder::AppendLen(const uint16_t& len) { AppendType(len); }

bool OvraTlvEncoder::AppendVal(const void* value, uint16_t len) {
  if (memcpy_s(pos_, len, value, len) != EOK) return false;
  pos_ += len;
  return true;
}

bool OvraTlvEncoder::PushData(const uint16_t& type, const uint16_t& len, const void* value) {
  if (begin_ == nullptr || !CheckBuffSize(len)) return false;
  AppendType(type);
  AppendLen(len);
  return AppendVal(value, len);
}

bool OvraTlvEncoder::PushVersionData() {
  const uint16_t type = TLV_TYPE_VERSION;
  return PushData(type, OVRA_TLV_VERSION_LEN, OVRA_TLV_VERSION_VALUE);
}

bool OvraTlvEncoder::PushHeadData(const uint16_t& kind) {
  uint8_t value[OVRA_TLV_HEADER_LEN] = {};
  std::memcpy(value + OVRA_TLV_HEADER_KIND, &kind, sizeof(kind));
  // Has to be taken before PushData moves pos_. If the push then finds no room, header_ lies
  // beyond pos_ and HeaderWritten still answers false.
  header_ = pos_ + OVRA_TLV_ELEMENT_HEAD;
  const uint16_t type = TLV_TYPE_HEADER;
  return PushData(type, OVRA_TLV_HEADER_LEN, value);
}

bool OvraTlvEncoder::PushNodeEndFlag() {
  const uint16_t type = TLV_TYPE_NODE_END;
  return PushData(type, OVRA_TLV_NODE_END_LEN, &kNodeEndValue);
}

bool OvraTlvEncoder::InitTlvBuf(const uint16_t& kind) {
  if (!PushVersionData()) return false;
  return PushHeadData(kind);
}

bool OvraTlvEncoder::HeaderWritten() const { return header_ != nullptr && header_ + OVRA_TLV_HEADER_LEN <= pos_; }

uint16_t OvraTlvEncoder::HeaderField(uint32_t offset) const {
  uint16_t value = 0;
  if (HeaderWritten()) std::memcpy(&value, header_ + offset, sizeof(value));
  return value;
}

void OvraTlvEncoder::IncHeaderField(uint32_t offset) const {
  // Counters wrap at 16 bits.
  const uint16_t value = static_cast<uint16_t>(HeaderField(offset) + 1);
  // Writes without a check of its own, so the callers test HeaderWritten first.
  std::memcpy(header_ + offset, &value, sizeof(value));
}

bool OvraTlvEncoder::AddTlvBatch() {
  if (!HeaderWritten()) return false;
  // Tested before the increment: batch 16 has its counter at 4 + 2 * 16 = 36, the last two of the
  // value's 38 bytes, and a 17th would count into the bytes after the header.
  if (HeaderField(OVRA_TLV_HEADER_BATCHES) >= kMaxBatches) {
    batchOverflow_ = true;
    return false;
  }
  IncHeaderField(OVRA_TLV_HEADER_BATCHES);
  return true;
}

void OvraTlvEncoder::AddTlvNode() const {
  if (!HeaderWritten()) return;
  IncHeaderField(OVRA_TLV_HEADER_NODES);
  IncHeaderField(OVRA_TLV_HEADER_NODES + kHeaderCounterBytes * HeaderField(OVRA_TLV_HEADER_BATCHES));
}

uint16_t OvraTlvEncoder::GetTlvNodeNum() const { return HeaderField(OVRA_TLV_HEADER_NODES); }

}  // namespace Ovra
