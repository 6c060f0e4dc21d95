/*
 * Lays out the vision module's requests as bytes and reads their replies. A constant table holds
 * each request's sizes, reply kind and time-out, from which the payload's length is computed. A
 * payload gathers pointers to pieces of data, and its writer copies them only when run with a
 * buffer, so the payload and the data behind it must live until then. The batch check runs over a
 * caller's arrays and yields their region total.
 */
#include "proxies/vpc_wrapper_hdc_msg.h"

#include <cstring>
#include <string>

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"

namespace ovra {
namespace {

constexpr int32_t kNoTimeout = -1;
constexpr int32_t kLongTaskTimeoutMs = 30000;
constexpr uint32_t kWord = 4;
// 32 bytes, as the resize assertion below requires: 4 + 2 * 32 + 8 + 8 + 4 + 4 = 92.
constexpr uint32_t kPic = sizeof(koVPC_PIC_INFO);

using R = VpcReplyKind;

// In the order of VpcMsgId.
constexpr VpcMsg kVpcMsgs[] = {
    {4001, 24, 0, 0, R::kNothing, kNoTimeout},
    {4002, 4, 0, 0, R::kNothing, kNoTimeout},
    {4003, 92, 0, 0, R::kTaskId, kNoTimeout},
    {4004, 44, sizeof(koVPC_CROP_INFO), 0, R::kTaskId, kNoTimeout},
    {4005, 44, sizeof(koVPC_CROP_RESIZE_REGION), 0, R::kTaskId, kNoTimeout},
    {4006, 44, sizeof(koVPC_CROP_RESIZE_PASTE_REGION), 0, R::kTaskId, kNoTimeout},
    {4007, 72, 0, 0, R::kTaskId, kNoTimeout},
    {4008, 72, 0, 0, R::kTaskId, kNoTimeout},
    {4009, 128, 0, 0, R::kTaskId, kNoTimeout},
    {4010, 127, kPic, 0, R::kTaskId, kLongTaskTimeoutMs},
    {4011, 48, 0, 0, R::kTaskId, kLongTaskTimeoutMs},
    {4012, 840, 0, 0, R::kTaskId, kLongTaskTimeoutMs},
    {4014, 24, 0, 0, R::kChannelId, kNoTimeout},
    {4015, 44, sizeof(koVPC_CROP_RESIZE_BORDER_REGION), 0, R::kTaskId, kNoTimeout},
    {4016, 12, sizeof(koVPC_CROP_RESIZE_PASTE_REGION), kPic + kWord, R::kTaskId, kLongTaskTimeoutMs},
    {4017, 12, sizeof(koVPC_CROP_RESIZE_BORDER_REGION), kPic + kWord, R::kTaskId, kLongTaskTimeoutMs},
    {4018, 4, 0, 0, R::kNothing, kNoTimeout},
    {4019, 92, 0, 0, R::kTaskId, kNoTimeout},
};
// Checks only the number of rows; two swapped rows would still compile and give each request the
// other's sizes.
static_assert(sizeof(kVpcMsgs) / sizeof(kVpcMsgs[0]) == kVpcMsgCount, "one row per request");
// These sums repeat the table's literals instead of reading them, so a changed row needs its
// assertion changed too.
static_assert(4 + 2 * kPic + 8 + 8 + 4 + 4 == 92, "resize payload");
static_assert(4 + 2 * kPic + sizeof(koVPC_MAKE_BORD_INFO) + 4 == 128, "border payload");
static_assert(4 + 2 * kPic + sizeof(VPC_LUT_REMAP) + 4 == 840, "equalisation payload");
static_assert(4 + 2 * kPic + sizeof(VPC_CSC_CONF) + 4 == 92, "second conversion payload");
// The fields are packed without padding, hence the odd size: the border record takes 56 bytes,
// which leaves 25 for the kernel.
static_assert(4 + kPic + 4 + 2 + sizeof(koVPC_MAKE_BORD_INFO) + 4 + kVpcKernelBytes == 127, "pyramid payload");
static_assert(4 + 12 + 8 == 24, "creation payload");

}  // namespace

// The id is the row's index and is not range-checked.
const VpcMsg& VpcMsgOf(VpcMsgId id) { return kVpcMsgs[id]; }

// For example, a 4016 request with 2 pictures takes 12 + 2 * 36 = 84 bytes plus its regions.
uint32_t VpcPayloadBytes(const VpcMsg& msg, uint32_t items, uint32_t pictures) {
  return msg.fixedBytes + msg.perItemBytes * items + msg.perPictureBytes * pictures;
}

VpcPayload& VpcPayload::Add(const void* data, uint32_t bytes) {
  if (count_ < kMaxPieces) pieces_[count_++] = Piece{data, bytes};
  return *this;
}

// Writes exactly size_ bytes: a piece that would run past the end is cut, and a shortfall is
// filled with zeros.
void VpcPayload::WriteTo(uint8_t* out) const {
  uint32_t at = 0;
  for (size_t i = 0; i < count_ && at < size_; ++i) {
    const uint32_t left = size_ - at;
    const uint32_t bytes = pieces_[i].bytes < left ? pieces_[i].bytes : left;
    std::memcpy(out + at, pieces_[i].data, bytes);
    at += bytes;
  }
  if (at < size_) std::memset(out + at, 0, size_ - at);
}

PayloadWriter VpcPayloadWriter(const VpcPayload* payload) {
  return [payload](uint8_t* out) -> uint32_t {
    // A null buffer asks for the length only; nothing is copied.
    if (out == nullptr) return payload->size();
    payload->WriteTo(out);
    return 0;
  };
}

ReplyParser VpcReplyParser(VpcReplyKind kind, uint32_t* out) {
  return [kind, out](const uint8_t* payload, uint32_t size) -> int32_t {
    // The return value is the number of bytes left unread; here that is all of them, and `out` is
    // not touched.
    if (kind == VpcReplyKind::kNothing) return static_cast<int32_t>(size);
    // A reply too short for the word gives -1 and leaves `out` unwritten.
    if (size < kWord) return -1;
    std::memcpy(out, payload, kWord);
    return static_cast<int32_t>(size - kWord);
  };
}

void RefuseNullParamAt(const log::CallSite& site, const char* name) {
  OVRA_TLOGE_AT(site, "WRAP", "param[%s] is nullptr", name);
  ReportNullPointer(name);
}

// Stops at the first bad argument. `total` is set once the counts pass, so it may hold a value
// even when a later pointer check fails.
uint32_t CheckBatchPara(const koVPC_PIC_INFO* const* sourcePic, uint32_t picNum, const void* regions,
                        const uint32_t* regionCount, const uint32_t* taskId, uint32_t* total) {
  if (regionCount == nullptr) {
    RefuseNullParamAt(OVRA_CALL_SITE, "count");
    return ERR_VPC_NULL_PTR;
  }
  if (picNum < 1 || picNum > kVpcMaxPictures) {
    RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", std::to_string(picNum).c_str(), "pic_num", "must be [1, %u]",
                         kVpcMaxPictures);
    return ERR_VPC_ILLEGAL_PARAM;
  }
  // 64 bits hold the sum of 256 u32 counts.
  uint64_t sum = 0;
  // picNum is bounded before this loop because it decides how far regionCount is read. In 32 bits,
  // counts 0x80000000 and 0x80000001 would wrap to 1 and pass the range check.
  for (uint32_t i = 0; i < picNum; ++i) sum += regionCount[i];
  // Only the sum is checked, so a single picture may have no regions: counts 0 and 3 pass with a
  // total of 3.
  if (sum < 1 || sum > kVpcMaxRegions) {
    RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", std::to_string(sum).c_str(), "total count of count array",
                         "must be [1, %u]", kVpcMaxRegions);
    return ERR_VPC_ILLEGAL_PARAM;
  }
  *total = static_cast<uint32_t>(sum);
  if (regions == nullptr) {
    OVRA_LOGE("cropResizePasteInfo/cropResizeMakeBorderInfo is null");
    return ERR_VPC_NULL_PTR;
  }
  if (sourcePic == nullptr) {
    RefuseNullParamAt(OVRA_CALL_SITE, "source_pic");
    return ERR_VPC_NULL_PTR;
  }
  for (uint32_t i = 0; i < picNum; ++i) {
    if (sourcePic[i] == nullptr) {
      const std::string name = "source_pic[" + std::to_string(i) + "]";
      RefuseNullParamAt(OVRA_CALL_SITE, name.c_str());
      return ERR_VPC_NULL_PTR;
    }
  }
  if (taskId == nullptr) {
    RefuseNullParamAt(OVRA_CALL_SITE, "task_id");
    return ERR_VPC_NULL_PTR;
  }
  return 0;
}

}  // namespace ovra
