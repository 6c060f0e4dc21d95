// The message catalogue of the vision module over the host-device channel:
// one row per request (type, payload size as a fixed part plus a part per
// region or level and a part per picture, reply kind, reply time-out), the
// payload a request is written from (the caller's records, back to back,
// copied only when the transport writes the request into its send batch),
// the three reply parsers, and the argument check of the two batch
// operations.
//
// Thread-safe: constant data and functions of their arguments (the batch
// check logs and reports its refusals).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "base/ovra_log.h"
#include "hdc/ovra_chnl_context.h"

namespace ovra {

enum VpcMsgId : uint32_t {
  kVpcMsgCreateChn,
  kVpcMsgDestroyChn,
  kVpcMsgResize,
  kVpcMsgCrop,
  kVpcMsgCropResize,
  kVpcMsgCropResizePaste,
  kVpcMsgConvertColor,
  kVpcMsgConvertColor2Yuv420,
  kVpcMsgCopyMakeBorder,
  kVpcMsgPyrDown,
  kVpcMsgCalcHist,
  kVpcMsgEqualizeHist,
  kVpcMsgSysCreateChn,
  kVpcMsgCropResizeMakeBorder,
  kVpcMsgBatchCropResizePaste,
  kVpcMsgBatchCropResizeMakeBorder,
  kVpcMsgSetCmdBufReadOnly,
  kVpcMsgConvertColorV2,
  kVpcMsgCount,
};

// What a reply's parser takes from the reply's payload.
enum class VpcReplyKind : uint8_t {
  kNothing,    // reads nothing
  kChannelId,  // the u32 channel id the device picked
  kTaskId,     // the u32 task id the device assigned
};

// One request. Payload bytes: fixedBytes + perItemBytes x items (regions,
// levels, or the total of a batch's regions) + perPictureBytes x pictures.
struct VpcMsg {
  uint32_t type;
  uint32_t fixedBytes;
  uint32_t perItemBytes;
  uint32_t perPictureBytes;
  VpcReplyKind reply;
  int32_t timeoutMs;  // of the reply wait; negative: without limit
};

// Bounds of the caller's counts.
constexpr uint32_t kVpcMaxRegions = 256;
constexpr uint32_t kVpcMaxPictures = 256;
constexpr uint32_t kVpcMaxFilterLevel = 4;
// The 5 x 5 kernel of the pyramid operation.
constexpr uint32_t kVpcKernelBytes = 25;
// The channel id of the request that lets the device pick the channel.
constexpr uint32_t kVpcSysChnl = 256;

const VpcMsg& VpcMsgOf(VpcMsgId id);
uint32_t VpcPayloadBytes(const VpcMsg& msg, uint32_t items, uint32_t pictures = 0);

// A request's payload: the pieces written back to back, read when the
// request is written (during PostMessage). Never more than the row's size is
// written: a piece beyond it is cut, a gap left is zero-filled.
class VpcPayload {
 public:
  static constexpr size_t kMaxPieces = 8;

  VpcPayload(const VpcMsg& msg, uint32_t items, uint32_t pictures = 0)
      : size_(VpcPayloadBytes(msg, items, pictures)) {}
  VpcPayload(const VpcPayload&) = delete;
  VpcPayload& operator=(const VpcPayload&) = delete;

  // `data` must stay readable until the request is written.
  VpcPayload& Add(const void* data, uint32_t bytes);
  uint32_t size() const { return size_; }
  // Writes the payload at `out` (size() bytes).
  void WriteTo(uint8_t* out) const;

 private:
  struct Piece {
    const void* data;
    uint32_t bytes;
  };
  uint32_t size_;
  Piece pieces_[kMaxPieces] = {};
  size_t count_ = 0;
};

// The writer of `payload`, which must outlive the post.
PayloadWriter VpcPayloadWriter(const VpcPayload* payload);
// The parser of a reply of `kind`: nothing read (the length is left), or the
// u32 at the start stored in *out (length - 4 left; -1 for fewer than 4
// bytes, *out untouched).
ReplyParser VpcReplyParser(VpcReplyKind kind, uint32_t* out);

// The argument check of the batch operations (after their own check of the
// region array): the count array, the picture count (1 to 256), the total of
// the region counts (1 to 256, summed without overflow; stored in *total),
// the region array, the picture array and each picture, the task id. 0, or
// 0xA0078006 / 0xA0078003 with the refusal logged (and reported).
uint32_t CheckBatchPara(const koVPC_PIC_INFO* const* sourcePic, uint32_t picNum, const void* regions,
                        const uint32_t* regionCount, const uint32_t* taskId, uint32_t* total);

// "param[%s] is nullptr" at `site` and "EN0003" with the name.
void RefuseNullParamAt(const log::CallSite& site, const char* name);

}  // namespace ovra
