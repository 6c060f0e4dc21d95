// The common part of the TLV lists that describe one hardware task (vision,
// JPEG decode, JPEG encode): the TLV encoder over the caller's host buffer,
// and the words of a submission entry that every hardware entry shares.
//
// One hardware entry, as every caller makes it: zero a 64-byte entry; build
// the list over a host buffer of the caller's; refuse more than 256 nodes
// (GetTlvNodeNum); allocate read-only device memory for the command list;
// GetCommonSqe, then the type's setter; generate the command list from the
// entry (CmdlistGenerator); SetSqeCmdbuf; launch the entry or hand it on.
// The setters only OR into words 0 and 3 and rely on GetCommonSqe having run
// first on a zeroed entry.
//
// A list never owns the buffer it writes into; the buffer must outlive the
// build and the command-list generation. The encoder starts at the buffer's
// first byte, so a list object serves one build. Not thread-safe: a list, its
// buffer and the entry belong to the thread that builds them.
#pragma once

#include <cstdint>

#include "engine/OvraTlvEncoder.h"
#include "engine/Sqe.h"

namespace Ovra {

// TLV header kinds.
enum TlvListKind : uint16_t {
  TLV_LIST_VPC = 0,
  TLV_LIST_JPEGD = 1,
  TLV_LIST_JPEGE = 2,
};

// Element type of a JPEG node's configuration record.
constexpr uint16_t kTlvTypeJpegConfig = 3;

class OvraTlvlist {
 public:
  virtual ~OvraTlvlist();
  OvraTlvlist(const OvraTlvlist&) = delete;
  OvraTlvlist& operator=(const OvraTlvlist&) = delete;

  // Word 0 |= 0x8000; word 2 |= cmdSize; word 3 = 0x00ff0000; words 4-5 the
  // command-list memory; words 6-7 the TLV list; word 8 its size.
  void GetCommonSqe(const void* tlvAddr, uint32_t tlvSize, const void* cmdAddr, uint32_t cmdSize, Sqe& sqe) const;
  // Words 14-15 = the command-list memory.
  void SetSqeCmdbuf(const void* cmdAddr, Sqe& sqe) const;
  // The header's node count of the whole list (0 before the header).
  uint16_t GetTlvNodeNum() const { return encoder_.GetTlvNodeNum(); }

 protected:
  // Binds the encoder to the caller's `buf` of `capacity` bytes.
  OvraTlvlist(void* buf, uint32_t capacity);

  // Word 0: bit 15 cleared when `clearHardwareFlag`, then OR the type; word 3:
  // bit 15 = shortList, then OR the node count's low 9 bits into bits 6-14.
  static void SetTypeWords(Sqe& sqe, SQE_TYPE type, bool clearHardwareFlag, bool shortList, uint16_t nodeNum);

  OvraTlvEncoder encoder_;
};

}  // namespace Ovra
