#include "engine/OvraTlvEncoder.h"

#include <cstring>

#include "taven/secstr.h"

namespace Ovra {
namespace {

constexpr uint32_t kElementHead = 4;  // type and length
// The room test also keeps the extra byte of the size used.
constexpr uint64_t kSizeUsedExtra = 1;
constexpr uint16_t kVersionLen = 6;
constexpr uint8_t kVersionValue[kVersionLen] = {1, 0, 0, 0, 0, 0};
constexpr uint16_t kHeaderLen = 38;
constexpr uint16_t kNodeEndLen = 2;
constexpr uint16_t kNodeEndValue = 0;
// Header value offsets.
constexpr uint32_t kHeaderKind = 0;
constexpr uint32_t kHeaderBatches = 2;
constexpr uint32_t kHeaderNodes = 4;
// Batch b counts at kHeaderNodes + 2b.
constexpr uint32_t kHeaderCounterBytes = 2;
static_assert(kHeaderNodes + kHeaderCounterBytes * OvraTlvEncoder::kMaxBatches + kHeaderCounterBytes == kHeaderLen,
              "the last batch counter ends the header value");
static_assert(kElementHead + kVersionLen + kElementHead + kHeaderLen == 52, "the nodes start at list offset 52");

}  // namespace

void OvraTlvEncoder::SetTlvBuf(void* buf, uint32_t capacity) {
  begin_ = static_cast<uint8_t*>(buf);
  pos_ = begin_;
  capacity_ = capacity;
  header_ = nullptr;
  batchOverflow_ = false;
}

uint32_t OvraTlvEncoder::GetActualSizeUsed() const { return static_cast<uint32_t>(pos_ - begin_) + 1; }

bool OvraTlvEncoder::CheckBuffSize(uint16_t len) const {
  const uint64_t written = static_cast<uint64_t>(pos_ - begin_);
  return written + kElementHead + kSizeUsedExtra + len <= capacity_;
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
  return PushData(type, kVersionLen, kVersionValue);
}

bool OvraTlvEncoder::PushHeadData(const uint16_t& kind) {
  uint8_t value[kHeaderLen] = {};
  std::memcpy(value + kHeaderKind, &kind, sizeof(kind));
  header_ = pos_ + kElementHead;
  const uint16_t type = TLV_TYPE_HEADER;
  return PushData(type, kHeaderLen, value);
}

bool OvraTlvEncoder::PushNodeEndFlag() {
  const uint16_t type = TLV_TYPE_NODE_END;
  return PushData(type, kNodeEndLen, &kNodeEndValue);
}

bool OvraTlvEncoder::InitTlvBuf(const uint16_t& kind) {
  if (!PushVersionData()) return false;
  return PushHeadData(kind);
}

bool OvraTlvEncoder::HeaderWritten() const { return header_ != nullptr && header_ + kHeaderLen <= pos_; }

uint16_t OvraTlvEncoder::HeaderField(uint32_t offset) const {
  uint16_t value = 0;
  if (HeaderWritten()) std::memcpy(&value, header_ + offset, sizeof(value));
  return value;
}

void OvraTlvEncoder::IncHeaderField(uint32_t offset) const {
  // Counters wrap at 16 bits.
  const uint16_t value = static_cast<uint16_t>(HeaderField(offset) + 1);
  std::memcpy(header_ + offset, &value, sizeof(value));
}

bool OvraTlvEncoder::AddTlvBatch() {
  if (!HeaderWritten()) return false;
  if (HeaderField(kHeaderBatches) >= kMaxBatches) {
    batchOverflow_ = true;
    return false;
  }
  IncHeaderField(kHeaderBatches);
  return true;
}

void OvraTlvEncoder::AddTlvNode() const {
  if (!HeaderWritten()) return;
  IncHeaderField(kHeaderNodes);
  IncHeaderField(kHeaderNodes + kHeaderCounterBytes * HeaderField(kHeaderBatches));
}

uint16_t OvraTlvEncoder::GetTlvNodeNum() const { return HeaderField(kHeaderNodes); }

}  // namespace Ovra
